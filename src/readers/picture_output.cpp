#include "readers/picture_output.hpp"

#include "driver/messages.hpp"
#include "readers/work_file.hpp"

namespace kalmosa {

std::size_t InputFileSource::read(std::uint8_t* dest, std::size_t n) {
  if (failure_ != 0) return 0;
  std::size_t got = 0;
  int code = run_.input.read(dest, n, got);
  if (code != 0) {
    failure_ = code;
    return 0;
  }
  return got;
}

void InputFileSource::check() const {
  if (failure_ != 0) io_failure(run_, failure_, run_.input.path());
}

void refuse_picture(Conversion& run, const std::string& problem) {
  // The work file of a refused picture is of no use to anyone.
  if (run.output.is_open() && run.temp_name == kPcxTempName) {
    run.output.close();
    DosFile::erase(kPcxTempName);
  }
  refuse(run, "kalmosa: ", run.settings.input_path, ": ", problem);
}

WorkRaster::WorkRaster(Conversion& run, std::uint32_t width, std::uint32_t height, bool bilevel,
                       std::uint32_t announced_factor)
    : run_(run) {
  create_work_file(run);
  rows_ = std::make_unique<GreyRows>(width, height, bilevel, run.picture.white_bit,
                                     [&run](const std::uint8_t* row, std::size_t length) {
                                       write_work_row(run, row, length);
                                     });
  std::uint32_t factor = announced_factor != 0 ? announced_factor : rows_->factor();
  if (factor > 1)
    run.console.diagln("kalmosa: reducing the picture by 1:", factor, " to fit ", kWorkRowLimit, " pixels a row");
}

void WorkRaster::hand_over() {
  rows_->finish();
  hand_over_work_file(run_, static_cast<std::int32_t>(rows_->row_bytes()), rows_->bilevel() ? 1 : 8,
                      HandOver::without_stretching);
}

}  // namespace kalmosa
