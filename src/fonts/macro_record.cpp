#include "fonts/macro_record.hpp"

#include <md5.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "fonts/fix_word.hpp"
#include "fonts/font_names.hpp"
#include "fonts/font_work.hpp"
#include "platform/file_system.hpp"
#include "run/run.hpp"

namespace kalmosa {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Bytes as hexadecimal digits, which TeX reads as they are whatever the catcodes.
std::string hex_of(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHexDigits[c >> 4];
    hex += kHexDigits[c & 0x0F];
  }
  return hex;
}

std::string bytes_of(const std::string& hex) {
  std::string bytes;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// A line that TeX takes as the definition of "kalmosa <what> <name>", globally, so that
// the package may read it in a group.
std::string record_line(const std::string& what, const std::string& name, const std::string& value) {
  return "\\expandafter\\gdef\\csname kalmosa " + what + " " + name + "\\endcsname{" + value + "}\n";
}

// Pixels at `dpi` dots per inch as scaled points, TeX's unit.
std::string scaled_points(std::int64_t pixels, double dpi) {
  return std::to_string(std::llround(static_cast<double>(pixels) * kPointsPerInch * kScaledPointsPerPoint / dpi));
}

// The parameters for the comment line: control characters would end it or confuse an editor.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

std::string upper_case_hex(const char* digest) {
  std::string hex(digest);
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return hex;
}

// The MD5 digest of the file at `path`, as \pdf@filemdfivesum writes it; empty when it
// cannot be read.
std::string file_md5_hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  MD5_CTX context;
  MD5Init(&context);
  std::vector<char> block(1 << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    MD5Update(&context, reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return "";
  char digest[MD5_DIGEST_STRING_LENGTH];
  MD5End(&context, digest);
  return upper_case_hex(digest);
}

}  // namespace

std::string md5_hex(const std::string& text) {
  char digest[MD5_DIGEST_STRING_LENGTH];
  MD5Data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), digest);
  return upper_case_hex(digest);
}

std::string macro_record(const RunState& run, const FontWork& fw) {
  const std::string& t = run.tex_name;
  const CharacterGrid& g = fw.grid;
  const Settings& s = run.settings;
  std::string text;
  // How the file was made, for a tool that checks the files before it uses them (the
  // LaTeX package): the parameters and the picture. Without --folder a file is what its
  // picture makes, whatever the picture's file.
  if (!s.output_folder.empty()) {
    text += "% kalmosa made this file from " + printable(s.input_path) + ": " + printable(run.parameters_text) + "\n";
    text += record_line("made", t, md5_hex(run.parameters_text));
    text += record_line("source", t, hex_of(s.input_path));
    // What the picture's file held: one replaced by an older file, or changed within the
    // second of the conversion, is not newer than the macro file, yet another picture.
    text += record_line("digest", t, file_md5_hex(s.input_path));
  }
  text += record_line("asked", t, hex_of(run.asked_name));
  // In scaled points: the frame's width and height, then the ink box's distance from its
  // left and from its top.
  std::string frame;
  for (const std::string& value :
       {scaled_points(g.frame_width, s.h_resolution), scaled_points(g.frame_rows, s.v_resolution),
        scaled_points(g.ink_left, s.h_resolution), scaled_points(g.ink_top, s.v_resolution)})
    frame += "{" + value + "}";
  text += record_line("frame", t, frame);
  // The font files TeX and the drivers will look for, each in braces: a file that is
  // current but whose fonts are gone must be made again, not set.
  if (!s.output_folder.empty()) {
    std::string fonts;
    for (int f = 0; f < g.font_count; ++f) {
      const OutputPlace bitmap = s.write_pxl ? pxl_file_place(run, f) : pk_file_place(run, f);
      for (const std::string& path : {tfm_file_place(run, f).path, bitmap.path}) {
        fonts += '{';
        fonts += path;
        fonts += '}';
      }
    }
    text += record_line("fonts", t, fonts);
  }
  if (run.fitted_to_width) text += record_line("fitted", t, "");
  // The package stops reading here when it only wants the record.
  text += "\\csname kalmosa peek\\endcsname\n";
  return text;
}

std::string framed_picture_command(const RunState& run, const FontWork& fw) {
  const std::string& t = run.tex_name;
  const CharacterGrid& g = fw.grid;
  const Settings& s = run.settings;
  auto dimension = [](const std::string& sp) { return sp + "truesp"; };
  return "\\expandafter\\def\\csname kalmosa framed " + t + "\\endcsname{\\vbox to" +
         dimension(scaled_points(g.frame_rows, s.v_resolution)) + "{\\kern" +
         dimension(scaled_points(g.ink_top, s.v_resolution)) + "\\hbox to" +
         dimension(scaled_points(g.frame_width, s.h_resolution)) + "{\\kern" +
         dimension(scaled_points(g.ink_left, s.h_resolution)) + "\\copy\\" + t + "box\\hss}\\vss}}\n";
}

std::optional<MadeFor> read_macro_record(const std::string& path, const std::string& tex_name) {
  // The record's lines are at the top. Only a regular file is read: a FIFO put at the name
  // in a shared folder would hold the run.
  std::istringstream in(read_regular_file_start(path, 64 * 1024));
  auto value_of = [&tex_name](const std::string& line, const std::string& what) -> std::optional<std::string> {
    const std::string head = "\\expandafter\\gdef\\csname kalmosa " + what + " " + tex_name + "\\endcsname{";
    if (line.rfind(head, 0) != 0 || line.empty() || line.back() != '}') return std::nullopt;
    return bytes_of(line.substr(head.size(), line.size() - head.size() - 1));
  };
  MadeFor made;
  bool asked = false;
  std::string line;
  // The record is at the top; a file without one is done with at its first lines.
  for (int n = 0; n < 8 && std::getline(in, line); ++n) {
    if (auto v = value_of(line, "asked")) {
      made.asked_name = *v;
      asked = true;
    }
    if (auto v = value_of(line, "source")) made.source = *v;
  }
  if (!asked) return std::nullopt;
  return made;
}

}  // namespace kalmosa
