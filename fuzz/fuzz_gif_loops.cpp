// libFuzzer target of the GIF reader's two loops: any bytes decoded in memory once with the
// fast loop and once with the general loop alone. Every call each gives its target (the
// messages, the shape, the rows and where they go, the end) and the problem it returns must
// agree; a difference is a finding, as a crash is.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "readers/gif_reader.hpp"

namespace {

// A target that folds every call and its bytes into one digest (FNV-1a).
class DigestTarget final : public kalmosa::PictureTarget {
 public:
  DigestTarget() : request_(kalmosa::fuzzing::default_request()) {}

  std::uint64_t digest() const { return digest_; }
  void add(std::uint64_t value) { add(&value, sizeof value); }
  void add(const void* bytes, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < n; ++i) digest_ = (digest_ ^ b[i]) * 0x100000001b3ull;
  }
  void add(std::string_view text) {
    add(text.size());
    add(text.data(), text.size());
  }

  const kalmosa::ReaderRequest& request() const override { return request_; }
  void say(std::string_view line) override {
    add(1);
    add(line);
  }
  void note(std::string_view line) override {
    add(2);
    add(line);
  }
  void make_raster(kalmosa::Raster raster) override { add(3 + static_cast<std::uint64_t>(raster)); }
  void shape(const kalmosa::PictureShape& s) override {
    add(5);
    add(std::uint64_t{s.width} << 32 | s.rows);
    add(std::uint64_t{s.bilevel} << 1 | s.refuse_by_ink);
  }
  void put_rows(const std::uint8_t* rows, std::size_t length) override {
    add(6);
    add(length);
    add(rows, length);
  }
  void put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) override {
    add(7);
    add(index);
    add(length);
    add(row, length);
  }
  void end(const kalmosa::PictureEnd& e) override {
    add(8);
    add(std::uint64_t{e.in_place} << 1 | e.stretch_by_aspect);
    add(std::uint64_t{e.aspect.x} << 8 | e.aspect.y);
    const kalmosa::PictureInfo& p = e.picture;
    add(static_cast<std::uint64_t>(p.line_length) << 32 | static_cast<std::uint32_t>(p.bits_per_sample));
    add(std::uint64_t{p.grey} << 2 | std::uint64_t{p.invert} << 1 | static_cast<std::uint64_t>(p.data_offset == 0));
  }

 private:
  kalmosa::ReaderRequest request_;
  std::uint64_t digest_ = 0xcbf29ce484222325ull;
};

std::uint64_t digest_of(const std::uint8_t* data, std::size_t size, kalmosa::Decoder decode) {
  kalmosa::MemorySource source(data, size);
  DigestTarget target;
  const kalmosa::PictureProblem problem = decode(source, target);
  target.add(static_cast<std::uint64_t>(problem.kind));
  for (const std::string& line : problem.lines) target.add(line);
  return target.digest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (digest_of(data, size, kalmosa::decode_gif) != digest_of(data, size, kalmosa::decode_gif_general_only)) {
    std::fprintf(stderr, "the fast and the general GIF loop disagree\n");
    std::abort();
  }
  return 0;
}
