// How a reader stops: at the read that failed or the bytes that are missing, returning the
// problem, with nothing of the picture handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "readers/decoders.hpp"
#include "readers/reader_stop.hpp"

namespace kalmosa::testing {
namespace {

// The first `good` bytes of a picture, then a read that fails.
class FailingSource : public ByteSource {
 public:
  FailingSource(std::vector<std::uint8_t> bytes, std::size_t good) : bytes_(std::move(bytes)), good_(good) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override {
    if (at_ >= good_) {
      failed_ = true;
      return 0;
    }
    const std::size_t take = std::min(n, good_ - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), take, dest);
    at_ += take;
    return take;
  }
  bool failed() const override { return failed_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t good_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// Notes what a reader says and whether it handed a picture over.
class NotingTarget : public PictureTarget {
 public:
  const ReaderRequest& request() const override { return request_; }
  void say(std::string_view line) override { said += std::string(line) + "\n"; }
  void note(std::string_view) override {}
  void make_raster(Raster) override {}
  void shape(const PictureShape&) override {}
  void put_rows(const std::uint8_t*, std::size_t length) override { bytes += length; }
  void put_row_at(std::uint32_t, const std::uint8_t*, std::size_t length) override { bytes += length; }
  void end(const PictureEnd&) override { ended = true; }

  std::string said;
  std::size_t bytes = 0;
  bool ended = false;

 private:
  ReaderRequest request_;
};

// A 4 × 2 BMP of one bit a pixel, rows of 4 bytes.
std::vector<std::uint8_t> small_bmp() {
  std::vector<std::uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
                                 1, 0, 1, 0};
  b.resize(62, 0);  // no compression, no sizes; a palette of black and white
  b[58] = b[59] = b[60] = 255;
  b.insert(b.end(), {0x50, 0, 0, 0, 0xA0, 0, 0, 0});
  return b;
}

TEST(ReaderStop, AReaderStopsAtAFailedReadAndAtMissingBytes) {
  const std::vector<std::uint8_t> bmp = small_bmp();
  {
    // The rows read as zeros past the end of the file, but not past a failed read.
    FailingSource source(bmp, 66);
    NotingTarget target;
    const PictureProblem problem = decode_bmp(source, target);
    EXPECT_EQ(problem.kind, PictureProblem::Kind::unreadable);
    EXPECT_FALSE(target.ended);
  }
  {
    MemorySource whole(bmp.data(), 66);
    NotingTarget target;
    EXPECT_FALSE(decode_bmp(whole, target));
    EXPECT_TRUE(target.ended);
  }
  {
    // A GIF whose header ends inside its screen descriptor.
    const std::uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0};
    MemorySource source(gif, sizeof gif);
    NotingTarget target;
    EXPECT_EQ(decode_gif(source, target).kind, PictureProblem::Kind::ended_early);
    EXPECT_EQ(target.said, "Decoding GIF file\n");
    EXPECT_FALSE(target.ended);
  }
}

}  // namespace
}  // namespace kalmosa::testing
