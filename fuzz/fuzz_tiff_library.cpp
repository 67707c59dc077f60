// libFuzzer target of the libtiff path of the TIFF reader: any bytes through the choice
// of reader and the decoder, rows taken by the reduction as a conversion takes them.
// Every input must end in a picture or a problem text, within bounded memory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "readers/tiff_library.hpp"

namespace {

class DiscardingTarget : public kalmosa::PictureTarget {
 public:
  kalmosa::GreyRows& begin(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint32_t) override {
    rows_ = std::make_unique<kalmosa::GreyRows>(width, height, bilevel, 1, [](const std::uint8_t*, std::size_t) {});
    rows_->keep_paper(paper_);
    return *rows_;
  }
  // The libtiff path fills grey rows only.
  void announce_size(std::uint32_t, std::uint32_t, bool) override {}
  void create_raster(kalmosa::Raster) override {}
  void put_rows(const std::uint8_t*, std::size_t) override {}
  void put_row_at(std::uint32_t, const std::uint8_t*, std::size_t) override {}
  void set_aspect(std::uint8_t, std::uint8_t) override {}
  void hand_over(std::int32_t, int, kalmosa::HandOver) override {}
  void hand_over_in_place(std::int64_t) override {}
  void finish() {
    if (rows_) rows_->finish();
  }

 private:
  std::unique_ptr<kalmosa::GreyRows> rows_;
  kalmosa::PaperMask paper_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalmosa::MemorySource source(data, size);
  if (kalmosa::tiff_reads_in_place(source)) return 0;
  DiscardingTarget target;
  if (kalmosa::decode_tiff_library(source, target).empty()) target.finish();
  return 0;
}
