// The one sequential byte reader of a picture: a window of a buffer refilled from a byte
// source, for the header fields, control bytes, palettes and rows the readers take a byte,
// a word or a block at a time. Past the end of the file a byte either reads as 0 or, where
// it must be there, is reported to the source. Also the byte sources a reader is given: the
// picture file (the driver's), or a picture in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalmosa {

// Where a reader pulls the picture's bytes from: read() gives up to n bytes, fewer only
// at the end of the file or after a failed read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(std::uint8_t* dest, std::size_t n) = 0;
  // True once a read (or a seek, or the size) has failed, which is more than an end.
  virtual bool failed() const { return false; }
  // Bytes that must be there are missing. A source that returns leaves them 0.
  virtual void ended_early() {}
};

// A byte source a reader can move about in.
class SeekableSource : public ByteSource {
 public:
  // False when the position cannot be reached.
  virtual bool seek(std::uint64_t position) = 0;
  virtual std::uint64_t size() = 0;
};

// A picture held in memory (fuzzing, tests).
class MemorySource final : public SeekableSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override;
  bool seek(std::uint64_t position) override;
  std::uint64_t size() override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// What a byte past the end of the file is.
enum class PastEnd {
  zero,  // it reads as 0
  stop,  // it must be there: the source is told
};

class ByteReader {
 public:
  // Reads `source` through `window` bytes of `buffer`.
  ByteReader(ByteSource& source, std::uint8_t* buffer, std::size_t window)
      : source_(source), buffer_(buffer), window_(window) {}

  // Forgets what the window holds, after the input was moved.
  void restart() { index_ = fill_ = 0; }
  // True when the last refill found the end of the file.
  bool exhausted() const { return fill_ == 0; }
  // The next byte when the window holds it, else -1; nothing is taken or read.
  int peek() const { return index_ < fill_ ? buffer_[index_] : -1; }
  // True when no byte is left; may fill the window to find out.
  bool at_end() {
    if (index_ == fill_) refill();
    return index_ == fill_;
  }

  // The next byte, or -1 at the end of the file.
  int next() {
    if (index_ == fill_) refill();
    return index_ < fill_ ? buffer_[index_++] : -1;
  }
  // The next byte; 0 past the end of the file.
  std::uint8_t byte_or_zero() {
    if (index_ == fill_) refill();
    return index_ < fill_ ? buffer_[index_++] : 0;
  }
  // The next byte, which must be there.
  std::uint8_t byte() {
    if (index_ < fill_) return buffer_[index_++];
    std::uint8_t b;
    read(&b, 1);
    return b;
  }
  std::uint8_t byte(PastEnd past) { return past == PastEnd::zero ? byte_or_zero() : byte(); }

  // The next n bytes, zeros past the end of the file.
  void read_or_zeros(std::uint8_t* dest, std::size_t n);
  // Up to n bytes; fewer only at the end of the file. Reads of a window or more go
  // straight to their destination.
  std::size_t read_some(std::uint8_t* dest, std::size_t n);
  // Exactly n bytes, which must be there.
  void read(std::uint8_t* dest, std::size_t n);
  // Drops n bytes that must be there; negative counts drop nothing.
  void drop(std::int64_t n);

  std::uint16_t le_word(PastEnd past);
  std::uint32_t le_dword(PastEnd past);  // all four bytes count
  std::uint16_t be_word(PastEnd past);
  std::uint32_t be_dword(PastEnd past);

 private:
  void refill();

  ByteSource& source_;
  std::uint8_t* buffer_;
  std::size_t window_;
  std::size_t index_ = 0;
  std::size_t fill_ = 0;
};

}  // namespace kalmosa
