// What the scenario's faults do to a run: the live topology loses a part at
// a fault's tick and gets it back at its repair's, each change an event.
// The input (scenario/faults.h) says what fails and when; this is the one
// place that changes the live topology for it, called by the run's step at
// the start of a tick, before the design runs.
//
// A count cannot go below its floor (the least its model copes with: one
// rail, GPU node, storage node, metadata shard, sync thread per node or DPU
// path; no API node at all), so a fault takes at most what lies above it and
// its repair gives back exactly what it took, whatever scaling added in the
// meantime. GPU nodes and metadata shards are products of their factors
// (pods × racks × nodes per rack, domains × shards per domain): a lost one
// is counted apart (Topology::failed_gpu_nodes, failed_metadata_shards) and
// the totals subtract it. A degradation's factor is the product of the
// factors of its part's faults in effect, exactly 1 when none is, and
// kLeastFactor when the product falls below it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "scenario/scenario.h"
#include "sim/recorder.h"

namespace velmora {

// Where each of the scenario's faults stands, in the scenario's order.
enum class FaultStage : uint8_t { kPending, kInEffect, kOver };

struct FaultProgress {
  std::vector<FaultStage> stage;
  std::vector<int64_t> taken;  // units each count fault took, given back at its repair
  // µs: the earliest strike or repair still to come; the largest time when none is.
  int64_t next_change_us = std::numeric_limits<int64_t>::max();
};

// What fault application works with at a tick.
struct FaultContext {
  const std::vector<Fault>& faults;  // the scenario's
  int64_t now_us = 0;                // µs, time of the tick
  Topology& topology;                // the live topology
  FaultProgress& progress;
  Recorder& recorder;
};

// Every fault pending, and the first strike due.
FaultProgress start_faults(const std::vector<Fault>& faults);

// Fault `i` strikes (`strikes`) or is repaired: the live topology changes,
// and the change is an event.
void change_part(const FaultContext& c, size_t i, bool strikes);

// Strikes and repairs every fault whose time has come, in the scenario's
// order (one Fault or Repair event each), and finds the next time one is due.
// Inline: the run's step then lays out its every-tick path as tightly as
// with no fault code at all.
inline void apply_faults(const FaultContext& c) {
  int64_t next = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < c.faults.size(); ++i) {
    const Fault& f = c.faults[i];
    if (c.progress.stage[i] == FaultStage::kPending) {
      if (f.at_us > c.now_us) {
        next = std::min(next, f.at_us);
        continue;
      }
      change_part(c, i, true);
    }
    if (c.progress.stage[i] != FaultStage::kInEffect) continue;
    std::optional<int64_t> repair_us = repair_at_us(f);
    if (!repair_us) continue;  // lasts to the end of the run
    if (*repair_us <= c.now_us) {
      change_part(c, i, false);
    } else {
      next = std::min(next, *repair_us);
    }
  }
  c.progress.next_change_us = next;
}

// The live count of a count part as its model reads it: rails, GPU nodes
// (net of the failed), storage nodes, metadata shards (net of the failed),
// API nodes, sync threads per node, DPU paths; 0 for a degradation.
int64_t live_units(const Topology& t, FaultPart part);

// The units above the part's floor: the most a fault can take now.
int64_t units_above_floor(const Topology& t, FaultPart part);

// The factor a degradation sets (&Topology::rail_speed_factor, ...);
// nullptr for a count.
double Topology::*factor_member(FaultPart part);

// When a fault holds in a run, as its events show: from the time of the
// first tick at or after its at_us to that of the first tick at or after its
// repair. Either is none when no tick of the run reaches it: a fault that
// never strikes, or one that lasts to the end of the run.
struct FaultTicks {
  std::optional<int64_t> strike_us;  // µs
  std::optional<int64_t> repair_us;  // µs
};

// `scenario` must have no refusal (a positive tick_us).
FaultTicks fault_ticks(const Scenario& scenario, const Fault& fault);

}  // namespace velmora
