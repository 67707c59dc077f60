#include "readers/picture_output.hpp"

#include "run/stops.hpp"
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

bool InputFileSource::seek(std::uint64_t position) {
  if (failure_ != 0) return false;
  failure_ = run_.input.seek(static_cast<std::int64_t>(position));
  return failure_ == 0;
}

std::uint64_t InputFileSource::size() {
  std::int64_t bytes = 0;
  if (failure_ == 0) failure_ = run_.input.size(bytes);
  return failure_ == 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

void InputFileSource::check() const {
  if (failure_ != 0) io_failure(run_, failure_, run_.input.path());
}

void refuse_picture(RunState& run, const std::string& problem) {
  refuse(run, "kalmosa: ", run.settings.input_path, ": ", problem);
}

namespace {

class WorkFileTarget : public PictureTarget {
 public:
  explicit WorkFileTarget(RunState& run) : run_(run) {}

  GreyRows& begin(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint32_t decoder_factor) override {
    create_work_file(run_);
    rows_ = std::make_unique<GreyRows>(width, height, bilevel, run_.picture.white_bit,
                                       [this](const std::uint8_t* row, std::size_t length) {
                                         write_work_row(run_, row, length);
                                       });
    rows_->keep_paper(run_.paper);
    const std::uint32_t factor = decoder_factor > 1 ? decoder_factor : rows_->factor();
    if (factor > 1)
      run_.console.diagln("kalmosa: reducing the picture by 1:", factor, " to fit ", kWorkRowLimit, " pixels a row");
    return *rows_;
  }

  bool begun() const { return rows_ != nullptr; }

  void hand_over() {
    rows_->finish();
    hand_over_work_file(run_, static_cast<std::int32_t>(rows_->row_bytes()), rows_->bilevel() ? 1 : 8,
                        HandOver::without_stretching);
  }

 private:
  RunState& run_;
  std::unique_ptr<GreyRows> rows_;
};

template <typename Decode>
void read_with(RunState& run, Decode decode) {
  InputFileSource source(run);
  WorkFileTarget target(run);
  const std::string problem = decode(source, target);
  if (!problem.empty()) {
    source.check();
    refuse_picture(run, problem);
  }
  if (!target.begun()) refuse_picture(run, "no picture in the file");
  target.hand_over();
}

}  // namespace

void read_into_work_file(RunState& run, Decoder decode) { read_with(run, decode); }
void read_into_work_file(RunState& run, SeekingDecoder decode) { read_with(run, decode); }

}  // namespace kalmosa
