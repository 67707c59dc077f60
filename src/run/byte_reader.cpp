/*
 * Serves requests of any length from a window that refill loads once index_ has caught up with
 * fill_. The block reads rest on read_some and differ in what a shortfall means: read_or_zeros
 * just pads, read tells the source first. Words are put together from single bytes, so the PastEnd
 * choice holds for each byte of a field.
 */
#include "run/byte_reader.hpp"

#include <algorithm>
#include <cstring>

#include "run/byte_order.hpp"

namespace kalmosa {

std::size_t MemorySource::read(std::uint8_t* dest, std::size_t n) {
  // position_ never passes size_, since seek refuses to go beyond it, so the subtraction cannot
  // wrap.
  const std::size_t count = std::min(n, size_ - position_);
  if (count > 0) std::memcpy(dest, data_ + position_, count);
  position_ += count;
  return count;
}

bool MemorySource::seek(std::uint64_t position) {
  if (position > size_) return false;
  position_ = static_cast<std::size_t>(position);
  return true;
}

void ByteReader::refill() {
  index_ = 0;
  fill_ = source_.read(buffer_, window_);
}

void ByteReader::read_or_zeros(std::uint8_t* dest, std::size_t n) {
  const std::size_t got = read_some(dest, n);
  std::fill(dest + got, dest + n, std::uint8_t{0});
}

std::size_t ByteReader::read_some(std::uint8_t* dest, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (index_ == fill_) {
      // The window is used up here, so reading past it keeps the order of the bytes. With 100
      // bytes left in a window of 512, a request for 1000 copies 100 and reads 900 directly.
      if (n - done >= window_) return done + source_.read(dest + done, n - done);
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
  const std::size_t got = read_some(dest, n);
  if (got == n) return;
  source_.ended_early();
  std::fill(dest + got, dest + n, std::uint8_t{0});
}

void ByteReader::drop(std::int64_t n) {
  std::uint8_t scratch[256];
  while (n > 0) {
    // A count of 600 goes in steps of 256, 256 and 88.
    const std::size_t step = static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof scratch));
    read(scratch, step);
    n -= static_cast<std::int64_t>(step);
  }
}

namespace {

enum class Order { little, big };

// A field of n bytes, read a byte at a time as the header fields are.
std::uint32_t field(ByteReader& in, int n, Order order, PastEnd past) {
  std::uint8_t b[4];
  for (int i = 0; i < n; ++i) b[i] = in.byte(past);
  return order == Order::big ? big_endian(b, n) : little_endian(b, n);
}

}  // namespace

std::uint16_t ByteReader::le_word(PastEnd past) {
  return static_cast<std::uint16_t>(field(*this, 2, Order::little, past));
}

std::uint32_t ByteReader::le_dword(PastEnd past) { return field(*this, 4, Order::little, past); }

std::uint16_t ByteReader::be_word(PastEnd past) {
  return static_cast<std::uint16_t>(field(*this, 2, Order::big, past));
}

std::uint32_t ByteReader::be_dword(PastEnd past) { return field(*this, 4, Order::big, past); }

}  // namespace kalmosa
