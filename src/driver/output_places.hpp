// The places of the outputs asked for on the command line. --folder puts the macro file
// into a folder of its own and the PK files into dpi<resolution>/, making both; --texmf
// puts every file into its place in a TEXMF tree (TEXMFHOME unless one is named), refuses
// the files of the current folder that TeX would find before the new ones (or, with
// --remove-local, removes them with the commit), and updates the tree's ls-R.
#pragma once

#include "fonts/font_work.hpp"
#include "run/run.hpp"

namespace kalmosa {

// Before the picture is read: the TEXMF tree of --texmf settled (kpsewhich names
// TEXMFHOME when no tree is given).
void settle_output_tree(RunState& run);

// After the division, before the first output: the folders made, and with --texmf the
// local files that would hide the new ones refused or set to go.
void prepare_output_folders(RunState& run, const FontWork& fw);

// After the commit: the index of the TEXMF tree, when it has one.
void update_tree_index(RunState& run);

}  // namespace kalmosa
