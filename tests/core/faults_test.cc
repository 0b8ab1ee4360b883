// Faults in the tick loop: each changes the one part of the live topology it
// names from its tick and gives it back at its repair, as events; the models
// see the reduced capacity; scaling in between never changes what a repair
// gives back.
#include "core/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "core/simulation.h"

namespace velmora {
namespace {

// A short run that scaling leaves alone, with one fault.
Scenario with_fault(const Fault& fault) {
  Scenario sc;
  sc.duration_us = 30000;
  sc.scale_mode = ScaleMode::kNone;
  sc.faults = {fault};
  return sc;
}

struct Tick {
  int64_t time_us = 0;
  Topology topology;  // as the models read it during the tick
  TimelineRow row;
  std::vector<Event> fault_events;
};

// Every tick of the run, with the topology the tick ran with.
std::vector<Tick> run_ticks(const Scenario& sc) {
  Simulation sim = begin(sc);
  std::vector<Tick> ticks;
  while (step(sim)) {
    Tick t{records(sim).timeline.back().time_us, sim.topology, records(sim).timeline.back(), {}};
    for (const Event& e : records(sim).events) {
      if (e.kind == EventKind::kFault || e.kind == EventKind::kRepair) t.fault_events.push_back(e);
    }
    ticks.push_back(std::move(t));
  }
  return ticks;
}

TEST(Faults, EachKindChangesItsOwnPartFromItsTickAndGivesItBackAtRepair) {
  const Topology start;  // the scenario's: rails 2, 8 GPU nodes, 8 storage nodes, 32 shards, ...
  const struct {
    FaultPart what;
    int64_t count;                          // counts only
    double factor;                          // degradations only
    std::function<void(Topology&)> change;  // what the fault does to the starting topology
    int64_t before, after;                  // live units, counts only
  } kCases[] = {
      {FaultPart::kRdmaRail, 1, 1.0, [](Topology& t) { t.rdma_rails = 1; }, 2, 1},
      {FaultPart::kGpuNode, 3, 1.0, [](Topology& t) { t.failed_gpu_nodes = 3; }, 8, 5},
      {FaultPart::kStorageNode, 2, 1.0, [](Topology& t) { t.storage_nodes = 6; }, 8, 6},
      {FaultPart::kMetadataShard, 4, 1.0, [](Topology& t) { t.failed_metadata_shards = 4; }, 32,
       28},
      {FaultPart::kApiNode, 6, 1.0, [](Topology& t) { t.api_nodes = 0; }, 6, 0},
      {FaultPart::kSyncThread, 3, 1.0, [](Topology& t) { t.zfs_sync_threads_per_node = 5; }, 8, 5},
      {FaultPart::kDpuPath, 1, 1.0, [](Topology& t) { t.dpu_paths = 7; }, 8, 7},
      // More than there is takes what lies above the floor.
      {FaultPart::kRdmaRail, 5, 1.0, [](Topology& t) { t.rdma_rails = 1; }, 2, 1},
      {FaultPart::kGpuNode, 100, 1.0, [](Topology& t) { t.failed_gpu_nodes = 7; }, 8, 1},
      {FaultPart::kRailSpeed, 1, 0.5, [](Topology& t) { t.rail_speed_factor = 0.5; }, 0, 0},
      {FaultPart::kStorageSpeed, 1, 0.25, [](Topology& t) { t.storage_speed_factor = 0.25; }, 0, 0},
      {FaultPart::kGpuSpeed, 1, 0.75, [](Topology& t) { t.gpu_speed_factor = 0.75; }, 0, 0},
  };
  for (const auto& c : kCases) {
    // Between ticks: strikes from the tick at 10000.
    const Fault f{
        .at_us = 9500, .what = c.what, .count = c.count, .factor = c.factor, .for_us = 10000};
    SCOPED_TRACE(describe_fault(f));
    Topology faulted = start;
    c.change(faulted);
    std::vector<Tick> ticks = run_ticks(with_fault(f));
    ASSERT_EQ(ticks.size(), 31u);
    for (const Tick& t : ticks) {
      bool in_effect = t.time_us >= 10000 && t.time_us < 20000;
      ASSERT_EQ(t.topology, in_effect ? faulted : start) << "at " << t.time_us;
      ASSERT_EQ(t.row.topology, t.topology) << "the timeline shows the live topology";
      size_t expected_events = t.time_us == 10000 || t.time_us == 20000 ? 1 : 0;
      ASSERT_EQ(t.fault_events.size(), expected_events) << "at " << t.time_us;
    }
    const Event& strike = ticks[10].fault_events.at(0);
    const Event& repair = ticks[20].fault_events.at(0);
    EXPECT_EQ(strike.kind, EventKind::kFault);
    EXPECT_EQ(repair.kind, EventKind::kRepair);
    const FaultDetail& s = std::get<FaultDetail>(strike.detail);
    const FaultDetail& r = std::get<FaultDetail>(repair.detail);
    EXPECT_EQ(s.what, f.what);
    if (is_degradation(f.what)) {
      EXPECT_EQ(s.factor_before, 1.0);
      EXPECT_EQ(s.factor_after, f.factor);
      EXPECT_EQ(r.factor_before, f.factor);
      EXPECT_EQ(r.factor_after, 1.0);
      EXPECT_EQ(strike.bytes, 0);
    } else {
      EXPECT_EQ(s.units_before, c.before);
      EXPECT_EQ(s.units_after, c.after);
      EXPECT_EQ(r.units_before, c.after);
      EXPECT_EQ(r.units_after, c.before);
      EXPECT_EQ(strike.bytes, c.before - c.after);
      EXPECT_EQ(repair.bytes, c.before - c.after);
    }
  }
}

TEST(Faults, OverlappingFaultsOfOnePartAddUpAndEachGivesBackItsOwn) {
  Scenario sc =
      with_fault({.at_us = 5000, .what = FaultPart::kStorageNode, .count = 3, .for_us = 10000});
  sc.faults.push_back({.at_us = 10000, .what = FaultPart::kStorageNode, .count = 2, .for_us = {}});
  sc.faults.push_back(
      {.at_us = 5000, .what = FaultPart::kRailSpeed, .factor = 0.5, .for_us = 10000});
  sc.faults.push_back({.at_us = 10000, .what = FaultPart::kRailSpeed, .factor = 0.5, .for_us = {}});
  const struct {
    int64_t time_us;
    int64_t storage_nodes;
    double rail_speed_factor;
  } kCases[] = {
      {4000, 8, 1.0},   {5000, 5, 0.5},  {10000, 3, 0.25},
      {14000, 3, 0.25}, {15000, 6, 0.5}, {30000, 6, 0.5},
  };
  std::vector<Tick> ticks = run_ticks(sc);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time_us);
    const Tick& t = ticks.at(static_cast<size_t>(c.time_us / 1000));
    EXPECT_EQ(t.topology.storage_nodes, c.storage_nodes);
    EXPECT_EQ(t.topology.rail_speed_factor, c.rail_speed_factor);
  }
}

// Degradations of one part that overlap stop at the least factor a single
// one may set: their product, left alone, shrinks towards 0, which the models
// read as a part with no capacity and no load, so a pile of faults would look
// milder than one.
TEST(Faults, OverlappingDegradationsStopAtTheLeastFactor) {
  const struct {
    FaultPart what;
    double Topology::*factor;
    std::function<void(Scenario&)> load;  // a load under which the part matters
    double TimelineRow::*metric;
  } kCases[] = {
      {FaultPart::kRailSpeed, &Topology::rail_speed_factor,
       [](Scenario& s) { s.workload.bulk_write_mbps = 150000; }, &TimelineRow::roce_p99_us},
      {FaultPart::kStorageSpeed, &Topology::storage_speed_factor,
       [](Scenario& s) { s.workload.bulk_write_mbps = 40000; }, &TimelineRow::txg_lag_us},
      {FaultPart::kGpuSpeed, &Topology::gpu_speed_factor,
       [](Scenario& s) { s.workload.interactive_rps = 20000; }, &TimelineRow::gpu_p99_us},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(string_of_fault_part(c.what));
    Scenario one =
        with_fault({.at_us = 5000, .what = c.what, .factor = kLeastFactor, .for_us = {}});
    c.load(one);
    Scenario pile = one;
    // Far more than it takes for the product to pass the least double.
    for (int i = 0; i < 60; ++i) pile.faults.push_back(one.faults[0]);
    std::vector<Tick> alone = run_ticks(one);
    std::vector<Tick> piled = run_ticks(pile);
    ASSERT_EQ(alone.size(), piled.size());
    for (size_t i = 5; i < piled.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(piled[i].topology.*c.factor, kLeastFactor);
      EXPECT_EQ(piled[i].row.*c.metric, alone[i].row.*c.metric);
    }
  }
}

// The same run with and without a fault: identical before it strikes, and
// the fault's metric higher from its tick.
TEST(Faults, TheModelsReadTheReducedCapacity) {
  const struct {
    const char* what;
    Fault fault;
    std::function<void(Scenario&)> load;  // a load under which the part matters
    double TimelineRow::*metric;
    // Higher at the fault's very tick: a latency of the tick; a TXG's lag
    // rises only once the slower syncs hold groups back.
    bool from_its_tick;
  } kCases[] = {
      {"a rail lost at a loaded tick raises the fabric p99",
       {.at_us = 20000, .what = FaultPart::kRdmaRail, .for_us = 20000},
       [](Scenario& s) { s.workload.bulk_write_mbps = 150000; },
       &TimelineRow::roce_p99_us,
       true},
      {"slower rails raise the fabric p99",
       {.at_us = 20000, .what = FaultPart::kRailSpeed, .factor = 0.5, .for_us = 20000},
       [](Scenario& s) { s.workload.bulk_write_mbps = 150000; },
       &TimelineRow::roce_p99_us,
       true},
      {"a storage node lost slows syncs: the TXG lag rises",
       {.at_us = 20000, .what = FaultPart::kStorageNode, .count = 6, .for_us = 600000},
       [](Scenario& s) {
         s.workload.bulk_write_mbps = 40000;
         s.topology.zfs_txg_timeout_us = 20000;
       },
       &TimelineRow::txg_lag_us,
       false},
      {"slower storage slows syncs",
       {.at_us = 20000, .what = FaultPart::kStorageSpeed, .factor = 0.25, .for_us = 600000},
       [](Scenario& s) {
         s.workload.bulk_write_mbps = 40000;
         s.topology.zfs_txg_timeout_us = 20000;
       },
       &TimelineRow::txg_lag_us,
       false},
      {"a shard lost raises the metadata p99",
       {.at_us = 20000, .what = FaultPart::kMetadataShard, .count = 16, .for_us = 20000},
       [](Scenario& s) { s.workload.metadata_ops_rps = 200000; },
       &TimelineRow::metadata_p99_us,
       true},
      {"GPU nodes lost raise the kernel p99",
       {.at_us = 20000, .what = FaultPart::kGpuNode, .count = 6, .for_us = 20000},
       [](Scenario& s) { s.workload.interactive_rps = 20000; },
       &TimelineRow::gpu_p99_us,
       true},
      {"slower GPUs raise the kernel p99",
       {.at_us = 20000, .what = FaultPart::kGpuSpeed, .factor = 0.2, .for_us = 20000},
       [](Scenario& s) { s.workload.interactive_rps = 20000; },
       &TimelineRow::gpu_p99_us,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Scenario healthy = with_fault(c.fault);
    healthy.faults.clear();
    healthy.duration_us = 2000000;
    c.load(healthy);
    Scenario faulted = healthy;
    faulted.faults = {c.fault};
    std::vector<Tick> before = run_ticks(healthy);
    std::vector<Tick> after = run_ticks(faulted);
    ASSERT_EQ(before.size(), after.size());
    size_t strike = static_cast<size_t>(c.fault.at_us / healthy.tick_us);
    size_t repair = static_cast<size_t>(*repair_at_us(c.fault) / healthy.tick_us);
    for (size_t i = 0; i < strike; ++i) {
      ASSERT_EQ(before[i].row.*c.metric, after[i].row.*c.metric) << "tick " << i;
    }
    if (c.from_its_tick) {
      EXPECT_GT(after[strike].row.*c.metric, before[strike].row.*c.metric)
          << "from the fault's tick";
    }
    double peak_healthy = 0.0;
    double peak_faulted = 0.0;
    for (size_t i = strike; i < repair; ++i) {
      peak_healthy = std::max(peak_healthy, before[i].row.*c.metric);
      peak_faulted = std::max(peak_faulted, after[i].row.*c.metric);
    }
    EXPECT_GT(peak_faulted, peak_healthy * 1.05);
    EXPECT_LE(after.back().row.*c.metric, before.back().row.*c.metric * 1.05 + 1e-9)
        << "back after the repair";
  }
}

TEST(Faults, ARepairGivesBackExactlyWhatTheFaultTookWhateverScalingAdded) {
  const struct {
    const char* what;
    Fault fault;
    int64_t Topology::*count;
  } kCases[] = {
      {"rails",
       {.at_us = 10000, .what = FaultPart::kRdmaRail, .for_us = 400000},
       &Topology::rdma_rails},
      {"storage nodes",
       {.at_us = 10000, .what = FaultPart::kStorageNode, .count = 4, .for_us = 400000},
       &Topology::storage_nodes},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Scenario sc;
    sc.duration_us = 600000;
    sc.scale_mode = ScaleMode::kHorizontal;
    sc.workload.bulk_write_mbps = 150000;  // breaches the fabric and the pool
    sc.topology.zfs_txg_timeout_us = 20000;
    sc.policy.target_txg_lag_us = 20000;
    sc.faults = {c.fault};
    Simulation sim = begin(sc);
    int64_t taken = 0;
    int64_t scaled_during_fault = 0;
    bool repaired = false;
    while (step(sim)) {
      for (const Event& e : records(sim).events) {
        if (e.kind == EventKind::kFault) taken = e.bytes;
        if (e.kind != EventKind::kRepair) continue;
        const FaultDetail& d = std::get<FaultDetail>(e.detail);
        EXPECT_EQ(e.bytes, taken);
        EXPECT_EQ(d.units_after - d.units_before, taken);
        repaired = true;
      }
      for (const ScalingDecision& d : records(sim).decisions) {
        if (d.time_us >= c.fault.at_us && d.time_us < *repair_at_us(c.fault)) {
          scaled_during_fault += d.after.*c.count - d.before.*c.count;
        }
      }
    }
    EXPECT_TRUE(repaired);
    EXPECT_GT(scaled_during_fault, 0) << "scaling must act during the fault for the test to judge";
    EXPECT_EQ(taken, c.fault.count);
    // No scaling action after the repair in this run, or the end would not
    // be start + scaled: check that through the decisions of the whole run.
    EXPECT_GE(sim.topology.*c.count, sc.topology.*c.count + scaled_during_fault);
  }
}

// The ticks fault_ticks names are those of the run's Fault and Repair
// events: the first tick at or after the fault's time and its repair's, or
// none when no tick of the run reaches it.
TEST(Faults, TheirTicksAreThoseOfTheirEvents) {
  using Time = std::optional<int64_t>;
  const struct {
    const char* name;
    int64_t tick_us;
    int64_t at_us;
    std::optional<int64_t> for_us;
    Time strike_us, repair_us;
  } kCases[] = {
      {"between ticks", 1000, 9500, 10000, 10000, 20000},
      {"on ticks", 1000, 10000, 10000, 10000, 20000},
      {"at the start", 1000, 0, 1, 0, 1000},
      {"repaired at once", 1000, 9500, 0, 10000, 10000},
      {"repaired within its tick", 1000, 9500, 400, 10000, 10000},
      {"lasting", 1000, 9500, std::nullopt, 10000, std::nullopt},
      {"repaired after the last tick", 1000, 25000, 5001, 25000, std::nullopt},
      {"repaired on the last tick", 1000, 25000, 5000, 25000, 30000},
      {"after the last tick", 1000, 30001, 10, std::nullopt, std::nullopt},
      {"a longer tick", 3000, 7000, 5000, 9000, 12000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc =
        with_fault({.at_us = c.at_us, .what = FaultPart::kStorageNode, .for_us = c.for_us});
    sc.tick_us = c.tick_us;
    FaultTicks ticks = fault_ticks(sc, sc.faults[0]);
    EXPECT_EQ(ticks.strike_us, c.strike_us);
    EXPECT_EQ(ticks.repair_us, c.repair_us);
    Time struck, repaired;
    for (const Tick& t : run_ticks(sc)) {
      for (const Event& e : t.fault_events)
        (e.kind == EventKind::kFault ? struck : repaired) = e.time_us;
    }
    EXPECT_EQ(struck, c.strike_us);
    EXPECT_EQ(repaired, c.repair_us);
  }
}

// Near the end of time: no tick past the clock's last, and no product of a
// tick number that passes INT64_MAX.
TEST(Faults, TicksNearTheLargestTime) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  Scenario sc;
  sc.duration_us = kMax;
  const struct {
    int64_t at_us;
    std::optional<int64_t> for_us;
    std::optional<int64_t> strike_us, repair_us;
  } kCases[] = {
      {kMax - 5, 1, std::nullopt, std::nullopt},  // the last tick is kMax − 807
      {kMax - 900, 100, kMax - 807, std::nullopt},
      {kMax - 900, kMax, kMax - 807, std::nullopt},  // the repair time saturates
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.at_us);
    FaultTicks ticks = fault_ticks(sc, {.at_us = c.at_us, .for_us = c.for_us});
    EXPECT_EQ(ticks.strike_us, c.strike_us);
    EXPECT_EQ(ticks.repair_us, c.repair_us);
  }
}

// A part is a degradation exactly when a factor is what its faults set; a
// degradation has no units to take.
TEST(Faults, OnlyDegradationsSetAFactor) {
  const Topology t;
  for (FaultPart part : kFaultParts) {
    SCOPED_TRACE(std::string(string_of_fault_part(part)));
    EXPECT_EQ(is_degradation(part), factor_member(part) != nullptr);
    if (is_degradation(part)) {
      EXPECT_EQ(live_units(t, part), 0);
      EXPECT_EQ(units_above_floor(t, part), 0);
    } else {
      EXPECT_GT(units_above_floor(t, part), 0);
    }
  }
}

}  // namespace
}  // namespace velmora
