#include "driver/picture_input.hpp"

#include <algorithm>
#include <cstring>

#include "run/paper_size.hpp"
#include "run/raster_files.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

// A picture refused by its size before its ink is known, as the hint sees it: the ink
// taken as large as the printed picture.
TooManyFonts whole_picture(const Settings& s, const PictureShape& shape) {
  const bool bilevel = shape.bilevel;
  const auto across = static_cast<std::int64_t>(printed_width(s, shape.width, !bilevel));
  const auto down = static_cast<std::int64_t>(printed_height(s, shape.rows, !bilevel));
  return {across, down, across, down, bilevel && shape.width > kRowBufferBytes && !shape.drawing};
}

}  // namespace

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

ConversionTarget::ConversionTarget(RunState& run) : run_(run), block_(std::make_unique<std::uint8_t[]>(kBlockBytes)) {
  request_.picture_name = shown_name(run.settings.input_path);
  request_.picture = run.picture;
  request_.correct_aspect = run.settings.stretch_ega;
  request_.paper = &run.paper;
  request_.keep_orientation = run.settings.keep_orientation;
  request_.drawing_scale = [&run](double width_inches, double height_inches, bool bilevel) {
    const DrawnPixels drawn = drawn_pixels(run.settings, width_inches, height_inches, !bilevel);
    run.fitted_to_width = drawn.fitted;
    return DrawingPixels{drawn.width, drawn.rows};
  };
}

ConversionTarget::~ConversionTarget() = default;

void ConversionTarget::say(std::string_view line) { run_.console.sayln(line); }

void ConversionTarget::note(std::string_view line) { run_.console.diagln(line); }

std::string ConversionTarget::scratch_folder() const { return run_.temps.folder(); }

void ConversionTarget::make_raster(Raster raster) {
  write_block();
  if (run_.output.is_open()) close_file(run_, run_.output);
  raster_ = raster;
  if (raster == Raster::work)
    create_work_file(run_);
  else
    create_temp_output(run_, kSecondRasterName);
}

void ConversionTarget::shape(const PictureShape& shape) {
  shape_ = shape;
  // A picture that --fit-width scales down is not refused by its own size.
  const bool scaled = scaled_to_fit(run_.settings, shape.width, !shape.bilevel);
  if (shape.bilevel && shape.refuse_by_ink)
    ink_ = std::make_unique<InkSoFar>(run_.settings, run_.picture, run_.refuse_by_size && !scaled);
  if (!run_.refuse_by_size || scaled) return;
  const std::string refusal = size_refusal(run_.settings, shape.width, shape.rows, shape.bilevel);
  if (refusal == kTooManyFonts)
    refuse_too_many_fonts(run_, whole_picture(run_.settings, shape));
  if (refusal == kHalftoneRowTooLong) refuse_long_dot_rows(run_);
  if (!refusal.empty()) refuse(run_, refusal);
}

void ConversionTarget::put_rows(const std::uint8_t* rows, std::size_t length) {
  if (placed_) write_block();
  for (std::size_t done = 0; done < length;) {
    if (pending_ == 0 && length - done >= kBlockBytes) {
      write_work_row(run_, rows + done, length - done);
      break;
    }
    const std::size_t n = std::min(kBlockBytes - pending_, length - done);
    std::memcpy(block_.get() + pending_, rows + done, n);
    pending_ += n;
    done += n;
    if (pending_ == kBlockBytes) write_block();
  }
  // No later row can bring the fonts back to 26.
  if (ink_ && ink_->add_row(rows, length))
    refuse_too_many_fonts(run_, whole_picture(run_.settings, shape_));
}

void ConversionTarget::put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) {
  if (length == 0) return;
  if (length > kBlockBytes) {
    write_block();
    write_work_rows_at(run_, static_cast<std::int64_t>(index) * static_cast<std::int64_t>(length), row, length);
    return;
  }
  // The raster in stretches of whole rows that fill a block; a run of placed rows stays
  // within one of them, and grows by rows next to it at either end.
  const std::size_t per_block = kBlockBytes / length;
  std::uint32_t first = index, end = index + 1;
  bool joins = false;
  if (placed_ && length == placed_length_ && index / per_block == first_placed_ / per_block) {
    const auto placed_end = static_cast<std::uint32_t>(first_placed_ + pending_ / length);
    joins = index + 1 >= first_placed_ && index <= placed_end;
    if (joins) {
      first = std::min(first_placed_, index);
      end = std::max(placed_end, end);
    }
  }
  if (!joins) write_block();
  placed_ = true;
  placed_length_ = length;
  first_placed_ = first;
  std::memcpy(block_.get() + (index % per_block) * length, row, length);
  pending_ = (end - first) * length;
}

void ConversionTarget::write_block() {
  if (pending_ == 0) return;
  if (placed_) {
    const std::size_t per_block = kBlockBytes / placed_length_;
    write_work_rows_at(run_, static_cast<std::int64_t>(first_placed_) * static_cast<std::int64_t>(placed_length_),
                       block_.get() + (first_placed_ % per_block) * placed_length_, pending_);
  } else {
    write_work_row(run_, block_.get(), pending_);
  }
  pending_ = 0;
  placed_ = false;
}

void ConversionTarget::end(const PictureEnd& end) {
  write_block();
  ended_ = true;
  run_.drawn_to_size = end.drawn_to_size;
  run_.aspect_x = end.aspect.x;
  run_.aspect_y = end.aspect.y;
  if (end.in_place) {
    run_.picture = end.picture;
    return;
  }
  make_temp_the_input(run_, raster_ == Raster::work ? kWorkRasterName : kSecondRasterName);
  run_.picture = end.picture;
  const std::int32_t row_length = run_.picture.line_length;
  check_row_bytes(run_, row_length);
  // An aspect pair 0, 1 would insert a row before the first one and never again; an empty
  // row would never reach the end of the file (the driver refuses it).
  run_.tall_pixels = end.stretch_by_aspect && end.aspect.x != 0 && end.aspect.x + 1 == end.aspect.y && row_length > 0;
  run_.picture.data_offset = 0;
}

namespace {

// "kalmosa: <picture>: <problem>". A library's message (libxml2's, libheif's) may end in a
// line break, which the console would show as an escape.
[[noreturn]] void refuse_damaged(RunState& run, const std::string& problem) {
  const std::size_t end = problem.find_last_not_of("\r\n ");
  refuse(run, "kalmosa: ", run.settings.input_path, ": ", problem.substr(0, end == std::string::npos ? 0 : end + 1));
}

[[noreturn]] void end_with(RunState& run, const InputFileSource& source, const PictureProblem& problem) {
  // A failed read is the I/O stop, whatever the reader made of the bytes it did not get.
  source.check();
  switch (problem.kind) {
    case PictureProblem::Kind::damaged:
      refuse_damaged(run, problem.lines.front());
    case PictureProblem::Kind::ended_early:
      io_failure(run, kCodeReadPastEnd, run.input.path());
    case PictureProblem::Kind::unreadable:
      io_failure(run, kCodeUnknown, run.input.path());
    case PictureProblem::Kind::none:
    case PictureProblem::Kind::refusal:
      break;
  }
  if (!problem.lines.empty()) before_message(run);
  for (const std::string& line : problem.lines) run.console.diagln(std::string_view(line));
  end_program(run, StopKind::refusal);
}

}  // namespace

void read_picture(RunState& run, Decoder decode) {
  InputFileSource source(run);
  ConversionTarget target(run);
  const PictureProblem problem = decode(source, target);
  if (problem) end_with(run, source, problem);
  if (!target.ended()) refuse_damaged(run, "no picture in the file");
}

}  // namespace kalmosa
