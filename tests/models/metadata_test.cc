#include "models/metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "support/printed.h"

namespace velmora {
namespace {

using testing::printed;

TEST(Metadata, WorkedFiguresWithDefaults) {
  const struct {
    int64_t ops;
    double age_before;
    const char* p99;
    double age_after;
  } kCases[] = {
      {0, 0.0, "168.890873", 0.0},
      {100, 0.0, "195.890873", 0.0},
      {1024, 0.0, "573.890873", 1000.0},
      {1024, 1000.0, "623.890873", 2000.0},
      // load exactly 1.0 drains; contention 75 + 0.05 × 800, remainder 5
      {512, 800.0, "298.890873", 300.0},
      {0, 200.0, "178.890873", 0.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ops);
    Scenario sc;
    Simulation s = testing::unstarted(sc);
    s.models.metadata.queue_age_us = c.age_before;
    MetadataResult r = model_metadata(model_context(s), s.models.metadata, c.ops);
    std::string p99;
    append_text(p99, f6(r.metadata_p99_us));
    EXPECT_EQ(p99, c.p99);
    EXPECT_EQ(r.metadata_queue_age_us, c.age_after);
    EXPECT_EQ(s.models.metadata.queue_age_us, c.age_after);
    EXPECT_EQ(window_p99(s.models.metadata.queue_age_window), c.age_after);
    EXPECT_EQ(window_p99(s.models.metadata.latency_window), r.metadata_p99_us);
  }
}

TEST(Metadata, EventShowsClampedShardsAndTheUpdatedAge) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  model_metadata(model_context(s), s.models.metadata, 100);
  EXPECT_TRUE(
      printed(s, OutputFile::kEvents)
          .ends_with(
              "\n1,0,scheduler,metadata-router,MetadataLookup,100,ops=100 shards=32 p99_us=195.891 "
              "queue_age_us=0.000\n"));

  s.topology.metadata_domains = 0;
  sc.tick_us = 0;  // no capacity: load 0.0, nothing queues
  model_metadata(model_context(s), s.models.metadata, 1000000);
  EXPECT_EQ(s.models.metadata.queue_age_us, 0.0);
  EXPECT_NE(printed(s, OutputFile::kEvents).find("ops=1000000 shards=1 "), std::string::npos);
}

}  // namespace
}  // namespace velmora
