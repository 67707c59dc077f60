/*
 * Moves scratch bytes straight through the descriptor under the FILE, past stdio's buffer, so a
 * read sees earlier writes without a flush between them.
 */
#include "readers/scratch_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kalmosa {

std::FILE* open_scratch_file(const std::string& folder) {
  if (!folder.empty()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // On success the FILE owns fd; only a failed fdopen leaves it to be closed here.
      if (std::FILE* file = ::fdopen(fd, "w+b")) return file;
      ::close(fd);
    }
  }
  return std::tmpfile();
}

bool write_scratch(std::FILE* file, const std::uint8_t* bytes, std::size_t n) {
  const int fd = fileno(file);
  for (std::size_t done = 0; done < n;) {
    const ssize_t wrote = ::write(fd, bytes + done, n - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool read_scratch(std::FILE* file, std::uint64_t offset, std::uint8_t* dest, std::size_t n) {
  const int fd = fileno(file);
  for (std::size_t done = 0; done < n;) {
    // pread leaves the file position alone, so the next write_scratch still appends.
    const ssize_t got = ::pread(fd, dest + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // 0 means the file ended before n bytes came; dest may then be partly filled.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace kalmosa
