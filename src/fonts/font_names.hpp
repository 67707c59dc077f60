// The names and folders of every file written for TeX: the TFM, PK and PXL files of each
// font and the macro file, each with the place in the current folder it falls back to,
// and the creation of a file at its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kalmosa {

struct RunState;
struct FontWork;

// The folder that the environment variable TEXFONTS, TEXINPUTS or DIRPXL names for this
// run: with --texmf its place in the TEXMF tree, with --folder the macro file's folder
// (TEXINPUTS) and nothing for the others, for rkalmosa nothing; else the environment's.
std::string folder_variable(const RunState& run, const char* variable);
// The folder of `tree` in place of the variable: fonts/tfm/kalmosa, tex/generic/kalmosa,
// and fonts/pk/modeless/kalmosa/dpi, to which the PK files' resolution is added.
std::string texmf_place(const std::string& tree, const char* variable);

// Round(h_resolution): the resolution in the names of the PK and PXL files and folders.
std::int32_t rounded_resolution(const RunState& run);
// tex_name followed by the font's letter (font 0 is "a").
std::string font_file_stem(const RunState& run, int font);

// `folder` + `name`, with "/" between them unless the folder is empty or already ends in
// "/" or "\".
std::string join_folder(const std::string& folder, const std::string& name);
// The first entry of a search-path list such as TEXINPUTS, whose entries are separated by
// ":" or ";". An empty first entry is the current folder.
std::string first_path_entry(const std::string& list);

// Which failures to create a file at its place send it to the current folder.
enum class Fallback {
  missing_or_denied,  // TFM and PK files
  missing_only,       // PXL files
  denied_only,        // the macro file
};
bool falls_back(Fallback rule, int code);

// Where one output goes: its place in the folder the environment names, its place in the
// current folder, and when the second is taken.
struct OutputPlace {
  std::string path;
  std::string fallback;
  Fallback rule = Fallback::missing_or_denied;
  const char* variable = "";  // the environment variable that names the folder
  std::string folder;         // as the warning names it; empty: a fallback is not warned about
};

// TEXFONTS/<stem>.tfm, else <stem>.tfm.
OutputPlace tfm_file_place(const RunState& run, int font);
// The first entry of TEXINPUTS, then <tex_name>.tex; else <tex_name>.tex, only when the
// folder may not be written.
OutputPlace macro_file_place(const RunState& run);
// DIRPXL<dpi>/<stem>.pk; without DIRPXL dpi<dpi>/<stem>.pk, used when that folder exists.
// Else <stem>.<dpi>pk, where the drivers look in the current folder.
OutputPlace pk_file_place(const RunState& run, int font);
// The two places in the current folder where the drivers look for the PK file of `font`
// before anywhere else: <stem>.<dpi>pk and dpi<dpi>/<stem>.pk.
std::array<std::string, 2> pk_places_found_first(const RunState& run, int font);
// With DIRPXL, makes the folder DIRPXL<dpi> of the PK files when it is missing and its
// parent exists; it goes again when the run fails.
void make_pk_folder(RunState& run);
// DIRPXL<dpi>/<stem>.pxl, else <stem>.pxl, only when the folder is missing.
OutputPlace pxl_file_place(const RunState& run, int font);

// Creates the output at its place on run.output, or at its fallback when the rule allows
// it, warning once per variable and run; sets io_code and returns the path tried last.
std::string create_output_at(RunState& run, FontWork& fw, const OutputPlace& place);

// The folders the commit of a run may write into or remove from: those of the macro file,
// the TFM files and the PK (or PXL) files, and the places in the current folder that they
// fall back to or that the drivers look at first; each once, "" for the current folder.
std::vector<std::string> output_folders(const RunState& run);

// Takes the locks that order the runs writing the outputs of this picture name: the file
// ".<name>.kalmosa-lock" (hidden, and no name TeX looks for) in every folder of
// output_folders, after making the PK folder the fonts go to. Anything but a lock file of
// this user at one of those names refuses the run before it writes.
void lock_outputs(RunState& run, FontWork& fw);

// The font files that an earlier conversion of the same name with more fonts left beyond
// the last font of this one, in every place this run writes its fonts, go with the commit;
// one line names them.
void remove_fonts_beyond(RunState& run, int font_count);

}  // namespace kalmosa
