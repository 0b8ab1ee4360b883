// The run's one pseudo-random generator: xoshiro256** seeded through
// SplitMix64, so a seed gives the same draws on every platform and compiler.
// Only jittered_count draws, one uniform number per call with a positive mean.
#pragma once

#include <cstdint>

namespace velmora {

struct Rng {
  uint64_t s[4];
};

// The four state words are the first four SplitMix64 outputs from `seed`
// reinterpreted as unsigned.
Rng seeded_rng(int64_t seed);

uint64_t next_u64(Rng& rng);

// Uniform in [0, 1): the top 53 bits of a draw.
double uniform_unit(Rng& rng);

// A jittered count around lambda: floor(((u − 1) × sqrt(max(1, lambda)) +
// lambda) + 0.5) with u uniform in [0, 2), never negative. No draw when
// lambda <= 0.0.
int64_t jittered_count(Rng& rng, double lambda);

}  // namespace velmora
