// Shared body of the fuzz targets: a reader's decoder on the input in memory, into a target
// that checks the calls it gets; and a whole in-process conversion of the input as a picture
// file in a scratch folder, which writes its outputs there too. Every end of the run must be
// one of the program's own stops, and every reader must follow the target's protocol;
// anything else (a crash, a sanitizer report, a hang, a broken call) is a finding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.hpp"
#include "readers/decoders.hpp"
#include "run/picture_limits.hpp"

namespace kalmosa::fuzzing {

// Where every input is converted: one folder for the whole process, in TMPDIR when it is
// set (the scripts give each target one of its own and remove it, however the target
// ends), else on the memory file system when there is one. Each run makes, renames and
// removes a dozen files; on a disk that work (journal, discards) costs more than many
// readers do. The folder goes at exit.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    std::error_code ignored;
    std::filesystem::path base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0')
      base = tmpdir;
    else if (std::filesystem::is_directory("/dev/shm", ignored))
      base = "/dev/shm";
    std::string name = (base / "kalmosa-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return std::string(".");
    return name;
  }();
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    if (folder != ".") std::filesystem::remove_all(folder, ignored);
  }) == 0;
  (void)removed_at_exit;
  return folder;
}

// The environment of every run, fixed once: its temporary rasters and every output in the
// scratch folder.
inline const std::map<std::string, std::string>& scratch_environment() {
  static const std::map<std::string, std::string> variables = {
      {"TMPDIR", scratch_folder()},
      {"TEXFONTS", scratch_folder()},
      {"TEXINPUTS", scratch_folder()},
      {"DIRPXL", scratch_folder() + "/dpi"},
  };
  return variables;
}

inline int convert_bytes(const std::uint8_t* data, std::size_t size, const std::string& file_name,
                         std::vector<std::string> parameters) {
  const std::string path = scratch_folder() + "/" + file_name;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  parameters.push_back(path);
  Console console;  // collects the messages
  Environment environment(scratch_environment());
  RunState run(console, environment);
  run_kalmosa(run, parameters);
  return 0;
}

// The picture as the default settings describe it before a reader runs, shrinking CUT
// pictures unless `parameters` hold -en.
inline ReaderRequest default_request(const std::vector<std::string>& parameters = {}) {
  const Settings settings;
  ReaderRequest request;
  request.picture_name = "picture";
  request.picture.bits_per_sample = settings.bits_per_sample;
  request.picture.grey = settings.grey_pixels;
  request.correct_aspect = std::find(parameters.begin(), parameters.end(), "-en") == parameters.end();
  return request;
}

// A picture target that keeps nothing of the picture but aborts on a call out of the
// protocol's order and on a raster that is not whole rows of the length its end describes.
// Unless told to take everything, it refuses the sizes and the ink a conversion refuses, as
// a conversion does: by an exception through the reader.
class CheckingTarget final : public PictureTarget {
 public:
  struct Refused {};

  CheckingTarget(ReaderRequest request, bool refuses) : request_(std::move(request)), refuses_(refuses) {}

  bool ended() const { return ended_; }

  const ReaderRequest& request() const override { return request_; }
  void say(std::string_view) override { expect(!ended_); }
  void note(std::string_view) override { expect(!ended_); }
  void make_raster(Raster) override {
    expect(!ended_);
    made_ = true;
    written_ = extent_ = 0;
  }
  void shape(const PictureShape& shape) override {
    expect(!ended_ && !shaped_ && written_ == 0 && extent_ == 0);
    shaped_ = true;
    if (!refuses_) return;
    if (shape.bilevel && shape.refuse_by_ink) ink_ = std::make_unique<InkSoFar>(settings_, request_.picture);
    if (!size_refusal(settings_, shape.width, shape.rows, shape.bilevel).empty()) throw Refused{};
  }
  void put_rows(const std::uint8_t* rows, std::size_t length) override {
    expect(!ended_ && made_);
    written_ += length;
    extent_ = std::max(extent_, written_);
    if (ink_ && ink_->add_row(rows, length)) throw Refused{};
  }
  void put_row_at(std::uint32_t index, const std::uint8_t*, std::size_t length) override {
    expect(!ended_ && made_);
    extent_ = std::max<std::uint64_t>(extent_, (std::uint64_t{index} + 1) * length);
  }
  void end(const PictureEnd& end) override {
    expect(!ended_ && end.in_place != made_);
    const std::int32_t row_length = end.picture.line_length;
    if (!end.in_place && row_length > 0) expect(extent_ % static_cast<std::uint64_t>(row_length) == 0);
    ended_ = true;
  }

 private:
  static void expect(bool holds) {
    if (!holds) __builtin_trap();
  }

  ReaderRequest request_;
  const bool refuses_;
  Settings settings_;
  bool made_ = false, shaped_ = false, ended_ = false;
  std::uint64_t written_ = 0;  // bytes put in order since the raster was made
  std::uint64_t extent_ = 0;   // the end of the last byte put, in order or at its place
  std::unique_ptr<InkSoFar> ink_;
};

// Decodes the input in memory with `decode`, into a target that refuses what a conversion
// refuses unless `refuses` is false; true when the reader read a picture.
inline bool decode_bytes(const std::uint8_t* data, std::size_t size, Decoder decode,
                         const std::vector<std::string>& parameters = {}, bool refuses = true) {
  MemorySource source(data, size);
  CheckingTarget target(default_request(parameters), refuses);
  try {
    const PictureProblem problem = decode(source, target);
    return !problem && target.ended();
  } catch (const CheckingTarget::Refused&) {
    return false;
  }
}

// The fuzz target of a reader: the input decoded in memory, and a picture the reader reads
// whole converted as a file `file_name` with `parameters`, for the stages after the reader
// (stretching, the geometry, reading in place, halftoning and the fonts).
inline int decode_then_convert(const std::uint8_t* data, std::size_t size, Decoder decode,
                               const std::string& file_name, const std::vector<std::string>& parameters = {}) {
  if (decode_bytes(data, size, decode, parameters)) convert_bytes(data, size, file_name, parameters);
  return 0;
}

}  // namespace kalmosa::fuzzing
