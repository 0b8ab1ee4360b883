#include "check/estimate.h"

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
  while (cost.sample_ticks < max_sample && step(sim)) {
    count_records(sample, sim);
    cost.sample_ticks += 1;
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
