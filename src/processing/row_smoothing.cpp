#include "processing/row_smoothing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalmosa {

namespace {

// Neighbour pairs tested at once: wide enough for one vector compare of 16 bytes.
constexpr int kBlock = 16;
// Rows up to this many samples keep the blocks they must look at again in a bitmap on
// the stack; longer ones take the plain loop.
constexpr int kMostBlocks = 4096;

// Moves g[target] toward g[source]; true when it moved.
inline bool move_toward(std::uint8_t* g, int source, int target, const SmoothingTables& t) {
  const int e = t.step[g[source] - g[target]];
  if (e == 0) return false;
  const int level = t.sample_level[g[target]];
  if (std::abs(level + e) > t.level_count) return false;
  // Held inside the grey map: wrapping would turn a dark pixel light.
  const int moved = std::clamp(g[target] + e, 0, 255);
  // Where one raw step is worth several levels (a narrow grey range), a move of more
  // than |e| levels would run on along the row in stripes; such a pair is left alone.
  if (std::abs(t.sample_level[moved] - level) > std::abs(e)) return false;
  const bool changed = g[target] != moved;
  g[target] = static_cast<std::uint8_t>(moved);
  return changed;
}

// Bit i set where the pair p[i], p[i + 1] of the kBlock pairs differs by more than the
// band: a maximum of byte differences, with SSE2 (every x86-64 has it) a few
// instructions.
class LoudPairs {
 public:
#if defined(__SSE2__)
  explicit LoudPairs(int band) : bands_(_mm_set1_epi8(static_cast<char>(band))) {}
#else
  explicit LoudPairs(int band) : band_(band) {}
#endif

  unsigned operator()(const std::uint8_t* p) const {
#if defined(__SSE2__)
    static_assert(kBlock == 16);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(beyond(p), _mm_setzero_si128()))) ^ 0xFFFFu;
#else
    unsigned loud = 0;
    for (int i = 0; i < kBlock; ++i)
      if (std::abs(p[i] - p[i + 1]) > band_) loud |= 1u << i;
    return loud;
#endif
  }

  // No loud pair in the two blocks from p on.
  bool two_quiet(const std::uint8_t* p) const {
#if defined(__SSE2__)
    const __m128i both = _mm_or_si128(beyond(p), beyond(p + kBlock));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_setzero_si128())) == 0xFFFF;
#else
    return (*this)(p) == 0 && (*this)(p + kBlock) == 0;
#endif
  }

 private:
#if defined(__SSE2__)
  // By how much each difference passes the band, 0 within it.
  __m128i beyond(const std::uint8_t* p) const {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i difference = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    return _mm_subs_epu8(difference, bands_);
  }
  __m128i bands_;
#else
  int band_;
#endif
};

// The forward pairs (k - 1, k) of the block whose first target is `first`, `loud` the
// pairs found loud. A pair that stays quiet moves nothing and leaves its neighbour's pair
// as tested; after a move the next pair is taken whatever it was.
inline void forward_block(std::uint8_t* g, int first, unsigned loud, const SmoothingTables& t) {
  while (loud != 0) {
    int i = std::countr_zero(loud);
    loud &= loud - 1;
    while (move_toward(g, first + i - 1, first + i, t)) {
      if (++i == kBlock) return;
      loud &= ~(1u << i);
    }
  }
}

// The backward pairs (k + 1, k) of the block whose lowest target is `low`, from the top
// down to the pair `last`; true when the target of that pair moved, so that the block
// below must be looked at again.
inline bool backward_block(std::uint8_t* g, int low, unsigned loud, const SmoothingTables& t, int last = 0) {
  while (loud != 0) {
    int i = static_cast<int>(std::bit_width(loud)) - 1;
    loud &= ~(1u << i);
    while (move_toward(g, low + i + 1, low + i, t)) {
      if (i-- == last) return true;
      loud &= ~(1u << i);
    }
  }
  return false;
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
  // Block j holds the pairs of samples 16j .. 16j + 16: forward the targets 16j + 1 ..
  // 16j + 16, backward 16j .. 16j + 15.
  const int blocks = w > 0 ? (w - 1) / kBlock : 0;
  if (blocks > kMostBlocks) {
    smooth_row_plain(g, w, t);
    return;
  }
  // The blocks with a loud pair in the forward pass. A block without one moved nothing
  // and is still quiet afterwards, so the backward pass passes it over unless its top
  // sample has been moved meanwhile.
  std::array<std::uint64_t, kMostBlocks / 64> looked{};
  const LoudPairs loud_pairs(t.quiet_band);
  auto forward = [&](int j) {
    const unsigned loud = loud_pairs(g + j * kBlock);
    if (loud == 0) return;
    looked[j / 64] |= std::uint64_t{1} << (j % 64);
    forward_block(g, j * kBlock + 1, loud, t);
  };
  // Two blocks at a time: when neither has a loud pair, nothing moves in either.
  int j = 0;
  for (; j + 2 <= blocks; j += 2) {
    if (loud_pairs.two_quiet(g + j * kBlock)) continue;
    forward(j);
    forward(j + 1);
  }
  if (j < blocks) forward(j);
  // The pairs after the last whole block, as the top of a block that overlaps it.
  const int rest = w - 1 - blocks * kBlock;
  const unsigned rest_lanes = (0xFFFFu << (kBlock - rest)) & 0xFFFFu;
  if (rest > 0 && blocks > 0)
    forward_block(g, w - kBlock, loud_pairs(g + w - 1 - kBlock) & rest_lanes, t);
  else
    for (int k = blocks * kBlock + 1; k < w; ++k) move_toward(g, k - 1, k, t);

  bool low_moved = false;  // the lowest target of the block above moved
  if (rest > 0 && blocks > 0)
    low_moved = backward_block(g, w - 1 - kBlock, loud_pairs(g + w - 1 - kBlock) & rest_lanes, t, kBlock - rest);
  else
    for (int k = w - 2; k >= blocks * kBlock; --k) low_moved = move_toward(g, k + 1, k, t);
  for (j = blocks - 1; j >= 0; --j) {
    if (!low_moved) {
      // The next block below that the forward pass found loud.
      int word = j / 64;
      std::uint64_t bits = looked[word] & (~std::uint64_t{0} >> (63 - j % 64));
      while (bits == 0 && word > 0) bits = looked[--word];
      if (bits == 0) break;
      j = word * 64 + static_cast<int>(std::bit_width(bits)) - 1;
    }
    const unsigned loud = loud_pairs(g + j * kBlock);
    low_moved = loud != 0 && backward_block(g, j * kBlock, loud, t);
  }
}

}  // namespace kalmosa
