/*
 * Warns when a picture's name is cut for TeX and when the cut name collides with another picture's
 * files: "portrait1" and "portrait2" both become "portrai".
 */
#include "driver/name_cut.hpp"

#include "driver/picture_name.hpp"
#include "fonts/font_names.hpp"
#include "fonts/macro_record.hpp"

namespace kalmosa {

void note_cut_name(RunState& run) {
  run.asked_name = asked_name(run.settings).stem;
  if (run.asked_name.size() > kTexNameLength)
    run.console.diagln("kalmosa: warning: the name ", run.asked_name, " is cut to its first ", kTexNameLength,
                       " letters, ", run.tex_name, " (\\set", run.tex_name, "); give -f with at most ", kTexNameLength,
                       " letters to choose another");
  // Has to be read before the conversion replaces the macro file, whose record names the earlier
  // picture.
  const std::string macro_file = macro_file_place(run).path;
  const std::optional<MadeFor> made = read_macro_record(macro_file, run.tex_name);
  // Converting the same picture again stays silent.
  if (!made || made->asked_name == run.asked_name) return;
  run.console.diagln("kalmosa: warning: this conversion replaces ", macro_file,
                     " and its fonts, which were made for the picture named ", made->asked_name,
                     made->source.empty() ? "" : " (" + made->source + ")");
}

}  // namespace kalmosa
