#include "models/metadata.h"

#include <cmath>

#include "base/numeric.h"
#include "base/units.h"

namespace velmora {
namespace {

constexpr double kShardOpsPerMs = 42.0;   // operations one shard serves per ms
constexpr double kWorkerOpsPerMs = 16.0;  // operations one worker serves per ms
constexpr double kBaseUs = 130.0;         // µs of every operation
constexpr double kShardSpreadUs = 220.0;  // µs, shrinking with the square root of the shards
constexpr double kSaturationLoad = 0.75;  // load above which contention grows
constexpr double kContentionPerLoad = 0.3;
constexpr double kContentionPerAge = 0.05;  // µs of contention per µs of queue age
constexpr int64_t kOpsJitterSteps = 13;
constexpr double kOpsJitterStepUs = 3.0;  // µs
constexpr double kDrainPerTick = 0.5;     // of a tick, taken off the queue age when not overloaded

}  // namespace

MetadataResult model_metadata(const ModelContext& c, MetadataState& metadata, int64_t ops) {
  const Topology& t = c.topology;
  double tick = static_cast<double>(c.tick_us);
  double tick_ms = tick / kUsPerMs;

  int64_t shards = max_first<int64_t>(1, total_metadata_shards(t));
  int64_t workers =
      max_first<int64_t>(1, t.interactive_workers + t.restore_workers + t.bulk_workers);
  double shard_capacity = static_cast<double>(shards) * kShardOpsPerMs * tick_ms;
  double worker_capacity = static_cast<double>(workers) * kWorkerOpsPerMs * tick_ms;
  double capacity = min_first(shard_capacity, worker_capacity);
  double load = div0(static_cast<double>(ops), capacity);
  double base_us = kBaseUs + kShardSpreadUs / std::sqrt(static_cast<double>(shards));
  // The queue age as it stood before this tick: the update comes after.
  double contention_us = (max_first(0.0, load - kSaturationLoad) * tick * kContentionPerLoad) +
                         kContentionPerAge * metadata.queue_age_us;
  double p99_us =
      (base_us + contention_us) + static_cast<double>(ops % kOpsJitterSteps) * kOpsJitterStepUs;

  if (load > 1.0) {
    metadata.queue_age_us = (load - 1.0) * tick + metadata.queue_age_us;
  } else {
    metadata.queue_age_us = max_first(0.0, metadata.queue_age_us - tick * kDrainPerTick);
  }

  push_window(metadata.latency_window, p99_us);
  push_window(metadata.queue_age_window, metadata.queue_age_us);
  emit_event(c.recorder, c.now_us, EventKind::kMetadataLookup, ops,
             MetadataDetail{ops, shards, p99_us, metadata.queue_age_us});
  return MetadataResult{p99_us, metadata.queue_age_us};
}

}  // namespace velmora
