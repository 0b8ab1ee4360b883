#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/random.h"
#include "designs/pcs.h"
#include "designs/usm.h"
#include "support/printed.h"
#include "support/rows.h"

namespace velmora {
namespace {

using testing::printed;

using testing::column;

Scenario idle_scenario(System system) {
  Scenario sc;
  sc.system = system;
  sc.scale_mode = ScaleMode::kNone;
  sc.workload.interactive_rps = 0.0;
  sc.workload.batch_rps = 0.0;
  sc.workload.restore_rps = -5.0;
  sc.workload.metadata_ops_rps = 0.0;
  return sc;
}

TEST(Designs, IdleTickDrawsNothingAndStillEmitsItsEvents) {
  const struct {
    System system;
    std::vector<std::string> kinds;
    std::vector<std::string> classes;
  } kCases[] = {
      {System::kPcs,
       {"WorkloadArrival", "AdmissionDecision", "RdmaPacketBatch", "ZfsTxgWrite", "MetadataLookup"},
       {"zfs_nvmeof_write"}},
      {System::kUsm,
       {"WorkloadArrival", "MetadataLookup", "RdmaPacketBatch", "ZfsTxgWrite"},
       {"bulk_transfer"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(string_of_system(c.system));
    Scenario sc = idle_scenario(c.system);
    Simulation s = testing::unstarted(sc);
    TickResult r = c.system == System::kPcs ? tick_pcs(tick_context(s)) : tick_usm(tick_context(s));
    EXPECT_EQ(r.requests, 0);
    EXPECT_EQ(r.admitted, 0);
    EXPECT_EQ(column(printed(s, OutputFile::kEvents), 4), c.kinds);
    EXPECT_EQ(column(printed(s, OutputFile::kRdmaPackets), 2), c.classes);
    EXPECT_EQ(r.rdma.packets, 127);  // 1125000 bulk bytes in 8914-byte packets
    EXPECT_EQ(next_u64(s.rng), 0x15780b2e0c2ec716u) << "a draw happened";
  }
}

TEST(Designs, PcsAdmissionAndCollectives) {
  const struct {
    const char* name;
    int64_t racks_per_pod;
    int64_t gpus_per_node;
    int64_t interactive_workers;
    int64_t capacity;
    bool collective;
  } kCases[] = {
      {"defaults: 16 + 64 / 2", 2, 8, 16, 48, true},
      {"one GPU node, one GPU: floor of 1", 1, 1, 0, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc = idle_scenario(System::kPcs);
    sc.workload.interactive_rps = 1000000.0;  // about 1000 arrivals a tick
    sc.topology.racks_per_pod = c.racks_per_pod;
    sc.topology.gpu_nodes_per_rack = c.racks_per_pod == 1 ? 1 : 4;
    sc.topology.gpus_per_node = c.gpus_per_node;
    sc.topology.interactive_workers = c.interactive_workers;
    Simulation s = testing::unstarted(sc);
    TickResult r = tick_pcs(tick_context(s));
    EXPECT_EQ(r.admitted, c.capacity);
    EXPECT_EQ(r.rejected, r.requests - c.capacity);
    std::vector<std::string> classes = column(printed(s, OutputFile::kRdmaPackets), 2);
    EXPECT_EQ(classes.back() == "gpu_collective", c.collective);
    // the kernels follow the arrivals, not the admissions
    EXPECT_EQ(column(printed(s, OutputFile::kGpuKernels), 3).front(), std::to_string(r.requests));
  }
}

TEST(Designs, UsmReceiverPressureIsStrictlyAboveTheLimit) {
  const struct {
    const char* name;
    double age_before;  // the idle metadata tick drains 500 µs first
    int64_t capacity;
    int64_t bulk_bytes;
    bool signal;
  } kCases[] = {
      {"equal: no pressure", 80500.0, 64, 1125000, false},
      {"above: halved and cut", 80501.0, 32, 375000, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc = idle_scenario(System::kUsm);
    sc.workload.restore_rps = 1000000.0;  // restores cost no metadata operations
    Simulation s = testing::unstarted(sc);
    s.models.metadata.queue_age_us = c.age_before;
    TickResult r = tick_usm(tick_context(s));
    EXPECT_EQ(r.admitted, c.capacity);
    std::vector<std::string> kinds = column(printed(s, OutputFile::kEvents), 4);
    EXPECT_EQ(kinds[2] == "BackpressureSignal", c.signal);
    std::vector<std::string> classes = column(printed(s, OutputFile::kRdmaPackets), 2);
    std::vector<std::string> payloads = column(printed(s, OutputFile::kRdmaPackets), 6);
    ASSERT_EQ(classes[1], "bulk_transfer");
    EXPECT_EQ(payloads[1], std::to_string(c.bulk_bytes));
    // half the bulk stream reaches storage
    EXPECT_NE(printed(s, OutputFile::kEvents)
                  .find("dirty_mb=" + std::string(c.signal ? "0.179" : "0.536")),
              std::string::npos);
  }
}

}  // namespace
}  // namespace velmora
