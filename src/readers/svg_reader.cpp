// The SVG reader: librsvg draws the document at the size on paper the conversion asks for
// (the request's drawing scale: -m, -n, --fit-width, or the size the file gives, at 96
// pixels per inch where it gives none in absolute units), so that nothing is scaled
// afterwards. A drawing of only black, white and transparent is drawn at the printer's own
// pixels and thresholded, as a black-and-white picture; any other is drawn at the halftone
// cells' resolution as a grey one. The document is drawn from memory without a base
// address, so librsvg loads nothing it references, neither files nor the network: those
// parts are left out. librsvg (and the cairo it draws with) is opened when the first SVG
// is read; the drawing is made in bands of rows, never whole in memory.
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shared_library.hpp"
#include "readers/decoders.hpp"
#include "readers/picture_in_memory.hpp"

namespace kalmosa {

namespace {

constexpr const char* kSvgLibrary = "librsvg-2.so.2";

// librsvg's pixels per inch for lengths without an absolute unit, as CSS has it.
constexpr double kCssPixelsPerInch = 96;
// The pixels of one band of the drawing, at four bytes each.
constexpr std::size_t kBandPixels = std::size_t{1} << 18;
// The largest side librsvg is asked to draw; cairo's own limit is 32767.
constexpr std::uint32_t kLargestDrawnSide = 32767;

// The drawing with every edge left unsmoothed, to tell a black-and-white drawing from one
// with greys or colours: smoothing greys the edges of any drawing.
constexpr char kCrispEdges[] = "* { shape-rendering: crispEdges !important; text-rendering: optimizeSpeed !important; }";

struct SvgApi {
  decltype(&::rsvg_handle_new_from_data) new_from_data;
  decltype(&::rsvg_handle_set_dpi) set_dpi;
  decltype(&::rsvg_handle_get_intrinsic_dimensions) intrinsic_dimensions;
  decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size_in_pixels;
  decltype(&::rsvg_handle_set_stylesheet) set_stylesheet;
  decltype(&::rsvg_handle_render_document) render_document;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::g_log_set_writer_func) log_set_writer_func;
  decltype(&::cairo_image_surface_create) surface_create;
  decltype(&::cairo_image_surface_get_data) surface_data;
  decltype(&::cairo_image_surface_get_stride) surface_stride;
  decltype(&::cairo_surface_flush) surface_flush;
  decltype(&::cairo_surface_status) surface_status;
  decltype(&::cairo_surface_destroy) surface_destroy;
  decltype(&::cairo_create) create;
  decltype(&::cairo_destroy) destroy;
  decltype(&::cairo_translate) translate;
  decltype(&::cairo_scale) scale;
  decltype(&::cairo_set_operator) set_operator;
  decltype(&::cairo_paint) paint;
};

// What librsvg and the libraries under it (Pango, cairo) say through GLib's log while a
// drawing is made, each line once; GLib would write it to standard error as it is.
std::vector<std::string>* library_lines = nullptr;

GLogWriterOutput on_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  constexpr int kTold = G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING;
  if ((level & kTold) == 0 || library_lines == nullptr) return G_LOG_WRITER_HANDLED;
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    if (value == nullptr) continue;
    const std::string text = fields[i].length < 0 ? std::string(value)
                                                  : std::string(value, static_cast<std::size_t>(fields[i].length));
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text;
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text;
  }
  const std::string line = "kalmosa: warning: " + (domain.empty() ? message : domain + ": " + message);
  if (std::find(library_lines->begin(), library_lines->end(), line) == library_lines->end())
    library_lines->push_back(line);
  return G_LOG_WRITER_HANDLED;
}

// While it lives, the log's lines are kept; then they go to the target, before whatever
// the reader says next: at the latest when it dies, and before the picture ends, after
// which the target takes nothing more.
class LibraryLines {
 public:
  explicit LibraryLines(PictureTarget& target) : target_(target) { library_lines = &lines_; }
  ~LibraryLines() { hand_over(); }
  void hand_over() {
    library_lines = nullptr;
    for (const std::string& line : lines_) target_.note(line);
    lines_.clear();
  }
  LibraryLines(const LibraryLines&) = delete;
  LibraryLines& operator=(const LibraryLines&) = delete;

 private:
  PictureTarget& target_;
  std::vector<std::string> lines_;
};

// librsvg once, with the cairo and GLib it is linked with; nullptr, with the reason in
// `problem`, when it cannot be loaded.
const SvgApi* load_svg(std::string& problem) {
  auto resolve = [](SharedLibrary& library, SvgApi& api) {
    library.resolve(api.new_from_data, "rsvg_handle_new_from_data");
    library.resolve(api.set_dpi, "rsvg_handle_set_dpi");
    library.resolve(api.intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
    library.resolve(api.intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
    library.resolve(api.set_stylesheet, "rsvg_handle_set_stylesheet");
    library.resolve(api.render_document, "rsvg_handle_render_document");
    library.resolve(api.object_unref, "g_object_unref");
    library.resolve(api.error_free, "g_error_free");
    library.resolve(api.surface_create, "cairo_image_surface_create");
    library.resolve(api.surface_data, "cairo_image_surface_get_data");
    library.resolve(api.surface_stride, "cairo_image_surface_get_stride");
    library.resolve(api.surface_flush, "cairo_surface_flush");
    library.resolve(api.surface_status, "cairo_surface_status");
    library.resolve(api.surface_destroy, "cairo_surface_destroy");
    library.resolve(api.create, "cairo_create");
    library.resolve(api.destroy, "cairo_destroy");
    library.resolve(api.translate, "cairo_translate");
    library.resolve(api.scale, "cairo_scale");
    library.resolve(api.set_operator, "cairo_set_operator");
    library.resolve(api.paint, "cairo_paint");
    library.resolve(api.log_set_writer_func, "g_log_set_writer_func");
    if (library.usable()) api.log_set_writer_func(on_log, nullptr, nullptr);
  };
  return load_once<SvgApi>(kSvgLibrary, resolve, problem);
}

// The message of a GLib error, which is freed.
std::string error_text(const SvgApi& svg, GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) svg.error_free(error);
  return text;
}

// One band of the drawing: `rows` rows of `width` pixels from row `top`, as cairo draws
// them (premultiplied ARGB in the machine's word order).
class Band {
 public:
  Band(const SvgApi& svg, std::uint32_t width, std::uint32_t rows)
      : svg_(svg), surface_(svg.surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(rows))) {}
  ~Band() { svg_.surface_destroy(surface_); }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  bool usable() const { return svg_.surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

  // Draws the document `viewport` (its own size in CSS pixels) stretched over `scale_x`,
  // `scale_y` printer or sample pixels each, the band starting at row `top`.
  std::string draw(RsvgHandle* handle, const RsvgRectangle& viewport, double scale_x, double scale_y,
                   std::uint32_t top) {
    cairo_t* cr = svg_.create(surface_);
    svg_.set_operator(cr, CAIRO_OPERATOR_CLEAR);
    svg_.paint(cr);
    svg_.set_operator(cr, CAIRO_OPERATOR_OVER);
    svg_.translate(cr, 0, -static_cast<double>(top));
    svg_.scale(cr, scale_x, scale_y);
    GError* error = nullptr;
    const bool drawn = svg_.render_document(handle, cr, &viewport, &error) != 0;
    svg_.destroy(cr);
    svg_.surface_flush(surface_);
    if (drawn) return {};
    const std::string text = error_text(svg_, error);
    // FreeType takes glyphs up to a size; a drawing's text larger than that is no fault of
    // the file.
    if (text.find("FreetypeError") != std::string::npos)
      return "the SVG drawing's text is too large to be drawn at the size and resolution asked for (" + text + ")";
    return "broken SVG file: " + text;
  }

  const std::uint8_t* row(std::uint32_t r) const {
    return svg_.surface_data(surface_) + static_cast<std::size_t>(svg_.surface_stride(surface_)) * r;
  }

 private:
  const SvgApi& svg_;
  cairo_surface_t* surface_;
};

// One drawn pixel as straight RGBA, unpremultiplied as cairo does when it writes a PNG.
inline void straight_rgba(std::uint32_t argb, std::uint8_t* rgba) {
  const std::uint32_t a = argb >> 24;
  if (a == 0) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t c = (argb >> (16 - 8 * k)) & 0xFF;
    rgba[k] = static_cast<std::uint8_t>((c * 255 + a / 2) / a);
  }
  rgba[3] = static_cast<std::uint8_t>(a);
}

// The size of the document in inches, as its width and height give it (lengths without an
// absolute unit at 96 pixels per inch), else its view box in CSS pixels.
bool document_inches(const SvgApi& svg, RsvgHandle* handle, double& width, double& height, RsvgRectangle& viewport) {
  double w = 0, h = 0;
  if (svg.intrinsic_size_in_pixels(handle, &w, &h) == 0 || !(w > 0) || !(h > 0)) {
    gboolean has_width = 0, has_height = 0, has_box = 0;
    RsvgLength lw, lh;
    RsvgRectangle box{};
    svg.intrinsic_dimensions(handle, &has_width, &lw, &has_height, &lh, &has_box, &box);
    if (has_box == 0 || !(box.width > 0) || !(box.height > 0)) return false;
    w = box.width;
    h = box.height;
  }
  viewport = RsvgRectangle{0, 0, w, h};
  width = w / kCssPixelsPerInch;
  height = h / kCssPixelsPerInch;
  return std::isfinite(width) && std::isfinite(height);
}

struct Handle {
  const SvgApi& svg;
  RsvgHandle* handle = nullptr;
  ~Handle() {
    if (handle != nullptr) svg.object_unref(handle);
  }
};

// The raster a drawing spans: a part of a pixel takes a whole one, as rsvg-convert has it.
struct DrawnRaster {
  std::uint32_t width = 0, rows = 0;
  double scale_x = 0, scale_y = 0;  // raster pixels to a CSS pixel of the document
  bool too_large = false;           // a side of more than kLargestDrawnSide
  bool fits() const { return width >= 1 && rows >= 1 && width <= kLargestDrawnSide && rows <= kLargestDrawnSide; }
};

DrawnRaster raster_of(const DrawingPixels& p, const RsvgRectangle& viewport, std::uint32_t factor = 1) {
  const auto side = [](double exact) {
    return exact > 0 && exact <= kLargestDrawnSide ? static_cast<std::uint32_t>(std::ceil(exact - 1e-6)) : 0u;
  };
  const double width = p.width / factor, rows = p.rows / factor;
  // The scale gives no pixels for sides beyond its range.
  return {side(width), side(rows), width / viewport.width, rows / viewport.height,
          !(width <= kLargestDrawnSide && rows <= kLargestDrawnSide) || p.width == 0 || p.rows == 0};
}

// Whether the drawing has only black, white and transparent, drawn with its edges crisp.
bool only_black_and_white(const SvgApi& svg, const std::vector<std::uint8_t>& file, const RsvgRectangle& viewport,
                          const DrawnRaster& size, std::string& problem) {
  Handle crisp{svg};
  GError* error = nullptr;
  crisp.handle = svg.new_from_data(file.data(), file.size(), &error);
  if (crisp.handle == nullptr) {
    problem = "broken SVG file: " + error_text(svg, error);
    return false;
  }
  svg.set_dpi(crisp.handle, kCssPixelsPerInch);
  if (svg.set_stylesheet(crisp.handle, reinterpret_cast<const guint8*>(kCrispEdges), sizeof kCrispEdges - 1, &error) ==
      0) {
    error_text(svg, error);
    return false;
  }
  const std::uint32_t band_rows = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandPixels / size.width, 1, size.rows));
  Band band(svg, size.width, band_rows);
  if (!band.usable()) return false;
  for (std::uint32_t top = 0; top < size.rows; top += band_rows) {
    problem = band.draw(crisp.handle, viewport, size.scale_x, size.scale_y, top);
    if (!problem.empty()) return false;
    for (std::uint32_t r = 0; r < band_rows && top + r < size.rows; ++r) {
      const auto* pixels = reinterpret_cast<const std::uint32_t*>(band.row(r));
      for (std::uint32_t x = 0; x < size.width; ++x)
        if (pixels[x] != 0 && pixels[x] != 0xFF000000u && pixels[x] != 0xFFFFFFFFu) return false;
    }
  }
  return true;
}

DrawingPixels default_scale(double width_inches, double height_inches, bool bilevel) {
  const double dpi = bilevel ? 300 : 150;
  return {width_inches * dpi, height_inches * dpi};
}

// The picture of the file held whole into `target`, or the problem with the file.
std::string read_svg(const std::vector<std::uint8_t>& file, PictureTarget& target) {
  std::string missing;
  const SvgApi* svg = load_svg(missing);
  if (svg == nullptr) return "reading it needs librsvg, which cannot be loaded (" + missing + ")";
  LibraryLines said(target);

  Handle document{*svg};
  GError* error = nullptr;
  document.handle = svg->new_from_data(file.data(), file.size(), &error);
  if (document.handle == nullptr) return "broken SVG file: " + error_text(*svg, error);
  svg->set_dpi(document.handle, kCssPixelsPerInch);
  double width_inches = 0, height_inches = 0;
  RsvgRectangle viewport{};
  if (!document_inches(*svg, document.handle, width_inches, height_inches, viewport))
    return "an SVG drawing without a width and height or a view box is not read; give it a size";

  const DrawingScale& scale = target.request().drawing_scale ? target.request().drawing_scale : default_scale;
  const auto no_size = [](const DrawnRaster& raster) {
    std::string text = "the SVG drawing is too large or too small to be drawn at the size asked for";
    if (raster.too_large)
      text += " (at most " + std::to_string(kLargestDrawnSide) +
              " pixels a side); give a smaller size on paper with -m or -n";
    return text;
  };
  // Whether it is black and white is seen at the grey resolution, the cheaper one.
  DrawnRaster size = raster_of(scale(width_inches, height_inches, false), viewport);
  if (!size.fits()) return no_size(size);
  std::string problem;
  const bool bilevel = only_black_and_white(*svg, file, viewport, size, problem);
  if (!problem.empty()) return problem;
  if (bilevel) size = raster_of(scale(width_inches, height_inches, true), viewport);
  if (!size.fits()) return no_size(size);
  // A grey drawing wider than the row buffers is drawn smaller, as a wide picture is reduced.
  std::uint32_t factor = 1;
  if (!bilevel && size.width > kRowBufferBytes) {
    factor = GreyRows::factor_for(size.width, false);
    size = raster_of(scale(width_inches, height_inches, false), viewport, factor);
  }

  // The size is refused before anything is drawn.
  UprightPicture picture(target, size.width, size.rows, bilevel, 1, true, factor, true);
  const std::uint32_t band_rows = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandPixels / size.width, 1, size.rows));
  Band band(*svg, size.width, band_rows);
  if (!band.usable()) return "no memory to draw the SVG drawing";
  // The band as straight RGBA, handed over whole.
  const std::size_t row_bytes = std::size_t{size.width} * 4;
  std::vector<std::uint8_t> rgba(row_bytes * band_rows);
  for (std::uint32_t top = 0; top < size.rows; top += band_rows) {
    problem = band.draw(document.handle, viewport, size.scale_x, size.scale_y, top);
    if (!problem.empty()) return problem;
    const std::uint32_t rows = std::min(band_rows, size.rows - top);
    for (std::uint32_t r = 0; r < rows; ++r) {
      const auto* pixels = reinterpret_cast<const std::uint32_t*>(band.row(r));
      std::uint8_t* out = rgba.data() + r * row_bytes;
      for (std::uint32_t x = 0; x < size.width; ++x) straight_rgba(pixels[x], out + std::size_t{x} * 4);
    }
    push_pixel_rows(picture, rgba.data(), row_bytes, size.width, rows, 4);
  }
  said.hand_over();
  // Drawn smaller, it is scaled to the size asked for as any picture reduced on reading
  // is, or refused as one too wide for that size.
  picture.end(factor == 1);
  return "";
}

}  // namespace

PictureProblem decode_svg(ByteSource& source, PictureTarget& target) {
  return decode_whole_file(source, target, "an SVG file", read_svg);
}

const char* svg_signature(const std::uint8_t* b, std::size_t count) {
  std::string_view text(reinterpret_cast<const char*>(b), count);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // What may stand before the root element: the XML declaration, comments, a document type.
  for (;;) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return nullptr;
    text.remove_prefix(start);
    const auto skip_past = [&text](std::string_view end) {
      const std::size_t at = text.find(end);
      if (at == std::string_view::npos) return false;
      text.remove_prefix(at + end.size());
      return true;
    };
    if (text.substr(0, 5) == "<?xml" || text.substr(0, 2) == "<?") {
      if (!skip_past("?>")) return nullptr;
    } else if (text.substr(0, 4) == "<!--") {
      if (!skip_past("-->")) return nullptr;
    } else if (text.substr(0, 9) == "<!DOCTYPE") {
      return text.substr(9, 5).find("svg") != std::string_view::npos ? "svg" : nullptr;
    } else {
      const bool svg = text.substr(0, 4) == "<svg" || text.substr(0, 8) == "<svg:svg";
      return svg && text.size() > 4 && std::string_view(" \t\r\n>:").find(text[4]) != std::string_view::npos ? "svg"
                                                                                                      : nullptr;
    }
  }
}

}  // namespace kalmosa
