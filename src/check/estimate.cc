#include "check/estimate.h"

#include <array>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "core/simulation.h"
#include "output/csv_files.h"
#include "output/summary.h"

namespace velmora {
namespace {

// Every record of the step, counted as one sink.
void count_records(ByteCount& out, const Simulation& sim) {
  print_log(sim.scenario, records(sim), [&out](OutputFile) -> ByteCount& { return out; });
}

constexpr size_t kCounts = std::size(kSummaryCounts);

// The counts of summary.json as they stand.
std::array<int64_t, kCounts> counts_of(const Simulation& sim) {
  std::array<int64_t, kCounts> values{};
  for (size_t i = 0; i < kCounts; ++i) values[i] = kSummaryCounts[i].value(sim);
  return values;
}

// The counts that passed INT64_MAX in the tick that took them from `before`
// to `after`. A tick adds nothing negative to a count, so one that fell, or
// went below zero, wrapped.
std::optional<CountOverflow> seen_passing(const std::array<int64_t, kCounts>& before,
                                          const std::array<int64_t, kCounts>& after,
                                          uint64_t tick) {
  std::optional<CountOverflow> seen;
  for (size_t i = 0; i < kCounts; ++i) {
    if (after[i] >= before[i] && after[i] >= 0) continue;
    if (!seen) seen = CountOverflow{{}, tick, false};
    seen->keys.push_back(kSummaryCounts[i].key);
  }
  return seen;
}

// Where the counts' growth over the sample's ticks, kept up, takes them past
// INT64_MAX before the run's last tick.
std::optional<CountOverflow> growth_passing(const std::array<int64_t, kCounts>& after,
                                            uint64_t sample_ticks, uint64_t ticks) {
  std::optional<CountOverflow> first;
  constexpr double kMax = static_cast<double>(std::numeric_limits<int64_t>::max());
  for (size_t i = 0; i < kCounts; ++i) {
    if (after[i] <= 0) continue;
    double per_tick = static_cast<double>(after[i]) / static_cast<double>(sample_ticks);
    // After tick k (from 0) the count is about per_tick × (k + 1).
    double pass = std::floor(kMax / per_tick);
    if (!(pass < static_cast<double>(ticks))) continue;
    uint64_t tick = static_cast<uint64_t>(pass);
    if (first && tick > first->tick) continue;
    if (!first || tick < first->tick) first = CountOverflow{{}, tick, true};
    first->keys.push_back(kSummaryCounts[i].key);
  }
  return first;
}

}  // namespace

CostEstimate estimate_cost(const Scenario& scenario, int64_t max_sample_ticks) {
  uint64_t max_sample = max_sample_ticks > 0 ? static_cast<uint64_t>(max_sample_ticks) : 0;
  CostEstimate cost;
  cost.ticks = tick_count(scenario).value_or(0);

  ByteCount fixed;  // headers, components and the first row: paid once
  for (OutputFile file : kOutputFiles) print_file_start(fixed, file, scenario.system);
  Simulation sim = begin(scenario);
  count_records(fixed, sim);

  ByteCount sample;
  std::array<int64_t, kCounts> before = counts_of(sim);
  while (cost.sample_ticks < max_sample && step(sim)) {
    count_records(sample, sim);
    std::array<int64_t, kCounts> after = counts_of(sim);
    if (!cost.overflow) cost.overflow = seen_passing(before, after, cost.sample_ticks);
    before = after;
    cost.sample_ticks += 1;
  }
  if (!cost.overflow && cost.sample_ticks > 0 && cost.sample_ticks < cost.ticks) {
    cost.overflow = growth_passing(before, cost.sample_ticks, cost.ticks);
  }
  // bytes = fixed + summary + sample / sample_ticks × ticks
  double per_tick = cost.sample_ticks > 0
                        ? static_cast<double>(sample.bytes) / static_cast<double>(cost.sample_ticks)
                        : 0.0;
  cost.output_bytes = static_cast<double>(fixed.bytes + summary_json(sim).size() + 1) +
                      per_tick * static_cast<double>(cost.ticks);
  return cost;
}

}  // namespace velmora
