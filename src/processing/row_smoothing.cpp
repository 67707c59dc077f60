#include "processing/row_smoothing.hpp"

#include <algorithm>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalmosa {

namespace {

// Neighbour pairs tested at once: wide enough for one vector compare of 16 bytes.
constexpr int kBlock = 16;

// Moves g[target] toward g[source].
inline void move_toward(std::uint8_t* g, int source, int target, const SmoothingTables& t) {
  const int e = t.step[g[source] - g[target]];
  if (e == 0) return;
  const int level = t.sample_level[g[target]];
  if (std::abs(level + e) > t.level_count) return;
  // Held inside the grey map: wrapping would turn a dark pixel light.
  const int moved = std::clamp(g[target] + e, 0, 255);
  // Where one raw step is worth several levels (a narrow grey range), a move of more
  // than |e| levels would run on along the row in stripes; such a pair is left alone.
  if (std::abs(t.sample_level[moved] - level) > std::abs(e)) return;
  g[target] = static_cast<std::uint8_t>(moved);
}

// True when the kBlock pairs p[i], p[i + 1] all differ by at most `band`: a maximum of
// byte differences, with SSE2 (every x86-64 has it) nine instructions.
inline bool block_is_quiet(const std::uint8_t* p, int band) {
#if defined(__SSE2__)
  static_assert(kBlock == 16);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i difference = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  const __m128i beyond = _mm_subs_epu8(difference, _mm_set1_epi8(static_cast<char>(band)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())) == 0xFFFF;
#else
  std::uint8_t widest = 0;
  for (int i = 0; i < kBlock; ++i) {
    const std::uint8_t a = p[i], b = p[i + 1];
    widest = std::max(widest, static_cast<std::uint8_t>(std::max(a, b) - std::min(a, b)));
  }
  return widest <= band;
#endif
}

}  // namespace

int quiet_band_of(const std::int16_t* step) {
  int band = 0;
  while (band < 255 && step[band + 1] == 0 && step[-(band + 1)] == 0) ++band;
  return band;
}

void smooth_row_plain(std::uint8_t* g, int w, const SmoothingTables& t) {
  for (int k = 1; k < w; ++k) move_toward(g, k - 1, k, t);
  for (int k = w - 2; k >= 0; --k) move_toward(g, k + 1, k, t);
}

void smooth_row(std::uint8_t* g, int w, const SmoothingTables& t) {
  // Forward: the pairs (k - 1, k). A quiet block leaves every target as it is, and its
  // first source is already final.
  for (int k = 1; k < w;) {
    const int end = std::min(k + kBlock, w);
    if (end - k == kBlock && block_is_quiet(g + k - 1, t.quiet_band)) {
      k = end;
      continue;
    }
    for (; k < end; ++k) move_toward(g, k - 1, k, t);
  }
  // Backward: the pairs (k + 1, k), a block being k = end .. end - kBlock + 1.
  for (int k = w - 2; k >= 0;) {
    const int end = std::max(k - kBlock, -1);
    if (k - end == kBlock && block_is_quiet(g + end + 1, t.quiet_band)) {
      k = end;
      continue;
    }
    for (; k > end; --k) move_toward(g, k + 1, k, t);
  }
}

}  // namespace kalmosa
