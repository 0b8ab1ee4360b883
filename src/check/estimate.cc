#include "check/estimate.h"

#include "base/numeric.h"
#include "base/text.h"
#include "designs/tick.h"
#include "models/zfs_txg.h"
#include "output/csv_files.h"
#include "output/summary.h"
#include "sim/state.h"

namespace velmora {
namespace {

// Every row of the log, counted as one sink.
void count_log(ByteCount& out, const Scenario& scenario, const TickLog& log) {
  print_log(scenario, log, [&out](OutputFile) -> ByteCount& { return out; });
}

}  // namespace

CostEstimate estimate_cost(const Scenario& scenario, int64_t max_sample_ticks) {
  uint64_t max_sample = max_sample_ticks > 0 ? static_cast<uint64_t>(max_sample_ticks) : 0;
  CostEstimate cost;
  // ticks = floor(duration / tick) + 1 for a duration of 0 or more; the
  // quotient is at most INT64_MAX, so the sum fits in uint64.
  if (scenario.duration_us >= 0 && scenario.tick_us > 0) {
    cost.ticks = static_cast<uint64_t>(scenario.duration_us / scenario.tick_us) + 1;
  }

  ByteCount fixed;  // headers, components and the first row: paid once
  for (OutputFile file : kOutputFiles) print_file_start(fixed, file, scenario.system);
  SimState s = new_state(scenario);
  open_first_txg(s);
  count_log(fixed, scenario, s.log);
  clear_log(s.log);

  ByteCount sample;
  while (cost.sample_ticks < cost.ticks && cost.sample_ticks < max_sample) {
    TickResult r = run_tick(s);
    print_timeline_row(sample, scenario.system, timeline_row(s, r));
    count_log(sample, scenario, s.log);
    clear_log(s.log);
    cost.sample_ticks += 1;
    s.now_us = add_sat(s.now_us, scenario.tick_us);
  }
  // bytes = fixed + summary + sample / sample_ticks × ticks
  double per_tick = cost.sample_ticks > 0
                        ? static_cast<double>(sample.bytes) / static_cast<double>(cost.sample_ticks)
                        : 0.0;
  cost.output_bytes = static_cast<double>(fixed.bytes + summary_json(s).size() + 1) +
                      per_tick * static_cast<double>(cost.ticks);
  return cost;
}

}  // namespace velmora
