// What a reader returns: nothing when it has read the picture, else the problem that stopped
// it. The reader never ends the run itself; the driver ends it as the problem says.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kalmosa {

// After the refusal of a picture its reader cannot take (more colours, compression, RGB),
// which converts once saved as PNG.
inline constexpr const char* kSaveAsPngHint = "kalmosa: hint: save the picture as PNG to convert it";

struct PictureProblem {
  enum class Kind {
    none,
    refusal,      // the program's own lines, written as they are; none at all for a silent stop
    damaged,      // the file is no picture the reader can read: "kalmosa: <picture>: <text>"
    ended_early,  // the file ends where its bytes must go on: the I/O stop of a read past the end
    unreadable,   // a read, seek or size of the file failed: the I/O stop with the file's code
  };

  Kind kind = Kind::none;
  std::vector<std::string> lines;  // refusal: its lines; damaged: the one text

  explicit operator bool() const { return kind != Kind::none; }

  static PictureProblem refusal(std::vector<std::string> lines) { return {Kind::refusal, std::move(lines)}; }
  // A stop without a word.
  static PictureProblem silent_refusal() { return {Kind::refusal, {}}; }
  static PictureProblem refusal(std::string line) { return refusal(std::vector<std::string>{std::move(line)}); }
  // A refusal followed by the hint to save the picture as PNG.
  static PictureProblem refusal_with_png_hint(std::string line) {
    return refusal(std::vector<std::string>{std::move(line), kSaveAsPngHint});
  }
  static PictureProblem damaged(std::string text) { return {Kind::damaged, {std::move(text)}}; }
  // What a reader that says its problem in one text returns: none for no text, else the
  // file damaged.
  static PictureProblem damaged_unless_empty(std::string text) {
    return text.empty() ? PictureProblem{} : damaged(std::move(text));
  }
  static PictureProblem ended_early() { return {Kind::ended_early, {}}; }
  static PictureProblem unreadable() { return {Kind::unreadable, {}}; }
};

}  // namespace kalmosa
