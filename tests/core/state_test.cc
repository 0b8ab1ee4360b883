/*
 * Checks the simulation state: new_state builds the component table for the chosen system and
 * leaves every other CSV buffer at its header line, with transaction group 1 open at time 0. Event
 * rows are numbered from 1, and only their detail field is quoted. A timeline row reads the
 * topology through the state's reference to the scenario.
 */
#include "sim/state.h"

#include <gtest/gtest.h>

#include <string>

#include "core/timeline.h"
#include "sim/events.h"
#include "support/rows.h"

namespace velmora {
namespace {

using testing::count_lines;

TEST(State, StartsWithHeadersComponentsAndTxgOne) {
  const struct {
    System system;
    int component_lines;
    const char* first_row;
  } kCases[] = {
      {System::kPcs, 9, "gpu-executor,GpuExecutor,kernels:rdma\n"},
      {System::kUsm, 10, "metadata-router,MetadataRouter,lookup:journal\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(string_of_system(c.system));
    Scenario sc;
    sc.system = c.system;
    SimState s = new_state(sc);
    // The state refers to the scenario rather than holding a copy, so later edits to sc show
    // through it.
    EXPECT_EQ(&s.scenario, &sc);
    // The count includes the header line, so pcs has 8 component rows and usm has 9.
    EXPECT_EQ(count_lines(text_of(s.component_lines)), c.component_lines);
    std::string header = std::string(kComponentHeader) + "\n";
    EXPECT_EQ(text_of(s.component_lines).substr(0, header.size() + std::string(c.first_row).size()),
              header + c.first_row);
    EXPECT_TRUE(text_of(s.component_lines)
                    .ends_with("backpressure,BackpressureController,metrics:admission\n"));
    // Each of the other six buffers holds only its header.
    for (const LineBuffer* b : {&s.timeline_lines, &s.rdma_lines, &s.txg_lines, &s.gpu_lines,
                                &s.event_lines, &s.scaling_lines}) {
      EXPECT_EQ(count_lines(text_of(*b)), 1);
    }
    EXPECT_EQ(s.txg.id, 1);
    EXPECT_EQ(s.txg.open_us, 0);
    EXPECT_FALSE(s.txg.quiesce_us || s.txg.sync_start_us || s.txg.sync_done_us);
    EXPECT_EQ(s.next_txg_id, 2);
    EXPECT_EQ(s.last_scale_us, -1000000000);
  }
}

TEST(Trace, IdsRunFromOneAndOnlyTheDetailIsEscaped) {
  Scenario sc;
  SimState s = new_state(sc);
  s.now_us = 5;
  // The detail "x, y" holds a comma, so it is quoted; "n=" and 2 below join into n=2 unquoted.
  emit_sst(s, "a", "b", EventKind::kScaleApply, 3, "x, y");
  emit_event(s, "c", "d", EventKind::kWorkloadArrival, -1, "n=", int64_t{2});
  EXPECT_EQ(text_of(s.event_lines), std::string(kEventHeader) +
                                        "\n1,5,a,b,ScaleApply,3,\"x, y\"\n"
                                        "2,5,c,d,WorkloadArrival,-1,n=2\n");
}

TEST(Timeline, RowShowsTheTopologyAfterTheTick) {
  Scenario sc;
  SimState s = new_state(sc);
  s.now_us = 2000;
  s.txg.dirty_mb = 1.5;
  // This is set after new_state, yet the row shows 3 rails, because the state reads the scenario
  // through its reference.
  sc.topology.rdma_rails = 3;
  RdmaResult rdma{.utilization = 0.25, .p99_latency_us = 4.5, .packets = 7};
  GpuKernelResult gpu{.gpu_util = 0.5, .gpu_p99_us = 60.0, .kernel_count = 4};
  append_timeline(s, 3, 2, 1, rdma, gpu, 10.0, 200.0, 0.0);
  // The row runs: time, system, the three integer arguments, packets, RDMA utilization and p99,
  // GPU utilization and p99, dirty MB, the three trailing arguments, then topology values with 3
  // rails; doubles print with six decimals.
  EXPECT_TRUE(text_of(s.timeline_lines)
                  .ends_with("\n2000,pcs,3,2,1,7,0.250000,4.500000,0.500000,60.000000,1.500000,10."
                             "000000,200.000000,"
                             "0.000000,1,8,64,3,200.000000,8,4,32\n"));
}

}  // namespace
}  // namespace velmora
