#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scaling/actions.h"
#include "scaling/evaluate.h"
#include "sim/metric_window.h"
#include "support/printed.h"
#include "support/rows.h"

namespace velmora {
namespace {

using testing::printed;

using testing::column;
using testing::count_lines;
using testing::rows_of;

// The "after" description of each recorded action.
std::vector<std::string> afters(const Simulation& s) {
  return column(printed(s, OutputFile::kScalingDecisions), 7);
}

TEST(ScalingActions, EveryActionInEveryMode) {
  using Action = void (*)(const ScalingContext&, const ScaleMetrics&);
  const struct {
    const char* name;
    ScaleMode mode;
    Action action;
    const char* after;
  } kCases[] = {
      {"roce vertical", ScaleMode::kVertical, scale_roce, "rails=2 gbps_per_rail=250.0 mtu=9000"},
      {"roce horizontal", ScaleMode::kHorizontal, scale_roce,
       "rails=3 gbps_per_rail=200.0 mtu=9000"},
      {"roce both", ScaleMode::kBoth, scale_roce, "rails=3 gbps_per_rail=230.0 mtu=9000"},
      {"gpu vertical", ScaleMode::kVertical, scale_gpu,
       "gpu_nodes_per_rack=4 gpus_per_node=9 tflops_per_gpu=702.0"},
      {"gpu horizontal", ScaleMode::kHorizontal, scale_gpu,
       "gpu_nodes_per_rack=5 gpus_per_node=8 tflops_per_gpu=650.0"},
      {"gpu both", ScaleMode::kBoth, scale_gpu,
       "gpu_nodes_per_rack=5 gpus_per_node=9 tflops_per_gpu=682.5"},
      {"zfs vertical", ScaleMode::kVertical, scale_zfs,
       "storage_nodes=8 write_gbps_per_node=20.7 sync_threads_per_node=9"},
      {"zfs horizontal", ScaleMode::kHorizontal, scale_zfs,
       "storage_nodes=9 write_gbps_per_node=18.0 sync_threads_per_node=8"},
      {"zfs both", ScaleMode::kBoth, scale_zfs,
       "storage_nodes=9 write_gbps_per_node=19.8 sync_threads_per_node=9"},
      {"metadata vertical", ScaleMode::kVertical, scale_metadata,
       "metadata_domains=4 shards_per_domain=10 api_nodes=6 orchestrators=3 workers=20/8/8"},
      {"metadata horizontal", ScaleMode::kHorizontal, scale_metadata,
       "metadata_domains=5 shards_per_domain=8 api_nodes=7 orchestrators=4 workers=16/8/8"},
      {"metadata both", ScaleMode::kBoth, scale_metadata,
       "metadata_domains=5 shards_per_domain=10 api_nodes=7 orchestrators=4 workers=20/10/8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.scale_mode = c.mode;
    sc.topology.roce_mtu_bytes = 4200;
    if (c.mode != ScaleMode::kVertical) sc.topology.roce_mtu_bytes = 9000;
    Simulation s = testing::unstarted(sc);
    s.now_us = 7000;
    c.action(scaling_context(s), ScaleMetrics{});
    EXPECT_EQ(afters(s), std::vector<std::string>{c.after});
    EXPECT_EQ(s.scaling.actions, 1);
    EXPECT_EQ(s.scaling.last_scale_us, 7000);
  }
}

TEST(ScalingActions, VerticalFabricClimbsTo800ThenStops) {
  Scenario sc;
  sc.scale_mode = ScaleMode::kVertical;
  Simulation s = testing::unstarted(sc);
  const double kRates[] = {250.0, 312.5, 390.625, 488.28125, 610.3515625, 762.939453125, 800.0};
  for (double rate : kRates) {
    scale_roce(scaling_context(s), ScaleMetrics{});
    EXPECT_EQ(s.topology.roce_gbps_per_rail, rate);
  }
  scale_roce(scaling_context(s), ScaleMetrics{});
  EXPECT_EQ(s.scaling.actions, 7);
  EXPECT_EQ(s.topology.roce_mtu_bytes, 9000);
}

TEST(ScalingActions, UnchangedDescriptionRecordsNothing) {
  const struct {
    const char* name;
    ScaleMode mode;
    double gbps;
    int64_t rails;
    double gbps_after;
  } kCases[] = {
      {"rails at the cap", ScaleMode::kHorizontal, 200.0, 16, 200.0},
      {"change below one decimal", ScaleMode::kVertical, 0.1, 2, 0.125},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.scale_mode = c.mode;
    sc.topology.roce_gbps_per_rail = c.gbps;
    sc.topology.rdma_rails = c.rails;
    Simulation s = testing::unstarted(sc);
    s.now_us = 5000;
    scale_roce(scaling_context(s), ScaleMetrics{});
    EXPECT_EQ(s.topology.roce_gbps_per_rail, c.gbps_after);
    EXPECT_EQ(s.scaling.actions, 0);
    EXPECT_EQ(s.scaling.last_scale_us, -1000000000);
    EXPECT_EQ(rows_of(printed(s, OutputFile::kScalingDecisions)), "");
  }
}

TEST(ScalingActions, ShardsOvershootAnOddCapOnce) {
  Scenario sc;
  sc.scale_mode = ScaleMode::kVertical;
  sc.topology.metadata_shards_per_domain = 63;
  Simulation s = testing::unstarted(sc);
  scale_metadata(scaling_context(s), ScaleMetrics{});
  scale_metadata(scaling_context(s), ScaleMetrics{});
  EXPECT_EQ(s.topology.metadata_shards_per_domain, 65);
  EXPECT_EQ(s.scaling.actions, 2);  // the workers still grow
}

// Fills every window with one sample per metric.
void fill(Simulation& s, double roce_p99, double gpu_p99, double txg_lag, double meta_p99) {
  push_window(s.models.fabric.latency_window, roce_p99);
  push_window(s.models.fabric.util_window, 0.1);
  push_window(s.models.gpu.latency_window, gpu_p99);
  push_window(s.models.gpu.util_window, 0.1);
  push_window(s.models.txgs.lag_window, txg_lag);
  push_window(s.models.metadata.latency_window, meta_p99);
  push_window(s.models.metadata.queue_age_window, 0.0);
}

TEST(ScalingEvaluation, BreachesInOrderAfterOneEvaluateEvent) {
  const struct {
    const char* name;
    System system;
    ScaleMode mode;
    double roce_p99;
    std::vector<std::string> actions;
    int events;
  } kCases[] = {
      {"usm both, all four",
       System::kUsm,
       ScaleMode::kBoth,
       19.0,
       {"scale_roce_v2", "scale_gpu_capacity", "scale_zfs_txg_writeback", "scale_metadata_mesh"},
       5},
      {"pcs never scales metadata",
       System::kPcs,
       ScaleMode::kBoth,
       19.0,
       {"scale_roce_v2", "scale_gpu_capacity", "scale_zfs_txg_writeback"},
       4},
      {"equal to the target is no breach",
       System::kPcs,
       ScaleMode::kBoth,
       18.0,
       {"scale_gpu_capacity", "scale_zfs_txg_writeback"},
       3},
      {"mode none evaluates nothing", System::kUsm, ScaleMode::kNone, 19.0, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.system = c.system;
    sc.scale_mode = c.mode;
    Simulation s = testing::unstarted(sc);
    s.now_us = 3000;
    fill(s, c.roce_p99, 1500.0, 300000.0, 1600.0);
    evaluate_scaling(scaling_context(s), s.models);
    std::string rows = rows_of(printed(s, OutputFile::kScalingDecisions));
    std::vector<std::string> actions;
    for (std::string a : {"scale_roce_v2", "scale_gpu_capacity", "scale_zfs_txg_writeback",
                          "scale_metadata_mesh"}) {
      if (rows.find("," + a + ",") != std::string::npos) actions.push_back(a);
    }
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(s.scaling.actions, static_cast<int64_t>(c.actions.size()));
    std::string events = rows_of(printed(s, OutputFile::kEvents));
    EXPECT_EQ(count_lines(events), c.events);
    if (c.events > 0) {
      EXPECT_TRUE(events.starts_with(
          "1,3000,scheduler,scaler,ScaleEvaluate,0,roce_p99=" +
          std::string(c.roce_p99 == 19.0 ? "19.000" : "18.000") +
          " roce_util=0.100 gpu_p99=1500.000 txg_lag=300000.000 meta_p99=1600.000\n"));
    }
  }
}

TEST(ScalingEvaluation, RowAndEventText) {
  Scenario sc;
  sc.system = System::kUsm;
  Simulation s = testing::unstarted(sc);
  s.now_us = 3000;
  fill(s, 19.0, 0.0, 0.0, 0.0);
  evaluate_scaling(scaling_context(s), s.models);
  EXPECT_EQ(rows_of(printed(s, OutputFile::kScalingDecisions)),
            "3000,usm,both,scale_roce_v2,network,RoCEv2 latency/util breach p99=19.000 "
            "util=0.100 target=18.000/0.720,rails=2 gbps_per_rail=200.0 mtu=9000,rails=3 "
            "gbps_per_rail=230.0 mtu=9000,19.000000,0.100000,0.000000,0.100000,0.000000,0.000000,"
            "0.000000\n");
  EXPECT_TRUE(rows_of(printed(s, OutputFile::kEvents))
                  .ends_with("\n2,3000,scaler,scheduler,ScaleApply,0,network scale_roce_v2: RoCEv2 "
                             "latency/util breach p99=19.000 util=0.100 target=18.000/0.720\n"));
}

TEST(ScalingEvaluation, CooldownCountsFromTheLastRecordedAction) {
  Scenario sc;
  sc.policy.scale_cooldown_us = 80000;
  Simulation s = testing::unstarted(sc);
  fill(s, 19.0, 0.0, 0.0, 0.0);
  s.now_us = 1000;
  EXPECT_TRUE(can_scale(scaling_context(s)));
  evaluate_scaling(scaling_context(s), s.models);
  EXPECT_EQ(s.scaling.last_scale_us, 1000);
  s.now_us = 80999;
  EXPECT_FALSE(can_scale(scaling_context(s)));
  s.now_us = 81000;
  EXPECT_TRUE(can_scale(scaling_context(s)));
}

}  // namespace
}  // namespace velmora
