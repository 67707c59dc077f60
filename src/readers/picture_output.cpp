/*
 * Connects a decoder to the run: it pulls bytes from the input file, calls begin once it knows the
 * size, and pushes rows into the GreyRows, whose callback writes the work raster and counts ink.
 * Once the decoder returns without a problem, the rows are finished and the raster becomes the
 * run's picture. Failed reads are remembered by the source rather than reported at once, so they
 * surface only after the decoder has given up. Other decoders can instead create a raster, fill it
 * row by row and hand it over themselves.
 */
#include "readers/picture_output.hpp"

#include "run/paper_size.hpp"
#include "run/picture_limits.hpp"
#include "run/stops.hpp"
#include "readers/work_file.hpp"

namespace kalmosa {

std::size_t InputFileSource::read(std::uint8_t* dest, std::size_t n) {
  // The first failure sticks: later reads return 0, which a decoder sees as the end of the file,
  // and check() tells the two apart.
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

namespace {

// A picture refused by its size before its ink is known, as the hint sees it: the ink
// taken as large as the printed picture.
TooManyFonts whole_picture(const Settings& s, std::uint32_t width, std::uint32_t rows, bool bilevel) {
  const auto across = static_cast<std::int64_t>(printed_width(s, width, !bilevel));
  const auto down = static_cast<std::int64_t>(printed_height(s, rows, !bilevel));
  return {across, down, across, down, bilevel && width > kRowBufferBytes};
}

}  // namespace

void refuse_picture(RunState& run, const std::string& problem) {
  refuse(run, "kalmosa: ", run.settings.input_path, ": ", problem);
}

ConversionTarget::ConversionTarget(RunState& run) : run_(run) {}

std::string ConversionTarget::scratch_folder() const { return run_.temps.folder(); }

void ConversionTarget::announce_size(std::uint32_t width, std::uint32_t rows, bool bilevel) {
  if (!run_.refuse_by_size || scaled_to_fit(run_.settings, width, !bilevel)) return;
  const std::string refusal = size_refusal(run_.settings, width, rows, bilevel);
  // This refusal gets the picture's measures as well as the text, so it is told apart before the
  // general one.
  if (refusal == kTooManyFonts) refuse_too_many_fonts(run_, whole_picture(run_.settings, width, rows, bilevel));
  if (!refusal.empty()) refuse(run_, refusal);
}

ConversionTarget::~ConversionTarget() = default;

GreyRows& ConversionTarget::begin(std::uint32_t width, std::uint32_t height, bool bilevel,
                                  std::uint32_t decoder_factor) {
  // The callback uses rows_ and ink_ through this, so no row may be pushed until both are set and
  // the work file exists.
  rows_ = std::make_unique<GreyRows>(width, height, bilevel, run_.picture.white_bit,
                                     [this](const std::uint8_t* row, std::size_t length) {
                                       write_work_row(run_, row, length);
                                       // No later row can bring the fonts back to 26.
                                       if (rows_->bilevel() && ink_->add_row(row, length))
                                         refuse_too_many_fonts(run_, whole_picture(run_.settings, rows_->out_width(),
                                                                                   rows_->out_rows(), true));
                                     });
  // A picture that --fit-width scales down is not refused by its own size.
  ink_ = std::make_unique<InkSoFar>(run_.settings, run_.picture,
                                    run_.refuse_by_size && !scaled_to_fit(run_.settings, rows_->out_width(), !bilevel));
  // The size checked is the reduced one, and the check comes before the work file is created, so a
  // picture refused here has not begun one.
  announce_size(rows_->out_width(), rows_->out_rows(), bilevel);
  create_work_file(run_);
  rows_->keep_paper(run_.paper);
  // A reduction already made by the decoder is the one reported; otherwise that of the GreyRows,
  // and a factor of 1 prints nothing.
  const std::uint32_t factor = decoder_factor > 1 ? decoder_factor : rows_->factor();
  if (factor > 1)
    run_.console.diagln("kalmosa: reducing the picture by 1:", factor, " to fit ", kRowBufferBytes, " pixels a row");
  return *rows_;
}

void ConversionTarget::hand_over_grey_rows() {
  // Finishing comes first, so that rows still held can reach the work file through the callback
  // before it is handed over.
  rows_->finish();
  hand_over_work_file(run_, static_cast<std::int32_t>(rows_->row_bytes()), rows_->bilevel() ? 1 : 8,
                      HandOver::without_stretching);
}

void ConversionTarget::create_raster(Raster raster) {
  // The BMP reader makes its work file anew after filling it.
  if (run_.output.is_open()) close_file(run_, run_.output);
  if (raster == Raster::work_file)
    create_work_file(run_);
  else
    create_temp_output(run_, kGifTempName);
}

void ConversionTarget::put_rows(const std::uint8_t* rows, std::size_t length) { write_work_row(run_, rows, length); }

void ConversionTarget::put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) {
  // Rows must all have the same length, since the position is index times length: row 3 of 80-byte
  // rows starts at byte 240. Both factors are widened first so that large rasters do not overflow
  // 32 bits.
  seek_file(run_, run_.output, static_cast<std::int64_t>(index) * static_cast<std::int64_t>(length));
  write_work_row(run_, row, length);
}

void ConversionTarget::set_aspect(std::uint8_t x, std::uint8_t y) {
  run_.aspect_x = x;
  run_.aspect_y = y;
}

void ConversionTarget::hand_over(std::int32_t row_length, int bits, HandOver style) {
  // Only shrunk_cut takes its raster from the file named kGifTempName, so create_raster must have
  // been called with a raster other than work_file.
  if (style != HandOver::shrunk_cut) {
    hand_over_work_file(run_, row_length, bits, style);
    return;
  }
  make_temp_the_input(run_, kGifTempName);
  run_.picture.line_length = row_length;
  run_.picture.cut_records = false;
  run_.picture.data_offset = 0;
}

void ConversionTarget::hand_over_in_place(std::int64_t data_offset) { run_.picture.data_offset = data_offset; }

namespace {

template <typename Decode>
void read_with(RunState& run, Decode decode) {
  InputFileSource source(run);
  ConversionTarget target(run);
  const std::string problem = decode(source, target);
  if (!problem.empty()) {
    // A failed read usually makes the decoder report damage too, so the I/O failure is checked
    // first and ends the run with the real cause.
    source.check();
    refuse_picture(run, problem);
  }
  // A decoder may return no problem and yet never have called begin; rows_ is then null and must
  // not be handed over.
  if (!target.begun()) refuse_picture(run, "no picture in the file");
  target.hand_over_grey_rows();
}

}  // namespace

void read_into_work_file(RunState& run, Decoder decode) { read_with(run, decode); }
void read_into_work_file(RunState& run, SeekingDecoder decode) { read_with(run, decode); }

}  // namespace kalmosa
