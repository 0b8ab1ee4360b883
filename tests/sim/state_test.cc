/*
 * Tests how a run state is built from a Scenario and used. new_state keeps a reference to the
 * scenario, not a copy, and holds its own equal copy of the topology. It starts transaction group
 * 1 open at time 0, with 2 as the next id and an empty log. Scaling changes only that topology
 * copy. The log also gets checked: clearing keeps capacity, and events are numbered and timed by
 * the state.
 */
#include "sim/state.h"

#include <gtest/gtest.h>

#include <string>

#include "scaling/actions.h"
#include "support/printed.h"

namespace velmora {
namespace {

using testing::printed;

TEST(State, StartsFromTheScenarioWithTxgOneAndAnEmptyLog) {
  Scenario sc;
  sc.topology.rdma_rails = 5;
  SimState s = new_state(sc);
  EXPECT_EQ(&s.scenario, &sc);
  EXPECT_EQ(s.topology, sc.topology);
  EXPECT_EQ(s.txg.id, 1);
  EXPECT_EQ(s.txg.open_us, 0);
  // The quiesce, sync-start and sync-done times all start unset, each reading as false.
  EXPECT_FALSE(s.txg.quiesce_us || s.txg.sync_start_us || s.txg.sync_done_us);
  EXPECT_EQ(s.next_txg_id, 2);
  EXPECT_EQ(s.last_scale_us, -1000000000);
  EXPECT_TRUE(s.log.events.empty() && s.log.batches.empty() && s.log.txg_rows.empty());
}

TEST(State, ScalingGrowsTheRunsTopologyNeverTheScenario) {
  Scenario sc;
  const Scenario before = sc;
  SimState s = new_state(sc);
  // With default metrics, scale_roce brings the run's rdma_rails to 3, while the scenario still
  // compares equal to its earlier copy.
  scale_roce(s, ScaleMetrics{});
  EXPECT_EQ(s.topology.rdma_rails, 3);
  EXPECT_EQ(sc, before);
}

TEST(State, ClearingTheLogKeepsItsRoom) {
  Scenario sc;
  SimState s = new_state(sc);
  emit_event(s, EventKind::kBackpressureSignal, 0, BackpressureDetail{});
  size_t capacity = s.log.events.capacity();
  clear_log(s.log);
  EXPECT_TRUE(s.log.events.empty());
  EXPECT_EQ(s.log.events.capacity(), capacity);
}

TEST(Trace, IdsRunFromOneAtTheStateClock) {
  Scenario sc;
  SimState s = new_state(sc);
  s.now_us = 5;
  emit_event(s, EventKind::kAdmissionDecision, 3, AdmissionDetail{3, 1});
  s.now_us = 6;
  emit_event(s, EventKind::kWorkloadArrival, -1, ArrivalDetail{System::kUsm, 1, 2, 3, 4});
  // event_id counts from one in emit order, time_us is the state's now_us at each emit, and the
  // third argument fills the bytes column, so -1 prints as is.
  EXPECT_EQ(printed(s, OutputFile::kEvents),
            "event_id,time_us,src,dst,event_kind,bytes,detail\n"
            "1,5,scheduler,backpressure,AdmissionDecision,3,admitted=3 rejected=1\n"
            "2,6,workload,scheduler,WorkloadArrival,-1,usm interactive=1 batch=2 restore=3 "
            "metadata=4\n");
}

}  // namespace
}  // namespace velmora
