/*
 * Tells from the program's own name whether the restricted rules hold, and tests the settings
 * against them in turn: TEXMF tree, picture path, output folder. A preview is only switched off
 * with a warning.
 */
#include "driver/restricted.hpp"

#include <filesystem>

#include "platform/folders.hpp"
#include "run/stops.hpp"

namespace kalmosa {

bool is_restricted_name(const std::string& argv0) {
  return std::filesystem::path(argv0).filename() == "rkalmosa";
}

void refuse_what_rkalmosa_may_not(RunState& run) {
  if (!run.restricted) return;
  Settings& s = run.settings;
  if (s.texmf) refuse(run, "kalmosa: rkalmosa writes into no TEXMF tree (--texmf); run kalmosa for that");
  if (!s.input_path.empty() && !is_plain_relative(s.input_path))
    refuse(run, "kalmosa: rkalmosa reads pictures only in the current folder and below, named from there without "
                "\"..\": ", s.input_path, " is not");
  // A name that looks plain can still lead out of the folder through a symbolic link, so an
  // existing picture is also judged by where it leads.
  if (!s.input_path.empty() && std::filesystem::exists(s.input_path) && !is_below_current_folder(s.input_path))
    refuse(run, "kalmosa: rkalmosa reads pictures only in the current folder and below, and ", s.input_path,
           " leads elsewhere");
  if (!s.output_folder.empty() && !is_plain_relative(s.output_folder))
    refuse(run, "kalmosa: rkalmosa writes only in the current folder and below, named from there without \"..\": "
                "--folder=", s.output_folder, " is not");
  if (s.show_on_screen) {
    run.console.diagln("kalmosa: warning: -ay: rkalmosa shows no preview");
    // The run goes on; gather_character reads this flag before showing rows.
    s.show_on_screen = false;
  }
}

}  // namespace kalmosa
