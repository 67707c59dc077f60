/*
 * Appends rows of an interlaced picture to a scratch file through one write buffer, then merges
 * the passes back into full rows. add() notes where a pass begins, how wide it is and how many
 * rows came; replay() turns those three numbers into seven read streams over the same file. The
 * rows of a pass must therefore arrive together, with no other pass between them. A failed write
 * in add() sets failed_, after which add() and replay() both return false.
 */
#include "readers/interlaced_passes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_file.hpp"

namespace kalmosa {

InterlacedPasses::InterlacedPasses(std::uint32_t width, std::uint32_t height, std::string folder)
    : width_(width), height_(height), folder_(std::move(folder)) {}

namespace {

// An unnamed file in `folder`, gone with its last descriptor whatever ends the run; the
// system's temporary folder where `folder` is empty or takes no unnamed file.
std::FILE* scratch_file(const std::string& folder) {
  if (!folder.empty()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The FILE takes over the descriptor here, so only a failed fdopen leaves it to be closed by
      // hand.
      if (std::FILE* file = ::fdopen(fd, "w+b")) return file;
      ::close(fd);
    }
  }
  return std::tmpfile();
}

}  // namespace

InterlacedPasses::~InterlacedPasses() {
  if (file_ != nullptr) std::fclose(file_);
}

bool InterlacedPasses::flush() {
  const int fd = fileno(file_);
  // A write may take only part of the buffer, so the loop goes on from `done`; an interrupted call
  // is simply repeated.
  for (std::size_t done = 0; done < out_.size();) {
    const ssize_t n = ::write(fd, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  out_.clear();
  return true;
}

bool InterlacedPasses::add(int pass, const std::uint8_t* grey, std::uint32_t count) {
  if (failed_ || pass < 0 || pass >= 7) return false;
  if (file_ == nullptr) {
    file_ = scratch_file(folder_);
    if (file_ == nullptr) return !(failed_ = true);
    out_.reserve(kBlockBytes);
  }
  // The first row fixes the start and width of its pass. written_ also counts bytes still in out_,
  // so the offset is right before they reach the file.
  if (pass_rows_[pass]++ == 0) {
    pass_offset_[pass] = written_;
    pass_width_[pass] = count;
  }
  // Every row of a pass has its width; a shorter one would shift the rows after it.
  count = std::min(count, pass_width_[pass]);
  for (std::uint32_t done = 0; done < pass_width_[pass];) {
    if (out_.size() == kBlockBytes && !flush()) return !(failed_ = true);
    const std::size_t n = std::min<std::size_t>(kBlockBytes - out_.size(), pass_width_[pass] - done);
    // Bytes beyond the given count become zeros: with a pass width of 10 and a count of 6, 6 bytes
    // are copied and 4 zeros follow.
    const std::size_t given = done < count ? std::min<std::size_t>(n, count - done) : 0;
    out_.insert(out_.end(), grey + done, grey + done + given);
    out_.resize(out_.size() + (n - given), 0);
    done += static_cast<std::uint32_t>(n);
  }
  written_ += pass_width_[pass];
  return true;
}

bool InterlacedPasses::read(Stream& s, std::uint8_t* dest, std::size_t n) {
  while (n > 0) {
    if (s.at == s.filled) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s.buffer.size(), s.end - s.next));
      if (want == 0) return false;
      // pread takes its own offset and leaves the file position alone, so seven streams can share
      // one descriptor.
      const ssize_t got = ::pread(fileno(file_), s.buffer.data(), want, static_cast<off_t>(s.next));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      s.next += static_cast<std::uint64_t>(got);
      s.at = 0;
      s.filled = static_cast<std::size_t>(got);
    }
    const std::size_t m = std::min(n, s.filled - s.at);
    std::memcpy(dest, s.buffer.data() + s.at, m);
    s.at += m;
    dest += m;
    n -= m;
  }
  return true;
}

bool InterlacedPasses::replay(const std::function<void(const std::uint8_t*)>& push) {
  // Reads bypass out_, so its remainder must be in the file first. Without a file no row ever
  // came, and the picture is replayed as zeros.
  if (failed_ || (file_ != nullptr && !flush())) return false;
  std::array<Stream, 7> streams;
  for (int p = 0; p < 7; ++p) {
    if (pass_rows_[p] == 0) continue;
    streams[p].next = pass_offset_[p];
    streams[p].end = pass_offset_[p] + std::uint64_t{pass_rows_[p]} * pass_width_[p];
    streams[p].buffer.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, streams[p].end - streams[p].next)));
  }
  std::vector<std::uint8_t> row(width_), piece(width_);
  for (std::uint32_t y = 0; y < height_; ++y) {
    std::fill(row.begin(), row.end(), std::uint8_t{0});
    for (int p = 0; p < 7; ++p) {
      const InterlacePass& pass = kInterlacePasses[p];
      if (y < pass.row_start || (y - pass.row_start) % pass.row_step != 0) continue;
      // A pass that stopped early has no bytes for this row; its columns keep the 0 set above.
      if ((y - pass.row_start) / pass.row_step >= pass_rows_[p]) continue;
      const std::uint32_t n = pass_width_[p];
      // The last pass fills whole rows (every column): straight into the row.
      if (pass.column_step == 1 && n <= width_) {
        if (!read(streams[p], row.data(), n)) return false;
        continue;
      }
      if (!read(streams[p], piece.data(), n)) return false;
      std::uint32_t x = pass.column_start;
      // Spreads the pass over its columns: pass 1 starts at 4 in steps of 8, so in a row of 20 its
      // greys land at 4 and 12.
      for (std::uint32_t k = 0; k < n && x < width_; ++k, x += pass.column_step) row[x] = piece[k];
    }
    push(row.data());
  }
  return true;
}

}  // namespace kalmosa
