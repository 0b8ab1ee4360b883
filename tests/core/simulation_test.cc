/*
 * Checks the simulation driver. begin sets up a run from a Scenario, and each step runs one tick
 * and replaces the records of the step before. drain finishes the run after the last tick.
 * tick_count and refusal must predict from the scenario alone what the loop will do. Scaling and
 * emit_event are exercised on runs from testing::unstarted.
 */
#include "core/simulation.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scaling/actions.h"
#include "support/unstarted.h"

namespace velmora {
namespace {

constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

TEST(Simulation, BeginsFromTheScenarioWithTheOpenRowOfTxgOne) {
  Scenario sc;
  sc.topology.rdma_rails = 5;
  Simulation sim = begin(sc);
  // The run refers to the scenario it was given rather than holding a copy, so the Scenario must
  // outlive the Simulation.
  EXPECT_EQ(&sim.scenario, &sc);
  EXPECT_EQ(sim.topology, sc.topology);
  EXPECT_EQ(sim.now_us, 0);
  // TXG 1 is open before any tick and the next id is 2. Its OPEN row and its one event are already
  // recorded, while the timeline and batches are still empty.
  EXPECT_EQ(sim.models.txgs.open.id, 1);
  EXPECT_EQ(sim.models.txgs.next_id, 2);
  EXPECT_EQ(sim.scaling.last_scale_us, -1000000000);
  ASSERT_EQ(records(sim).txg_rows.size(), 1u);
  EXPECT_EQ(records(sim).txg_rows[0].event, TxgEvent::kOpen);
  EXPECT_EQ(records(sim).events.size(), 1u);
  EXPECT_TRUE(records(sim).timeline.empty() && records(sim).batches.empty());
}

// The times of the timeline rows, of the final flush and of the drain.
struct Clock {
  std::vector<int64_t> ticks;  // µs
  int64_t end_us = 0;          // µs, the clock after the last tick
  int64_t drain_us = 0;        // µs, the clock of the final drain
};

// Steps until step refuses, and each running step must hold exactly one timeline row. The refused
// step must leave the timeline empty and further steps must keep refusing. Then drain(sim, 1) is
// called until it reports done, and the clock at that point is the drain time.
Clock run_clock(const Scenario& sc) {
  Simulation sim = begin(sc);
  Clock clock;
  while (step(sim)) {
    EXPECT_EQ(records(sim).timeline.size(), 1u);
    clock.ticks.push_back(records(sim).timeline.back().time_us);
  }
  EXPECT_TRUE(records(sim).timeline.empty()) << "a step that runs no tick records nothing";
  EXPECT_FALSE(step(sim));
  clock.end_us = sim.now_us;
  EXPECT_EQ(sim.ticks, static_cast<int64_t>(clock.ticks.size()));
  while (!drain(sim, 1)) {
  }
  clock.drain_us = sim.now_us;
  EXPECT_FALSE(step(sim)) << "no tick after the drain";
  return clock;
}

TEST(Simulation, TicksWhileTheClockIsWithinTheDuration) {
  constexpr int64_t kHalf = int64_t{1} << 62;
  const struct {
    const char* name;
    int64_t duration_us;
    int64_t tick_us;
    std::vector<int64_t> ticks;
    int64_t end_us;
    int64_t drain_us;
  } kCases[] = {
      {"25 by 10", 25, 10, {0, 10, 20}, 30, 10000030},
      {"a duration of 0: one tick", 0, 1000, {0}, 1000, 10001000},
      {"a negative duration: no tick", -1, 1000, {}, 0, 10000000},
      {"the clock stops at the largest time", kMaxTime, kHalf, {0, kHalf}, kMaxTime, kMaxTime},
      {"a tick at the largest time that fits",
       kMaxTime - 1,
       kMaxTime - 1,
       {0, kMaxTime - 1},
       kMaxTime,
       kMaxTime},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.duration_us = c.duration_us;
    sc.tick_us = c.tick_us;
    Clock clock = run_clock(sc);
    EXPECT_EQ(clock.ticks, c.ticks);
    EXPECT_EQ(tick_count(sc), clock.ticks.size()) << "the count is what the loop runs";
    EXPECT_EQ(clock.end_us, c.end_us);
    EXPECT_EQ(clock.drain_us, c.drain_us);
  }
}

// A non-positive tick is refused only when the duration would let a tick run. With duration -1 no
// tick runs, so a tick of 0 is accepted. tick_count must have a value exactly when refusal is
// empty.
TEST(Simulation, RefusesOnlyATickThatNeverEndsTheRun) {
  const struct {
    int64_t duration_us;
    int64_t tick_us;
    std::optional<std::string> refusal;
  } kCases[] = {
      {0, 0, "tick_us must be positive, got 0"},
      {5, -3, "tick_us must be positive, got -3"},
      {-1, 0, std::nullopt},  // no tick would run
      {5, 1, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.duration_us) + " by " + std::to_string(c.tick_us));
    Scenario sc;
    sc.duration_us = c.duration_us;
    sc.tick_us = c.tick_us;
    EXPECT_EQ(refusal(sc), c.refusal);
    EXPECT_EQ(tick_count(sc).has_value(), !c.refusal.has_value());
  }
}

// duration / tick + 1 up to 2^63, which the run cannot count to; none for a
// negative duration. TicksWhileTheClockIsWithinTheDuration compares the count
// with the loop wherever a run can go through it.
TEST(Simulation, TickCounts) {
  // Traces: 2500 / 1000 = 2, plus 1, gives 3 ticks (0, 1000, 2000). kMaxTime by 1 gives 2^63, one
  // more than int64_t can hold, which is why the count is uint64_t. kMaxTime by kMaxTime gives 1 +
  // 1 = 2.
  constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;
  const struct {
    int64_t duration_us;
    int64_t tick_us;
    std::optional<uint64_t> ticks;
  } kCases[] = {
      {3000000, 1000, 3001},
      {2500, 1000, 3},
      {999, 1000, 1},
      {std::numeric_limits<int64_t>::min(), 7, 0},
      {-1, -1, 0},  // the run takes it and runs no tick
      {kMaxTime, 1, kTwoTo63},
      {kMaxTime - 1, 1, kTwoTo63 - 1},
      {kMaxTime, kMaxTime, 2},
      {0, 0, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.duration_us) + " by " + std::to_string(c.tick_us));
    Scenario sc;
    sc.duration_us = c.duration_us;
    sc.tick_us = c.tick_us;
    EXPECT_EQ(tick_count(sc), c.ticks);
  }
}

// records(sim) holds only the latest step: after the second step the timeline has one row, at
// tick_us. Event ids keep counting: OPEN was 1, then the first tick's events, so the second step's
// first id is 1 + first_events + 1.
TEST(Simulation, EachStepHoldsOnlyItsOwnRecordsAndIdsRunOn) {
  Scenario sc;
  Simulation sim = begin(sc);
  ASSERT_TRUE(step(sim));
  int64_t first_events = static_cast<int64_t>(records(sim).events.size());
  size_t capacity = records(sim).events.capacity();
  ASSERT_TRUE(step(sim));
  EXPECT_EQ(records(sim).timeline.size(), 1u);
  EXPECT_EQ(records(sim).timeline[0].time_us, sc.tick_us);
  // ids continue from the OPEN event and the first tick's events
  EXPECT_EQ(records(sim).events.front().id, 1 + first_events + 1);
  // The event buffer's capacity must not shrink between steps.
  EXPECT_GE(records(sim).events.capacity(), capacity);
}

TEST(Simulation, ScalingGrowsTheRunsTopologyNeverTheScenario) {
  Scenario sc;
  const Scenario before = sc;
  // One kRoce action takes the run's rails from the default 2 to 3. The Scenario must still
  // compare equal to its copy.
  Simulation s = testing::unstarted(sc);
  scale(scaling_context(s), ScaleAction::kRoce, ScaleMetrics{});
  EXPECT_EQ(s.topology.rdma_rails, 3);
  EXPECT_EQ(sc, before);
}

TEST(Trace, IdsRunFromOneAtTheGivenClock) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  // The arguments are the recorder, the time, the kind, the bytes and the detail. A fresh recorder
  // numbers ids from 1, bytes of -1 pass through unchanged, and last_event_id follows the latest
  // id.
  emit_event(s.recorder, 5, EventKind::kAdmissionDecision, 3, AdmissionDetail{3, 1});
  emit_event(s.recorder, 6, EventKind::kWorkloadArrival, -1,
             ArrivalDetail{System::kUsm, 1, 2, 3, 4});
  const std::vector<Event>& events = records(s).events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 1);
  EXPECT_EQ(events[0].time_us, 5);
  EXPECT_EQ(events[0].kind, EventKind::kAdmissionDecision);
  EXPECT_EQ(events[0].bytes, 3);
  EXPECT_EQ(std::get<AdmissionDetail>(events[0].detail).rejected, 1);
  EXPECT_EQ(events[1].id, 2);
  EXPECT_EQ(events[1].time_us, 6);
  EXPECT_EQ(events[1].kind, EventKind::kWorkloadArrival);
  EXPECT_EQ(events[1].bytes, -1);
  EXPECT_EQ(std::get<ArrivalDetail>(events[1].detail).metadata_ops, 4);
  EXPECT_EQ(s.recorder.last_event_id, 2);
}

}  // namespace
}  // namespace velmora
