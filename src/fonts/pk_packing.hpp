// The packer's nybble encoding of one run-list entry, open to tests; pack_character
// itself is declared with the PK file (pk_writer.hpp).
#pragma once

#include <cstdint>

namespace kalmosa {

struct RunState;
struct FontWork;

// Puts one run-list entry as nybbles for the packing parameter dyn_f (0 to 13): a run
// length (positive) or a repeat count r given as -r.
void put_run_entry(RunState& run, FontWork& fw, std::int32_t entry, int dyn_f);

}  // namespace kalmosa
