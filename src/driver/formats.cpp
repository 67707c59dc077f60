#include "driver/formats.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "driver/picture_name.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

// Each format's decoder and signature test are declared in readers/decoders.hpp and defined
// in its own file of src/readers.
const PictureFormat kFormats[] = {
    {"PNG", "png", LetterCase::any, decode_png, png_signature, nullptr},
    {"JPEG", "jpg jpeg jpe", LetterCase::any, decode_jpeg, jpeg_signature, nullptr},
    {"netpbm", "pbm pgm ppm pnm", LetterCase::any, decode_pnm, pnm_signature, nullptr},
    {"WebP", "webp", LetterCase::any, decode_webp, webp_signature, nullptr},
    {"HEIF", "heic heif avif", LetterCase::any, decode_heif, heif_signature, nullptr},
    {"SVG", "svg", LetterCase::any, decode_svg, svg_signature, nullptr},
    {"GIF", "gif", LetterCase::lower_or_upper, decode_gif, gif_signature, nullptr},
    {"PCX", "pcx", LetterCase::lower_or_upper, decode_pcx, pcx_signature, nullptr},
    {"IFF", "lbm iff", LetterCase::lower_or_upper, decode_iff, iff_signature, nullptr},
    {"BMP", "bmp", LetterCase::lower_or_upper, decode_bmp, bmp_signature, nullptr},
    {"GEM IMG", "img", LetterCase::lower_or_upper, decode_img, nullptr, "GEM"},
    {"TIFF", "tif tiff", LetterCase::lower_or_upper, decode_tiff, tiff_signature, nullptr},
    {"CUT", "cut", LetterCase::lower_or_upper, decode_cut, nullptr, nullptr},
};

// Documents people give for pictures that are not read, known by their first bytes, and
// the usual way to make a picture of one: `{in}` stands for the document, `{png}` for the
// picture made, `{out}` for its name without the extension.
struct UnreadDocument {
  const char* kind;
  bool (*test)(std::string_view start);
  const char* converter;
};

bool is_pdf(std::string_view start) { return start.substr(0, 5) == "%PDF-"; }
// Encapsulated PostScript: its first line says so, or the binary header of its DOS form.
bool is_eps(std::string_view start) {
  if (start.substr(0, 4) == "\xC5\xD0\xD3\xC6") return true;
  const std::string_view line = start.substr(0, start.find_first_of("\r\n"));
  return line.substr(0, 4) == "%!PS" && line.find(" EPSF-") != std::string_view::npos;
}
bool is_postscript(std::string_view start) { return start.substr(0, 2) == "%!" && !is_eps(start); }

const UnreadDocument kUnreadDocuments[] = {
    {"a PDF document", is_pdf, "pdftoppm -r 300 -png -singlefile {in} {out}"},
    {"an EPS document", is_eps, "gs -q -dSAFER -dEPSCrop -r300 -sDEVICE=png16m -o {png} {in}"},
    {"a PostScript document", is_postscript,
     "gs -q -dSAFER -r300 -dFirstPage=1 -dLastPage=1 -sDEVICE=png16m -o {png} {in}"},
};

// The document kind the first bytes of a file show, nullptr for none.
const UnreadDocument* unread_document(const std::uint8_t* bytes, std::size_t count) {
  const std::string_view start(reinterpret_cast<const char*>(bytes), count);
  for (const UnreadDocument& document : kUnreadDocuments)
    if (document.test(start)) return &document;
  return nullptr;
}

// The first bytes of the run's picture, as far as a signature test looks; empty when the
// file cannot be read.
std::vector<std::uint8_t> picture_start(const std::string& path) {
  DosFile file;
  if (file.open_read(path) != 0) return {};
  std::vector<std::uint8_t> start(kSignatureBytes);
  std::size_t count = 0;
  const int code = file.read(start.data(), start.size(), count);
  file.close();
  start.resize(code != 0 && count == 0 ? 0 : count);
  return start;
}

// `text` with every `{name}` replaced by `value`.
std::string filled(std::string text, std::string_view name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

// `name` as one word of a shell command: as it is when the shell takes it so, else in
// single quotes (a quote in it as '\'').
std::string shell_word(const std::string& name) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:=@%-";
  if (!name.empty() && name.find_first_not_of(kPlain) == std::string::npos) return name;
  std::string word = "'";
  for (const char c : name) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool has_extension(const PictureFormat& format, const std::string& lower_extension) {
  for (const std::string& extension : extensions_of(format))
    if (extension == lower_extension) return true;
  return false;
}

// The extensions as the letter case lets them be written, each after `dot`: "gif GIF",
// ".gif .GIF".
std::string written_forms(const PictureFormat& format, const char* dot) {
  std::string text;
  for (const std::string& extension : extensions_of(format)) {
    if (!text.empty()) text += ' ';
    text.append(dot).append(extension);
    if (format.letter_case == LetterCase::lower_or_upper) text.append(" ").append(dot).append(upper_case(extension));
  }
  return text;
}

// The formats of one letter case as --help lists them: filled lines, the rule at the end.
void add_help_group(std::string& out, LetterCase letter_case, const char* rule) {
  constexpr std::size_t kWidth = 80;
  constexpr std::size_t kRuleColumn = 45;
  std::string line;
  for (const PictureFormat& format : kFormats) {
    if (format.letter_case != letter_case) continue;
    std::string item = written_forms(format, ".");
    if (format.help_note != nullptr) item += std::string(" (") + format.help_note + ")";
    if (!line.empty() && line.size() + 2 + item.size() > kWidth) {
      out += line + '\n';
      line.clear();
    }
    line += "  " + item;
  }
  if (line.empty()) return;
  const std::string rule_text = std::string("(") + rule + ")";
  if (line.size() + 1 + rule_text.size() > kWidth) {
    out += line + '\n';
    line.clear();
  }
  line.resize(std::max(line.size() + 1, kRuleColumn), ' ');
  out += line + rule_text + '\n';
}

// A format for the hint of a headerless raster: "GIF", "PNG (png)", "IFF (lbm, iff)"; the
// name alone where it is also the only extension, as the formats of the DOS days are known.
std::string named_with_extensions(const PictureFormat& format) {
  const std::vector<std::string> extensions = extensions_of(format);
  std::string text = format.name;
  if (format.letter_case == LetterCase::lower_or_upper && extensions.size() == 1 &&
      extensions[0] == lower_case(format.name))
    return text;
  for (std::size_t i = 0; i < extensions.size(); ++i) text += (i == 0 ? " (" : ", ") + extensions[i];
  return text + ")";
}

// The format whose extension `path` has in some letter case, whether it chooses the reader
// or not; nullptr when no format has it.
const PictureFormat* format_in_any_case(const std::string& path) {
  const std::string lower = lower_case(picture_extension(path));
  for (const PictureFormat& format : kFormats)
    if (has_extension(format, lower)) return &format;
  return nullptr;
}

}  // namespace

std::span<const PictureFormat> picture_formats() { return kFormats; }

Decoder reader_of(const std::string& name) {
  for (const PictureFormat& format : kFormats)
    if (name == format.name) return format.decode;
  return {};
}

PictureSignature content_signature(const std::uint8_t* bytes, std::size_t count) {
  for (const PictureFormat& format : kFormats)
    if (format.signature != nullptr)
      if (const char* extension = format.signature(bytes, count)) return {format.name, extension};
  return {"", ""};
}

std::vector<std::string> extensions_of(const PictureFormat& format) {
  std::vector<std::string> extensions;
  std::string_view rest = format.extensions;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    extensions.emplace_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return extensions;
}

const PictureFormat* format_for_path(const std::string& path) {
  const PictureFormat* format = format_in_any_case(path);
  if (format == nullptr || format->letter_case == LetterCase::any) return format;
  const std::string_view extension = picture_extension(path);
  return extension == lower_case(extension) || extension == upper_case(extension) ? format : nullptr;
}

std::string help_format_lines() {
  std::string out;
  add_help_group(out, LetterCase::lower_or_upper, "exactly these letter cases");
  add_help_group(out, LetterCase::any, "in any letter case");
  return out;
}

std::string manual_format_lines() {
  std::string out;
  for (LetterCase letter_case : {LetterCase::lower_or_upper, LetterCase::any}) {
    std::vector<const PictureFormat*> group;
    for (const PictureFormat& format : kFormats)
      if (format.letter_case == letter_case) group.push_back(&format);
    out += letter_case == LetterCase::any ? "In any letter case:\n" : "Exactly as written here:\n";
    for (std::size_t i = 0; i < group.size(); ++i) {
      const char* after = i + 2 < group.size() ? "," : i + 1 < group.size() ? " and" : ".";
      out += ".B " + written_forms(*group[i], "") + "\n(" + group[i]->name + ")" + after + "\n";
    }
  }
  return out;
}

namespace {

// "an SVG picture", "an IFF picture", "a PNG picture": the article as the name is spoken.
std::string spoken_article(std::string_view name) {
  const bool vowel = !name.empty() && std::string_view("AEIOU").find(name.front()) != std::string_view::npos;
  return vowel || name == "SVG" ? "an" : "a";
}

// The hint for a picture whose extension is a reader's in another letter case; empty for
// any other, and for one whose first bytes show another format or a document, which the
// hint on its content names instead.
std::string letter_case_hint(const RunState& run) {
  const std::string& path = run.settings.input_path;
  const PictureFormat* format = format_in_any_case(path);
  if (format == nullptr) return {};
  const std::vector<std::uint8_t> start = picture_start(path);
  const PictureSignature content = content_signature(start.data(), start.size());
  if ((*content.format != '\0' && std::string_view(content.format) != format->name) ||
      unread_document(start.data(), start.size()) != nullptr)
    return {};
  const std::string_view extension = picture_extension(path);
  const std::string renamed = path.substr(0, path.size() - extension.size()) + lower_case(extension);
  return "kalmosa: hint: " + path + " looks like " + spoken_article(format->name) + " " + format->name +
         " picture; name it " + renamed;
}

}  // namespace

void note_unread_extension(RunState& run) {
  const std::string& path = run.settings.input_path;
  const PictureFormat* format = format_in_any_case(path);
  // Without -l the run ends with "Width not correct!", and the hint follows it there.
  if (format == nullptr || run.settings.mapline_length <= 0) return;
  run.console.diagln("kalmosa: warning: ", path, " is converted as a pure bitmap of ", run.settings.mapline_length,
                     " bytes per row, not as a ", format->name, " picture");
  if (const std::string hint = letter_case_hint(run); !hint.empty()) run.console.diagln(hint);
}

void refuse_width_not_correct(RunState& run) {
  if (run.settings.mapline_length <= 0) {
    const std::string hint = letter_case_hint(run);
    if (!hint.empty()) refuse_with_hint(run, hint, "Width not correct!");
  }
  if (run.settings.mapline_length != 0 || format_in_any_case(run.settings.input_path) != nullptr)
    refuse(run, "Width not correct!");
  // A document has its own hint, after the refusal.
  const std::vector<std::uint8_t> start = picture_start(run.settings.input_path);
  if (unread_document(start.data(), start.size()) != nullptr) refuse(run, "Width not correct!");
  std::string formats;
  const std::size_t count = std::size(kFormats);
  for (std::size_t i = 0; i < count; ++i)
    formats += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + named_with_extensions(kFormats[i]);
  refuse_with_hint(run,
                   "kalmosa: hint: pictures are read from " + formats +
                       " files, chosen by the extension; any other file is a headerless bitmap, which needs -l "
                       "with the length of its rows in bytes",
                   "Width not correct!");
}

void hint_picture_content(RunState& run) {
  const std::string& path = run.settings.input_path;
  const std::vector<std::uint8_t> start = picture_start(path);
  if (start.empty()) return;
  // The hint keeps the folders: only an extension of the file's own name is replaced.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_extension ? path.substr(0, dot) : path;
  if (const UnreadDocument* document = unread_document(start.data(), start.size())) {
    // The picture made never takes the document's own name.
    const std::string picture = stem + ".png" == path ? stem + "-page" : stem;
    // Each name a word the shell takes whole, so that the command runs as it stands.
    const std::string png = shell_word(picture + ".png");
    const std::string command =
        filled(filled(filled(document->converter, "{in}", shell_word(path)), "{png}", png), "{out}", shell_word(picture));
    run.console.diagln("kalmosa: hint: ", path, " is ", document->kind,
                       ", which is not read; make a picture of its first page, such as with ", command,
                       ", and convert ", png);
    return;
  }
  const PictureSignature signature = content_signature(start.data(), start.size());
  if (*signature.format == '\0') return;
  // Its own reader refused it, or the letter case of its extension has had its hint.
  const PictureFormat* content_format = format_for_path(stem + "." + signature.extension);
  if (format_for_path(path) == content_format) return;
  if (has_extension && format_for_path(stem + "." + lower_case(path.substr(dot + 1))) == content_format) return;
  run.console.diagln("kalmosa: hint: ", path, " looks like ", spoken_article(signature.format), " ", signature.format,
                     " picture; name it ", stem, ".",
                     signature.extension);
}

}  // namespace kalmosa
