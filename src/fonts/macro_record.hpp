// The record at the top of a macro file: how it was made (the parameters, their MD5 digest,
// the name asked for, the picture and its file's digest), the picture's whole frame with
// the place of the ink in it and the font files. TeX reads the record as definitions of
// names with spaces in them, which no document uses; the LaTeX package reads it up to the
// line where it may stop reading ("kalmosa peek"), and the program reads it back to tell
// whose files it replaces.
#pragma once

#include <optional>
#include <string>

namespace kalmosa {

struct RunState;
struct FontWork;

// The record's lines for the picture of `run`, whose ink box and frame `fw` holds.
std::string macro_record(const RunState& run, const FontWork& fw);

// The framed picture: a command (\csname kalmosa framed <name>\endcsname) that sets the
// ink box in the whole frame, bottom on the baseline, for the lines after the box is made.
std::string framed_picture_command(const RunState& run, const FontWork& fw);

// The MD5 digest of `text`, in upper-case hexadecimal as pdfTeX's \pdfmdfivesum writes it.
std::string md5_hex(const std::string& text);

// What a macro file at `path` for the picture name `tex_name` records of the picture it
// was made for, or nothing when it has no record (or is not there).
struct MadeFor {
  std::string asked_name;
  std::string source;
};
std::optional<MadeFor> read_macro_record(const std::string& path, const std::string& tex_name);

}  // namespace kalmosa
