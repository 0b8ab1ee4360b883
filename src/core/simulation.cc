/*
 * Drives one run of a scenario. begin builds the state. step runs one tick in a fixed order:
 * scheduled rates, due faults, the design, scaling, judgement, the timeline row, then the clock.
 * drain flushes and commits the transaction groups that remain, and run_through loops over both
 * while calling the hooks. The context helpers hand each part references into the one Simulation,
 * so every change lands in the shared live state. Judged counts ticks over each target using the
 * value as printed.
 */
#include "core/simulation.h"

#include <cmath>
#include <limits>

#include "base/decimal.h"
#include "base/numeric.h"
#include "base/text.h"
#include "designs/pcs.h"
#include "designs/usm.h"
#include "models/zfs_txg.h"
#include "scaling/evaluate.h"

namespace velmora {
namespace {

TickResult run_design(Simulation& sim) {
  const TickContext c = tick_context(sim);
  // Both systems are handled; the call after the switch only covers a value outside the enum.
  switch (sim.scenario.system) {
    case System::kPcs:
      return tick_pcs(c);
    case System::kUsm:
      return tick_usm(c);
  }
  return tick_pcs(c);
}

// The tick's figures and the topology after its scaling.
TimelineRow timeline_row(const Simulation& sim, const TickResult& r) {
  return TimelineRow{
      .time_us = sim.now_us,
      .requests = r.requests,
      .admitted = r.admitted,
      .rejected = r.rejected,
      .rdma_packets = r.rdma.packets,
      .roce_util = r.rdma.utilization,
      .roce_p99_us = r.rdma.p99_latency_us,
      .gpu_util = r.gpu.gpu_util,
      .gpu_p99_us = r.gpu.gpu_p99_us,
      .txg_dirty_mb = sim.models.txgs.open.dirty_mb,
      .txg_lag_us = r.txg_lag_us,
      .metadata_p99_us = r.metadata_p99_us,
      .metadata_queue_age_us = r.metadata_queue_age_us,
      .topology = sim.topology,
  };
}

// Whether every design is judged on every target: then a judged tick asks
// no target whether it is judged.
constexpr bool kAllJudgedEverywhere = [] {
  // Evaluated at compile time over the fixed target and system tables; when true, judge_tick skips
  // its per-target judged check.
  for (const Target& t : kTargets) {
    for (System s : kSystems) {
      if (!judged_in(t, s)) return false;
    }
  }
  return true;
}();

Judged judged_of(const Scenario& scenario, const JudgeSettings& settings) {
  Judged j{.settings = settings};
  for (size_t i = 0; i < kTargetCount; ++i) {
    j.judged[i] = judged_in(kTargets[i], scenario.system);
    j.limits[i] = limit_of(kTargets[i], scenario);
    // Printing moves a value by at most half its last decimal and reading
    // it back by a few units in the last place: twice that is safe.
    j.slack[i] = std::pow(10.0, -settings.decimals[i]) + std::abs(j.limits[i]) * 1e-12;
  }
  return j;
}

// Whether the row's value of target i is over its limit as printed: only a
// value within the slack of its limit is printed and read back.
bool over_as_printed(const Judged& j, size_t i, double value) {
  double limit = j.limits[i];
  // Outside the slack band, printing cannot carry the value across the limit, so the raw
  // comparison decides.
  if (value > limit + j.slack[i]) return true;
  if (value < limit - j.slack[i]) return false;
  // Inside the band, the rounded value is judged as the CSV shows it, so the counts match the
  // written file.
  return over_limit(printed_value(value, j.settings.decimals[i]), limit);
}

void judge_tick(Judged& j, const TimelineRow& row) {
  // Ticks before the settle time add nothing to the ticks, requests or rejected counts.
  if (row.time_us < j.settings.settle_us) return;
  j.ticks += 1;
  j.requests += row.requests;
  j.rejected += row.rejected;
  for (size_t i = 0; i < kTargetCount; ++i) {
    if (!kAllJudgedEverywhere && !j.judged[i]) continue;
    j.over[i] += over_as_printed(j, i, row.*kTargets[i].row_value) ? 1 : 0;
  }
}

// now_us += tick_us, or the clock stops at the largest time.
void advance_clock(Simulation& sim) {
  int64_t tick_us = sim.scenario.tick_us;
  // Tested before adding so the sum never overflows. For example, with tick_us 10 and now at the
  // maximum minus 5, the clock stops at the maximum and step runs no further tick.
  if (sim.now_us > std::numeric_limits<int64_t>::max() - tick_us) {
    sim.now_us = std::numeric_limits<int64_t>::max();
    sim.clock_stopped = true;
    return;
  }
  sim.now_us += tick_us;
}

}  // namespace

ModelContext model_context(Simulation& sim) {
  return ModelContext{sim.now_us, sim.scenario.tick_us, sim.topology, sim.recorder};
}

TickContext tick_context(Simulation& sim) {
  return TickContext{sim.scenario, sim.rates, model_context(sim), sim.rng, sim.totals, sim.models};
}

ScalingContext scaling_context(Simulation& sim) {
  return ScalingContext{sim.scenario, sim.now_us, sim.topology, sim.scaling, sim.recorder};
}

FaultContext fault_context(Simulation& sim) {
  return FaultContext{sim.scenario.faults, sim.now_us, sim.topology, sim.faults, sim.recorder};
}

std::optional<std::string> refusal(const Scenario& scenario) {
  // Only a non-positive tick with a duration of 0 or more is refused; a negative duration runs no
  // tick, so any tick_us passes.
  if (scenario.tick_us > 0 || scenario.duration_us < 0) return std::nullopt;
  std::string message = "tick_us must be positive, got ";
  append_int(message, scenario.tick_us);
  return message;
}

std::optional<uint64_t> tick_count(const Scenario& scenario) {
  if (refusal(scenario)) return std::nullopt;
  if (scenario.duration_us < 0) return 0;
  // The quotient is at most INT64_MAX, so one more fits in uint64.
  return static_cast<uint64_t>(scenario.duration_us / scenario.tick_us) + 1;
}

Simulation begin(const Scenario& scenario, RecordLog log,
                 const std::optional<JudgeSettings>& judge) {
  // The topology is a copy, so faults and scaling change it and leave the scenario's untouched.
  Simulation sim{.scenario = scenario, .topology = scenario.topology};
  if (judge) sim.judged = judged_of(scenario, *judge);
  sim.recorder.keeps_log = log == RecordLog::kKept;
  if (log == RecordLog::kDropped) count_above_targets(scenario, sim.models);
  sim.rng = seeded_rng(scenario.seed);
  sim.unscheduled_rates = constant_rates(scenario.workload);
  sim.rates = sim.unscheduled_rates;
  sim.faults = start_faults(scenario.faults);
  // Opening the first group here yields the OPEN row at time 0 that begin records.
  open_first_txg(model_context(sim), sim.models.txgs);
  return sim;
}

bool step(Simulation& sim) {
  // Cleared first so records(sim) holds only this call's output, empty when no tick is left.
  clear_log(sim.recorder.log);
  // Ticks run while the time is at most duration_us; once draining has started, no further tick
  // runs.
  if (sim.clock_stopped || sim.draining || sim.now_us > sim.scenario.duration_us) return false;
  if (sim.scenario.schedule) {
    update_rates(*sim.scenario.schedule, sim.unscheduled_rates, sim.now_us, sim.schedule_cursor,
                 sim.rates);
  }
  // With no faults next_change_us stays at the largest time, so this comparison is all they cost.
  if (sim.now_us >= sim.faults.next_change_us) apply_faults(fault_context(sim));
  TickResult r = run_design(sim);
  // Scaling runs after the design, so the row built next shows the topology after this tick's
  // scaling.
  evaluate_scaling(scaling_context(sim), sim.models);
  if (sim.judged) judge_tick(*sim.judged, timeline_row(sim, r));
  if (sim.recorder.keeps_log) sim.recorder.log.timeline.push_back(timeline_row(sim, r));
  sim.ticks += 1;
  advance_clock(sim);
  return true;
}

bool drain(Simulation& sim, int64_t max_rows) {
  clear_log(sim.recorder.log);
  if (!sim.draining) {
    final_flush(model_context(sim), sim.models.txgs);
    // Only the first call flushes and moves the clock kFinalDrainUs on, saturating at the largest
    // time.
    sim.now_us = add_sat(sim.now_us, kFinalDrainUs);
    sim.draining = true;
  }
  return drain_txgs(model_context(sim), sim.models.txgs, max_rows);
}

bool run_through(Simulation& sim, const RunHooks& hooks) {
  hooks.take(sim);
  while (step(sim)) {
    hooks.take(sim);
    // ticks was already incremented by step, so stop is asked on the tick that makes the count a
    // multiple of kTicksBetweenStopChecks.
    if (sim.ticks % kTicksBetweenStopChecks == 0 && hooks.stop(sim)) return false;
  }
  // Every drain call, the last included, is followed by take and a stop check; a stop makes the
  // run return false.
  for (bool drained = false; !drained;) {
    drained = drain(sim, kDrainRowsPerCall);
    hooks.take(sim);
    if (hooks.stop(sim)) return false;
  }
  return true;
}

}  // namespace velmora
