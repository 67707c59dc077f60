/*
 * Creates font outputs in a preferred folder or, when the rule allows, at a fallback path, and
 * takes the lock between runs. The last creation's code stays in run.io_code, where 0 means
 * success.
 */
#include "fonts/font_paths.hpp"

#include <algorithm>

#include "run/stops.hpp"

namespace kalmosa {

void warn_folder_fallback(RunState& run, const char* variable, const std::string& folder, int code) {
  if (folder.empty()) return;
  auto& warned = run.folder_fallbacks_warned;
  if (std::find(warned.begin(), warned.end(), variable) != warned.end()) return;
  warned.emplace_back(variable);
  run.console.diagln("kalmosa: warning: cannot write in ", folder, " (", variable, ": ", io_code_text(code),
                     "), the files go to the current folder");
}

std::string create_font_output(RunState& run, const std::string& path, const std::string& fallback, Fallback rule,
                               const char* variable, const std::string& folder) {
  run.io_code = run.outputs.create(run.output, path);
  if (!falls_back(rule, run.io_code)) return path;
  // Kept because the second create overwrites io_code, while the warning reports the first
  // failure.
  const int refused = run.io_code;
  run.io_code = run.outputs.create(run.output, fallback);
  // If the fallback fails too, nothing is warned and its code is left for the caller.
  if (run.io_code == 0) warn_folder_fallback(run, variable, folder, refused);
  return fallback;
}

void lock_outputs(RunState& run) {
  const std::string name = "." + run.tex_name + ".kalmosa-lock";
  auto say_waiting = [&run] {
    run.console.diagln("kalmosa: waiting for another run writing ", run.tex_name, " to finish");
  };
  const std::string folder = first_path_entry(run.env.value("TEXINPUTS"));
  if (run.outputs.lock(join_folder(folder, name), say_waiting) == 0) return;
  // An empty folder means the first attempt already used this very name.
  if (!folder.empty()) run.outputs.lock(name, say_waiting);
}

}  // namespace kalmosa
