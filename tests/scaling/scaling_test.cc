/*
 * Tests the autoscaler from outside. `scale()` applies one action to a topology under a scale
 * mode, and `evaluate_scaling()` compares window p99s with policy targets and calls the actions
 * that are breached. `ScalingRig` owns every object a `ScalingContext` is built over, so each test
 * builds a context from a rig, makes one call, then reads the rig's topology, state and recorder
 * log to see what changed. A recorded action leaves one `ScalingDecision` holding the topologies
 * before and after, one `ScaleApply` event, a bumped action count and the call's time as
 * `last_scale_us`. The last tests pin the targets registry's keys and the designs each target is
 * scaled, judged and compared in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "scaling/actions.h"
#include "scaling/describe.h"
#include "scaling/evaluate.h"
#include "scaling/targets.h"
#include "sim/metric_window.h"

namespace velmora {
namespace {

// What the autoscaler works with, built by hand: the scenario, the topology
// it grows, its state, an empty recorder, the windows it reads and the clock.
struct ScalingRig {
  Scenario scenario;
  // This copy must be declared after `scenario`, because members are initialised in declaration
  // order. Declared above it, the copy would read a scenario not yet constructed.
  Topology topology = scenario.topology;
  // Value-initialised. `UnchangedDescriptionRecordsNothing` expects its `last_scale_us` to read
  // -1000000000 while nothing has been recorded, and the first `can_scale` call relies on that
  // value being far in the past.
  ScalingState state{};
  Recorder recorder{};
  // Not part of the context: `evaluate_scaling` takes the windows as a separate argument, and
  // `scale` never reads them.
  ModelStates models{};
  int64_t now_us = 0;  // µs
};

ScalingContext context_of(ScalingRig& rig) {
  // A fresh context is built for every call, so a test that moves `rig.now_us` between calls is
  // seen by the next call. The tests read `rig.topology`, `rig.state` and `rig.recorder`
  // afterwards to see what the call changed through the context.
  return ScalingContext{rig.scenario, rig.now_us, rig.topology, rig.state, rig.recorder};
}

// Every metric, so that what a decision saw is compared whole.
auto fields(const ScaleMetrics& m) {
  // A tuple compares all seven fields in one `EXPECT_EQ` and prints both sides whole when any
  // field differs.
  return std::tuple(m.roce_p99_us, m.roce_util, m.gpu_p99_us, m.gpu_util, m.txg_lag_us,
                    m.metadata_p99_us, m.metadata_queue_age_us);
}

// The action's one-line description of `t`: what decides whether it is recorded.
std::string description(ScaleAction action, const Topology& t) {
  std::string text;
  // Appends to an empty string, so the result is the action's description alone.
  append_description(text, action, t);
  return text;
}

// For each of the three actions in each mode, the row's grow lambda applies the expected change to
// the default topology. The test then checks the topology, the single decision and the single
// event against it. The description column shows one decimal, so 200 × 1.25 prints as "250.0".
TEST(ScalingActions, EveryActionInEveryMode) {
  using Grow = void (*)(Topology&);
  const struct {
    const char* name;
    ScaleMode mode;
    ScaleAction action;
    // Applied to a copy of the starting topology, this gives the topology expected after one call.
    Grow grow;  // what the action does to the starting topology
    const char* after;
  } kCases[] = {
      {"roce vertical", ScaleMode::kVertical, ScaleAction::kRoce,
       [](Topology& t) {
         // Vertical fabric scaling multiplies the per-rail rate by 1.25: 200 → 250.
         t.roce_gbps_per_rail = 200.0 * 1.25;
         t.roce_mtu_bytes = 9000;  // from 4200
       },
       "rails=2 gbps_per_rail=250.0 mtu=9000"},
      {"roce horizontal", ScaleMode::kHorizontal, ScaleAction::kRoce,
       [](Topology& t) { t.rdma_rails = 3; }, "rails=3 gbps_per_rail=200.0 mtu=9000"},
      {"roce both", ScaleMode::kBoth, ScaleAction::kRoce,
       [](Topology& t) {
         t.rdma_rails = 3;
         // In both mode, the fabric action adds a rail and uses the smaller 1.15 rate step: 200 ×
         // 1.15 = 230.
         t.roce_gbps_per_rail = 200.0 * 1.15;
       },
       "rails=3 gbps_per_rail=230.0 mtu=9000"},
      {"gpu vertical", ScaleMode::kVertical, ScaleAction::kGpu,
       [](Topology& t) {
         t.gpus_per_node = 9;
         // Vertical GPU scaling adds one GPU per node and multiplies throughput by 1.08: 650 ×
         // 1.08 = 702.0.
         t.gpu_tflops_per_gpu = 650.0 * 1.08;
       },
       "gpu_nodes_per_rack=4 gpus_per_node=9 tflops_per_gpu=702.0"},
      {"gpu horizontal", ScaleMode::kHorizontal, ScaleAction::kGpu,
       [](Topology& t) { t.gpu_nodes_per_rack = 5; },
       "gpu_nodes_per_rack=5 gpus_per_node=8 tflops_per_gpu=650.0"},
      {"gpu both", ScaleMode::kBoth, ScaleAction::kGpu,
       [](Topology& t) {
         t.gpu_nodes_per_rack = 5;
         t.gpus_per_node = 9;
         // Both mode adds a node per rack and a GPU per node, with a 1.05 step: 650 × 1.05 =
         // 682.5.
         t.gpu_tflops_per_gpu = 650.0 * 1.05;
       },
       "gpu_nodes_per_rack=5 gpus_per_node=9 tflops_per_gpu=682.5"},
      {"zfs vertical", ScaleMode::kVertical, ScaleAction::kZfs,
       [](Topology& t) {
         // 18 × 1.15 = 20.7 per node, plus one sync thread.
         t.zfs_write_gbps_per_node = 18.0 * 1.15;
         t.zfs_sync_threads_per_node = 9;
       },
       "storage_nodes=8 write_gbps_per_node=20.7 sync_threads_per_node=9"},
      {"zfs horizontal", ScaleMode::kHorizontal, ScaleAction::kZfs,
       [](Topology& t) { t.storage_nodes = 9; },
       "storage_nodes=9 write_gbps_per_node=18.0 sync_threads_per_node=8"},
      {"zfs both", ScaleMode::kBoth, ScaleAction::kZfs,
       [](Topology& t) {
         t.storage_nodes = 9;
         // Both mode adds a storage node and uses a 1.1 step: 18 × 1.1 = 19.8.
         t.zfs_write_gbps_per_node = 18.0 * 1.1;
         t.zfs_sync_threads_per_node = 9;
       },
       "storage_nodes=9 write_gbps_per_node=19.8 sync_threads_per_node=9"},
      {"metadata vertical", ScaleMode::kVertical, ScaleAction::kMetadata,
       [](Topology& t) {
         // Vertical metadata scaling grows the shards per domain 8 → 10 and the interactive
         // workers 16 → 20. Horizontal instead adds one domain, one API node and one orchestrator.
         t.metadata_shards_per_domain = 10;
         t.interactive_workers = 20;
       },
       "metadata_domains=4 shards_per_domain=10 api_nodes=6 orchestrators=3 workers=20/8/8"},
      {"metadata horizontal", ScaleMode::kHorizontal, ScaleAction::kMetadata,
       [](Topology& t) {
         t.metadata_domains = 5;
         t.api_nodes = 7;
         t.orchestrators = 4;
       },
       "metadata_domains=5 shards_per_domain=8 api_nodes=7 orchestrators=4 workers=16/8/8"},
      {"metadata both", ScaleMode::kBoth, ScaleAction::kMetadata,
       [](Topology& t) {
         t.metadata_domains = 5;
         t.metadata_shards_per_domain = 10;
         t.api_nodes = 7;
         t.orchestrators = 4;
         t.interactive_workers = 20;
         // Only both mode grows the restore workers (8 → 10). No mode touches the bulk workers,
         // which stay at 8 in every description.
         t.restore_workers = 10;
       },
       "metadata_domains=5 shards_per_domain=10 api_nodes=7 orchestrators=4 workers=20/10/8"},
  };
  // Every breach these metrics show is carried into the decision and the event unchanged. The
  // growth itself does not depend on them: the tests below get the same steps from
  // `ScaleMetrics{}`.
  const ScaleMetrics seen{.roce_p99_us = 19.0,
                          .roce_util = 0.5,
                          .gpu_p99_us = 1500.0,
                          .gpu_util = 0.25,
                          .txg_lag_us = 300000.0,
                          .metadata_p99_us = 1600.0,
                          .metadata_queue_age_us = 90000.0};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.scale_mode = c.mode;
    // Set on the scenario before the rig copies it, so `rig.topology`, `d.before` and the expected
    // topology all start at 4200.
    if (c.mode == ScaleMode::kVertical) sc.topology.roce_mtu_bytes = 4200;
    // Unnamed members keep their defaults; `topology` copies `sc.topology` through its member
    // initialiser.
    ScalingRig rig{.scenario = sc, .now_us = 7000};
    scale(context_of(rig), c.action, seen);

    Topology after = sc.topology;
    c.grow(after);
    EXPECT_EQ(rig.topology, after);
    const TickLog& log = rig.recorder.log;
    ASSERT_EQ(log.decisions.size(), 1u);
    const ScalingDecision& d = log.decisions[0];
    EXPECT_EQ(d.time_us, 7000);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(fields(d.metrics), fields(seen));
    EXPECT_EQ(d.before, sc.topology);
    EXPECT_EQ(d.after, after);
    // The text is rendered from the recorded `after`, so it shows what was stored in the log, not
    // the live topology.
    EXPECT_EQ(description(c.action, d.after), c.after);

    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, EventKind::kScaleApply);
    EXPECT_EQ(log.events[0].time_us, 7000);
    // `std::get` throws if the event holds another detail alternative, which fails the test as an
    // uncaught exception.
    const ApplyDetail& apply = std::get<ApplyDetail>(log.events[0].detail);
    EXPECT_EQ(apply.action, c.action);
    EXPECT_EQ(fields(apply.metrics), fields(seen));
    // One recorded action bumps the count once and stamps the call's time as the start of the
    // cooldown.
    EXPECT_EQ(rig.state.actions, 1);
    EXPECT_EQ(rig.state.last_scale_us, 7000);
  }
}

// A step held by its cap leaves its field alone while the other steps of its
// row still run; mode none changes nothing and records nothing.
TEST(ScalingActions, ACappedStepLeavesTheOtherStepsOfItsRow) {
  // Each row holds back one step of a multi-step row, by setting a policy cap equal to the current
  // value or by starting the MTU above the 9000 the vertical step sets. The remaining steps still
  // run, and the action still counts as one.
  const struct {
    const char* name;
    ScaleMode mode;
    ScaleAction action;
    void (*at_cap)(Scenario&);
    void (*grow)(Topology&);  // from the scenario's topology
    int64_t recorded;
  } kCases[] = {
      {"gpu both, nodes at the cap", ScaleMode::kBoth, ScaleAction::kGpu,
       [](Scenario& s) { s.policy.max_gpu_nodes_per_rack = s.topology.gpu_nodes_per_rack; },
       [](Topology& t) {
         // With gpu_nodes_per_rack capped, the other two steps of both mode still run.
         t.gpus_per_node += 1;
         t.gpu_tflops_per_gpu *= 1.05;
       },
       1},
      {"gpu both, GPUs at the cap", ScaleMode::kBoth, ScaleAction::kGpu,
       [](Scenario& s) { s.policy.max_gpus_per_node = s.topology.gpus_per_node; },
       [](Topology& t) {
         t.gpu_nodes_per_rack += 1;
         t.gpu_tflops_per_gpu *= 1.05;
       },
       1},
      {"zfs both, storage at the cap", ScaleMode::kBoth, ScaleAction::kZfs,
       [](Scenario& s) { s.policy.max_storage_nodes = s.topology.storage_nodes; },
       [](Topology& t) {
         // With storage_nodes capped, both mode still scales each node's write rate by 1.1 and
         // adds a sync thread.
         t.zfs_write_gbps_per_node *= 1.1;
         t.zfs_sync_threads_per_node += 1;
       },
       1},
      {"metadata both, both caps reached", ScaleMode::kBoth, ScaleAction::kMetadata,
       [](Scenario& s) {
         s.policy.max_metadata_domains = s.topology.metadata_domains;
         s.policy.max_metadata_shards_per_domain = s.topology.metadata_shards_per_domain;
       },
       [](Topology& t) {
         // Domains and shards are both capped, yet the API node, orchestrator and worker steps (+4
         // interactive, +2 restore) still change the topology.
         t.api_nodes += 1;
         t.orchestrators += 1;
         t.interactive_workers += 4;
         t.restore_workers += 2;
       },
       1},
      {"roce vertical, MTU already above 9000", ScaleMode::kVertical, ScaleAction::kRoce,
       [](Scenario& s) { s.topology.roce_mtu_bytes = 9216; },
       [](Topology& t) { t.roce_gbps_per_rail *= 1.25; }, 1},
      {"mode none", ScaleMode::kNone, ScaleAction::kMetadata, [](Scenario&) {}, [](Topology&) {},
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.scale_mode = c.mode;
    // Applied before the rig copies the scenario, so the cap or the MTU of 9216 is part of both
    // the rig's topology and the expected one. The row with MTU 9216 expects it left in place, not
    // lowered to 9000.
    c.at_cap(sc);
    ScalingRig rig{.scenario = sc};
    // Zero metrics: the steps taken depend only on the mode, the action and the caps.
    scale(context_of(rig), c.action, ScaleMetrics{});
    Topology after = sc.topology;
    c.grow(after);
    EXPECT_EQ(rig.topology, after);
    // 1 when any step moved a field, and 0 in mode none, where neither the topology nor the count
    // changes.
    EXPECT_EQ(rig.state.actions, c.recorded);
  }
}

// Each vertical fabric call multiplies the rate by 1.25 until it is clamped to 800. Once the rate
// sits at 800 a further call changes nothing and is not recorded.
TEST(ScalingActions, VerticalFabricClimbsTo800ThenStops) {
  Scenario sc;
  sc.scale_mode = ScaleMode::kVertical;
  ScalingRig rig{.scenario = sc};
  // 200 × 1.25ⁿ for n = 1..6, all exact in binary, so `EXPECT_EQ` on doubles holds. The next step
  // would be 953.67…, so the seventh call stops at 800.
  const double kRates[] = {250.0, 312.5, 390.625, 488.28125, 610.3515625, 762.939453125, 800.0};
  for (double rate : kRates) {
    scale(context_of(rig), ScaleAction::kRoce, ScaleMetrics{});
    EXPECT_EQ(rig.topology.roce_gbps_per_rail, rate);
  }
  // The eighth call finds the rate at 800 and the MTU already at 9000, so there is nothing to
  // record.
  scale(context_of(rig), ScaleAction::kRoce, ScaleMetrics{});
  EXPECT_EQ(rig.state.actions, 7);
  EXPECT_EQ(rig.recorder.log.decisions.size(), 7u);
  // The default MTU is already 9000, so the vertical step never changes it here.
  EXPECT_EQ(rig.topology.roce_mtu_bytes, 9000);
}

// An action is recorded only when its one-line description changes. At 16 rails, horizontal
// scaling changes nothing. Vertical scaling from 0.1 does move the field to 0.125, yet both values
// print as "0.1", so even that change goes unrecorded.
TEST(ScalingActions, UnchangedDescriptionRecordsNothing) {
  const struct {
    const char* name;
    ScaleMode mode;
    double gbps;
    int64_t rails;
    double gbps_after;
  } kCases[] = {
      {"rails at the cap", ScaleMode::kHorizontal, 200.0, 16, 200.0},
      {"change below one decimal", ScaleMode::kVertical, 0.1, 2, 0.125},  // "0.1" both times
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.scale_mode = c.mode;
    sc.topology.roce_gbps_per_rail = c.gbps;
    sc.topology.rdma_rails = c.rails;
    ScalingRig rig{.scenario = sc, .now_us = 5000};
    scale(context_of(rig), ScaleAction::kRoce, ScaleMetrics{});
    // The field change is kept even though no decision, event or action count marks it.
    EXPECT_EQ(rig.topology.roce_gbps_per_rail, c.gbps_after);
    EXPECT_EQ(rig.state.actions, 0);
    // Still the value-initialised start, because nothing was recorded.
    EXPECT_EQ(rig.state.last_scale_us, -1000000000);
    EXPECT_TRUE(rig.recorder.log.decisions.empty());
    EXPECT_TRUE(rig.recorder.log.events.empty());
  }
}

// Vertical metadata adds 2 shards per call. From 63, one step lands on 65, past the default cap of
// 64. The second call finds 65 not below the cap and leaves it there.
TEST(ScalingActions, ShardsOvershootAnOddCapOnce) {
  Scenario sc;
  sc.scale_mode = ScaleMode::kVertical;
  sc.topology.metadata_shards_per_domain = 63;
  ScalingRig rig{.scenario = sc};
  scale(context_of(rig), ScaleAction::kMetadata, ScaleMetrics{});
  scale(context_of(rig), ScaleAction::kMetadata, ScaleMetrics{});
  EXPECT_EQ(rig.topology.metadata_shards_per_domain, 65);
  EXPECT_EQ(rig.state.actions, 2);  // the workers still grow
}

// Fills every window with one sample per metric.
void fill(ModelStates& models, double roce_p99, double gpu_p99, double txg_lag, double meta_p99) {
  // With one sample each, every window's p99 is that sample. Utilisation 0.1 and queue age 0 stay
  // under their default limits, so only the four latency-like arguments can breach.
  push_window(models.fabric.latency_window, roce_p99);
  push_window(models.fabric.util_window, 0.1);
  push_window(models.gpu.latency_window, gpu_p99);
  push_window(models.gpu.util_window, 0.1);
  push_window(models.txgs.lag_window, txg_lag);
  push_window(models.metadata.latency_window, meta_p99);
  push_window(models.metadata.queue_age_window, 0.0);
}

// One evaluation logs a `ScaleEvaluate` event first, then applies every breached action within the
// same call, in the order fabric, GPU, ZFS, metadata. In pcs the metadata action is never taken,
// and a p99 equal to its target (18.0 for the fabric by default) is no breach.
TEST(ScalingEvaluation, BreachesInOrderAfterOneEvaluateEvent) {
  const struct {
    const char* name;
    System system;
    ScaleMode mode;
    double roce_p99;
    std::vector<ScaleAction> actions;
  } kCases[] = {
      {"usm both, all four",
       System::kUsm,
       ScaleMode::kBoth,
       19.0,
       {ScaleAction::kRoce, ScaleAction::kGpu, ScaleAction::kZfs, ScaleAction::kMetadata}},
      {"pcs never scales metadata",
       System::kPcs,
       ScaleMode::kBoth,
       19.0,
       {ScaleAction::kRoce, ScaleAction::kGpu, ScaleAction::kZfs}},
      {"equal to the target is no breach",
       System::kPcs,
       ScaleMode::kBoth,
       18.0,
       {ScaleAction::kGpu, ScaleAction::kZfs}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.system = c.system;
    sc.scale_mode = c.mode;
    ScalingRig rig{.scenario = sc, .now_us = 3000};
    fill(rig.models, c.roce_p99, 1500.0, 300000.0, 1600.0);
    evaluate_scaling(context_of(rig), rig.models);
    const TickLog& log = rig.recorder.log;

    std::vector<ScaleAction> actions;
    for (const ScalingDecision& d : log.decisions) actions.push_back(d.action);
    EXPECT_EQ(actions, c.actions);
    // Several actions are applied at the same now_us, so the cooldown does not hold back later
    // actions of one evaluation.
    EXPECT_EQ(rig.state.actions, static_cast<int64_t>(c.actions.size()));

    // One ScaleEvaluate with the windows' p99s, then one ScaleApply an action.
    ASSERT_EQ(log.events.size(), 1 + c.actions.size());
    EXPECT_EQ(log.events[0].kind, EventKind::kScaleEvaluate);
    EXPECT_EQ(log.events[0].time_us, 3000);
    const ScaleMetrics seen{.roce_p99_us = c.roce_p99,
                            .roce_util = 0.1,
                            .gpu_p99_us = 1500.0,
                            .gpu_util = 0.1,
                            .txg_lag_us = 300000.0,
                            .metadata_p99_us = 1600.0,
                            .metadata_queue_age_us = 0.0};
    // The evaluate event carries the window p99s; with one sample each, those are exactly
    // `fill()`'s arguments.
    EXPECT_EQ(fields(std::get<EvaluateDetail>(log.events[0].detail).metrics), fields(seen));
    for (size_t i = 0; i < c.actions.size(); ++i) {
      SCOPED_TRACE(i);
      // Event i + 1 is the apply of decision i, because the evaluate event takes slot 0.
      EXPECT_EQ(log.events[i + 1].kind, EventKind::kScaleApply);
      EXPECT_EQ(std::get<ApplyDetail>(log.events[i + 1].detail).action, c.actions[i]);
      EXPECT_EQ(fields(log.decisions[i].metrics), fields(seen));
    }
  }
}

// Each window p99 against its own policy key, written out here rather than
// read from the targets registry: a breach of that key alone calls its
// action, and a p99 equal to it none; the metadata targets only in usm.
TEST(ScalingEvaluation, EachTargetAloneCallsItsAction) {
  using Window = MetricWindow& (*)(ModelStates&);
  // Each row sets one policy key to 7 and pushes one sample into its window. At 7.5 the row's
  // action alone must follow; at 7.0 nothing happens. Each row runs in both designs.
  const struct {
    const char* name;
    Window window;
    // A pointer to member, so one row can set whichever policy key it names through `.*`.
    double Policy::*key;
    ScaleAction action;
  } kCases[] = {
      {"fabric p99", [](ModelStates& m) -> MetricWindow& { return m.fabric.latency_window; },
       &Policy::target_roce_p99_us, ScaleAction::kRoce},
      {"fabric utilisation", [](ModelStates& m) -> MetricWindow& { return m.fabric.util_window; },
       &Policy::max_roce_util, ScaleAction::kRoce},
      {"kernel p99", [](ModelStates& m) -> MetricWindow& { return m.gpu.latency_window; },
       &Policy::target_gpu_kernel_p99_us, ScaleAction::kGpu},
      {"GPU utilisation", [](ModelStates& m) -> MetricWindow& { return m.gpu.util_window; },
       &Policy::max_gpu_util, ScaleAction::kGpu},
      {"TXG lag", [](ModelStates& m) -> MetricWindow& { return m.txgs.lag_window; },
       &Policy::target_txg_lag_us, ScaleAction::kZfs},
      {"metadata p99", [](ModelStates& m) -> MetricWindow& { return m.metadata.latency_window; },
       &Policy::target_metadata_p99_us, ScaleAction::kMetadata},
      {"metadata queue age",
       [](ModelStates& m) -> MetricWindow& { return m.metadata.queue_age_window; },
       &Policy::max_queue_age_us, ScaleAction::kMetadata},
  };
  for (const auto& c : kCases) {
    for (System system : {System::kPcs, System::kUsm}) {
      for (double above : {0.5, 0.0}) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::string(string_of_system(system)) +
                     (above > 0.0 ? ", above" : ", equal"));
        Scenario sc;
        sc.system = system;
        sc.policy.*c.key = 7.0;  // every other window stays empty, at 0
        ScalingRig rig{.scenario = sc, .now_us = 3000};
        push_window(c.window(rig.models), 7.0 + above);
        evaluate_scaling(context_of(rig), rig.models);
        std::vector<ScaleAction> actions;
        for (const ScalingDecision& d : rig.recorder.log.decisions) actions.push_back(d.action);
        // Example: queue age at 7.5 in pcs gives no action, because metadata actions are taken
        // only in usm. TXG lag at 7.5 acts in both designs.
        bool acts = above > 0.0 && (c.action != ScaleAction::kMetadata || system == System::kUsm);
        EXPECT_EQ(actions, acts ? std::vector<ScaleAction>{c.action} : std::vector<ScaleAction>{});
      }
    }
  }
}

// The registry's keys are found in the schema by their members.
TEST(Targets, KeysAreTheSchemasFieldsOfTheirMembers) {
  // Each target names either a policy key or a topology key. `field_of` must find the schema field
  // whose member pointer is that same key, and the key path must start with the matching group's
  // name.
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.column);
    if (t.policy_key != nullptr) {
      EXPECT_EQ(field_of(t.policy_key).number, t.policy_key);
      EXPECT_TRUE(key_path_of(t).starts_with("policy."));
    } else {
      EXPECT_EQ(field_of(t.topology_key).number, t.topology_key);
      EXPECT_TRUE(key_path_of(t).starts_with("topology."));
    }
    // Everything after the first dot, e.g. "policy.target_roce_p99_us" → "target_roce_p99_us",
    // must equal the key `key_of` gives.
    EXPECT_EQ(key_path_of(t).substr(key_path_of(t).find('.') + 1), key_of(t).key);
  }
}

// Written out: which designs' autoscaler compares each target, and which
// designs a judgement holds it against. Every target is judged in both
// designs, the metadata ones too though only usm scales on them; the
// dirty-data limit is compared (a group quiesces) in both, and scaled in none.
TEST(Targets, ScaledAndJudgedDesigns) {
  using Designs = std::vector<System>;
  const Designs both{System::kPcs, System::kUsm};
  const Designs usm{System::kUsm};
  const struct {
    const char* column;
    Designs scaled;
    Designs judged;
    Designs compared;  // designs_of
  } kCases[] = {
      {"roce_p99_us", both, both, both},         {"roce_util", both, both, both},
      {"gpu_p99_us", both, both, both},          {"gpu_util", both, both, both},
      {"txg_lag_us", both, both, both},          {"metadata_p99_us", usm, both, usm},
      {"metadata_queue_age_us", usm, both, usm}, {"txg_dirty_mb", {}, both, both},
  };
  // The rows are matched to `kTargets` by index, so this table must list the targets in the
  // registry's order and count.
  ASSERT_EQ(std::size(kCases), kTargetCount);
  for (size_t i = 0; i < kTargetCount; ++i) {
    const auto& c = kCases[i];
    const Target& t = kTargets[i];
    SCOPED_TRACE(c.column);
    EXPECT_EQ(t.column, c.column);
    EXPECT_EQ(Designs(t.scaled_in.begin(), t.scaled_in.end()), c.scaled);
    EXPECT_EQ(Designs(t.judged_in.begin(), t.judged_in.end()), c.judged);
    // The designs the autoscaler compares a target in. For txg_dirty_mb this is both designs even
    // though it is scaled in none.
    std::span<const System> compared = designs_of(t);
    EXPECT_EQ(Designs(compared.begin(), compared.end()), c.compared);
    // `judged_in` must agree with the `judged_in` list for every design in `kSystems`, including
    // designs the list leaves out.
    for (System s : kSystems) {
      EXPECT_EQ(judged_in(t, s), std::find(c.judged.begin(), c.judged.end(), s) != c.judged.end());
    }
  }
}

// Mode none stops evaluation before anything is logged, even though every target is breached:
// there is not even a `ScaleEvaluate` event.
TEST(ScalingEvaluation, ModeNoneEvaluatesNothing) {
  Scenario sc;
  sc.system = System::kUsm;
  sc.scale_mode = ScaleMode::kNone;
  ScalingRig rig{.scenario = sc, .now_us = 3000};
  fill(rig.models, 19.0, 1500.0, 300000.0, 1600.0);
  evaluate_scaling(context_of(rig), rig.models);
  EXPECT_TRUE(rig.recorder.log.events.empty());
  EXPECT_TRUE(rig.recorder.log.decisions.empty());
  EXPECT_EQ(rig.topology, sc.topology);
}

// Only the fabric p99 (19 > 18) breaches. The default mode is both, so the fabric action adds a
// rail and scales the rate by 1.15.
TEST(ScalingEvaluation, RecordsTheTopologiesAroundItsAction) {
  Scenario sc;
  sc.system = System::kUsm;
  ScalingRig rig{.scenario = sc, .now_us = 3000};
  fill(rig.models, 19.0, 0.0, 0.0, 0.0);
  evaluate_scaling(context_of(rig), rig.models);
  ASSERT_EQ(rig.recorder.log.decisions.size(), 1u);
  const ScalingDecision& d = rig.recorder.log.decisions[0];
  EXPECT_EQ(d.time_us, 3000);
  EXPECT_EQ(d.action, ScaleAction::kRoce);
  EXPECT_EQ(d.before, sc.topology);
  Topology after = sc.topology;
  after.rdma_rails = 3;
  after.roce_gbps_per_rail = 200.0 * 1.15;
  EXPECT_EQ(d.after, after);
  EXPECT_EQ(rig.topology, after);
  ASSERT_EQ(rig.recorder.log.events.size(), 2u);
  // The apply event comes second with id 2, after the evaluate event.
  EXPECT_EQ(rig.recorder.log.events[1].id, 2);
  EXPECT_EQ(rig.recorder.log.events[1].kind, EventKind::kScaleApply);
}

// The cooldown runs from `last_scale_us`: with 80000 µs and an action at 1000, scaling is allowed
// again from now = 81000, since 81000 − 1000 = 80000 reaches the cooldown while 80999 falls 1 µs
// short.
TEST(ScalingEvaluation, CooldownCountsFromTheLastRecordedAction) {
  Scenario sc;
  sc.policy.scale_cooldown_us = 80000;
  ScalingRig rig{.scenario = sc, .now_us = 1000};
  fill(rig.models, 19.0, 0.0, 0.0, 0.0);
  // The value-initialised `last_scale_us` of −1000000000 lies far more than one cooldown before
  // 1000.
  EXPECT_TRUE(can_scale(context_of(rig)));
  evaluate_scaling(context_of(rig), rig.models);
  EXPECT_EQ(rig.state.last_scale_us, 1000);
  rig.now_us = 80999;
  EXPECT_FALSE(can_scale(context_of(rig)));
  rig.now_us = 81000;
  EXPECT_TRUE(can_scale(context_of(rig)));
}

}  // namespace
}  // namespace velmora
