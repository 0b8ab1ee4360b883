/*
 * Tests model_rdma, which turns a tick's traffic items into packet batches on a RoCE fabric. Each
 * item with a payload gets packets, wire bytes, a batch record and an event. All items share one
 * utilisation, computed from the tick's wire bytes plus the fabric's carried backlog over the
 * tick's capacity. FabricState keeps the backlog, running totals, and latency and utilisation
 * windows from one call to the next. ModelRig supplies the topology, clock and recorder, whose log
 * and batch ids also persist, so tests set its fields, call the model and read rig.recorder.log.
 */
#include "models/rdma.h"

#include <gtest/gtest.h>

#include <span>
#include <variant>
#include <vector>

#include "support/model_rig.h"

namespace velmora {
namespace {

using testing::context_of;
using testing::ModelRig;

// The default fabric: 2 rails × 200 Gb/s carry (2 × 200) × 125 = 50000
// bytes/µs, 5e7 bytes in a 1000 µs tick; a 9000-byte packet carries
// 9000 − 86 = 8914 payload bytes and 86 + 20 = 106 bytes of header and framing.
constexpr double kCapacityPerUs = 50000.0;
// A tick's capacity in wire bytes. Every utilisation below is offered wire bytes, plus any carried
// backlog, divided by this.
constexpr double kCapacityPerTick = 5e7;
// Payload of one full packet at the default 9000-byte MTU. congested_tick sizes items in multiples
// of it, so every packet is full and costs 9020 wire bytes.
constexpr int64_t kPayloadPerPacket = 8914;
constexpr int64_t kOverheadPerPacket = 106;
// Two NIC traversals, four switch hops and the propagation: 4.4 µs.
constexpr double kBaseLatencyUs = (2.0 * 1.2 + 4.0 * 0.45) + 0.2;

TEST(Rdma, EmptyItemKeepsItsPositionForTheJitter) {
  ModelRig rig;
  FabricState fabric;
  // Item a has no payload, so it yields no batch, event or id. It still holds position 0, which
  // puts b at position 1 for the jitter.
  const TrafficItem items[] = {{"a", "RDMA_READ", 1001, 0}, {"b", "RDMA_WRITE", 1002, 1000}};
  RdmaResult r = model_rdma(context_of(rig), fabric, items);

  const TickLog& log = rig.recorder.log;
  ASSERT_EQ(log.batches.size(), 1u);
  const RdmaBatch& b = log.batches[0];
  EXPECT_EQ(b.time_us, 0);
  EXPECT_EQ(b.batch_id, 1);  // the empty item takes no id
  EXPECT_EQ(b.traffic_class, "b");
  EXPECT_EQ(b.opcode, "RDMA_WRITE");
  EXPECT_EQ(b.qp, 1002);
  EXPECT_EQ(b.psn_start, 100000);  // 1 × 100000
  EXPECT_EQ(b.payload_bytes, 1000);
  EXPECT_EQ(b.packet_count, 1);   // ceil(1000 / 8914)
  EXPECT_EQ(b.wire_bytes, 1106);  // 1000 + 1 × (86 + 20)
  EXPECT_EQ(b.mtu_bytes, 9000);
  EXPECT_EQ(b.rails, 2);
  EXPECT_EQ(b.gbps_per_rail, 200.0);
  // With one batch and no backlog, the shared utilisation is just this batch's wire bytes over the
  // tick capacity, about 2.2e-5.
  EXPECT_EQ(b.utilization, 1106.0 / kCapacityPerTick);
  double serialization = 1106.0 / kCapacityPerUs;
  EXPECT_EQ(b.serialization_us, serialization);
  // Utilisation is far below 1 and below the PFC threshold, so no queueing delay or pause is
  // added.
  EXPECT_EQ(b.queue_delay_us, 0.0);
  EXPECT_EQ(b.base_latency_us, kBaseLatencyUs);
  EXPECT_EQ(b.pfc_pause_us, 0.0);
  // jitter (13 × 1002 + 7 × 1) mod 17 = 13033 mod 17 = 11 steps of 0.03 µs;
  // counted from position 0 it would be 13026 mod 17 = 4
  EXPECT_EQ(b.latency_us, (serialization + kBaseLatencyUs) + 11 * 0.03);
  // The load is below the default 0.65 ECN threshold and the 1.2 retransmit point, so there are no
  // marks, notifications or retransmits.
  EXPECT_EQ(b.ecn_marks, 0);
  EXPECT_EQ(b.cnp_packets, 0);
  EXPECT_EQ(b.retransmits, 0);

  ASSERT_EQ(log.events.size(), 1u);
  const Event& e = log.events[0];
  EXPECT_EQ(e.id, 1);
  EXPECT_EQ(e.kind, EventKind::kRdmaPacketBatch);
  EXPECT_EQ(e.bytes, 1106);  // the batch's wire bytes
  const BatchDetail& d = std::get<BatchDetail>(e.detail);
  EXPECT_EQ(d.traffic_class, "b");
  EXPECT_EQ(d.opcode, "RDMA_WRITE");
  EXPECT_EQ(d.packets, 1);
  EXPECT_EQ(d.utilization, b.utilization);

  // The result totals the tick's batches; the empty item adds no packets.
  EXPECT_EQ(r.packets, 1);
  EXPECT_EQ(r.wire_bytes, 1106);
  EXPECT_EQ(r.p99_latency_us, b.latency_us);
  // The recorder keeps the last batch id between calls, so the next batch would be numbered 2.
  EXPECT_EQ(rig.recorder.last_batch_id, 1);
  // The fabric's running packet total, which later calls add to.
  EXPECT_EQ(fabric.packets_total, 1);
}

TEST(Rdma, ItemsShareOneUtilisationAndNumberTheirBatchesAcrossTicks) {
  ModelRig rig;
  FabricState fabric;
  // x: ceil(20000 / 8914) = 3 packets, 20000 + 3 × 106 = 20318 wire bytes;
  // y: 1 packet, 8914 + 106 = 9020 wire bytes
  const TrafficItem items[] = {{"x", "SEND", 1, 20000}, {"y", "RDMA_READ", 2, 8914}};
  RdmaResult r = model_rdma(context_of(rig), fabric, items);
  // Both items' wire bytes, 29338 in all, are summed before dividing. Each batch therefore shows
  // the whole tick's utilisation, not its own share.
  double utilization = (20318.0 + 9020.0) / kCapacityPerTick;
  // jitter of x: 13 × 1 mod 17 = 13; of y: (13 × 2 + 7 × 1) mod 17 = 16
  double latency_x = (20318.0 / kCapacityPerUs + kBaseLatencyUs) + 13 * 0.03;
  double latency_y = (9020.0 / kCapacityPerUs + kBaseLatencyUs) + 16 * 0.03;
  // Guards the p99 check below: because x is slower than y, a result latency equal to x shows the
  // maximum was taken rather than the last batch.
  ASSERT_GT(latency_x, latency_y);

  const TickLog& log = rig.recorder.log;
  ASSERT_EQ(log.batches.size(), 2u);
  EXPECT_EQ(log.batches[0].utilization, utilization);
  EXPECT_EQ(log.batches[1].utilization, utilization);
  EXPECT_EQ(log.batches[0].latency_us, latency_x);
  EXPECT_EQ(log.batches[1].latency_us, latency_y);
  EXPECT_EQ(r.utilization, utilization);
  EXPECT_EQ(r.p99_latency_us, latency_x);  // the larger of two, not the last
  EXPECT_EQ(r.packets, 4);
  EXPECT_EQ(r.wire_bytes, 29338);

  // A second tick on the same rig and fabric. The first tick was under capacity, so no backlog
  // carries over and the same items repeat its figures.
  rig.now_us = 1000;
  model_rdma(context_of(rig), fabric, items);
  ASSERT_EQ(log.batches.size(), 4u);
  // Ids continue from the recorder across ticks, giving 3 and 4 rather than 1 and 2 again. Each
  // psn_start is its batch id times 100000.
  const int64_t kIds[] = {1, 2, 3, 4};
  for (size_t i = 0; i < log.batches.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.batches[i].batch_id, kIds[i]);
    EXPECT_EQ(log.batches[i].psn_start, kIds[i] * 100000);
    EXPECT_EQ(log.events[i].id, kIds[i]);
  }
  EXPECT_EQ(log.batches[2].time_us, 1000);
  EXPECT_EQ(fabric.packets_total, 8);
  // Each call pushes one sample to each window: the tick's largest latency and its shared
  // utilisation.
  EXPECT_EQ(window_samples(fabric.latency_window), (std::vector<double>{latency_x, latency_x}));
  EXPECT_EQ(window_samples(fabric.util_window), (std::vector<double>{utilization, utilization}));
}

TEST(Rdma, PacketsCarryTheMtuLessTheHeaderButAtLeast256Bytes) {
  const struct {
    int64_t mtu;
    int64_t payload;
    int64_t packets;
    int64_t wire_bytes;
  } kCases[] = {
      {9000, 1028, 1, 1028 + 1 * 106},  // 8914 a packet
      {343, 1028, 4, 1028 + 4 * 106},   // 257 a packet: 1028 / 257 = 4
      {342, 1028, 5, 1028 + 5 * 106},   // 256 a packet: ceil(1028 / 256) = 5
      {100, 1024, 4, 1024 + 4 * 106},   // 14 after the header, raised to 256: 1024 / 256 = 4
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mtu);
    ModelRig rig;
    // Only the MTU changes. Payload per packet is the MTU less 86, raised to at least 256, while
    // every packet still adds 106 wire bytes.
    rig.topology.roce_mtu_bytes = c.mtu;
    FabricState fabric;
    const TrafficItem items[] = {{"x", "SEND", 1, c.payload}};
    RdmaResult r = model_rdma(context_of(rig), fabric, items);
    ASSERT_EQ(rig.recorder.log.batches.size(), 1u);
    const RdmaBatch& b = rig.recorder.log.batches[0];
    EXPECT_EQ(b.packet_count, c.packets);
    EXPECT_EQ(b.wire_bytes, c.wire_bytes);
    EXPECT_EQ(b.mtu_bytes, c.mtu);
    EXPECT_EQ(r.packets, c.packets);
    EXPECT_EQ(r.wire_bytes, c.wire_bytes);
  }
}

// One item of `packets` full packets on a fabric whose backlog brings the
// tick's utilisation to exactly `utilization`: (wire + backlog) / 5e7.
RdmaResult congested_tick(ModelRig& rig, FabricState& fabric, int64_t packets, double utilization) {
  // qp 17 makes the jitter 13 × 17 mod 17 = 0 steps, so the latency checks need no jitter term.
  const TrafficItem items[] = {{"x", "RDMA_WRITE", 17, kPayloadPerPacket * packets}};
  double wire = static_cast<double>((kPayloadPerPacket + kOverheadPerPacket) * packets);
  // The backlog fills the rest of the target. For 64 packets at 2.0 it is 1e8 − 577280 = 99422720
  // bytes, so (577280 + 99422720) / 5e7 is exactly 2.0.
  fabric.backlog_bytes = utilization * kCapacityPerTick - wire;
  return model_rdma(context_of(rig), fabric, items);
}

TEST(Rdma, EcnAndPfcStrictlyAboveTheirThresholds) {
  const struct {
    const char* name;
    double ecn_threshold;
    double pfc_threshold;
    int64_t ecn_marks;
    int64_t cnp_packets;
    double pfc_pause_us;
  } kCases[] = {
      // ECN: trunc(64 × min(0.25, (2.0 − 0.65) × 0.15 = 0.2025)) = trunc(12.96);
      // PFC: min(0.75 × 1000, ((2.0 − 0.92) × 1000) × 0.8 = 864)
      {"defaults", 0.65, 0.92, 12, 1, 0.75 * 1000.0},
      {"at both thresholds", 2.0, 2.0, 0, 0, 0.0},
      // ECN: (2.0 − 0.0) × 0.15 = 0.3, held at 0.25: 16 of 64
      {"ECN capped at a quarter", 0.0, 1.5, 16, 1, ((2.0 - 1.5) * 1000.0) * 0.8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ModelRig rig;
    // Each call reads both thresholds from the topology. Setting both to 2.0 shows that a
    // utilisation equal to a threshold triggers neither ECN nor PFC.
    rig.topology.roce_ecn_util_threshold = c.ecn_threshold;
    rig.topology.roce_pfc_util_threshold = c.pfc_threshold;
    FabricState fabric;
    RdmaResult r = congested_tick(rig, fabric, 64, 2.0);
    // An exact 2.0 matters because the cases compare it against thresholds at the boundary.
    ASSERT_EQ(r.utilization, 2.0);
    ASSERT_EQ(rig.recorder.log.batches.size(), 1u);
    const RdmaBatch& b = rig.recorder.log.batches[0];
    EXPECT_EQ(b.ecn_marks, c.ecn_marks);
    EXPECT_EQ(b.cnp_packets, c.cnp_packets);
    EXPECT_EQ(b.pfc_pause_us, c.pfc_pause_us);
    EXPECT_EQ(r.ecn_marks, c.ecn_marks);
    EXPECT_EQ(r.cnp_packets, c.cnp_packets);
    EXPECT_EQ(r.pfc_pause_us, c.pfc_pause_us);
    // On a fresh fabric the running totals equal this one tick's counts.
    EXPECT_EQ(fabric.ecn_marks_total, c.ecn_marks);
    EXPECT_EQ(fabric.cnp_packets_total, c.cnp_packets);
    EXPECT_EQ(fabric.pfc_pause_us_total, c.pfc_pause_us);
  }
}

TEST(Rdma, OverloadQueuesAndCarriesTheExcessIntoTheNextTick) {
  ModelRig rig;
  FabricState fabric;
  RdmaResult r = congested_tick(rig, fabric, 64, 2.0);
  ASSERT_EQ(rig.recorder.log.batches.size(), 1u);
  const RdmaBatch& b = rig.recorder.log.batches[0];
  // Queueing grows with the overload past 1.0: one 1000 µs tick times the excess of 1.0, scaled by
  // 0.35.
  double queue = (1000.0 * (2.0 - 1.0)) * 0.35;  // 350 µs
  double pfc = 0.75 * 1000.0;
  EXPECT_EQ(b.queue_delay_us, queue);
  // 64 × (8914 + 106) = 577280 wire bytes; jitter 13 × 17 mod 17 = 0
  double serialization = 577280.0 / kCapacityPerUs;
  EXPECT_EQ(b.serialization_us, serialization);
  // Latency adds the queueing and the PFC pause on top of serialization and base latency;
  // congested_tick's qp leaves no jitter.
  EXPECT_EQ(b.latency_us, ((serialization + kBaseLatencyUs) + queue) + pfc);
  EXPECT_EQ(r.p99_latency_us, b.latency_us);
  // 1e8 offered, 5e7 carried
  EXPECT_EQ(fabric.backlog_bytes, 5e7);

  // The carried bytes alone fill the next tick: utilisation 1.0, no overload.
  RdmaResult next = model_rdma(context_of(rig), fabric, std::span<const TrafficItem>());
  EXPECT_EQ(next.utilization, 1.0);
  EXPECT_EQ(fabric.backlog_bytes, 0.0);
}

TEST(Rdma, RetransmitsAboveUtilisation1Point2) {
  const struct {
    double utilization;
    int64_t packets;
    int64_t retransmits;
  } kCases[] = {
      {1.2, 1000, 0},
      {2.0, 64, 1},     // trunc(64 × (2.0 − 1.2) × 0.02) = trunc(1.024)
      {4.0, 1000, 50},  // (4.0 − 1.2) × 0.02 = 0.056, held at 0.05
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utilization);
    ModelRig rig;
    FabricState fabric;
    // At 1.2 no retransmits occur, so the rule is strictly above 1.2. At 4.0 the fraction is
    // capped at 0.05, which gives 50 of 1000 packets.
    RdmaResult r = congested_tick(rig, fabric, c.packets, c.utilization);
    ASSERT_EQ(r.utilization, c.utilization);
    ASSERT_EQ(rig.recorder.log.batches.size(), 1u);
    EXPECT_EQ(rig.recorder.log.batches[0].retransmits, c.retransmits);
  }
}

TEST(Rdma, OneNotificationPer32Marks) {
  const struct {
    int64_t packets;
    int64_t cnp;
  } kCases[] = {{124, 1}, {256, 2}, {3, 0}};  // 31, 64 and 0 marks
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.packets);
    ModelRig rig;
    // A threshold of −10 makes (u + 10) × 0.15 exceed 0.25 at any load, so a quarter of the
    // packets is marked after truncation: 124 → 31, 256 → 64, 3 → 0.
    rig.topology.roce_ecn_util_threshold = -10.0;  // fraction held at 0.25
    FabricState fabric;
    const TrafficItem items[] = {{"x", "SEND", 1, kPayloadPerPacket * c.packets}};
    RdmaResult r = model_rdma(context_of(rig), fabric, items);
    EXPECT_EQ(r.ecn_marks, c.packets / 4);
    // Notifications round up per 32 marks: 31 gives 1, 64 gives 2, and no marks give none.
    EXPECT_EQ(r.cnp_packets, c.cnp);
    EXPECT_EQ(fabric.cnp_packets_total, c.cnp);
  }
}

TEST(Rdma, ZeroCapacityCarriesEverything) {
  ModelRig rig;
  // No rails means no capacity; utilisation, serialization and queueing all come out 0.
  rig.topology.rdma_rails = 0;
  FabricState fabric;
  const TrafficItem items[] = {{"x", "SEND", 1, 9000}};
  RdmaResult r = model_rdma(context_of(rig), fabric, items);
  EXPECT_EQ(r.utilization, 0.0);
  EXPECT_EQ(r.ecn_marks, 0);
  EXPECT_EQ(r.pfc_pause_us, 0.0);
  // 9000 payload bytes exceed the 8914 a packet holds, so there are two packets and 2 × 106
  // overhead bytes.
  EXPECT_EQ(r.wire_bytes, 9000 + 2 * 106);  // two packets
  // With no capacity nothing drains, so all 9212 wire bytes remain as backlog for the next tick.
  EXPECT_EQ(fabric.backlog_bytes, 9212.0);
  ASSERT_EQ(rig.recorder.log.batches.size(), 1u);
  const RdmaBatch& b = rig.recorder.log.batches[0];
  EXPECT_EQ(b.utilization, 0.0);
  EXPECT_EQ(b.serialization_us, 0.0);
  EXPECT_EQ(b.queue_delay_us, 0.0);
  EXPECT_EQ(b.latency_us, kBaseLatencyUs + 13 * 0.03);  // jitter 13 × 1 mod 17
}

TEST(Rdma, QuietTickStillPushesBothWindows) {
  ModelRig rig;
  FabricState fabric;
  fabric.backlog_bytes = 2.5e7;
  // No items and a half-full backlog. The latency window still gets a 0 sample, the backlog fits
  // within the tick and is cleared, and nothing is logged.
  RdmaResult r = model_rdma(context_of(rig), fabric, std::span<const TrafficItem>());
  EXPECT_EQ(r.p99_latency_us, 0.0);
  EXPECT_EQ(window_samples(fabric.latency_window), std::vector<double>{0.0});
  EXPECT_EQ(window_samples(fabric.util_window), std::vector<double>{0.5});  // 2.5e7 / 5e7
  EXPECT_EQ(fabric.backlog_bytes, 0.0);
  EXPECT_TRUE(rig.recorder.log.batches.empty());
  EXPECT_TRUE(rig.recorder.log.events.empty());
}

}  // namespace
}  // namespace velmora
