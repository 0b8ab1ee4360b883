// The RoCEv2 fabric model: one closed-form step per tick. All items of a tick
// share one utilisation (the tick's wire bytes plus the carried backlog over
// the fabric's capacity), queueing delay, base latency and congestion
// fractions; only serialisation and a small deterministic jitter differ per
// item. Bytes beyond the tick's capacity carry into the next tick. Each
// non-empty item becomes one batch: an RdmaBatch record and a trace event.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "models/context.h"
#include "sim/metric_window.h"

namespace velmora {

struct TrafficItem {
  std::string_view traffic_class;  // e.g. "kv_hydration"
  std::string_view opcode;         // "RDMA_READ", "RDMA_WRITE" or "SEND"
  int64_t qp = 0;                  // queue pair, fixed per class
  int64_t payload_bytes = 0;       // bytes to move this tick
};

struct RdmaResult {
  double utilization = 0.0;     // offered bytes over the tick's capacity; may exceed 1
  double p99_latency_us = 0.0;  // µs, p99 of this tick's batch latencies
  int64_t packets = 0;          // packets sent this tick
  int64_t ecn_marks = 0;        // ECN-marked packets this tick
  int64_t cnp_packets = 0;      // congestion notifications this tick
  double pfc_pause_us = 0.0;    // µs, one batch's PFC pause
  int64_t wire_bytes = 0;       // bytes on the wire, every item of the tick
};

// What the fabric carries from tick to tick, and what it has counted.
struct FabricState {
  double backlog_bytes = 0.0;       // bytes offered but not carried last tick
  int64_t packets_total = 0;        // packets
  int64_t ecn_marks_total = 0;      // packets
  int64_t cnp_packets_total = 0;    // packets
  double pfc_pause_us_total = 0.0;  // µs, one pause per batch
  MetricWindow latency_window{};    // µs, one tick's p99 per tick
  MetricWindow util_window{};       // utilisation, one per tick
};

RdmaResult model_rdma(const ModelContext& c, FabricState& fabric,
                      std::span<const TrafficItem> items);

}  // namespace velmora
