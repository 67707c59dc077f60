// The libtiff path of the TIFF reader. libtiff reads the directory and decodes the strips
// or tiles; here the samples become greys by the rules of the other readers. Rows are
// read one scanline at a time where the file allows it (strips of interleaved samples),
// else one band of strips or tiles at a time, so memory follows the file's own blocks and
// never the whole picture. libtiff's messages are caught here and never printed.
#include "readers/tiff_library.hpp"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_library.hpp"
#include "readers/grey_rows.hpp"
#include "readers/orientation.hpp"
#include "readers/tiff_reader.hpp"

namespace kalmosa {

namespace {

// libtiff is opened when the first TIFF is read, not at start: the other pictures need
// neither it nor the seven codec libraries it brings (a tenth of every run's start-up
// and a megabyte of its memory).
constexpr const char* kTiffLibrary = "libtiff.so.6";

struct TiffApi {
  decltype(&::TIFFClientOpenExt) ClientOpenExt;
  decltype(&::TIFFClose) Close;
  decltype(&::TIFFComputeStrip) ComputeStrip;
  decltype(&::TIFFCurrentDirOffset) CurrentDirOffset;
  decltype(&::TIFFGetField) GetField;
  decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
  decltype(&::TIFFGetStrileOffset) GetStrileOffset;
  decltype(&::TIFFIsCODECConfigured) IsCODECConfigured;
  decltype(&::TIFFIsTiled) IsTiled;
  decltype(&::TIFFNumberOfStrips) NumberOfStrips;
  decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
  decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
  decltype(&::TIFFReadEncodedStrip) ReadEncodedStrip;
  decltype(&::TIFFReadScanline) ReadScanline;
  decltype(&::TIFFReadTile) ReadTile;
  decltype(&::TIFFSetErrorHandler) SetErrorHandler;
  decltype(&::TIFFSetField) SetField;
  decltype(&::TIFFSetWarningHandler) SetWarningHandler;
  decltype(&::TIFFScanlineSize64) ScanlineSize64;
  decltype(&::TIFFTileSize64) TileSize64;
};

const TiffApi* tiff = nullptr;

// Loads libtiff once; false, with the reason in `problem`, when it cannot be loaded.
bool load_tiff(std::string& problem) {
  auto resolve = [](SharedLibrary& library, TiffApi& api) {
    library.resolve(api.ClientOpenExt, "TIFFClientOpenExt");
    library.resolve(api.Close, "TIFFClose");
    library.resolve(api.ComputeStrip, "TIFFComputeStrip");
    library.resolve(api.CurrentDirOffset, "TIFFCurrentDirOffset");
    library.resolve(api.GetField, "TIFFGetField");
    library.resolve(api.GetFieldDefaulted, "TIFFGetFieldDefaulted");
    library.resolve(api.GetStrileOffset, "TIFFGetStrileOffset");
    library.resolve(api.IsCODECConfigured, "TIFFIsCODECConfigured");
    library.resolve(api.IsTiled, "TIFFIsTiled");
    library.resolve(api.NumberOfStrips, "TIFFNumberOfStrips");
    library.resolve(api.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
    library.resolve(api.OpenOptionsFree, "TIFFOpenOptionsFree");
    library.resolve(api.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    library.resolve(api.OpenOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    library.resolve(api.OpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
    library.resolve(api.ReadEncodedStrip, "TIFFReadEncodedStrip");
    library.resolve(api.ReadScanline, "TIFFReadScanline");
    library.resolve(api.ReadTile, "TIFFReadTile");
    library.resolve(api.SetErrorHandler, "TIFFSetErrorHandler");
    library.resolve(api.SetField, "TIFFSetField");
    library.resolve(api.SetWarningHandler, "TIFFSetWarningHandler");
    library.resolve(api.ScanlineSize64, "TIFFScanlineSize64");
    library.resolve(api.TileSize64, "TIFFTileSize64");
    if (!library.usable()) return;
    // Also for the messages libtiff may give before a handle has its own handlers.
    api.SetErrorHandler(nullptr);
    api.SetWarningHandler(nullptr);
  };
  tiff = load_once<TiffApi>(kTiffLibrary, resolve, problem);
  return tiff != nullptr;
}

// The most one band of strips or tiles, or one allocation of libtiff, may take.
constexpr std::uint64_t kLargestBand = std::uint64_t{256} << 20;
constexpr std::uint64_t kWholeStrip = std::uint64_t{256} << 10;

// What libtiff said about the file, and the position libtiff reads at.
struct TiffHandle {
  explicit TiffHandle(SeekableSource& s) : source(&s) {}
  SeekableSource* source;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  bool decoding = false;  // the directory is read; now the picture data
  std::string problem;    // the first error, or warning that means lost data
};

tmsize_t read_proc(thandle_t h, void* buffer, tmsize_t n) {
  auto* handle = static_cast<TiffHandle*>(h);
  if (n <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(n)) {
    const std::size_t got = handle->source->read(out + done, static_cast<std::size_t>(n) - done);
    if (got == 0) break;
    done += got;
  }
  handle->position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  auto* handle = static_cast<TiffHandle*>(h);
  std::uint64_t target = offset;
  if (whence == SEEK_CUR) target = handle->position + offset;
  else if (whence == SEEK_END) target = handle->size + offset;
  if (!handle->source->seek(target)) return static_cast<toff_t>(-1);
  handle->position = target;
  return target;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<TiffHandle*>(h)->size; }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

std::string format_message(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return module != nullptr && *module != '\0' ? std::string(module) + ": " + text : std::string(text);
}

// An Orientation tag of no orientation (0, 9 and above) is an error to libtiff, which leaves
// the tag out and reads on: the picture is read upright, as a JPEG whose EXIF orientation
// is no orientation.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* handle = static_cast<TiffHandle*>(user);
  const std::string text = format_message(module, fmt, ap);
  const bool no_orientation = !handle->decoding && text.find("Bad value") != std::string::npos &&
                              text.find("\"Orientation\" tag") != std::string::npos;
  if (handle->problem.empty() && !no_orientation) handle->problem = text;
  return 1;  // handled: libtiff prints nothing
}

// While the data is decoded a warning means damaged data (a short fax line, a JPEG
// stream cut short); in the directory only one about the strips' or tiles' places and
// sizes does, the rest (unknown tags, odd ASCII values) loses nothing of the picture.
int on_warning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* handle = static_cast<TiffHandle*>(user);
  const std::string text = format_message(module, fmt, ap);
  const bool layout = text.find("Strip") != std::string::npos || text.find("Tile") != std::string::npos;
  if ((handle->decoding || layout) && handle->problem.empty()) handle->problem = text;
  return 1;
}

struct TiffClose {
  void operator()(TIFF* tif) const { tiff->Close(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

TiffPtr open_tiff(TiffHandle& handle) {
  handle.size = handle.source->size();
  handle.position = 0;
  if (!handle.source->seek(0)) return nullptr;
  TIFFOpenOptions* options = tiff->OpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  tiff->OpenOptionsSetErrorHandlerExtR(options, on_error, &handle);
  tiff->OpenOptionsSetWarningHandlerExtR(options, on_warning, &handle);
  tiff->OpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kLargestBand));
  // "m": no mapping, every byte comes through the source.
  TIFF* tif = tiff->ClientOpenExt("picture", "rm", &handle, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, options);
  tiff->OpenOptionsFree(options);
  return TiffPtr(tif);
}

template <typename T>
T field_or(TIFF* tif, ttag_t tag, T fallback) {
  T value{};
  return tiff->GetField(tif, tag, &value) == 1 ? value : fallback;
}

template <typename T>
T field_defaulted(TIFF* tif, ttag_t tag) {
  T value{};
  tiff->GetFieldDefaulted(tif, tag, &value);
  return value;
}

// The sample at `index` of a row packed from the top bit, 16-bit samples in host order.
std::uint32_t sample_at(const std::uint8_t* row, std::size_t index, unsigned bits) {
  switch (bits) {
    case 8: return row[index];
    case 16: {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * index, 2);
      return v;
    }
    default: {
      const std::size_t bit = index * bits;
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
  }
}

enum class Colours { grey, palette, rgb };

// How the samples of a pixel become its grey.
struct SampleRules {
  Colours colours = Colours::grey;
  unsigned bits = 8;
  unsigned samples = 1;     // per pixel
  bool separate = false;    // one plane per sample
  bool white_is_zero = false;
  int alpha = -1;           // index of the alpha sample, -1 without
  bool premultiplied = false;
  const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};  // palette
  bool map_of_bytes = false;                                    // an old palette of 8-bit values
};

// The samples a pixel of 8 bits a sample takes into its grey in the PNG reader's own rules
// (grey_of_png8): 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA, the samples interleaved and the
// alpha unassociated; 0 for a picture those rules do not read.
int own_layout_channels(const SampleRules& r) {
  if (r.bits != 8 || r.separate || r.premultiplied || r.white_is_zero) return 0;
  const int colour = r.colours == Colours::rgb ? 3 : 1;
  if (r.colours == Colours::palette) return r.samples == 1 ? 1 : 0;
  const int channels = colour + (r.alpha >= 0 ? 1 : 0);
  return static_cast<int>(r.samples) == channels ? channels : 0;
}

// Runs of pixels of the picture, their samples given per plane, into greys and paper flags.
class RowConverter {
 public:
  RowConverter(const SampleRules& rules, std::uint32_t width)
      : rules_(rules), own_channels_(own_layout_channels(rules)) {
    if (own_channels_ == 0) rgba_.resize(std::size_t{width} * 4);
    if (own_channels_ != 0 && rules.colours == Colours::palette) {
      // The grey of every entry, as the 16-bit path gives it from the entries' high bytes.
      for (std::size_t i = 0; i < palette_grey_.size(); ++i) {
        std::uint8_t rgb[3];
        for (int k = 0; k < 3; ++k)
          rgb[k] = rules.map_of_bytes ? static_cast<std::uint8_t>(rules.map[k][i])
                                      : static_cast<std::uint8_t>(rules.map[k][i] >> 8);
        palette_grey_[i] = grey_of_rgb(rgb[0], rgb[1], rgb[2]);
      }
    }
  }

  // `count` pixels (at most the picture's width) from the start of the planes; true when
  // some pixel of them is transparent. The flags are written only for a picture with alpha.
  bool convert(const std::uint8_t* const* planes, std::uint32_t count, std::uint8_t* grey, std::uint8_t* paper) {
    if (own_channels_ != 0) {
      // 8-bit samples as they are stored: the greys straight from them.
      const std::uint8_t* samples = planes[0];
      if (rules_.colours == Colours::palette) {
        for (std::uint32_t x = 0; x < count; ++x) grey[x] = palette_grey_[samples[x]];
        return false;
      }
      grey_of_png8(samples, count, own_channels_, grey);
      return rules_.alpha >= 0 && paper_of_png8(samples, count, own_channels_, paper);
    }
    const SampleRules& r = rules_;
    const std::uint32_t maxval = (1u << r.bits) - 1;
    auto sample = [&](std::uint32_t x, unsigned s) {
      return r.separate ? sample_at(planes[s], x, r.bits) : sample_at(planes[0], std::size_t{x} * r.samples + s, r.bits);
    };
    // Samples of fewer bits are widened exactly: 1, 3, 15, 255 and 65535 divide 65535.
    auto wide = [&](std::uint32_t v) { return static_cast<std::uint16_t>(v * (65535u / maxval)); };
    bool any_paper = false;
    std::uint16_t* out = rgba_.data();
    for (std::uint32_t x = 0; x < count; ++x, out += 4) {
      std::uint16_t a = r.alpha >= 0 ? wide(sample(x, static_cast<unsigned>(r.alpha))) : 65535;
      if (r.colours == Colours::palette) {
        const std::uint32_t i = sample(x, 0);
        for (int k = 0; k < 3; ++k)
          out[k] = r.map_of_bytes ? static_cast<std::uint16_t>(r.map[k][i] * 257u) : r.map[k][i];
      } else if (r.colours == Colours::rgb) {
        for (unsigned k = 0; k < 3; ++k) out[k] = wide(sample(x, k));
      } else {
        const std::uint32_t v = sample(x, 0);
        out[0] = out[1] = out[2] = wide(r.white_is_zero ? maxval - v : v);
      }
      if (r.premultiplied) {
        // Associated colour: undo the product, so that the pixel is laid over white as
        // the other readers lay theirs.
        for (int k = 0; k < 3; ++k)
          out[k] = a == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, out[k] * 65535u / a));
      }
      out[3] = a;
      if (r.alpha >= 0) {
        paper[x] = a == 0;
        any_paper = any_paper || a == 0;
      }
    }
    grey_of_rgba16(rgba_.data(), count, r.colours != Colours::grey, grey);
    return any_paper;
  }

 private:
  const SampleRules& rules_;
  int own_channels_;
  std::vector<std::uint16_t> rgba_;
  std::array<std::uint8_t, 256> palette_grey_{};
};

// The problem with a picture libtiff opened, for the greys it is to give; empty when it can be read.
std::string read_rules(TIFF* tif, SampleRules& r) {
  const auto format = field_defaulted<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT);
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
    return "TIFF pictures of signed or floating-point samples are not read";
  r.bits = field_defaulted<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE);
  r.samples = field_defaulted<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL);
  if (r.bits != 1 && r.bits != 2 && r.bits != 4 && r.bits != 8 && r.bits != 16)
    return "TIFF pictures of " + std::to_string(r.bits) + " bits a sample are not read";
  r.separate = field_defaulted<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
  const auto compression = field_defaulted<std::uint16_t>(tif, TIFFTAG_COMPRESSION);
  if (!tiff->IsCODECConfigured(compression))
    return "TIFF compression " + std::to_string(compression) + " is not read";
  std::uint16_t photometric = 0;
  if (tiff->GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = PHOTOMETRIC_MINISBLACK;
  unsigned channels = 1;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: r.white_is_zero = true; break;
    case PHOTOMETRIC_MINISBLACK: break;
    case PHOTOMETRIC_PALETTE: {
      r.colours = Colours::palette;
      if (r.bits > 8) return "TIFF palette pictures of more than 8 bits are not read";
      if (tiff->GetField(tif, TIFFTAG_COLORMAP, &r.map[0], &r.map[1], &r.map[2]) != 1)
        return "broken TIFF file: a palette picture without its palette";
      // Some old writers stored 8-bit values; then no entry reaches 256.
      const std::size_t entries = std::size_t{1} << r.bits;
      r.map_of_bytes = true;
      for (std::size_t i = 0; i < entries; ++i)
        for (int k = 0; k < 3; ++k)
          if (r.map[k][i] > 255) r.map_of_bytes = false;
      break;
    }
    case PHOTOMETRIC_YCBCR:
      if (compression != COMPRESSION_JPEG) return "YCbCr TIFF pictures are read only with JPEG compression";
      // libjpeg turns the samples into RGB, whatever the subsampling.
      tiff->SetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      [[fallthrough]];
    case PHOTOMETRIC_RGB:
      r.colours = Colours::rgb;
      channels = 3;
      break;
    case PHOTOMETRIC_SEPARATED: return "CMYK TIFF pictures are not read; save the picture as RGB";
    default: return "TIFF pictures of photometric interpretation " + std::to_string(photometric) + " are not read";
  }
  if (r.samples < channels) return "broken TIFF file: fewer samples a pixel than its colours need";
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (r.samples > channels && tiff->GetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra_count > 0 &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    r.alpha = static_cast<int>(channels);
    r.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return "";
}

// The rows of a picture, one at a time, whatever the organisation of its data: a scanline
// at a time from strips too large to hold, else a strip, or a band of tiles, at a time. Rows
// come as greys, or `packed`, as the file's samples (a bilevel picture's bits). Tiles are
// greyed as they are read, so that a band of them holds a byte a pixel (two with
// transparency) rather than all its samples.
class TiffRows {
 public:
  TiffRows(TIFF* tif, const SampleRules& rules, std::uint32_t width, std::uint32_t height, bool packed)
      : tif_(tif),
        rules_(rules),
        converter_(rules, packed ? 0 : width),
        width_(width),
        height_(height),
        packed_(packed) {}

  std::string prepare() {
    const unsigned planes = rules_.separate ? rules_.samples : 1;
    planes_.assign(planes, nullptr);
    const std::uint64_t pixel_bits = std::uint64_t{rules_.bits} * (rules_.separate ? 1 : rules_.samples);
    const std::uint64_t paper_bytes = rules_.alpha >= 0 ? 1 : 0;  // a flag a pixel, with transparency
    std::uint64_t band = 0, greys = 0;  // bytes of samples; pixels greyed at a time
    tiled_ = tiff->IsTiled(tif_) != 0;
    if (!tiled_) {
      band_rows_ =
          std::max<std::uint32_t>(1, std::min(field_defaulted<std::uint32_t>(tif_, TIFFTAG_ROWSPERSTRIP), height_));
      row_bytes_ = (pixel_bits * width_ + 7) / 8;
      // Whole strips where they are small, as their writers mostly make them: libtiff then
      // decodes each in one call (Deflate through libdeflate). A strip of samples side by
      // side too large to hold is read a scanline at a time, libtiff keeping only its own.
      scanlines_ = !rules_.separate && band_rows_ * row_bytes_ > kWholeStrip;
      if (scanlines_) {
        row_bytes_ = static_cast<std::uint64_t>(tiff->ScanlineSize64(tif_));
        if (row_bytes_ == 0 || row_bytes_ < (pixel_bits * width_ + 7) / 8)
          return "broken TIFF file: its rows are too short";
        band_rows_ = 1;
      }
      band = row_bytes_ * band_rows_ * planes;
      greys = packed_ ? 0 : width_;
    } else {
      tile_width_ = field_or<std::uint32_t>(tif_, TIFFTAG_TILEWIDTH, 0);
      band_rows_ = field_or<std::uint32_t>(tif_, TIFFTAG_TILELENGTH, 0);
      if (tile_width_ == 0 || band_rows_ == 0) return "broken TIFF file: tiles of no size";
      // Sides beyond any picture's; they also keep the sizes below far from overflowing.
      if (tile_width_ > kLargestSide + 1 || band_rows_ > kLargestSide + 1)
        return "a TIFF picture in tiles larger than " + std::to_string(kLargestSide + 1) + " pixels is not read";
      tile_row_bytes_ = (pixel_bits * tile_width_ + 7) / 8;
      tile_bytes_ = static_cast<std::uint64_t>(tiff->TileSize64(tif_));
      if (tile_bytes_ < tile_row_bytes_ * band_rows_) return "broken TIFF file: tiles smaller than they say";
      // Packed rows are the tiles' rows side by side.
      const std::uint64_t across = (width_ + std::uint64_t{tile_width_} - 1) / tile_width_;
      row_bytes_ = across * tile_row_bytes_;
      band = tile_bytes_ * planes + (packed_ ? row_bytes_ * band_rows_ : 0);
      greys = packed_ ? 0 : std::uint64_t{band_rows_} * width_;
    }
    if (band + greys * (1 + paper_bytes) > kLargestBand)
      return "a TIFF picture in strips or tiles this large is not read; save it in smaller strips";
    band_.assign(static_cast<std::size_t>(band), 0);
    grey_.assign(static_cast<std::size_t>(greys), 0);
    paper_.assign(static_cast<std::size_t>(greys * paper_bytes), 0);
    if (tiled_) any_paper_.assign(band_rows_, 0);
    return "";
  }

  // The samples of row y (rows in order from 0), one pointer a plane (of tiles, only for
  // packed rows); nullptr after a failed read.
  const std::uint8_t* const* samples(std::uint32_t y) {
    const std::uint32_t in_band = y % band_rows_;
    if (scanlines_) {
      if (tiff->ReadScanline(tif_, band_.data(), y, 0) < 0) return nullptr;
      planes_[0] = band_.data();
      return planes_.data();
    }
    if (in_band == 0 && !(tiled_ ? read_tiles(y) : read_strips(y))) return nullptr;
    if (tiled_) {
      // Only packed: the assembled rows follow the tiles in the band.
      planes_[0] = band_.data() + tile_bytes_ + std::size_t{in_band} * row_bytes_;
      return planes_.data();
    }
    const std::size_t plane_bytes = static_cast<std::size_t>(row_bytes_ * band_rows_);
    for (std::size_t s = 0; s < planes_.size(); ++s)
      planes_[s] = band_.data() + s * plane_bytes + std::size_t{in_band} * row_bytes_;
    return planes_.data();
  }

  // The greys of row y (rows in order from 0), and its paper flags, nullptr when no pixel
  // of the row is transparent; false after a failed read.
  bool greys(std::uint32_t y, const std::uint8_t*& grey, const std::uint8_t*& paper) {
    if (tiled_) {
      const std::uint32_t in_band = y % band_rows_;
      if (in_band == 0 && !read_tiles(y)) return false;
      const std::size_t offset = std::size_t{in_band} * width_;
      grey = grey_.data() + offset;
      paper = any_paper_[in_band] ? paper_.data() + offset : nullptr;
      return true;
    }
    const std::uint8_t* const* planes = samples(y);
    if (planes == nullptr) return false;
    grey = grey_.data();
    paper = converter_.convert(planes, width_, grey_.data(), paper_.data()) ? paper_.data() : nullptr;
    return true;
  }

 private:
  // The strips of rows y0 on, one a plane.
  bool read_strips(std::uint32_t y0) {
    const std::size_t plane_bytes = static_cast<std::size_t>(row_bytes_ * band_rows_);
    const std::uint32_t rows = std::min(band_rows_, height_ - y0);
    for (std::size_t s = 0; s < planes_.size(); ++s) {
      const std::uint32_t strip = tiff->ComputeStrip(tif_, y0, static_cast<std::uint16_t>(s));
      if (tiff->ReadEncodedStrip(tif_, strip, band_.data() + s * plane_bytes, static_cast<tmsize_t>(row_bytes_ * rows)) <
          0)
        return false;
    }
    return true;
  }

  // The tiles of rows y0 on, left to right, each put into the band as it is read: greyed,
  // or its rows copied beside those of the tiles before it.
  bool read_tiles(std::uint32_t y0) {
    const std::uint32_t rows = std::min(band_rows_, height_ - y0);
    std::fill(any_paper_.begin(), any_paper_.end(), 0);
    std::uint8_t* assembled = band_.data() + tile_bytes_ * planes_.size();
    std::size_t offset = 0;
    for (std::uint32_t x = 0; x < width_; x += tile_width_, offset += tile_row_bytes_) {
      for (std::size_t s = 0; s < planes_.size(); ++s)
        if (tiff->ReadTile(tif_, band_.data() + s * tile_bytes_, x, y0, 0, static_cast<std::uint16_t>(s)) < 0)
          return false;
      const std::uint32_t count = std::min(tile_width_, width_ - x);
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::size_t row_in_tile = std::size_t{r} * tile_row_bytes_;
        if (packed_) {
          std::memcpy(assembled + r * row_bytes_ + offset, band_.data() + row_in_tile, tile_row_bytes_);
          continue;
        }
        for (std::size_t s = 0; s < planes_.size(); ++s) planes_[s] = band_.data() + s * tile_bytes_ + row_in_tile;
        const std::size_t at = std::size_t{r} * width_ + x;
        std::uint8_t* paper = paper_.empty() ? nullptr : paper_.data() + at;
        if (converter_.convert(planes_.data(), count, grey_.data() + at, paper)) any_paper_[r] = 1;
      }
    }
    return true;
  }

  TIFF* tif_;
  const SampleRules& rules_;
  RowConverter converter_;
  std::uint32_t width_, height_;
  bool packed_;
  bool tiled_ = false;
  bool scanlines_ = false;
  std::uint32_t band_rows_ = 1, tile_width_ = 0;
  std::uint64_t row_bytes_ = 0, tile_row_bytes_ = 0, tile_bytes_ = 0;
  std::vector<std::uint8_t> band_;          // samples: of a strip or a scanline, or of a tile (per plane)
                                            // followed, packed, by the band's rows
  std::vector<std::uint8_t> grey_, paper_;  // a row's greys and flags, or a band of tiles'
  std::vector<std::uint8_t> any_paper_;     // per row of a band of tiles: some pixel transparent
  std::vector<const std::uint8_t*> planes_;
};

// Which of the two values of a bilevel picture's samples is black, as `two`, a converter of
// two pixels, makes their greys.
BitColours bit_colours(RowConverter& two) {
  // 0, then 1, in one plane; the rest is room for what the rules of other pictures read.
  const std::uint8_t values[16] = {0x40};
  const std::uint8_t* const planes[4] = {values, values, values, values};
  std::uint8_t grey[2], paper[2];
  two.convert(planes, 2, grey, paper);
  return {grey[0] < 128, grey[1] < 128};
}

std::string broken(const TiffHandle& handle, const char* otherwise) {
  return "broken TIFF file: " + (handle.problem.empty() ? std::string(otherwise) : handle.problem);
}

// A classic TIFF header; no other file is one the in-place reader reads right.
bool classic_tiff_header(SeekableSource& source) {
  std::uint8_t magic[4] = {};
  if (!source.seek(0)) return false;
  std::size_t got = 0;
  while (got < sizeof magic) {
    const std::size_t n = source.read(magic + got, sizeof magic - got);
    if (n == 0) break;
    got += n;
  }
  return got == 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0);
}

}  // namespace

bool tiff_reads_in_place(SeekableSource& source, bool keep_orientation, std::string* problem) {
  return plainly_in_place(source, keep_orientation) || libtiff_reads_in_place(source, keep_orientation, problem);
}

bool libtiff_reads_in_place(SeekableSource& source, bool keep_orientation, std::string* problem) {
  if (!classic_tiff_header(source)) return false;
  // Without libtiff the file's layout is unknown; the library path says what is missing.
  std::string missing;
  if (!load_tiff(missing)) return false;
  TiffHandle handle(source);
  TiffPtr tif = open_tiff(handle);
  // What libtiff cannot read cleanly gets the in-place reader's own refusals, as ever.
  if (!tif || !handle.problem.empty()) {
    if (problem != nullptr) *problem = handle.problem;
    return true;
  }
  TIFF* t = tif.get();
  TiffLayout layout;
  layout.directory_offset = tiff->CurrentDirOffset(t);
  layout.tiled = tiff->IsTiled(t) != 0;
  layout.compression = field_defaulted<std::uint16_t>(t, TIFFTAG_COMPRESSION);
  layout.samples_per_pixel = field_defaulted<std::uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL);
  layout.bits_per_sample = field_defaulted<std::uint16_t>(t, TIFFTAG_BITSPERSAMPLE);
  layout.photometric = field_or<std::uint16_t>(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  layout.top_bit_first = field_defaulted<std::uint16_t>(t, TIFFTAG_FILLORDER) == FILLORDER_MSB2LSB;
  const auto orientation = field_defaulted<std::uint16_t>(t, TIFFTAG_ORIENTATION);
  layout.to_turn = to_be_turned(orientation <= 8 ? static_cast<std::uint8_t>(orientation) : 0, keep_orientation);
  if (!reads_in_place(layout)) return false;
  // The in-place reader reads the rows straight on from the first strip.
  const std::uint32_t width = field_or<std::uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
  const std::uint32_t height = field_or<std::uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
  const std::uint64_t rows_per_strip = std::min(field_defaulted<std::uint32_t>(t, TIFFTAG_ROWSPERSTRIP), height);
  const std::uint64_t strip_bytes = rows_per_strip * ((std::uint64_t{width} * layout.bits_per_sample + 7) / 8);
  const std::uint32_t strips = tiff->NumberOfStrips(t);
  const std::uint64_t first = strips > 0 ? tiff->GetStrileOffset(t, 0) : 0;
  for (std::uint32_t i = 1; i < strips; ++i)
    if (tiff->GetStrileOffset(t, i) != first + i * strip_bytes) return false;
  return true;
}

namespace {

// The picture read whole, or the problem with the file.
std::string read_tiff_library(SeekableSource& source, PictureTarget& target) {
  std::string missing;
  if (!load_tiff(missing)) return "reading it needs libtiff, which cannot be loaded (" + missing + ")";
  TiffHandle handle(source);
  TiffPtr tif = open_tiff(handle);
  if (!tif) {
    if (handle.problem.find("bad magic number") != std::string::npos || handle.size < 8) return "not a TIFF file";
    return broken(handle, "its directory cannot be read");
  }
  TIFF* t = tif.get();
  if (!handle.problem.empty()) return broken(handle, "");
  const std::uint32_t width = field_or<std::uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
  const std::uint32_t height = field_or<std::uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
  if (width == 0 || height == 0) return "no picture in the file";
  if (width > kLargestSide || height > kLargestSide)
    return "a TIFF picture more than " + std::to_string(kLargestSide) + " pixels wide or high is not read";
  SampleRules rules;
  if (std::string problem = read_rules(t, rules); !problem.empty()) return problem;
  const bool bilevel = rules.bits == 1 && rules.samples == 1;
  const auto stored = field_defaulted<std::uint16_t>(t, TIFFTAG_ORIENTATION);
  const std::uint8_t orientation = orientation_to_undo(target, stored <= 8 ? static_cast<std::uint8_t>(stored) : 0);
  // A bilevel picture's rows stay packed as libtiff gives them, unless they are to be turned.
  const bool packed = bilevel && orientation == 1;
  TiffRows rows_in(t, rules, width, height, packed);
  if (std::string problem = rows_in.prepare(); !problem.empty()) return problem;
  handle.decoding = true;
  if (packed) {
    RowConverter two(rules, 2);
    const BitColours colours = bit_colours(two);
    GreyPicture picture(target, width, height, true);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* const* planes = rows_in.samples(y);
      if (planes == nullptr || !handle.problem.empty()) return broken(handle, "a strip or tile cannot be read");
      picture.rows().push_bits(planes[0], colours);
    }
    if (!handle.problem.empty()) return broken(handle, "");
    picture.end();
    return "";
  }
  UprightPicture picture(target, width, height, bilevel, orientation, rules.alpha >= 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* grey = nullptr;
    const std::uint8_t* paper = nullptr;
    if (!rows_in.greys(y, grey, paper) || !handle.problem.empty()) return broken(handle, "a strip or tile cannot be read");
    picture.push(grey, paper);
  }
  if (!handle.problem.empty()) return broken(handle, "");
  if (!picture.end()) return kNoTurningScratch;
  return "";
}

}  // namespace

PictureProblem decode_tiff_library(SeekableSource& source, PictureTarget& target) {
  return PictureProblem::damaged_unless_empty(read_tiff_library(source, target));
}

}  // namespace kalmosa
