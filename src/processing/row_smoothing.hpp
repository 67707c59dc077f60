// The smoothing of one row of samples ("distribute errors"): two passes, each moving a
// sample toward its already treated neighbour by the step of their difference. The plain
// loop, and its fast twin that passes over blocks of neighbours too close for any step
// and, going back, over those the first pass left alone.
#pragma once

#include <cstdint>

namespace kalmosa {

struct SmoothingTables {
  const std::int16_t* step = nullptr;          // the move for a difference d, at step[d], d = -255..255
  const std::uint8_t* sample_level = nullptr;  // level of each of the 256 sample values
  int level_count = 0;                         // N, the highest level
  // Every difference d with |d| <= quiet_band has step 0 (at least 0, as step[0] is 0).
  int quiet_band = 0;
};

// The largest t for which step[d] is 0 for every |d| <= t.
int quiet_band_of(const std::int16_t* step);

void smooth_row_plain(std::uint8_t* g, int w, const SmoothingTables& t);

// The same result: a block of neighbour pairs whose differences all lie in the quiet band
// moves nothing, whatever came before it, so it is passed over after one test; in a block
// with loud pairs only those and the pairs after a move are looked at; and going back,
// a block the first pass found quiet is passed over untested while nothing above it
// moved its top sample.
void smooth_row(std::uint8_t* g, int w, const SmoothingTables& t);

}  // namespace kalmosa
