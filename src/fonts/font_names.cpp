#include "fonts/font_names.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

// DIRPXL followed by the resolution: the folder of the PXL files, and of the PK files
// when DIRPXL is set.
std::string resolution_folder(const RunState& run) {
  return folder_variable(run, "DIRPXL") + std::to_string(rounded_resolution(run));
}

// Once per variable and run: the files of `variable` go to the current folder, since
// `folder` gave `code`. Nothing for an empty folder.
void warn_folder_fallback(RunState& run, FontWork& fw, const char* variable, const std::string& folder, int code) {
  if (folder.empty()) return;
  auto& warned = fw.folder_fallbacks_warned;
  if (std::find(warned.begin(), warned.end(), variable) != warned.end()) return;
  warned.emplace_back(variable);
  run.console.diagln("kalmosa: warning: cannot write in ", folder, " (", variable, ": ", io_code_text(code),
                     "), the files go to the current folder");
}

}  // namespace

std::string texmf_place(const std::string& tree, const char* variable) {
  const std::string t = join_folder(tree, "");
  if (std::string(variable) == "TEXFONTS") return t + "fonts/tfm/kalmosa";
  if (std::string(variable) == "TEXINPUTS") return t + "tex/generic/kalmosa";
  return t + "fonts/pk/modeless/kalmosa/dpi";
}

std::string folder_variable(const RunState& run, const char* variable) {
  const Settings& s = run.settings;
  if (s.texmf) return texmf_place(s.texmf_folder, variable);
  if (!s.output_folder.empty()) return std::string(variable) == "TEXINPUTS" ? s.output_folder : std::string();
  if (run.restricted) return {};
  return run.env.value(variable);
}

std::int32_t rounded_resolution(const RunState& run) {
  return static_cast<std::int32_t>(std::lround(run.settings.h_resolution));
}

std::string font_file_stem(const RunState& run, int font) { return run.tex_name + kLowerFontLetters[font]; }

std::string join_folder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

std::string first_path_entry(const std::string& list) { return list.substr(0, list.find_first_of(":;")); }

bool falls_back(Fallback rule, int code) {
  switch (rule) {
    case Fallback::missing_or_denied:
      return code == kCodePathNotFound || code == kCodeAccessDenied;
    case Fallback::missing_only:
      return code == kCodePathNotFound;
    case Fallback::denied_only:
      return code == kCodeAccessDenied;
  }
  return false;
}

OutputPlace tfm_file_place(const RunState& run, int font) {
  const std::string name = font_file_stem(run, font) + ".tfm";
  const std::string folder = folder_variable(run, "TEXFONTS");
  return {join_folder(folder, name), name, Fallback::missing_or_denied, "TEXFONTS", folder};
}

OutputPlace macro_file_place(const RunState& run) {
  const std::string name = run.tex_name + ".tex";
  const std::string folder = first_path_entry(folder_variable(run, "TEXINPUTS"));
  return {join_folder(folder, name), name, Fallback::denied_only, "TEXINPUTS", folder};
}

OutputPlace pk_file_place(const RunState& run, int font) {
  // The drivers look for <name>.<dpi>pk and dpi<dpi>/<name>.pk, never in a folder named
  // after the resolution alone. Without DIRPXL the folder is used only when it exists, so
  // falling back is nothing to warn about.
  const auto [current, dpi_folder] = pk_places_found_first(run, font);
  if (folder_variable(run, "DIRPXL").empty()) return {dpi_folder, current, Fallback::missing_or_denied, "DIRPXL", ""};
  const std::string folder = resolution_folder(run) + "/";
  return {folder + font_file_stem(run, font) + ".pk", current, Fallback::missing_or_denied, "DIRPXL", folder};
}

std::array<std::string, 2> pk_places_found_first(const RunState& run, int font) {
  const std::string stem = font_file_stem(run, font);
  const std::string dpi = std::to_string(rounded_resolution(run));
  return {stem + "." + dpi + "pk", "dpi" + dpi + "/" + stem + ".pk"};
}

void make_pk_folder(RunState& run) {
  if (folder_variable(run, "DIRPXL").empty()) return;
  // A font tree's folder for this resolution is made when its parent is there, so that the
  // fonts do not land in the current folder instead; a missing parent is left to the
  // fallback.
  std::error_code ignored;
  const std::string folder = resolution_folder(run);
  if (std::filesystem::create_directory(folder, ignored)) run.outputs.folder_made_for_outputs(folder + "/");
}

OutputPlace pxl_file_place(const RunState& run, int font) {
  const std::string stem = font_file_stem(run, font);
  const std::string folder = resolution_folder(run) + "/";
  // Only a missing folder falls back to the current one; a denied place stays an error.
  return {folder + stem + ".pxl", stem + ".pxl", Fallback::missing_only, "DIRPXL",
          folder_variable(run, "DIRPXL").empty() ? std::string() : folder};
}

std::string create_output_at(RunState& run, FontWork& fw, const OutputPlace& place) {
  // rkalmosa writes nowhere but in the current folder and below (a folder there may be a
  // link to elsewhere).
  if (run.restricted && !is_below_current_folder(place.path)) {
    run.console.diagln("kalmosa: rkalmosa writes only in the current folder and below, and ", place.path,
                       " lies elsewhere");
    run.io_code = kCodeAccessDenied;
    return place.path;
  }
  run.io_code = run.outputs.create(run.output, place.path);
  // Files asked for in a TEXMF tree do not land in the current folder instead.
  if (run.settings.texmf || !falls_back(place.rule, run.io_code)) return place.path;
  const int refused = run.io_code;
  run.io_code = run.outputs.create(run.output, place.fallback);
  if (run.io_code == 0) warn_folder_fallback(run, fw, place.variable, place.folder, refused);
  return place.fallback;
}

std::vector<std::string> output_folders(const RunState& run) {
  std::vector<std::string> paths;
  auto add_place = [&paths](const OutputPlace& place) {
    paths.push_back(place.path);
    paths.push_back(place.fallback);
  };
  add_place(macro_file_place(run));
  add_place(tfm_file_place(run, 0));
  if (run.settings.write_pxl) {
    add_place(pxl_file_place(run, 0));
  } else {
    add_place(pk_file_place(run, 0));
    for (const std::string& path : pk_places_found_first(run, 0)) paths.push_back(path);
  }
  std::vector<std::string> folders;
  for (const std::string& path : paths) {
    const std::string folder = folder_of(path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

namespace {

const char* obstacle_text(LockObstacle obstacle) {
  switch (obstacle) {
    case LockObstacle::symbolic_link:
      return "a symbolic link";
    case LockObstacle::folder:
      return "a folder";
    case LockObstacle::fifo:
      return "a FIFO";
    case LockObstacle::socket:
      return "a socket";
    case LockObstacle::device:
      return "a device";
    case LockObstacle::special:
      return "a special file";
    case LockObstacle::foreign:
      return "another user's file";
    case LockObstacle::none:
    case LockObstacle::foreign_held:
    case LockObstacle::unopenable:
      break;
  }
  return nullptr;
}

}  // namespace

void lock_outputs(RunState& run, FontWork& fw) {
  // The folder the PK files go to is locked like every other, so it must be there first.
  if (!run.settings.write_pxl) {
    make_pk_folder(run);
    fw.pk_folder_made = true;
  }
  auto say_waiting = [&run] {
    run.console.diagln("kalmosa: waiting for another run writing ", run.tex_name, " to finish");
  };
  const StagedOutputs::LockRefusal refusal =
      run.outputs.lock(output_folders(run), "." + run.tex_name + ".kalmosa-lock", say_waiting);
  if (!refusal) return;
  const std::string lead = "kalmosa: cannot lock the outputs of " + run.tex_name + ": ";
  if (refusal.obstacle == LockObstacle::foreign_held)
    refuse(run, lead, refusal.path,
           " is another user's lock, which a run of theirs holds now; run again once it has ended");
  if (const char* what = obstacle_text(refusal.obstacle))
    refuse(run, lead, refusal.path, " is ", what, ", not a lock file of yours; remove it and run again");
  refuse(run, lead, refusal.path, ": ", io_code_text(refusal.code));
}

void remove_fonts_beyond(RunState& run, int font_count) {
  std::vector<std::string> removed;
  std::vector<std::filesystem::path> seen;  // one file reached by two names goes once
  auto remove = [&](const std::string& path) {
    std::error_code error;
    if (!run.outputs.may_exist(path) || !std::filesystem::is_regular_file(path, error)) return;
    // Where the run could not have written its own font (a folder it may not write in, a
    // file it may not write, such as another user's), its fonts went elsewhere, as it
    // warned, and what stands there is not its to take away.
    if (may_write_in(folder_of(path)) || may_write_file(path)) return;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) return;
    seen.push_back(canonical);
    run.outputs.remove_on_commit(path);
    removed.push_back(path);
  };
  // The fonts of a TEXMF tree never fall back to the current folder, so what is there is
  // no place of this run (and goes only with --remove-local, for the fonts written).
  const bool current_folder_too = !run.settings.texmf;
  auto remove_at = [&](const OutputPlace& place) {
    remove(place.path);
    if (current_folder_too) remove(place.fallback);
  };
  for (int font = font_count; font < kMaxFonts; ++font) {
    remove_at(tfm_file_place(run, font));
    if (run.settings.write_pxl) {
      remove_at(pxl_file_place(run, font));
    } else {
      remove_at(pk_file_place(run, font));
      if (current_folder_too)
        for (const std::string& path : pk_places_found_first(run, font)) remove(path);
    }
  }
  if (removed.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < removed.size(); ++i)
    names += (i == 0 ? "" : i + 1 == removed.size() ? " and " : ", ") + removed[i];
  run.console.sayln("kalmosa: removing ", names, ", left by an earlier conversion of ", run.tex_name,
                    " with more fonts");
}

}  // namespace kalmosa
