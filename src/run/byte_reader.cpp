#include "run/byte_reader.hpp"

#include <algorithm>
#include <cstring>

#include "run/byte_order.hpp"
#include "run/stops.hpp"

namespace kalmosa {

void ByteReader::refill() {
  index_ = 0;
  fill_ = read_block(run_, run_.input, buffer_, window_);
}

bool ByteReader::at_end() { return index_ == fill_ && kalmosa::at_end(run_, run_.input); }

void ByteReader::read_or_zeros(std::uint8_t* dest, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (index_ == fill_) refill();
    if (fill_ == 0) {  // the file has ended
      std::fill(dest + done, dest + n, std::uint8_t{0});
      return;
    }
    const std::size_t take = std::min(fill_ - index_, n - done);
    std::memcpy(dest + done, buffer_ + index_, take);
    index_ += take;
    done += take;
  }
}

std::size_t ByteReader::read_some(std::uint8_t* dest, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (index_ == fill_) {
      if (n - done >= window_) return done + read_block(run_, run_.input, dest + done, n - done);
      refill();
      if (fill_ == 0) break;
    }
    const std::size_t take = std::min(fill_ - index_, n - done);
    std::memcpy(dest + done, buffer_ + index_, take);
    index_ += take;
    done += take;
  }
  return done;
}

void ByteReader::read(std::uint8_t* dest, std::size_t n) {
  if (read_some(dest, n) != n) io_failure(run_, kCodeReadPastEnd, run_.input.path());
}

void ByteReader::drop(std::int64_t n) {
  std::uint8_t scratch[256];
  while (n > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof scratch));
    read(scratch, step);
    n -= static_cast<std::int64_t>(step);
  }
}

std::uint16_t ByteReader::le_word() {
  const std::uint8_t b[2] = {byte_or_zero(), byte_or_zero()};
  return static_cast<std::uint16_t>(little_endian(b, 2));
}

std::uint32_t ByteReader::le_dword() {
  const std::uint8_t b[4] = {byte_or_zero(), byte_or_zero(), byte_or_zero(), byte_or_zero()};
  return little_endian(b, 4);
}

std::uint16_t ByteReader::be_word() {
  std::uint8_t b[2];
  read(b, 2);
  return static_cast<std::uint16_t>(big_endian(b, 2));
}

std::int32_t ByteReader::be_dword() {
  std::uint8_t b[4];
  read(b, 4);
  return static_cast<std::int32_t>(big_endian(b, 4));
}

}  // namespace kalmosa
