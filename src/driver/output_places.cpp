#include "driver/output_places.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fonts/font_names.hpp"
#include "platform/folders.hpp"
#include "platform/programs.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

namespace fs = std::filesystem;

// Makes `folder` and the folders above it that are missing.
void make_folder(RunState& run, const std::string& folder) {
  if (folder.empty()) return;
  if (run.restricted && !is_below_current_folder(folder))
    refuse(run, "kalmosa: rkalmosa writes only in the current folder and below, and ", folder, " lies elsewhere");
  std::error_code error;
  if (fs::create_directories(folder, error)) run.outputs.folder_made(join_folder(folder, ""));
  if (error) refuse(run, "kalmosa: cannot make the folder ", folder, ": ", error.message());
}

std::string tree_index(const RunState& run) { return join_folder(run.settings.texmf_folder, "ls-R"); }

// A file of the current folder that TeX and the drivers find before any TEXMF tree, and
// the file of the tree it would hide (empty for a PK file, which the PK writer sees to).
struct HidingFile {
  std::string local;
  std::string hidden;
};

// The macro file, and each font's TFM and PK files, as far as they are there.
std::vector<HidingFile> files_found_first(const RunState& run, const FontWork& fw) {
  std::vector<HidingFile> names{{run.tex_name + ".tex", macro_file_place(run).path}};
  for (int f = 0; f < fw.grid.font_count; ++f) {
    names.push_back({font_file_stem(run, f) + ".tfm", tfm_file_place(run, f).path});
    for (const std::string& pk : pk_places_found_first(run, f)) names.push_back({pk, ""});
  }
  std::vector<HidingFile> found;
  std::error_code error;
  for (const HidingFile& name : names)
    if (fs::is_regular_file(name.local, error)) found.push_back(name);
  return found;
}

}  // namespace

void settle_output_tree(RunState& run) {
  Settings& s = run.settings;
  if (!s.texmf) return;
  if (!s.output_folder.empty())
    refuse(run, "kalmosa: --texmf and --folder=", s.output_folder, " name two places for the outputs; give one of them");
  if (!s.texmf_folder.empty()) return;
  ProgramRun home = run_program({"kpsewhich", "-var-value", "TEXMFHOME"});
  std::string tree = home.output.substr(0, home.output.find('\n'));
  if (home.exit_status != 0 || tree.empty())
    refuse(run, "kalmosa: --texmf asks kpsewhich where TEXMFHOME is, and it did not say; name the tree: --texmf=DIR");
  s.texmf_folder = tree;
}

void prepare_output_folders(RunState& run, const FontWork& fw) {
  const Settings& s = run.settings;
  const std::string dpi_folder = "dpi" + std::to_string(rounded_resolution(run));
  if (!s.output_folder.empty()) {
    make_folder(run, s.output_folder);
    make_folder(run, dpi_folder);
  }
  if (!s.texmf) return;
  const std::vector<HidingFile> local = files_found_first(run, fw);
  if (!local.empty() && !s.remove_local) {
    std::string names;
    for (const HidingFile& file : local) names += (names.empty() ? "" : ", ") + file.local;
    const char* them = local.size() == 1 ? "it" : "them";
    refuse(run, "kalmosa: the current folder holds ", names, ", which TeX would find before the files written into ",
           s.texmf_folder, "; remove ", them, ", or give --remove-local to have ", them, " removed with this conversion");
  }
  for (const char* variable : {"TEXFONTS", "TEXINPUTS"}) make_folder(run, texmf_place(s.texmf_folder, variable));
  make_folder(run, texmf_place(s.texmf_folder, "DIRPXL") + std::to_string(rounded_resolution(run)));
  for (const HidingFile& file : local) {
    if (file.hidden.empty()) continue;
    run.outputs.remove_on_commit(file.local);
    run.console.sayln("kalmosa: removing the older ", file.local, ", which TeX would find instead of ", file.hidden);
  }
}

void update_tree_index(RunState& run) {
  const Settings& s = run.settings;
  std::error_code error;
  if (!s.texmf || !fs::exists(tree_index(run), error)) return;
  // kpathsea looks for the files of a tree with an ls-R in that index.
  ProgramRun index = run_program({"mktexlsr", s.texmf_folder});
  if (index.exit_status == 0) {
    run.console.sayln("kalmosa: ", tree_index(run), " updated");
    return;
  }
  run.console.diagln("kalmosa: warning: mktexlsr ", s.texmf_folder,
                     index.exit_status < 0 ? " could not be run" : " failed",
                     "; run it yourself, or kpathsea may not find the new files");
}

}  // namespace kalmosa
