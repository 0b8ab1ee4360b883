#include "models/metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "support/model_rig.h"

namespace velmora {
namespace {

using testing::context_of;
using testing::ModelRig;

// With the defaults, 4 × 8 = 32 shards serve 32 × 42 = 1344 operations a
// 1 ms tick and 16 + 8 + 8 = 32 workers 32 × 16 = 512: the capacity is 512,
// so the loads below are exact. Every operation costs 130 + 220 / √32 µs.
TEST(Metadata, WorkedFiguresWithDefaults) {
  const double base = 130.0 + 220.0 / std::sqrt(32.0);
  const struct {
    int64_t ops;
    double age_before;     // µs
    double contention_us;  // (max(0, load − 0.75) × 1000) × 0.3 + 0.05 × age_before
    int64_t ops_mod_13;    // steps of 3 µs of jitter
    double age_after;      // µs
  } kCases[] = {
      {0, 0.0, 0.0, 0, 0.0},
      {100, 0.0, 0.0, 9, 0.0},  // load 0.195: no contention
      // load 2.0: the excess load of a tick joins the queue age
      {1024, 0.0, ((2.0 - 0.75) * 1000.0) * 0.3, 10, (2.0 - 1.0) * 1000.0},
      {1024, 1000.0, ((2.0 - 0.75) * 1000.0) * 0.3 + 0.05 * 1000.0, 10,
       (2.0 - 1.0) * 1000.0 + 1000.0},
      // load exactly 1.0 drains half a tick
      {512, 800.0, ((1.0 - 0.75) * 1000.0) * 0.3 + 0.05 * 800.0, 5, 800.0 - 1000.0 * 0.5},
      {0, 200.0, 0.05 * 200.0, 0, 0.0},  // drained past zero: held at 0
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.ops << " ops, age " << c.age_before);
    ModelRig rig;
    MetadataState metadata;
    metadata.queue_age_us = c.age_before;
    MetadataResult r = model_metadata(context_of(rig), metadata, c.ops);
    double p99 = (base + c.contention_us) + c.ops_mod_13 * 3.0;
    EXPECT_EQ(r.metadata_p99_us, p99);
    EXPECT_EQ(r.metadata_queue_age_us, c.age_after);
    EXPECT_EQ(metadata.queue_age_us, c.age_after);
    EXPECT_EQ(window_samples(metadata.queue_age_window), std::vector<double>{c.age_after});
    EXPECT_EQ(window_samples(metadata.latency_window), std::vector<double>{p99});

    ASSERT_EQ(rig.recorder.log.events.size(), 1u);
    const Event& e = rig.recorder.log.events[0];
    EXPECT_EQ(e.kind, EventKind::kMetadataLookup);
    EXPECT_EQ(e.bytes, c.ops);
    const MetadataDetail& d = std::get<MetadataDetail>(e.detail);
    EXPECT_EQ(d.ops, c.ops);
    EXPECT_EQ(d.shards, 32);
    EXPECT_EQ(d.p99_us, p99);
    EXPECT_EQ(d.queue_age_us, c.age_after);  // after the tick's update
  }
}

TEST(Metadata, CapacityIsTheSmallerOfShardsAndWorkersEachAtLeastOne) {
  const struct {
    const char* name;
    int64_t domains;
    int64_t workers;  // each of the three kinds
    int64_t shards;
    int64_t ops;  // twice the capacity
    int64_t ops_mod_13;
  } kCases[] = {
      {"workers bound: 32 × 16", 4, -1, 32, 1024, 10},
      {"shards bound: 8 × 42", 1, -1, 8, 672, 9},
      {"no workers: one, 16", 4, 0, 32, 32, 6},
      {"no shards: one, 42", 0, -1, 1, 84, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ModelRig rig;
    rig.topology.metadata_domains = c.domains;
    if (c.workers >= 0) {
      rig.topology.interactive_workers = c.workers;
      rig.topology.restore_workers = c.workers;
      rig.topology.bulk_workers = c.workers;
    }
    MetadataState metadata;
    MetadataResult r = model_metadata(context_of(rig), metadata, c.ops);
    // load 2.0: contention (1.25 × 1000) × 0.3, one tick of excess queued
    double base = 130.0 + 220.0 / std::sqrt(static_cast<double>(c.shards));
    EXPECT_EQ(r.metadata_p99_us, (base + ((2.0 - 0.75) * 1000.0) * 0.3) + c.ops_mod_13 * 3.0);
    EXPECT_EQ(r.metadata_queue_age_us, 1000.0);
    EXPECT_EQ(std::get<MetadataDetail>(rig.recorder.log.events[0].detail).shards, c.shards);
  }
}

TEST(Metadata, NoCapacityGivesNoLoad) {
  ModelRig rig;
  rig.tick_us = 0;
  MetadataState metadata;
  MetadataResult r = model_metadata(context_of(rig), metadata, 1000000);
  EXPECT_EQ(r.metadata_queue_age_us, 0.0);
  // 1000000 mod 13 = 1
  EXPECT_EQ(r.metadata_p99_us, (130.0 + 220.0 / std::sqrt(32.0)) + 1 * 3.0);
}

}  // namespace
}  // namespace velmora
