/*
 * Seeding fills the four xoshiro256** state words from successive SplitMix64 outputs; each
 * next_u64 scrambles s[1] into a draw and then advances the state, and uniform_unit and
 * jittered_count consume one draw each.
 */
#include "base/random.h"

#include <cmath>

#include "base/numeric.h"

namespace velmora {
namespace {

uint64_t splitmix64(uint64_t& x) {
  x += 0x9E3779B97F4A7C15ull;
  uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Rng seeded_rng(int64_t seed) {
  uint64_t x = static_cast<uint64_t>(seed);
  Rng rng;
  for (uint64_t& word : rng.s) word = splitmix64(x);
  return rng;
}

uint64_t next_u64(Rng& rng) {
  uint64_t* s = rng.s;
  uint64_t result = rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

// 53 bits fit a double's significand exactly, so scaled by 2^-53 the largest result is 1 − 2^-53,
// never 1.0.
double uniform_unit(Rng& rng) { return static_cast<double>(next_u64(rng) >> 11) * 0x1.0p-53; }

// For lambda 4: spread is 2 and x lies in [2.5, 6.5), so the count is 2 to 6.
int64_t jittered_count(Rng& rng, double lambda) {
  if (lambda <= 0.0) return 0;
  // spread = sqrt(max(1.0, lambda))
  double spread = std::sqrt(max_first(1.0, lambda));
  // u uniform in [0, 2)
  double u = uniform_unit(rng) * 2.0;
  // x = ((u − 1.0) × spread + lambda) + 0.5
  double x = ((u - 1.0) * spread + lambda) + 0.5;
  // max(0, floor(x))
  return max_first<int64_t>(0, floor_sat(x));
}

}  // namespace velmora
