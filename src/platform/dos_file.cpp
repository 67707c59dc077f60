// POSIX implementation of the DOS-style file services.
#include "platform/dos_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/folders.hpp"

namespace kalmosa {

// Turns POSIX descriptor calls into operations that report DOS codes, with errno translated right
// after the failing call. The open and create functions first close what the object holds, then
// set fd_, writable_ and position_, on which later reads, writes and seeks rely. Reads go through
// the read-ahead block or, for large requests, straight to read_direct; writes go unbuffered
// through write_direct. Regular files opened for reading use pread at position_, while other
// descriptors depend on the kernel's own offset. Staged files get their names from a per-process
// generator, and O_EXCL decides whether a name was free.
int dos_code_from_errno(int error, bool creating) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return creating ? kCodePathNotFound : kCodeFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:  // no such path can exist, as good as a missing folder
    case ELOOP:
      return kCodePathNotFound;
    case EMFILE:
    case ENFILE:
      return kCodeTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kCodeAccessDenied;
    case EBADF:
      return kCodeInvalidHandle;
    case EINVAL:
      return kCodeInvalidAccessMode;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kCodeWriteFailed;
    default:
      return kCodeUnknown;
  }
}

// The source is left with fd_ at -1, so its destructor closes nothing, and with zero read-ahead
// counts, because its block now belongs to this object.
DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      positioned_(other.positioned_),
      end_seen_(other.end_seen_),
      position_(other.position_),
      path_(std::move(other.path_)),
      ahead_(std::move(other.ahead_)),
      ahead_fill_(std::exchange(other.ahead_fill_, 0)),
      ahead_taken_(std::exchange(other.ahead_taken_, 0)),
      ahead_start_(other.ahead_start_) {}

// The file held so far is closed first and the result of that close is dropped; a caller that
// needs to know whether its writes arrived calls close() before assigning.
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    positioned_ = other.positioned_;
    end_seen_ = other.end_seen_;
    position_ = other.position_;
    path_ = std::move(other.path_);
    ahead_ = std::move(other.ahead_);
    ahead_fill_ = std::exchange(other.ahead_fill_, 0);
    ahead_taken_ = std::exchange(other.ahead_taken_, 0);
    ahead_start_ = other.ahead_start_;
  }
  return *this;
}

DosFile::~DosFile() { close(); }

// A failed open leaves the object closed, but path() already gives the new name for the message.
int DosFile::open_read(const std::string& path, bool regular_only) {
  close();
  path_ = path;
  // O_NONBLOCK makes the open of a FIFO return at once, so that the type check below can refuse
  // it; reads of a regular file are not affected by it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) return dos_code_from_errno(errno, false);
  // Opening a folder read-only succeeds on POSIX, so the type has to be asked of the descriptor.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode))) {
    ::close(fd);
    return kCodeAccessDenied;  // a directory (or, asked, no regular file) where a file was expected
  }
  fd_ = fd;
  writable_ = false;
  // Pipes and terminals have no offset to read at, so they stay with plain read calls.
  positioned_ = S_ISREG(st.st_mode);
  position_ = 0;
  return 0;
}

// positioned_ stays false for written files, so write() continues at the kernel's offset and
// seek() has to move that offset with lseek.
int DosFile::create(const std::string& path) {
  close();
  path_ = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return dos_code_from_errno(errno, true);
  fd_ = fd;
  writable_ = true;
  position_ = 0;
  return 0;
}

// O_EXCL also refuses a symbolic link at the name, and mode 0600 keeps the file to its owner. A
// name in use gives kCodeUnknown, since EEXIST has no case in the errno table.
int DosFile::create_new(const std::string& path) {
  close();
  path_ = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return dos_code_from_errno(errno, true);
  fd_ = fd;
  writable_ = true;
  position_ = 0;
  return 0;
}

namespace {

// The process id and the state of the name generator, taken once; a forked child takes
// its own.
long g_pid = 0;
// The generator state means something only while g_pid is not 0; know_process sets both together.
std::uint64_t g_name_state = 0;

// Runs in the child after a fork. Without it the child would keep the parent's id and produce the
// same sequence of names.
void forget_process() {
  g_pid = 0;
  g_name_state = 0;
}

void know_process() {
  if (g_pid != 0) return;
  // The static makes the registration happen once; a child inherits it, so its own children are
  // covered too.
  static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_process) == 0;
  (void)registered;
  g_pid = static_cast<long>(::getpid());
  std::uint64_t seed = 0;
  // GRND_NONBLOCK avoids waiting for the entropy pool early after boot; the clock then serves as
  // the seed.
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<std::uint64_t>(::time(nullptr));
  // The id goes into the upper half, so two processes that fell back to the same second still
  // start from different states.
  g_name_state = seed ^ (static_cast<std::uint64_t>(g_pid) << 32);
}

// splitmix64: names that differ from one call to the next; O_EXCL makes them unique.
std::uint64_t next_name_bits() {
  // The state advances on each call, and the lines below only mix a copy of it.
  std::uint64_t z = (g_name_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

long process_id() {
  know_process();
  return g_pid;
}

// For "pic.gif" and process 4321 the last part of the path is ".pic.gif.4321." and six characters.
// Staying in the same folder lets a later rename work within one file system.
std::string DosFile::staged_name(const std::string& final_path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The process id in the name lets a later run collect what a killed one left.
  std::string name = folder_of(final_path) + "." + base_of(final_path) + "." + std::to_string(process_id()) + ".";
  std::uint64_t bits = next_name_bits();
  // Takes base-62 digits from the low end: bits = 63 gives 1, 1, 0, 0, 0, 0 and so "BBAAAA". Six
  // digits allow about 56.8 billion names.
  for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
  return name;
}

int DosFile::create_staged_at(const std::string& final_path, const std::string& staged_path, bool final_may_exist,
                              bool& taken) {
  close();
  taken = false;
  path_ = final_path;
  // What creating the final file itself would meet: a folder of that name, or a file
  // that may not be written.
  struct stat st {};
  // If stat fails, for instance because the folder is missing, the open below meets the same
  // trouble and supplies the code.
  if (final_may_exist && ::stat(final_path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return dos_code_from_errno(EISDIR, true);
    if (::access(final_path.c_str(), W_OK) != 0) return dos_code_from_errno(errno, true);
  }
  // 0666 less the umask, as an ordinary create gives.
  int fd = ::open(staged_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // EEXIST would come back as kCodeUnknown, so callers must look at `taken` before the code.
    taken = errno == EEXIST;
    return dos_code_from_errno(errno, true);
  }
  fd_ = fd;
  writable_ = true;
  position_ = 0;
  return 0;
}

int DosFile::create_staged(const std::string& final_path, std::string& staged_path) {
  // Only a name in use leads to another round, with a fresh name; any other failure would repeat
  // and is returned. `staged_path` is left alone unless the file was created.
  for (;;) {
    std::string name = staged_name(final_path);
    bool taken = false;
    const int code = create_staged_at(final_path, name, true, taken);
    if (taken) continue;
    if (code == 0) staged_path = std::move(name);
    return code;
  }
}

// Repeats short reads until n bytes are there or the end is met; `count` stays valid when an error
// cuts it short. The end is remembered for positioned files alone, because a terminal may deliver
// more after a zero read.
int DosFile::read_direct(unsigned char* out, std::size_t n, std::int64_t at, std::size_t& count) {
  count = 0;
  // A picture file read to its end stays at its end: a reader that goes on asking byte by
  // byte costs no further system call.
  if (end_seen_ >= 0 && at >= end_seen_) return 0;
  while (count < n) {
    ssize_t got = positioned_ ? ::pread(fd_, out + count, n - count, static_cast<off_t>(at + static_cast<std::int64_t>(count)))
                              : ::read(fd_, out + count, n - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kCodeReadFailed;
    }
    if (got == 0) {
      if (positioned_) end_seen_ = at + static_cast<std::int64_t>(count);
      break;
    }
    count += static_cast<std::size_t>(got);
  }
  return 0;
}

// With 4 bytes left in the block, a request for 10 copies those 4, refills the block from
// position_ + 4 and copies 6 more; position_ moves by 10 at the end.
int DosFile::read(void* buffer, std::size_t n, std::size_t& count) {
  count = 0;
  if (fd_ < 0) return kCodeFileNotOpen;
  if (writable_) return kCodeAccessDenied;  // the write-only files of this program are never read back
  auto* out = static_cast<unsigned char*>(buffer);
  while (count < n) {
    if (ahead_taken_ < ahead_fill_) {
      const std::size_t m = std::min(n - count, ahead_fill_ - ahead_taken_);
      std::memcpy(out + count, ahead_.get() + ahead_taken_, m);
      ahead_taken_ += m;
      count += m;
      continue;
    }
    // The block is used up, so the file's own position is position_ + count.
    if (n - count >= kBlockBytes) {
      // A request of a whole block or more skips the copy through ahead_ and lands in the caller's
      // buffer.
      std::size_t got = 0;
      const int code = read_direct(out + count, n - count, position_ + static_cast<std::int64_t>(count), got);
      count += got;
      if (code != 0) return code;
      // read_direct has either filled the rest or met the end, so another round could add nothing.
      break;
    }
    if (!ahead_) ahead_ = std::make_unique<unsigned char[]>(kBlockBytes);
    std::size_t got = 0;
    ahead_start_ = position_ + static_cast<std::int64_t>(count);
    // Emptied before the read, so that a failure leaves no old bytes counted as belonging to the
    // new ahead_start_.
    drop_ahead();
    const int code = read_direct(ahead_.get(), kBlockBytes, ahead_start_, got);
    if (code != 0) return code;
    if (got == 0) break;
    ahead_fill_ = got;
  }
  position_ += static_cast<std::int64_t>(count);
  return 0;
}

// A negative `at` selects the kernel's offset and moves position_ along with it; pwrite leaves
// both where they were. Partial writes are continued, so 0 means all n bytes were accepted.
int DosFile::write_direct(const unsigned char* in, std::size_t n, std::int64_t at) {
  if (fd_ < 0) return kCodeFileNotOpen;
  if (!writable_) return kCodeAccessDenied;
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = at < 0 ? ::write(fd_, in + done, n - done)
                         : ::pwrite(fd_, in + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    if (put < 0) {
      if (errno == EINTR) continue;
      int code = dos_code_from_errno(errno, false);
      return code == 0 ? kCodeWriteFailed : code;
    }
    if (put == 0) return kCodeWriteFailed;
    done += static_cast<std::size_t>(put);
    if (at < 0) position_ += put;
  }
  return 0;
}

int DosFile::write(const void* buffer, std::size_t n) {
  return write_direct(static_cast<const unsigned char*>(buffer), n, -1);
}

int DosFile::write_at(std::int64_t position, const void* buffer, std::size_t n) {
  // A negative position must stop here, since write_direct would take it as "append at the current
  // offset".
  if (position < 0) return kCodeSeekFailed;
  return write_direct(static_cast<const unsigned char*>(buffer), n, position);
}

int DosFile::seek(std::int64_t position) {
  if (fd_ < 0) return kCodeFileNotOpen;
  if (position < 0) return kCodeSeekFailed;
  // A position inside the read-ahead block needs no system call.
  if (ahead_fill_ > 0 && position >= ahead_start_ && position <= ahead_start_ + static_cast<std::int64_t>(ahead_fill_)) {
    // The end of the block counts as inside: nothing is left to take then, and the next read
    // refills from position_.
    ahead_taken_ = static_cast<std::size_t>(position - ahead_start_);
    position_ = position;
    return 0;
  }
  drop_ahead();
  // For a positioned file, setting position_ is enough. A pipe cannot be moved, so lseek fails
  // there and gives kCodeSeekFailed.
  if (!positioned_ && ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return kCodeSeekFailed;
  position_ = position;
  return 0;
}

int DosFile::size(std::int64_t& bytes) const {
  bytes = 0;
  if (fd_ < 0) return kCodeFileNotOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return kCodeUnknown;
  bytes = static_cast<std::int64_t>(st.st_size);
  return 0;
}

// With 100 bytes, position 99 is not the end and 100 is. A failed size query also sets `end`, so a
// loop that tests it alone still stops.
int DosFile::at_end(bool& end) const {
  std::int64_t bytes = 0;
  int code = size(bytes);
  end = code != 0 || position_ >= bytes;
  return code;
}

// Closing a closed file is a success, which lets the open functions and the destructor call this
// freely.
int DosFile::close() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_);
  // The descriptor is given up even when close reports an error; a second close could hit a number
  // that has since been reused.
  fd_ = -1;
  positioned_ = false;
  end_seen_ = -1;
  drop_ahead();
  // Some file systems report a full disk only at close; that keeps code 101, and other failures
  // become 105.
  if (result != 0 && writable_)
    return dos_code_from_errno(errno, false) == kCodeWriteFailed ? kCodeWriteFailed : kCodeCloseFailed;
  return result == 0 ? 0 : kCodeCloseFailed;
}

int DosFile::erase(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return 0;
  return dos_code_from_errno(errno, false);
}

}  // namespace kalmosa
