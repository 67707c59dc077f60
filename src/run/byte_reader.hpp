// The one sequential byte reader of the picture file: a window of a buffer refilled from the
// input, for the header fields, control bytes and palettes the readers take a byte or a word
// at a time. Past the end of the file a byte either reads as 0 or, where it must be there,
// ends the run with a read failure (code 100).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalmosa {

struct RunState;

class ByteReader {
 public:
  // Reads run.input through `window` bytes of `buffer`.
  ByteReader(RunState& run, std::uint8_t* buffer, std::size_t window) : run_(run), buffer_(buffer), window_(window) {}

  // Forgets what the window holds, after the input was moved.
  void restart() { index_ = fill_ = 0; }
  // True when the last refill found the end of the file.
  bool exhausted() const { return fill_ == 0; }
  bool at_end();

  // The next byte; 0 past the end of the file.
  std::uint8_t byte_or_zero() {
    if (index_ == fill_) refill();
    return index_ < fill_ ? buffer_[index_++] : 0;
  }
  // The next n bytes, zeros past the end of the file.
  void read_or_zeros(std::uint8_t* dest, std::size_t n);

  // The next byte, which must be there.
  std::uint8_t byte() {
    if (index_ < fill_) return buffer_[index_++];
    std::uint8_t b;
    read(&b, 1);
    return b;
  }
  // Up to n bytes; fewer only at the end of the file. Reads of a window or more go
  // straight to their destination.
  std::size_t read_some(std::uint8_t* dest, std::size_t n);
  // Exactly n bytes.
  void read(std::uint8_t* dest, std::size_t n);
  // Drops n bytes that must be there; negative counts drop nothing.
  void drop(std::int64_t n);

  std::uint16_t le_word();   // 0 past the end
  std::uint32_t le_dword();  // 0 past the end
  std::uint16_t be_word();   // must be there
  std::int32_t be_dword();   // must be there; signed, as IFF chunk lengths are held

 private:
  void refill();

  RunState& run_;
  std::uint8_t* buffer_;
  std::size_t window_;
  std::size_t index_ = 0;
  std::size_t fill_ = 0;
};

}  // namespace kalmosa
