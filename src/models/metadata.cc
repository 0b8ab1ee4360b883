#include "models/metadata.h"

#include <cmath>

#include "base/numeric.h"
#include "sim/events.h"

namespace velmora {

MetadataResult model_metadata(SimState& s, int64_t ops) {
  const Topology& t = s.topology;
  double tick = static_cast<double>(s.scenario.tick_us);
  double tick_ms = tick / 1000.0;

  // shards = max(1, total shards); workers = max(1, interactive + restore + bulk)
  int64_t shards = max_first<int64_t>(1, total_metadata_shards(t));
  int64_t workers =
      max_first<int64_t>(1, t.interactive_workers + t.restore_workers + t.bulk_workers);
  // shard_capacity = shards × 42.0 × tick_ms; worker_capacity = workers × 16.0 × tick_ms
  double shard_capacity = static_cast<double>(shards) * 42.0 * tick_ms;
  double worker_capacity = static_cast<double>(workers) * 16.0 * tick_ms;
  // capacity = min(shard_capacity, worker_capacity)
  double capacity = min_first(shard_capacity, worker_capacity);
  // load = div0(ops, capacity)
  double load = div0(static_cast<double>(ops), capacity);
  // base_us = 130.0 + 220.0 / sqrt(shards)
  double base_us = 130.0 + 220.0 / std::sqrt(static_cast<double>(shards));
  // contention_us = (max(0.0, load − 0.75) × tick × 0.3) + 0.05 × queue_age (before the update)
  double contention_us =
      (max_first(0.0, load - 0.75) * tick * 0.3) + 0.05 * s.metadata_queue_age_us;
  // p99 = (base + contention) + (ops mod 13) × 3.0
  double p99_us = (base_us + contention_us) + static_cast<double>(ops % 13) * 3.0;

  if (load > 1.0) {
    // age := (load − 1.0) × tick + age
    s.metadata_queue_age_us = (load - 1.0) * tick + s.metadata_queue_age_us;
  } else {
    // age := max(0.0, age − tick × 0.5)
    s.metadata_queue_age_us = max_first(0.0, s.metadata_queue_age_us - tick * 0.5);
  }

  push_window(s.metadata_latency_window, p99_us);
  push_window(s.metadata_queue_age_window, s.metadata_queue_age_us);
  emit_event(s, EventKind::kMetadataLookup, ops,
             MetadataDetail{ops, shards, p99_us, s.metadata_queue_age_us});
  return MetadataResult{p99_us, s.metadata_queue_age_us};
}

}  // namespace velmora
