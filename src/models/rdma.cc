#include "models/rdma.h"

#include <array>

#include "base/numeric.h"
#include "base/units.h"

namespace velmora {
namespace {

constexpr int64_t kMinPayloadBytes = 256;  // bytes a packet carries whatever the MTU
constexpr int64_t kFramingBytes = 20;      // bytes per packet beyond the RoCE header
constexpr double kQueueDelayPerOverload = 0.35;
constexpr double kEcnFractionMax = 0.25;
constexpr double kEcnFractionPerUtil = 0.15;
constexpr double kPfcPauseMaxOfTick = 0.75;
constexpr double kPfcPausePerUtil = 0.8;
constexpr double kRetransmitUtil = 1.2;  // utilisation above which packets are resent
constexpr double kRetransmitFractionMax = 0.05;
constexpr double kRetransmitFractionPerUtil = 0.02;
constexpr int64_t kJitterQpFactor = 13;
constexpr int64_t kJitterPositionFactor = 7;
constexpr int64_t kJitterSteps = 17;
constexpr double kJitterStepUs = 0.03;    // µs
constexpr int64_t kEcnMarksPerCnp = 32;   // marked packets answered by one CNP
constexpr int64_t kPsnPerBatch = 100000;  // packet sequence numbers reserved per batch
constexpr size_t kKeptItems = 8;          // items whose packets are worked out once a tick

// No initialisers: a tick's kept packets are set only as far as it has
// items, and zeroing the whole array each tick cost more than packing them.
struct Packets {
  int64_t count;       // packets
  int64_t wire_bytes;  // payload plus per-packet header and framing
};

// packet_count = ceil_div(payload_bytes, payload_per_packet)
// wire_bytes = payload_bytes + packet_count × (roce_header_bytes + 20)
Packets pack(const TrafficItem& item, int64_t payload_per_packet, int64_t header_bytes) {
  int64_t count = ceil_div(item.payload_bytes, payload_per_packet);
  return Packets{count, item.payload_bytes + count * (header_bytes + kFramingBytes)};
}

}  // namespace

RdmaResult model_rdma(const ModelContext& c, FabricState& fabric,
                      std::span<const TrafficItem> items) {
  const Topology& t = c.topology;
  double tick = static_cast<double>(c.tick_us);

  int64_t payload_per_packet =
      max_first<int64_t>(kMinPayloadBytes, t.roce_mtu_bytes - t.roce_header_bytes);
  // total_wire = Σ wire_bytes over every item, empty ones included. A tick
  // has a handful of items: their packets are kept for the loop below
  // (any beyond kKeptItems are packed again there).
  std::array<Packets, kKeptItems> kept;
  int64_t total_wire = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Packets packets = pack(items[i], payload_per_packet, t.roce_header_bytes);
    if (i < kKeptItems) kept[i] = packets;
    total_wire += packets.wire_bytes;
  }
  // A rail_speed fault's factor (1 without one) slows every rail here, and only here.
  double capacity_per_us =
      (static_cast<double>(t.rdma_rails) * (t.roce_gbps_per_rail * t.rail_speed_factor)) *
      kBytesPerUsPerGbps;
  double capacity_per_tick = capacity_per_us * tick;
  double utilization =
      div0(static_cast<double>(total_wire) + fabric.backlog_bytes, capacity_per_tick);
  double overload = max_first(0.0, utilization - 1.0);
  double queue_delay_us = (tick * overload) * kQueueDelayPerOverload;
  double base_latency_us =
      (2.0 * t.roce_nic_latency_us + static_cast<double>(t.roce_hops) * t.roce_switch_latency_us) +
      t.roce_propagation_us;
  // ecn_fraction = min(0.25, (utilization − ecn_threshold) × 0.15) above the threshold
  double ecn_fraction = 0.0;
  if (utilization > t.roce_ecn_util_threshold) {
    ecn_fraction =
        min_first(kEcnFractionMax, (utilization - t.roce_ecn_util_threshold) * kEcnFractionPerUtil);
  }
  // pfc_pause_us = min(0.75 × tick_us, ((utilization − pfc_threshold) × tick_us) × 0.8)
  double pfc_pause_us = 0.0;
  if (utilization > t.roce_pfc_util_threshold) {
    pfc_pause_us = min_first(kPfcPauseMaxOfTick * tick,
                             ((utilization - t.roce_pfc_util_threshold) * tick) * kPfcPausePerUtil);
  }
  // retransmit_fraction = min(0.05, (utilization − 1.2) × 0.02) above 1.2
  double retransmit_fraction = 0.0;
  if (utilization > kRetransmitUtil) {
    retransmit_fraction = min_first(kRetransmitFractionMax,
                                    (utilization - kRetransmitUtil) * kRetransmitFractionPerUtil);
  }

  RdmaResult result;
  SampleList latencies;
  for (size_t i = 0; i < items.size(); ++i) {
    const TrafficItem& item = items[i];
    Packets packets =
        i < kKeptItems ? kept[i] : pack(item, payload_per_packet, t.roce_header_bytes);
    // An empty item keeps its list position for the jitter of later items.
    if (packets.count == 0) continue;

    int64_t batch_id = next_batch_id(c.recorder);
    double serialization_us = div0(static_cast<double>(packets.wire_bytes), capacity_per_us);
    // jitter_us = ((13 × qp + 7 × i) mod 17) × 0.03
    int64_t position = static_cast<int64_t>(i);
    double jitter_us =
        static_cast<double>((kJitterQpFactor * item.qp + kJitterPositionFactor * position) %
                            kJitterSteps) *
        kJitterStepUs;
    double latency_us =
        (((serialization_us + base_latency_us) + queue_delay_us) + pfc_pause_us) + jitter_us;
    // Below the ECN threshold the fraction is 0.0, and so is every count of marks.
    int64_t ecn_marks =
        ecn_fraction == 0.0 ? 0 : trunc_sat(static_cast<double>(packets.count) * ecn_fraction);
    int64_t cnp_packets = ecn_marks > 0 ? max_first<int64_t>(1, ecn_marks / kEcnMarksPerCnp) : 0;

    result.packets += packets.count;
    result.ecn_marks += ecn_marks;
    result.cnp_packets += cnp_packets;
    add_sample(latencies, latency_us);

    fabric.packets_total += packets.count;
    fabric.ecn_marks_total += ecn_marks;
    fabric.cnp_packets_total += cnp_packets;
    fabric.pfc_pause_us_total += pfc_pause_us;

    if (c.recorder.keeps_log) {
      int64_t retransmits = trunc_sat(static_cast<double>(packets.count) * retransmit_fraction);
      int64_t psn_start = batch_id * kPsnPerBatch;
      c.recorder.log.batches.push_back(RdmaBatch{
          .time_us = c.now_us,
          .batch_id = batch_id,
          .traffic_class = item.traffic_class,
          .opcode = item.opcode,
          .qp = item.qp,
          .psn_start = psn_start,
          .payload_bytes = item.payload_bytes,
          .packet_count = packets.count,
          .wire_bytes = packets.wire_bytes,
          .mtu_bytes = t.roce_mtu_bytes,
          .rails = t.rdma_rails,
          .gbps_per_rail = t.roce_gbps_per_rail,
          .utilization = utilization,
          .serialization_us = serialization_us,
          .queue_delay_us = queue_delay_us,
          .base_latency_us = base_latency_us,
          .latency_us = latency_us,
          .ecn_marks = ecn_marks,
          .cnp_packets = cnp_packets,
          .pfc_pause_us = pfc_pause_us,
          .retransmits = retransmits,
      });
    }
    emit_event(c.recorder, c.now_us, EventKind::kRdmaPacketBatch, packets.wire_bytes,
               BatchDetail{item.traffic_class, item.opcode, packets.count, utilization});
  }

  fabric.backlog_bytes =
      max_first(0.0, (static_cast<double>(total_wire) + fabric.backlog_bytes) - capacity_per_tick);
  result.utilization = utilization;
  result.p99_latency_us = p99_of(latencies);
  result.pfc_pause_us = pfc_pause_us;
  result.wire_bytes = total_wire;
  push_window(fabric.latency_window, result.p99_latency_us);
  push_window(fabric.util_window, utilization);
  return result;
}

}  // namespace velmora
