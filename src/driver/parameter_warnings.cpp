// The warnings about the parameters: every parameter that the scan ignores and every value
// that the defaults and limits change, named as the user wrote it, with what was done.
#include "driver/parameter_warnings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "driver/settings.hpp"

namespace kalmosa {

namespace {

enum class Kind { text, real, number, yes, no, repeat };

std::optional<Kind> kind_of(char letter) {
  switch (letter) {
    case 'f': return Kind::text;
    case 'h':
    case 'v':
    case 't': return Kind::real;
    case 'l':
    case 'u':
    case 'c':
    case 'x':
    case 'b':
    case 'z':
    case 'm':
    case 'n': return Kind::number;
    case 'a':
    case 'i':
    case 'g':
    case 'p':
    case 's': return Kind::yes;
    case 'e':
    case 'w':
    case 'd': return Kind::no;
    case 'r': return Kind::repeat;
    default: return std::nullopt;
  }
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A value that the scan reads as what it says, rather than as 0 for want of a number.
bool readable(Kind kind, std::string_view value) {
  if (kind == Kind::real) {
    if (parse_real_value(value) != 0) return true;
  } else if (parse_number_value(value) != 0) {
    return true;
  }
  // A zero that is written as one.
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  if (kind == Kind::number && i < value.size() && value[i] == '$') ++i;
  if (i >= value.size()) return false;
  bool digit = false;
  for (; i < value.size(); ++i) {
    if (value[i] == '0')
      digit = true;
    else if (kind == Kind::real && value[i] == '.')
      continue;
    else
      return false;
  }
  return digit;
}

std::string show(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The value of a real or number option as the scan left it, and as the defaults made it.
double field(const Settings& s, char letter) {
  switch (letter) {
    case 'h': return s.h_resolution;
    case 'v': return s.v_resolution;
    case 't': return s.gradation;
    case 'l': return s.mapline_length;
    case 'u': return s.grey_rect_width;
    case 'c': return s.grey_rect_height;
    case 'x': return s.bits_per_sample;
    case 'b': return s.reduce_colours;
    case 'z': return s.gradation_area;
    case 'm': return s.paper_width_mm;
    case 'n': return s.paper_height_mm;
    default: return 0;
  }
}

// Why a value that was read is changed by the limits.
const char* limit_of(char letter) {
  switch (letter) {
    case 'h':
    case 'v': return "a resolution must be above 0 and at most 2000 dpi";
    case 'u': return "a grey rectangle needs at least 1 pixel";
    case 'x': return "bits per sample must be 1 to 8";
    case 'b': return "the reduction must be below 4 x u x c, with u at least 2";
    case 't': return "the gradation is at most 99";
    case 'z': return "the area of gradation must be 1 to 99 while the gradation is on";
    case 'm':
    case 'n': return "a size on paper cannot be negative";
    default: return "the value is outside its limits";
  }
}

bool fits(char letter, std::int32_t value) {
  if (letter == 'l' || letter == 'x' || letter == 'm' || letter == 'n') return value >= -32768 && value <= 32767;
  return value >= 0 && value <= 255;
}

struct LastValue {
  std::size_t index = 0;
  std::string parameter;
  std::string next;  // the parameter after it, for "-l 40"
  bool given = false;
};

}  // namespace

std::vector<std::string> parameter_warnings(const std::vector<std::string>& parameters) {
  // Each warning with the place of its parameter, so that they come in the order given.
  std::vector<std::pair<std::size_t, std::string>> warnings;
  auto warn = [&](std::size_t index, std::string text) { warnings.emplace_back(index, std::move(text)); };
  LastValue last[26];
  std::vector<std::string> names;
  std::string explained_name;  // a number taken as a name, already named in a warning

  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const std::string& p = parameters[k];
    if (p.empty() || p[0] != '-') {
      if (p.empty() || p == " ") break;  // the scan stops here
      names.push_back(p);
      continue;
    }
    if (p.size() < 2) {
      warn(k, "-: an option needs a letter, ignored");
      continue;
    }
    if (p[1] == '-') {
      warn(k, p + ": unknown option, ignored (the long options are --help and --version)");
      continue;
    }
    const char letter = lower(p[1]);
    const std::optional<Kind> kind = kind_of(letter);
    const std::string value = p.substr(2);
    if (!kind) {
      warn(k, p + ": unknown option -" + std::string(1, p[1]) + ", ignored; try 'kalmosa --help' for more information");
      continue;
    }
    switch (*kind) {
      case Kind::text: break;
      case Kind::yes:
        if (value != "y" && value != "Y" && value != "n" && value != "N")
          warn(k, p + ": the value must be y or n, read as n");
        break;
      case Kind::no:
        if (value != "y" && value != "Y" && value != "n" && value != "N")
          warn(k, p + ": the value must be y or n, read as y");
        break;
      case Kind::repeat:
        if (value != "y" && value != "n" && value != "N") warn(k, p + ": only -ry repeats the grey pixels, ignored");
        break;
      case Kind::real:
      case Kind::number: {
        LastValue& l = last[letter - 'a'];
        l.index = k;
        l.parameter = p;
        l.given = true;
        l.next.clear();
        if (value.empty() && k + 1 < parameters.size() && !parameters[k + 1].empty() && parameters[k + 1][0] != '-' &&
            readable(*kind, parameters[k + 1]))
          l.next = parameters[k + 1];
        break;
      }
    }
  }

  Settings scanned;
  scan_parameters(scanned, parameters);
  Settings settled = scanned;
  apply_defaults(settled, nullptr);

  for (const char letter : std::string("hvlucxbtzmn")) {
    const LastValue& l = last[letter - 'a'];
    if (!l.given) continue;
    const Kind kind = *kind_of(letter);
    const std::string value = l.parameter.substr(2);
    const double final_value = field(settled, letter);
    std::string text;
    if (!l.next.empty()) {
      text = l.parameter + " " + l.next + ": the value must follow the letter, as in " + l.parameter + l.next + "; " +
             l.parameter + " is read as 0 and " + l.next + " as a picture name";
      explained_name = l.next;
    } else if (value.empty()) {
      text = l.parameter + ": no value, read as 0";
    } else if (!readable(kind, value)) {
      text = l.parameter + ": " + value + " is not a number, read as 0";
    }
    if (!text.empty()) {
      if (final_value != 0) text += ", " + show(final_value) + " used";
      if (letter == 'h' && value.empty() && l.next.empty()) text += "; try 'kalmosa --help' for more information";
      warn(l.index, text);
      continue;
    }
    const double given = kind == Kind::real ? parse_real_value(value) : parse_number_value(value);
    if (kind == Kind::number && !fits(letter, parse_number_value(value))) {
      const char* range =
          (letter == 'l' || letter == 'x' || letter == 'm' || letter == 'n') ? "-32768 to 32767" : "0 to 255";
      warn(l.index, l.parameter + ": " + value + " is outside " + range + ", " + show(final_value) + " used");
      continue;
    }
    if (final_value == given) continue;
    // Documented meanings rather than corrections: -v0 and -c0 follow -h and -u, and the
    // paper sizes above their limits have their own messages.
    if ((letter == 'v' || letter == 'c') && given == 0) continue;
    if ((letter == 'm' || letter == 'n') && given > 0) continue;
    warn(l.index, l.parameter + ": " + limit_of(letter) + ", " + show(final_value) + " used");
  }

  std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  for (auto& [index, text] : warnings) texts.push_back(std::move(text));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i] == explained_name) continue;
    texts.push_back("picture name " + names[i] + " ignored, the last one given (" + names.back() + ") is used");
  }
  return texts;
}

}  // namespace kalmosa
