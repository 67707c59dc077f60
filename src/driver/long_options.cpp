/*
 * Turns one "--name" or "--name=value" parameter into changes of the settings, and writes the help
 * lines for the same options. Both work from one table: apply_long_option splits the parameter,
 * finds its row and calls the row's setter, while help_long_option_lines prints the rows in table
 * order. A setter returns a bare warning, and apply_long_option puts the parameter in front of it.
 * A value refused as ignored leaves its field untouched, whereas one above a paper limit is stored
 * cut to that limit.
 */
#include "driver/long_options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "driver/command_line.hpp"

namespace kalmosa {

namespace {

// Decides what apply_long_option does about "=": nothing refuses a value, value hands the setter
// an empty string when "=" is missing, and maybe_value accepts both forms.
enum class Takes { nothing, value, maybe_value };

struct LongOption {
  const char* name;
  Takes takes;
  const char* shown;  // --help: the option as written
  // A line break inside the text starts a continuation line, which help_long_option_lines indents;
  // the last line carries none.
  const char* help;
  // Sets the field from the value; returns the warning, or "".
  std::string (*apply)(Settings& s, const std::string& value);
};

// For --help and --version, which main answers before the run starts; their rows keep them in the
// help and in the list of names.
std::string ignore(Settings&, const std::string&) { return ""; }

std::string set_folder(Settings& s, const std::string& value) {
  if (value.empty()) return "needs a folder, as in --folder=kalmosa; ignored";
  s.output_folder = value;
  return "";
}

std::string set_fit_width(Settings& s, const std::string& value) {
  const std::int32_t mm = parse_number_value(value);
  if (mm <= 0) return "needs a width in millimetres above 0, as in --fit-width=120; ignored";
  // Limited before the cast, as a number too large for 16 bits would otherwise be stored as a
  // different width.
  s.fit_width_mm = static_cast<std::int16_t>(std::min<std::int32_t>(mm, kWidestOnPaperMm));
  if (mm > kWidestOnPaperMm)
    return "a width on paper is at most " + std::to_string(kWidestOnPaperMm) + " mm, " +
           std::to_string(kWidestOnPaperMm) + " used";
  return "";
}

// --width=MM and --height=MM: millimetres with a fraction, above 0 and at most `most`;
// the whole millimetres (at least 1) go to the field of -m or -n as well.
std::string set_exact_size(double& exact, std::int16_t& whole, std::int16_t most, const char* example,
                           const std::string& value) {
  char* end = nullptr;
  const double mm = std::strtod(value.c_str(), &end);
  // The end check turns down trailing text such as "50mm". strtod also reads "inf" and "nan", and
  // a nan would pass the comparison with 0, so isfinite has to catch it.
  if (value.empty() || *end != '\0' || !std::isfinite(mm) || mm <= 0)
    return std::string("needs a size in millimetres above 0, as in ") + example + "; ignored";
  // Limiting first keeps the rounded value within 16 bits. 50.8 is stored as 50.8 and 51; 0.3 as
  // 0.3 and 1, since it rounds to 0.
  exact = std::min<double>(mm, most);
  whole = static_cast<std::int16_t>(std::max<long>(1, std::lround(exact)));
  if (mm > most) return "a size on paper is at most " + std::to_string(most) + " mm, " + std::to_string(most) + " used";
  return "";
}

std::string set_width(Settings& s, const std::string& value) {
  return set_exact_size(s.exact_width_mm, s.paper_width_mm, kWidestOnPaperMm, "--width=50.8", value);
}

std::string set_height(Settings& s, const std::string& value) {
  return set_exact_size(s.exact_height_mm, s.paper_height_mm, kHighestOnPaperMm, "--height=25.4", value);
}

// An empty folder is valid here: settle_output_tree then asks kpsewhich for TEXMFHOME. It also
// refuses --texmf together with --folder.
std::string set_texmf(Settings& s, const std::string& value) {
  s.texmf = true;
  s.texmf_folder = value;
  return "";
}

// Has an effect only with --texmf, where prepare_output_folders reads it.
std::string set_remove_local(Settings& s, const std::string&) {
  s.remove_local = true;
  return "";
}

std::string set_keep_orientation(Settings& s, const std::string&) {
  s.keep_orientation = true;
  return "";
}

// clang-format off
const LongOption kLongOptions[] = {
    {"help", Takes::nothing, "--help", "show this help and end", ignore},
    {"version", Takes::nothing, "--version", "show the version and end", ignore},
    {"folder", Takes::value, "--folder=DIR",
     "the macro file into DIR, the PK files into dpi<resolution>/,\n"
     "the TFM files into the current folder, where TeX and every\n"
     "driver find them; TEXFONTS, TEXINPUTS and DIRPXL are not used\n"
     "(the LaTeX package converts so)",
     set_folder},
    {"fit-width", Takes::value, "--fit-width=MM",
     "without -m and -n, scale a picture wider than MM mm down to\n"
     "that width",
     set_fit_width},
    {"width", Takes::value, "--width=MM",
     "as -m, in millimetres with a fraction (-m takes whole ones)",
     set_width},
    {"height", Takes::value, "--height=MM",
     "as -n, in millimetres with a fraction",
     set_height},
    {"texmf", Takes::maybe_value, "--texmf[=DIR]",
     "write into the TEXMF tree DIR (default: TEXMFHOME, as\n"
     "kpsewhich says): fonts/tfm/kalmosa/, tex/generic/kalmosa/,\n"
     "fonts/pk/modeless/kalmosa/dpi<resolution>/; updates DIR/ls-R\n"
     "when there is one",
     set_texmf},
    {"remove-local", Takes::nothing, "--remove-local",
     "with --texmf, remove the files of the current folder that\n"
     "TeX would find before the new ones (without it they stop the\n"
     "conversion)",
     set_remove_local},
    {"keep-orientation", Takes::nothing, "--keep-orientation",
     "read the picture as its file stores it, not turned upright\n"
     "as its EXIF or TIFF orientation says",
     set_keep_orientation},
};
// clang-format on

std::string option_names() {
  std::string names;
  for (std::size_t i = 0; i < std::size(kLongOptions); ++i) {
    if (i > 0) names += i + 1 == std::size(kLongOptions) ? " and " : ", ";
    names += std::string("--") + kLongOptions[i].name;
  }
  return names;
}

}  // namespace

std::string apply_long_option(Settings& s, const std::string& parameter) {
  const std::size_t equals = parameter.find('=');
  // The parameter must begin with "--". In "--fit-width=120" the "=" is at 11, so the name is the
  // 9 characters from 2; only the first "=" splits, and a folder may contain others.
  const std::string name = parameter.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const bool has_value = equals != std::string::npos;
  const std::string value = has_value ? parameter.substr(equals + 1) : std::string();
  for (const LongOption& o : kLongOptions) {
    if (name != o.name) continue;
    if (o.takes == Takes::nothing && has_value) return parameter + ": --" + name + " takes no value, ignored";
    // The setter's text is returned unchecked, so a setter of this kind must warn about an empty
    // value.
    if (o.takes == Takes::value && !has_value) return parameter + ": " + o.apply(s, "");
    const std::string warning = o.apply(s, value);
    return warning.empty() ? "" : parameter + ": " + warning;
  }
  return parameter + ": unknown option, ignored (the long options are " + option_names() + ")";
}

std::string help_long_option_lines() {
  constexpr std::size_t kMeaningColumn = 19;
  std::string out;
  for (const LongOption& o : kLongOptions) {
    std::string line = std::string("  ") + o.shown;
    // At least one space follows the option: "--keep-orientation" fills 20 columns with its
    // indent, so its meaning starts at 21 while its continuation lines start at 19.
    line.resize(std::max(line.size() + 1, kMeaningColumn), ' ');
    const std::string indent(kMeaningColumn, ' ');
    for (const char* p = o.help; *p != '\0'; ++p) {
      line += *p;
      if (*p == '\n') line += indent;
    }
    out += line + '\n';
  }
  return out;
}

}  // namespace kalmosa
