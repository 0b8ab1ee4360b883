#include <gtest/gtest.h>

#include <string_view>
#include <variant>
#include <vector>

#include "base/random.h"
#include "designs/pcs.h"
#include "designs/usm.h"

namespace velmora {
namespace {

// What one design tick works with, built by hand at time 0: the scenario,
// its topology, an empty recorder, the seeded generator, the workload's own
// rates, fresh totals and model states.
struct DesignRig {
  Scenario scenario;
  Topology topology = scenario.topology;
  Recorder recorder{};
  Rng rng = seeded_rng(scenario.seed);
  OfferedRates rates = constant_rates(scenario.workload);
  AdmissionTotals totals{};
  ModelStates models{};
};

TickContext context_of(DesignRig& rig) {
  return TickContext{
      rig.scenario, rig.rates,  ModelContext{0, rig.scenario.tick_us, rig.topology, rig.recorder},
      rig.rng,      rig.totals, rig.models};
}

TickResult tick(DesignRig& rig) {
  return rig.scenario.system == System::kPcs ? tick_pcs(context_of(rig))
                                             : tick_usm(context_of(rig));
}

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

std::vector<EventKind> kinds(const TickLog& log) {
  std::vector<EventKind> out;
  for (const Event& e : log.events) out.push_back(e.kind);
  return out;
}

std::vector<std::string_view> classes(const TickLog& log) {
  std::vector<std::string_view> out;
  for (const RdmaBatch& b : log.batches) out.push_back(b.traffic_class);
  return out;
}

// The payload of the tick's batch of `traffic_class`, or -1 when it sent none.
int64_t payload_of(const TickLog& log, std::string_view traffic_class) {
  for (const RdmaBatch& b : log.batches) {
    if (b.traffic_class == traffic_class) return b.payload_bytes;
  }
  return -1;
}

// The detail of the first event of `kind`; the test fails when there is none.
template <typename Detail>
Detail detail_of(const TickLog& log, EventKind kind) {
  for (const Event& e : log.events) {
    if (e.kind == kind) return std::get<Detail>(e.detail);
  }
  ADD_FAILURE() << "no event of kind " << string_of_event_kind(kind);
  return Detail{};
}

// The bulk stream of the defaults: trunc(((9000 × 1e6) / 8) × 0.001) bytes a tick.
constexpr int64_t kBulkBytes = 1125000;

TEST(Designs, IdleTickDrawsNothingAndStillEmitsItsEvents) {
  const struct {
    System system;
    std::vector<EventKind> kinds;
    std::vector<std::string_view> classes;
  } kCases[] = {
      {System::kPcs,
       {EventKind::kWorkloadArrival, EventKind::kAdmissionDecision, EventKind::kRdmaPacketBatch,
        EventKind::kZfsTxgWrite, EventKind::kMetadataLookup},
       {"zfs_nvmeof_write"}},
      {System::kUsm,
       {EventKind::kWorkloadArrival, EventKind::kMetadataLookup, EventKind::kRdmaPacketBatch,
        EventKind::kZfsTxgWrite},
       {"bulk_transfer"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(string_of_system(c.system));
    DesignRig rig{.scenario = idle_scenario(c.system)};
    TickResult r = tick(rig);
    EXPECT_EQ(r.requests, 0);
    EXPECT_EQ(r.admitted, 0);
    EXPECT_EQ(kinds(rig.recorder.log), c.kinds);
    EXPECT_EQ(classes(rig.recorder.log), c.classes);
    EXPECT_EQ(payload_of(rig.recorder.log, c.classes[0]), kBulkBytes);
    EXPECT_EQ(r.rdma.packets, 127);  // ceil(1125000 / 8914)
    EXPECT_TRUE(rig.recorder.log.kernels.empty());
    Rng fresh = seeded_rng(rig.scenario.seed);
    EXPECT_EQ(next_u64(rig.rng), next_u64(fresh)) << "a draw happened";
  }
}

TEST(Designs, PcsAdmissionTrafficAndCollectives) {
  const struct {
    const char* name;
    int64_t racks_per_pod;
    int64_t gpu_nodes_per_rack;
    int64_t gpus_per_node;
    int64_t interactive_workers;
    int64_t capacity;
  } kCases[] = {
      {"defaults: 16 + 64 / 2", 2, 4, 8, 16, 48},
      {"one GPU node, one GPU: floor of 1", 1, 1, 1, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc = idle_scenario(System::kPcs);
    sc.workload.interactive_rps = 1000000.0;  // about 1000 arrivals a tick
    sc.topology.racks_per_pod = c.racks_per_pod;
    sc.topology.gpu_nodes_per_rack = c.gpu_nodes_per_rack;
    sc.topology.gpus_per_node = c.gpus_per_node;
    sc.topology.interactive_workers = c.interactive_workers;
    DesignRig rig{.scenario = sc};
    TickResult r = tick(rig);
    const TickLog& log = rig.recorder.log;
    ASSERT_GT(r.requests, c.capacity);
    EXPECT_EQ(r.admitted, c.capacity);
    EXPECT_EQ(r.rejected, r.requests - c.capacity);
    EXPECT_EQ(rig.totals.admitted, c.capacity);
    AdmissionDetail admission = detail_of<AdmissionDetail>(log, EventKind::kAdmissionDecision);
    EXPECT_EQ(admission.admitted, c.capacity);
    EXPECT_EQ(admission.rejected, r.rejected);

    // Key-value traffic follows the admissions, (admitted × KiB) × 1024 bytes;
    // the collective needs more than one GPU node.
    EXPECT_EQ(payload_of(log, "kv_hydration"), c.capacity * 768 * 1024);
    EXPECT_EQ(payload_of(log, "kv_persist"), c.capacity * 192 * 1024);
    EXPECT_EQ(payload_of(log, "model_object_load"), -1);  // no batch arrivals
    EXPECT_EQ(payload_of(log, "gpu_collective"), c.capacity > 1 ? c.capacity * 64 * 1024 : -1);
    // The bulk stream and the persisted key-value data are written to storage.
    TxgWriteDetail write = detail_of<TxgWriteDetail>(log, EventKind::kZfsTxgWrite);
    int64_t written = kBulkBytes + c.capacity * 192 * 1024;
    EXPECT_EQ(write.written_mb, static_cast<double>(written) / (1024.0 * 1024.0));
    EXPECT_EQ(write.blocks, (written + 131071) / 131072);
    // Half the admissions look metadata up (no operations are drawn).
    EXPECT_EQ(detail_of<MetadataDetail>(log, EventKind::kMetadataLookup).ops, c.capacity / 2);
    // The kernels follow the arrivals, not the admissions.
    ASSERT_FALSE(log.kernels.empty());
    EXPECT_EQ(log.kernels.front().batch_size, r.requests);
  }
}

TEST(Designs, UsmMetadataOperationsFollowTheArrivals) {
  Scenario sc = idle_scenario(System::kUsm);
  sc.workload.interactive_rps = 100000.0;  // about 100 a tick
  sc.workload.batch_rps = 20000.0;         // about 20 a tick
  DesignRig rig{.scenario = sc};
  tick(rig);
  const TickLog& log = rig.recorder.log;
  ArrivalDetail arrival = detail_of<ArrivalDetail>(log, EventKind::kWorkloadArrival);
  ASSERT_GT(arrival.interactive, 0);
  ASSERT_GT(arrival.batch, 0);
  EXPECT_EQ(arrival.system, System::kUsm);
  // no operations drawn: 2 per interactive request and 1 per batch request
  EXPECT_EQ(arrival.metadata_ops, 2 * arrival.interactive + arrival.batch);
  EXPECT_EQ(detail_of<MetadataDetail>(log, EventKind::kMetadataLookup).ops, arrival.metadata_ops);
  EXPECT_EQ(payload_of(log, "metadata_journal"), arrival.metadata_ops * 512);
  EXPECT_EQ(payload_of(log, "interactive_object_read"), arrival.interactive * 512 * 1024);
  EXPECT_EQ(payload_of(log, "zfs_nvmeof_write"),
            (arrival.interactive + arrival.batch) * 1024 * 1024);
  // usm runs half the interactive and batch requests as kernels
  ASSERT_FALSE(log.kernels.empty());
  EXPECT_EQ(log.kernels.front().batch_size, arrival.interactive / 2);
}

TEST(Designs, UsmReceiverPressureIsStrictlyAboveTheLimit) {
  const struct {
    const char* name;
    double age_before;  // the idle metadata tick drains 500 µs first
    int64_t capacity;   // 16 workers + 8 × 6 API nodes, halved under pressure
    int64_t bulk_bytes;
    bool signal;
  } kCases[] = {
      {"equal: no pressure", 80500.0, 64, kBulkBytes, false},
      {"above: halved and cut to a third", 80501.0, 32, kBulkBytes / 3, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc = idle_scenario(System::kUsm);
    sc.workload.restore_rps = 1000000.0;  // restores cost no metadata operations
    DesignRig rig{.scenario = sc};
    rig.models.metadata.queue_age_us = c.age_before;
    TickResult r = tick(rig);
    const TickLog& log = rig.recorder.log;
    EXPECT_EQ(r.metadata_queue_age_us, c.age_before - 500.0);
    EXPECT_EQ(r.admitted, c.capacity);
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events[2].kind == EventKind::kBackpressureSignal, c.signal);
    if (c.signal) {
      EXPECT_EQ(log.events[2].bytes, r.rejected);
    }
    EXPECT_EQ(classes(log), (std::vector<std::string_view>{"restore_stream", "bulk_transfer"}));
    EXPECT_EQ(payload_of(log, "bulk_transfer"), c.bulk_bytes);
    // half the bulk stream reaches storage
    TxgWriteDetail write = detail_of<TxgWriteDetail>(log, EventKind::kZfsTxgWrite);
    EXPECT_EQ(write.written_mb, static_cast<double>(c.bulk_bytes / 2) / (1024.0 * 1024.0));
  }
}

}  // namespace
}  // namespace velmora
