// The picture formats the program reads, in one table: the choice of reader by the
// extension, the hints about extensions and content, the list in --help and the one in the
// manual page are all made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "readers/decoders.hpp"
#include "run/run.hpp"

namespace kalmosa {

// How an extension must be written for its reader to be chosen.
enum class LetterCase {
  lower_or_upper,  // all lower or all upper case ("gif", "GIF"), as DOS-era pictures are named
  any,             // in any letter case ("png", "PNG", "Png")
};

struct PictureFormat {
  const char* name;        // the format as the hints name it: "GEM IMG"
  const char* extensions;  // in lower case, separated by blanks: "tif tiff"
  LetterCase letter_case;
  Decoder decode;
  Signature signature;    // the test of a file's first bytes; nullptr for a format without one
  const char* help_note;  // what --help adds after the extensions, or nullptr
};

// Every format, in the order the hints and --help name them.
std::span<const PictureFormat> picture_formats();

// The decoder of the format called `name` ("GIF", "GEM IMG"); none for no such format.
// Tests and benchmarks reach a reader through it, as the driver does through the extension.
Decoder reader_of(const std::string& name);

// What a file's first bytes say it is: the format whose signature they are and its usual
// extension, or "" and "" when they are no format's.
struct PictureSignature {
  const char* format;
  const char* extension;
};
PictureSignature content_signature(const std::uint8_t* bytes, std::size_t count);

// The extensions of `format`, one by one, in lower case.
std::vector<std::string> extensions_of(const PictureFormat& format);

// The format whose reader the extension of `path` chooses; nullptr for a pure bitmap.
const PictureFormat* format_for_path(const std::string& path);

// The lines of --help that list the formats, each ended by a line break.
std::string help_format_lines();

// The sentences of the manual page that list the formats, in roff.
std::string manual_format_lines();

// For a picture that goes to no reader although its extension is a reader's in another
// letter case, converted with -l as a pure bitmap: a warning that says so, and the hint
// to rename it after it.
void note_unread_extension(RunState& run);

// "Width not correct!" for a headerless raster given without -l, followed by a hint: to
// rename a picture whose extension is a reader's in another letter case, or, when no
// reader knows the extension, the formats that are read.
[[noreturn]] void refuse_width_not_correct(RunState& run);

// After a refusal of the picture: what its first bytes say it is, when that is a format the
// program reads under another name than the one it has. The reader stays the one the
// extension chose.
void hint_picture_content(RunState& run);

}  // namespace kalmosa
