// The RoCEv2 fabric model: one closed-form step per tick. All items of a tick
// share one utilisation (the tick's wire bytes plus the carried backlog over
// the fabric's capacity), queueing delay, base latency and congestion
// fractions; only serialisation and a small deterministic jitter differ per
// item. Bytes beyond the tick's capacity carry into the next tick. Each
// non-empty item becomes one batch: a rdma_packets.csv row and a trace event.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/model_results.h"
#include "core/state.h"

namespace velmora {

struct TrafficItem {
  std::string_view traffic_class;  // e.g. "kv_hydration"
  std::string_view opcode;         // "RDMA_READ", "RDMA_WRITE" or "SEND"
  int64_t qp = 0;                  // queue pair, fixed per class
  int64_t payload_bytes = 0;       // bytes to move this tick
};

RdmaResult model_rdma(SimState& s, std::span<const TrafficItem> items);

}  // namespace velmora
