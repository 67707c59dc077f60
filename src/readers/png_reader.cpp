// The PNG reader: libpng decodes every picture in its own layout (samples below 8 bits
// one to a byte) and the rows become greys here. 8-bit pictures without a palette or a
// transparent colour go straight to their greys; every other one is widened to 16-bit
// RGBA with the transparency applied first (alpha over white, colour through the palette
// formula, high bytes). 1-bit grey and palette pictures stay black and white; their rows,
// unless interlaced, stay packed as stored, and each of the two sample values is black or
// white by the grey the same rules give it. Only the default image is read, the first
// frame of an animation. An eXIf chunk before the image data that says the picture is
// stored turned or mirrored has it turned upright.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shared_library.hpp"
#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/interlaced_passes.hpp"
#include "readers/orientation.hpp"

namespace kalmosa {

namespace {

// libpng and zlib are opened when the first PNG is read, not at start: no other picture
// needs them. The names follow the libraries' own, less their prefix.
struct PngApi {
  decltype(&::png_create_info_struct) create_info_struct;
  decltype(&::png_create_read_struct) create_read_struct;
  decltype(&::png_destroy_read_struct) destroy_read_struct;
  decltype(&::png_error) error;
  decltype(&::png_get_IHDR) get_IHDR;
  decltype(&::png_get_PLTE) get_PLTE;
  decltype(&::png_get_error_ptr) get_error_ptr;
  decltype(&::png_get_io_ptr) get_io_ptr;
  decltype(&::png_get_rowbytes) get_rowbytes;
  decltype(&::png_get_tRNS) get_tRNS;
  decltype(&::png_get_valid) get_valid;
  decltype(&::png_longjmp) longjmp;
  decltype(&::png_read_end) read_end;
  decltype(&::png_read_info) read_info;
  decltype(&::png_read_row) read_row;
  decltype(&::png_read_update_info) read_update_info;
  decltype(&::png_set_benign_errors) set_benign_errors;
  decltype(&::png_set_chunk_malloc_max) set_chunk_malloc_max;
  decltype(&::png_set_crc_action) set_crc_action;
  decltype(&::png_set_keep_unknown_chunks) set_keep_unknown_chunks;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn;
  decltype(&::png_set_option) set_option;
  decltype(&::png_set_packing) set_packing;
  decltype(&::png_set_read_fn) set_read_fn;
  decltype(&::png_set_read_user_chunk_fn) set_read_user_chunk_fn;
  decltype(&::png_set_user_limits) set_user_limits;
};

struct ZlibApi {
  decltype(&::inflateInit_) inflateInit_;
  decltype(&::inflate) inflate;
  decltype(&::inflateEnd) inflateEnd;
};

const PngApi* libpng = nullptr;
const ZlibApi* zlib = nullptr;

// The library file of the libpng whose header this is built with, such as libpng16.so.16.
std::string libpng_file() {
  return "libpng" + std::to_string(PNG_LIBPNG_VER_DLLNUM) + ".so." + std::to_string(PNG_LIBPNG_VER_SONUM);
}

// Loads both once; false, with the reason in `problem`, when one cannot be loaded.
bool load_png(std::string& problem) {
  static PngApi png_api;
  static ZlibApi zlib_api;
  static SharedLibrary png_library(libpng_file().c_str());
  static SharedLibrary zlib_library("libz.so.1");
  static const bool resolved = [] {
    png_library.resolve(png_api.create_info_struct, "png_create_info_struct");
    png_library.resolve(png_api.create_read_struct, "png_create_read_struct");
    png_library.resolve(png_api.destroy_read_struct, "png_destroy_read_struct");
    png_library.resolve(png_api.error, "png_error");
    png_library.resolve(png_api.get_IHDR, "png_get_IHDR");
    png_library.resolve(png_api.get_PLTE, "png_get_PLTE");
    png_library.resolve(png_api.get_error_ptr, "png_get_error_ptr");
    png_library.resolve(png_api.get_io_ptr, "png_get_io_ptr");
    png_library.resolve(png_api.get_rowbytes, "png_get_rowbytes");
    png_library.resolve(png_api.get_tRNS, "png_get_tRNS");
    png_library.resolve(png_api.get_valid, "png_get_valid");
    png_library.resolve(png_api.longjmp, "png_longjmp");
    png_library.resolve(png_api.read_end, "png_read_end");
    png_library.resolve(png_api.read_info, "png_read_info");
    png_library.resolve(png_api.read_row, "png_read_row");
    png_library.resolve(png_api.read_update_info, "png_read_update_info");
    png_library.resolve(png_api.set_benign_errors, "png_set_benign_errors");
    png_library.resolve(png_api.set_chunk_malloc_max, "png_set_chunk_malloc_max");
    png_library.resolve(png_api.set_crc_action, "png_set_crc_action");
    png_library.resolve(png_api.set_keep_unknown_chunks, "png_set_keep_unknown_chunks");
    png_library.resolve(png_api.set_longjmp_fn, "png_set_longjmp_fn");
    png_library.resolve(png_api.set_option, "png_set_option");
    png_library.resolve(png_api.set_packing, "png_set_packing");
    png_library.resolve(png_api.set_read_fn, "png_set_read_fn");
    png_library.resolve(png_api.set_read_user_chunk_fn, "png_set_read_user_chunk_fn");
    png_library.resolve(png_api.set_user_limits, "png_set_user_limits");
    zlib_library.resolve(zlib_api.inflateInit_, "inflateInit_");
    zlib_library.resolve(zlib_api.inflate, "inflate");
    zlib_library.resolve(zlib_api.inflateEnd, "inflateEnd");
    return png_library.usable() && zlib_library.usable();
  }();
  if (resolved) {
    libpng = &png_api;
    zlib = &zlib_api;
  }
  problem = !png_library.usable() ? png_library.problem() : zlib_library.problem();
  return resolved;
}

// Where an error of libpng lands (png_jmpbuf, through the loaded library).
std::jmp_buf& jump_buffer(png_structp png) { return *libpng->set_longjmp_fn(png, longjmp, sizeof(std::jmp_buf)); }

constexpr const char* kNoScratch = "no room for the passes of an interlaced PNG picture in a scratch file";

// Interlaced pictures wait whole in a scratch file before their rows are written; the
// largest is bounded as it was when they were gathered (reduced) in memory.
constexpr std::size_t kLargestGathering = std::size_t{256} << 20;

// The budget for the text a picture carries, decompressed, all chunks together (image
// data is streamed and not counted); one compressed text may take half of it, as it grows
// to twice its size while it is inflated. Other chunks are not kept and have no limit.
constexpr std::size_t kChunkCache = std::size_t{16} << 20;
constexpr std::size_t kLargestText = kChunkCache / 2;

// Chunks that say nothing about the greys: libpng checks their CRC and hands them to
// count_text(), instead of refusing a picture over a text, a colour profile or a time
// stamp it finds odd.
constexpr png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

// libpng's reports, kept for the problem text; fixed buffers, since libpng jumps out of
// the function that reports an error.
struct Reports {
  char error[256] = "";
  char warning[256] = "";  // the first one, which says what an "Invalid IHDR data" was
  bool ended = false;      // the file ended where bytes had to follow
  bool too_wide = false;   // the header's width or height is above the reader's limit
  // The text budget passed: by all text together, or by one compressed text.
  enum class TooMuchText { no, all, one_compressed } too_much_text = TooMuchText::no;
  std::size_t text = 0;    // bytes of text so far, decompressed
  std::uint8_t orientation = 0;  // what the first eXIf chunk says, 0 without one
  std::vector<std::uint8_t> inflated = std::vector<std::uint8_t>(16384);  // where they are counted
};

void keep(char (&into)[256], const char* text) {
  std::strncpy(into, text, sizeof into - 1);
  into[sizeof into - 1] = '\0';
}

void on_error(png_structp png, png_const_charp message) {
  auto* reports = static_cast<Reports*>(libpng->get_error_ptr(png));
  keep(reports->error, message);
  libpng->longjmp(png, 1);
}

// The zlib Adler-32 of the image data, checked after the last row.
constexpr const char* kAdlerWrong = "IDAT: incorrect data check";

// libpng's lesser complaints (a chunk out of place or of the wrong length, data after the
// image) leave the chunk out and go on; only a wrong checksum of the image data is a fault.
void on_warning(png_structp png, png_const_charp message) {
  auto* reports = static_cast<Reports*>(libpng->get_error_ptr(png));
  if (std::strcmp(message, kAdlerWrong) == 0) on_error(png, message);
  // A text chunk larger than libpng takes into memory: beyond the budget.
  if (std::strstr(message, "exceeds memory limits") != nullptr &&
      (std::strncmp(message, "tEXt", 4) == 0 || std::strncmp(message, "zTXt", 4) == 0 ||
       std::strncmp(message, "iTXt", 4) == 0)) {
    reports->too_much_text = Reports::TooMuchText::all;
    on_error(png, message);
  }
  if (std::strstr(message, "exceeds user limit") != nullptr) reports->too_wide = true;
  if (reports->warning[0] == '\0') keep(reports->warning, message);
}

void on_read(png_structp png, png_bytep dest, std::size_t length) {
  auto* source = static_cast<ByteSource*>(libpng->get_io_ptr(png));
  std::size_t done = 0;
  while (done < length) {
    const std::size_t got = source->read(dest + done, length - done);
    if (got == 0) {
      static_cast<Reports*>(libpng->get_error_ptr(png))->ended = true;
      libpng->error(png, "end of file");
    }
    done += got;
  }
}

// The bytes of `length` that `data` inflates to, as far as they are sound, stopping once
// `limit` is passed.
std::size_t inflated_size(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                          std::size_t limit) {
  z_stream z{};
  if (zlib->inflateInit_(&z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  std::size_t total = 0;
  int code = Z_OK;
  while (code == Z_OK && total <= limit) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    code = zlib->inflate(&z, Z_NO_FLUSH);
    total += out.size() - z.avail_out;
    if (code == Z_BUF_ERROR || (code == Z_OK && z.avail_out == out.size())) break;
  }
  zlib->inflateEnd(&z);
  return total;
}

// The chunks libpng skips and those it does not know, with their CRC checked: the text
// ones count against the budget; text that does not inflate is left alone, as every other
// chunk that does not concern the greys. An unknown critical chunk goes back to libpng.
int count_text(png_structp png, png_unknown_chunkp chunk) {
  if ((chunk->name[0] & 0x20) == 0) return 0;  // critical: libpng refuses it
  if (chunk->size == 0) return 1;             // no data, none to count
  auto* reports = static_cast<Reports*>(libpng->get_error_ptr(png));
  const std::string_view name(reinterpret_cast<const char*>(chunk->name), 4);
  const std::uint8_t* data = chunk->data;
  const std::size_t size = chunk->size;
  if (name == "eXIf" && reports->orientation == 0) reports->orientation = exif_orientation(data, size);
  const auto* keyword_end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  std::size_t text = 0;
  bool inflated = false;
  if (name == "tEXt") {
    text = size;
  } else if (name == "zTXt" && keyword_end != nullptr && data + size - keyword_end > 2) {
    inflated = true;
    text = inflated_size(keyword_end + 2, static_cast<std::size_t>(data + size - keyword_end - 2), reports->inflated,
                         kLargestText);
  } else if (name == "iTXt" && keyword_end != nullptr && data + size - keyword_end > 3) {
    // keyword, compression flag and method, language, translated keyword, text
    inflated = keyword_end[1] != 0;
    const std::uint8_t* at = keyword_end + 3;
    for (int field = 0; field < 2 && at != nullptr; ++field) {
      at = static_cast<const std::uint8_t*>(std::memchr(at, 0, static_cast<std::size_t>(data + size - at)));
      if (at != nullptr) ++at;
    }
    if (at != nullptr) {
      const auto rest = static_cast<std::size_t>(data + size - at);
      text = inflated ? inflated_size(at, rest, reports->inflated, kLargestText) : rest;
    }
  }
  reports->text += text;
  if (inflated && text > kLargestText) {
    reports->too_much_text = Reports::TooMuchText::one_compressed;
    return -1;
  }
  if (reports->text > kChunkCache) {
    reports->too_much_text = Reports::TooMuchText::all;
    return -1;
  }
  return 1;
}

struct PngDecoder {
  Reports reports;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngDecoder() { libpng->destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Runs `step` (libpng calls only, nothing with a destructor) where an error of libpng
// lands: false when it reported one.
// Kept out of line, so that the jump lands in a frame of its own.
template <typename Step>
[[gnu::noinline]] bool guarded(PngDecoder& d, Step&& step) {
  if (setjmp(jump_buffer(d.png))) return false;
  step();
  return true;
}

std::string problem_of(const Reports& r) {
  if (r.ended) return "the PNG file ends early";
  if (r.too_much_text == Reports::TooMuchText::one_compressed)
    return "a compressed text of the PNG file takes more than " + std::to_string(kLargestText >> 20) +
           " MB once inflated, too large for this reader; save the picture without it";
  if (r.too_much_text == Reports::TooMuchText::all)
    return "the PNG file's text or other extra chunks take more than " + std::to_string(kChunkCache >> 20) +
           " MB, too large for this reader; save the picture without them";
  if (r.too_wide) return "a PNG picture more than " + std::to_string(kLargestSide) + " pixels wide or high is not read";
  const std::string error = r.error;
  if (error == "Not a PNG file" || error == "PNG file corrupted by ASCII conversion") return "not a PNG file";
  if (error.find("CRC error") != std::string::npos) return "broken PNG file: invalid chunk checksum";
  if (error == "bad adaptive filter value") return "broken PNG file: invalid scanline filter";
  if (error == "Not enough image data") return "broken PNG file: IDAT stream too short";
  if (error == "IDAT: Missing PLTE before IDAT") return "broken PNG file: missing PLTE for indexed image";
  if (error.find("unhandled critical chunk") != std::string::npos) return "broken PNG file: unknown critical chunk";
  // What zlib says of the compressed image data, its Adler-32 included.
  if (error.rfind("IDAT: ", 0) == 0) return "broken PNG file: IDAT stream error";
  if (error == "Invalid IHDR data" && r.warning[0] != '\0') return std::string("broken PNG file: ") + r.warning;
  return "broken PNG file: " + error;
}

// Samples per pixel of a picture whose rows go straight to their greys: 8-bit grey or
// colour, with or without alpha, without a transparent colour; 0 for every other one.
int own_layout_channels(png_uint_32 bit_depth, int color_type, bool keyed) {
  if (bit_depth != 8 || keyed) return 0;
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

// How the pictures not read in their own layout become 16-bit RGBA: samples below 8 bits
// scaled to the whole range, 8-bit ones repeated in both bytes, palette entries looked up,
// the transparent colour or the palette's alpha as alpha.
struct Widening {
  int color_type = 0;
  int bit_depth = 8;
  std::uint16_t scale = 1;                   // 65535 / the largest sample, below 16 bits
  std::vector<std::uint16_t> palette;        // 256 x RGBA
  bool keyed = false;                        // a transparent colour (grey or RGB)
  std::uint16_t key[3] = {0, 0, 0};          // as stored, at the file's depth

  void widen(const std::uint8_t* row, std::uint32_t count, std::uint16_t* rgba) const {
    const int channels = color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_PALETTE ? 1
                         : color_type == PNG_COLOR_TYPE_GRAY_ALPHA                                 ? 2
                         : color_type == PNG_COLOR_TYPE_RGB                                        ? 3
                                                                                                   : 4;
    const bool wide = bit_depth == 16;
    auto sample = [&](std::size_t i) -> std::uint16_t {
      return wide ? static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
    };
    for (std::uint32_t x = 0; x < count; ++x, rgba += 4) {
      const std::size_t at = std::size_t{x} * channels;
      if (color_type == PNG_COLOR_TYPE_PALETTE) {
        std::memcpy(rgba, palette.data() + std::size_t{row[x]} * 4, 4 * sizeof(std::uint16_t));
        continue;
      }
      std::uint16_t s[4];
      for (int c = 0; c < channels; ++c) {
        const std::uint16_t v = sample(at + c);
        s[c] = wide ? v : static_cast<std::uint16_t>(v * scale);
      }
      const bool colour = channels >= 3;
      rgba[0] = s[0];
      rgba[1] = colour ? s[1] : s[0];
      rgba[2] = colour ? s[2] : s[0];
      if (channels % 2 == 0) {
        rgba[3] = s[channels - 1];
      } else {
        bool transparent = keyed;
        for (int c = 0; c < channels && transparent; ++c) transparent = sample(at + c) == key[c];
        rgba[3] = transparent ? 0 : 65535;
      }
    }
  }
};

// The picture read whole, or the problem with the file.
std::string read_png(ByteSource& source, PictureTarget& target) {
  std::string missing;
  if (!load_png(missing)) return "reading it needs libpng, which cannot be loaded (" + missing + ")";
  PngDecoder d;
  d.png = libpng->create_read_struct(PNG_LIBPNG_VER_STRING, &d.reports, on_error, on_warning);
  if (d.png == nullptr) return "no memory for the PNG decoder";
  bool made = guarded(d, [&d] { d.info = libpng->create_info_struct(d.png); });
  if (!made || d.info == nullptr) return "no memory for the PNG decoder";

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  bool packed_rows = false;  // 1-bit rows as stored
  Widening widening;
  png_bytep trans_alpha = nullptr;
  int trans_count = 0;
  png_color_16p trans_colour = nullptr;
  png_colorp plte = nullptr;
  int plte_count = 0;
  const bool keep_orientation = target.request().keep_orientation;
  const bool header_read = guarded(d, [&] {
    libpng->set_read_fn(d.png, &source, on_read);
    libpng->set_user_limits(d.png, kLargestSide, kLargestSide);
    libpng->set_chunk_malloc_max(d.png, kChunkCache);
    libpng->set_benign_errors(d.png, 1);
#ifdef KALMOSA_FUZZ_IGNORES_CHECKSUMS
    // Fuzzing only: nearly every mutation breaks a chunk CRC or the zlib Adler-32, and the
    // decoder would stop there instead of reaching what lies behind them.
    libpng->set_crc_action(d.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    libpng->set_option(d.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#else
    libpng->set_crc_action(d.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
#endif
    libpng->set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    libpng->set_read_user_chunk_fn(d.png, nullptr, count_text);
    libpng->read_info(d.png, d.info);
    libpng->get_IHDR(d.png, d.info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    if (libpng->get_valid(d.png, d.info, PNG_INFO_tRNS))
      libpng->get_tRNS(d.png, d.info, &trans_alpha, &trans_count, &trans_colour);
    if (libpng->get_valid(d.png, d.info, PNG_INFO_PLTE)) libpng->get_PLTE(d.png, d.info, &plte, &plte_count);
    // Samples below 8 bits one to a byte, as stored otherwise, but for the rows of 1-bit
    // pictures that need no turning (the eXIf chunk comes before the image data); the
    // passes of an interlaced picture come as they are stored, each row only its own pixels.
    packed_rows = bit_depth == 1 && interlace == PNG_INTERLACE_NONE &&
                  !to_be_turned(d.reports.orientation, keep_orientation);
    if (bit_depth < 8 && !packed_rows) libpng->set_packing(d.png);
    libpng->read_update_info(d.png, d.info);
  });
  if (!header_read) return problem_of(d.reports);

  const bool colour =
      color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_RGB_ALPHA || color_type == PNG_COLOR_TYPE_PALETTE;
  const bool bilevel = bit_depth == 1;  // grey or palette of two entries
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  const bool keyed = trans_colour != nullptr && color_type != PNG_COLOR_TYPE_PALETTE;
  // 8-bit pictures without a palette or a transparent colour go to their greys as stored,
  // a quarter to an eighth of the bytes of 16-bit RGBA and the same greys.
  const int own_channels = own_layout_channels(static_cast<png_uint_32>(bit_depth), color_type, keyed);
  widening.color_type = color_type;
  widening.bit_depth = bit_depth;
  if (bit_depth < 16) widening.scale = static_cast<std::uint16_t>(65535 / ((1u << bit_depth) - 1));
  if (keyed) {
    widening.keyed = true;
    if (color_type == PNG_COLOR_TYPE_GRAY) {
      widening.key[0] = trans_colour->gray;
    } else {
      widening.key[0] = trans_colour->red, widening.key[1] = trans_colour->green, widening.key[2] = trans_colour->blue;
    }
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // Entries the palette lacks are black and opaque.
    widening.palette.assign(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
      std::uint16_t* entry = widening.palette.data() + std::size_t(i) * 4;
      if (i < plte_count) {
        entry[0] = static_cast<std::uint16_t>(plte[i].red * 257);
        entry[1] = static_cast<std::uint16_t>(plte[i].green * 257);
        entry[2] = static_cast<std::uint16_t>(plte[i].blue * 257);
      }
      entry[3] = static_cast<std::uint16_t>((i < trans_count && trans_alpha != nullptr ? trans_alpha[i] : 255) * 257);
    }
  }

  const std::size_t row_size = libpng->get_rowbytes(d.png, d.info);
  std::vector<std::uint8_t> row(row_size);
  std::vector<std::uint16_t> rgba(own_channels > 0 || packed_rows ? 0 : std::size_t{width} * 4);
  std::vector<std::uint8_t> grey(packed_rows ? 0 : width);
  // Alpha 0 is paper; only pictures that can have it look for it.
  const bool alpha = color_type == PNG_COLOR_TYPE_GRAY_ALPHA || color_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                     trans_alpha != nullptr || trans_colour != nullptr;
  std::vector<std::uint8_t> paper(alpha && !packed_rows ? width : 0);
  // The greys of `count` pixels of a decoded row (or pass row), true when one is paper.
  auto greys_of = [&](std::uint32_t count) {
    if (own_channels > 0) {
      grey_of_png8(row.data(), count, own_channels, grey.data());
      return alpha && paper_of_png8(row.data(), count, own_channels, paper.data());
    }
    widening.widen(row.data(), count, rgba.data());
    grey_of_rgba16(rgba.data(), count, colour, grey.data());
    return alpha && paper_of_rgba16(rgba.data(), count, paper.data());
  };

  const std::uint8_t orientation = orientation_to_undo(target, d.reports.orientation);
  UprightPicture picture(target, width, height, bilevel, orientation, alpha);
  GreyRows& rows = picture.rows();
  if (interlaced && rows.placed_bytes() > kLargestGathering)
    return "an interlaced PNG picture this large is not read; save it without interlacing";
  auto read_row = [&d, &row] { return guarded(d, [&d, &row] { libpng->read_row(d.png, row.data(), nullptr); }); };
  if (packed_rows) {
    // The greys of the two sample values, by the rules of every other pixel.
    const std::uint8_t values[2] = {0, 1};
    std::uint16_t value_rgba[8];
    std::uint8_t value_grey[2];
    widening.widen(values, 2, value_rgba);
    grey_of_rgba16(value_rgba, 2, colour, value_grey);
    const BitColours colours{value_grey[0] < 128, value_grey[1] < 128};
    for (png_uint_32 y = 0; y < height; ++y) {
      if (!read_row()) return problem_of(d.reports);
      rows.push_bits(row.data(), colours);
    }
  } else if (!interlaced) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (!read_row()) return problem_of(d.reports);
      const bool any_paper = greys_of(width);
      picture.push(grey.data(), any_paper ? paper.data() : nullptr);
    }
  } else {
    // The passes wait in a scratch file, not in memory, until the last one is in; so do
    // the paper flags of a picture to be turned, which go to the mask with their rows.
    InterlacedPasses passes(width, height, target.scratch_folder());
    const bool turned = orientation != 1;
    InterlacedPasses paper_passes(turned && alpha ? width : 0, turned && alpha ? height : 0, target.scratch_folder());
    for (int pass = 0; pass < 7; ++pass) {
      const InterlacePass& p = kInterlacePasses[static_cast<std::size_t>(pass)];
      const std::uint32_t count = width > p.column_start ? (width - p.column_start + p.column_step - 1) / p.column_step : 0;
      if (count == 0) continue;  // libpng leaves out passes without a column
      for (std::uint32_t y = p.row_start; y < height; y += p.row_step) {
        if (!read_row()) return problem_of(d.reports);
        const bool any_paper = greys_of(count);
        if (!passes.add(pass, grey.data(), count)) return kNoScratch;
        if (turned) {
          if (alpha && !paper_passes.add(pass, paper.data(), count)) return kNoScratch;
          continue;
        }
        // The greys wait in the scratch file; the paper flags go to the mask at once.
        rows.place_paper(y, p.column_start, p.column_step, any_paper ? paper.data() : nullptr, count);
      }
    }
    // What follows the image up to its end marker must be sound as well.
    if (!guarded(d, [&d] { libpng->read_end(d.png, d.info); })) return problem_of(d.reports);
    if (!passes.start_replay() || (turned && alpha && !paper_passes.start_replay())) return kNoScratch;
    for (png_uint_32 y = 0; y < height; ++y) {
      if (!passes.next_row(grey.data())) return kNoScratch;
      if (turned && alpha && !paper_passes.next_row(paper.data())) return kNoScratch;
      if (turned)
        picture.push(grey.data(), alpha ? paper.data() : nullptr);
      else
        rows.push(grey.data());
    }
  }
  if (!interlaced && !guarded(d, [&d] { libpng->read_end(d.png, d.info); })) return problem_of(d.reports);
  if (!picture.end()) return kNoTurningScratch;
  return "";
}

}  // namespace

PictureProblem decode_png(ByteSource& source, PictureTarget& target) {
  return PictureProblem::damaged_unless_empty(read_png(source, target));
}

const char* png_signature(const std::uint8_t* b, std::size_t count) {
  return count >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 ? "png" : nullptr;
}

}  // namespace kalmosa
