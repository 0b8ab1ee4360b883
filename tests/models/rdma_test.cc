#include "models/rdma.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/printed.h"
#include "support/rows.h"

namespace velmora {
namespace {

using testing::printed;

// The lines added to a buffer after its header.
using testing::rows_of;

TEST(Rdma, EmptyItemKeepsItsPositionForTheJitter) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  const TrafficItem items[] = {{"a", "RDMA_READ", 1001, 0}, {"b", "RDMA_WRITE", 1002, 1000}};
  RdmaResult r = model_rdma(model_context(s), s.models.fabric, items);
  // wire 1000 + 106; jitter (13 × 1002 + 7 × 1) mod 17 = 11 → 0.33 µs
  EXPECT_EQ(rows_of(printed(s, OutputFile::kRdmaPackets)),
            "0,1,b,RDMA_WRITE,1002,100000,1000,1,1106,9000,2,200.000,0.000022,0.022120,0.000000,"
            "4.400000,4.752120,0,0,0.000000,0\n");
  EXPECT_EQ(rows_of(printed(s, OutputFile::kEvents)),
            "1,0,rdma-nic,roce-switch,RdmaPacketBatch,1106,b opcode=RDMA_WRITE packets=1 "
            "util=0.000\n");
  EXPECT_EQ(r.packets, 1);
  EXPECT_EQ(r.wire_bytes, 1106);
  EXPECT_EQ(s.recorder.last_batch_id, 1);
}

TEST(Rdma, SmallMtuStillCarries256Bytes) {
  Scenario sc;
  sc.topology.roce_mtu_bytes = 100;
  Simulation s = testing::unstarted(sc);
  const TrafficItem items[] = {{"x", "SEND", 1, 1000}};
  EXPECT_EQ(model_rdma(model_context(s), s.models.fabric, items).packets, 4);  // ceil(1000 / 256)
}

// 64 full packets at a utilisation of exactly 2.0 (the backlog supplies the rest).
RdmaResult congested_tick(Simulation& s) {
  const TrafficItem items[] = {{"x", "RDMA_WRITE", 17, 8914 * 64}};
  s.models.fabric.backlog_bytes = 1e8 - (8914.0 * 64 + 106.0 * 64);
  return model_rdma(model_context(s), s.models.fabric, items);
}

TEST(Rdma, CongestionAboveThresholdsOnly) {
  const struct {
    const char* name;
    double ecn_threshold;
    double pfc_threshold;
    int64_t ecn_marks;
    int64_t cnp_packets;
    double pfc_pause_us;
  } kCases[] = {
      // ECN min(0.25, 1.35 × 0.15) → 12 of 64; PFC min(750, 1.08 × 800) = 750
      {"defaults", 0.65, 0.92, 12, 1, 750.0},
      {"at both thresholds", 2.0, 2.0, 0, 0, 0.0},
      {"ECN capped at a quarter", 0.0, 1.5, 16, 1, 400.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    sc.topology.roce_ecn_util_threshold = c.ecn_threshold;
    sc.topology.roce_pfc_util_threshold = c.pfc_threshold;
    Simulation s = testing::unstarted(sc);
    RdmaResult r = congested_tick(s);
    EXPECT_EQ(r.utilization, 2.0);
    EXPECT_EQ(r.ecn_marks, c.ecn_marks);
    EXPECT_EQ(r.cnp_packets, c.cnp_packets);
    EXPECT_EQ(r.pfc_pause_us, c.pfc_pause_us);
    EXPECT_EQ(s.models.fabric.pfc_pause_us_total, c.pfc_pause_us);
    // queue delay (1000 × 1.0) × 0.35; retransmits trunc(64 × 0.016) = 1
    EXPECT_NE(printed(s, OutputFile::kRdmaPackets).find(",350.000000,4.400000,"),
              std::string::npos);
    EXPECT_TRUE(printed(s, OutputFile::kRdmaPackets).ends_with(",1\n"));
    // (1e8 + wire) − 5e7 carried over
    EXPECT_EQ(s.models.fabric.backlog_bytes, 5e7);
  }
}

TEST(Rdma, OneNotificationPer32Marks) {
  const struct {
    int64_t packets;
    int64_t cnp;
  } kCases[] = {{124, 1}, {256, 2}, {3, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.packets);
    Scenario sc;
    sc.topology.roce_ecn_util_threshold = -10.0;  // fraction held at 0.25
    Simulation s = testing::unstarted(sc);
    const TrafficItem items[] = {{"x", "SEND", 1, 8914 * c.packets}};
    RdmaResult r = model_rdma(model_context(s), s.models.fabric, items);
    EXPECT_EQ(r.ecn_marks, c.packets / 4);
    EXPECT_EQ(r.cnp_packets, c.cnp);
    EXPECT_EQ(s.models.fabric.cnp_packets_total, c.cnp);
  }
}

TEST(Rdma, ZeroCapacityCarriesEverything) {
  Scenario sc;
  sc.topology.rdma_rails = 0;
  Simulation s = testing::unstarted(sc);
  const TrafficItem items[] = {{"x", "SEND", 1, 9000}};
  RdmaResult r = model_rdma(model_context(s), s.models.fabric, items);
  EXPECT_EQ(r.utilization, 0.0);
  EXPECT_EQ(r.ecn_marks, 0);
  EXPECT_EQ(r.pfc_pause_us, 0.0);
  EXPECT_EQ(s.models.fabric.backlog_bytes, static_cast<double>(r.wire_bytes));
  EXPECT_NE(printed(s, OutputFile::kRdmaPackets).find(",0.000000,0.000000,0.000000,4.400000,"),
            std::string::npos);
}

TEST(Rdma, QuietTickStillPushesBothWindows) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  s.models.fabric.backlog_bytes = 2.5e7;
  RdmaResult r = model_rdma(model_context(s), s.models.fabric, std::span<const TrafficItem>());
  EXPECT_EQ(r.p99_latency_us, 0.0);
  EXPECT_EQ(window_samples(s.models.fabric.latency_window), std::vector<double>{0.0});
  EXPECT_EQ(window_samples(s.models.fabric.util_window), std::vector<double>{0.5});
  EXPECT_EQ(s.models.fabric.backlog_bytes, 0.0);
}

}  // namespace
}  // namespace velmora
