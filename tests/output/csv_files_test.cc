/*
 * Tests how runs are written out. print_components writes a design's component table. print_log
 * routes each record of a TickLog to its output file through a callback that returns the string
 * buffer for an OutputFile. It appends one row per record, with no header. Rows follow fixed
 * decimal formats per column, leave unset group times as empty fields, and build event text from
 * the detail variant. file_name and header_of name each output file and give its CSV header, or
 * none.
 */
#include "output/csv_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

#include "support/rows.h"

namespace velmora {
namespace {

using testing::count_lines;

// Each design's component table is a header followed by one row per component: 8 for pcs and 9 for
// usm. Both end with the backpressure controller.
TEST(CsvFiles, ComponentsOfEachDesign) {
  const struct {
    System system;
    int lines;
    const char* first_row;
  } kCases[] = {
      {System::kPcs, 9, "gpu-executor,GpuExecutor,kernels:rdma\n"},
      {System::kUsm, 10, "metadata-router,MetadataRouter,lookup:journal\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(string_of_system(c.system));
    std::string text;
    print_components(text, c.system);
    // count_lines counts the header line too.
    EXPECT_EQ(count_lines(text), c.lines);
    EXPECT_TRUE(text.starts_with("component_id,component_kind,ports\n" + std::string(c.first_row)));
    EXPECT_TRUE(text.ends_with("backpressure,BackpressureController,metrics:admission\n"));
  }
}

// A tick's log holding just `record`.
template <typename Record>
TickLog log_of(const Record& record) {
  // Only the branch whose type matches Record runs, so the log holds one record in one vector and
  // print_log has exactly one row to write. A Record type not listed here gives an empty log.
  TickLog log;
  if constexpr (std::is_same_v<Record, TimelineRow>) log.timeline.push_back(record);
  if constexpr (std::is_same_v<Record, RdmaBatch>) log.batches.push_back(record);
  if constexpr (std::is_same_v<Record, KernelRun>) log.kernels.push_back(record);
  if constexpr (std::is_same_v<Record, TxgRow>) log.txg_rows.push_back(record);
  if constexpr (std::is_same_v<Record, Event>) log.events.push_back(record);
  if constexpr (std::is_same_v<Record, ScalingDecision>) log.decisions.push_back(record);
  return log;
}

// Every record a run produces, built by hand, printed through print_log:
// each lands in its own file as exactly one row. Fields hold distinct values,
// so a swapped column shows; doubles are picked to show each column's decimals.
TEST(CsvFiles, EachRecordsRow) {
  // print_log takes the design column from the scenario (pcs, its default, in every expected row)
  // and, for scaling decisions, the mode as well.
  Scenario scenario;
  scenario.scale_mode = ScaleMode::kVertical;
  scenario.policy.target_roce_p99_us = 17.5;  // reasons name the scenario's targets
  // One set of metrics shared by the evaluation, every apply event and the decision. Each output
  // picks different fields from it, so the distinct values show which metric went to which column.
  // Targets not set on the policy appear in the expected reasons with their default values.
  const ScaleMetrics seen{.roce_p99_us = 19.0,
                          .roce_util = 0.1,
                          .gpu_p99_us = 1500.0,
                          .gpu_util = 0.2,
                          .txg_lag_us = 300000.0,
                          .metadata_p99_us = 1600.0,
                          .metadata_queue_age_us = 90000.0};
  // The topology after a fabric scale-up: 3 rails at 230 Gb/s, against the default 2 rails at 200.
  // The decision prints both with one decimal for the rate.
  Topology grown;
  grown.rdma_rails = 3;
  grown.roce_gbps_per_rail = 200.0 * 1.15;
  // Each case pairs a record, wrapped in a log, with the file it must reach and the exact text
  // expected, trailing newline included.
  const struct {
    const char* name;
    OutputFile file;
    TickLog log;
    const char* row;
  } kCases[] = {
      // The topology is the row's own: 3 rails where the run started with 2.
      {"timeline", OutputFile::kTimeline,
       log_of(TimelineRow{.time_us = 2000,
                          .requests = 3,
                          .admitted = 2,
                          .rejected = 1,
                          .rdma_packets = 7,
                          .roce_util = 0.25,
                          .roce_p99_us = 4.5,
                          .gpu_util = 0.5,
                          .gpu_p99_us = 60.0,
                          .txg_dirty_mb = 1.5,
                          .txg_lag_us = 10.0,
                          .metadata_p99_us = 200.0,
                          .metadata_queue_age_us = 0.0,
                          .topology = Topology{.rdma_rails = 3}}),
       "2000,pcs,3,2,1,7,0.250000,4.500000,0.500000,60.000000,1.500000,10.000000,200.000000,"
       "0.000000,1,8,64,3,200.000000,8,4,32\n"},
      {"fabric batch", OutputFile::kRdmaPackets,
       log_of(RdmaBatch{.time_us = 2000,
                        .batch_id = 7,
                        .traffic_class = "kv_persist",
                        .opcode = "RDMA_WRITE",
                        .qp = 1002,
                        .psn_start = 700000,
                        .payload_bytes = 1000,
                        .packet_count = 1,
                        .wire_bytes = 1106,
                        .mtu_bytes = 9000,
                        .rails = 2,
                        .gbps_per_rail = 212.5,
                        .utilization = 0.0000221,
                        .serialization_us = 0.02212,
                        .queue_delay_us = 350.0,
                        .base_latency_us = 4.4,
                        .latency_us = 4.75212,
                        .ecn_marks = 12,
                        .cnp_packets = 1,
                        .pfc_pause_us = 750.0,
                        .retransmits = 3}),
       "2000,7,kv_persist,RDMA_WRITE,1002,700000,1000,1,1106,9000,2,212.500,0.000022,0.022120,"
       "350.000000,4.400000,4.752120,12,1,750.000000,3\n"},
      // Times not yet set print as empty fields.
      {"quiescing group", OutputFile::kTxg,
       log_of(TxgRow{
           .time_us = 1000,
           .txg = Txg{1, 0, TxgPhase::kQuiescing, 4096.0, 32768, 1000, std::nullopt, std::nullopt},
           .event = TxgEvent::kQuiesceDirtyLimit,
           .storage_nodes = 8,
           .write_gbps_per_node = 18.0,
           .sync_threads_per_node = 8,
           .lag_us = 1000.0}),
       "1000,1,QUIESCE_DIRTY_LIMIT,QUIESCING,4096.000000,32768,0,1000,,,8,18.000000,8,"
       "1000.000000\n"},
      {"opened group", OutputFile::kTxg,
       log_of(TxgRow{
           .time_us = 1000,
           .txg = Txg{2, 1000, TxgPhase::kOpen, 0.0, 0, std::nullopt, std::nullopt, std::nullopt},
           .event = TxgEvent::kOpen,
           .storage_nodes = 8,
           .write_gbps_per_node = 18.0,
           .sync_threads_per_node = 8,
           .lag_us = 0.0}),
       "1000,2,OPEN,OPEN,0.000000,0,1000,,,,8,18.000000,8,0.000000\n"},
      {"committed group", OutputFile::kTxg,
       log_of(TxgRow{.time_us = 230178,
                     .txg = Txg{1, 0, TxgPhase::kSynced, 4096.0, 32768, 1000, 1250, 230178},
                     .event = TxgEvent::kSyncDoneCommit,
                     .storage_nodes = 9,
                     .write_gbps_per_node = 19.8,
                     .sync_threads_per_node = 9,
                     .lag_us = 0.0}),
       "230178,1,SYNC_DONE_COMMIT,SYNCED,4096.000000,32768,0,1000,1250,230178,9,19.800000,9,"
       "0.000000\n"},
      // The occupancy as the kernel was given it, to four decimals.
      {"kernel run", OutputFile::kGpuKernels,
       log_of(KernelRun{.time_us = 0,
                        .kernel_id = 1,
                        .kernel_type = "prefill_attention_gemm",
                        .batch_size = 1,
                        .gpus = 64,
                        .node_count = 8,
                        .flops_t = 1.3824,
                        .hbm_bytes = 134217728,
                        .rdma_bytes = 786432,
                        .occupancy = 0.001,
                        .compute_us = 46.15384615,
                        .mem_us = 5.5924053,
                        .rdma_wait_us = 2.5,
                        .queue_us = 19000.0,
                        .duration_us = 19053.65384615}),
       "0,1,prefill_attention_gemm,1,64,8,1.382400,134217728,786432,0.0010,46.153846,5.592405,"
       "2.500000,19000.000000,19053.653846\n"},
      // The events, one of each kind; pcs arrivals do not show metadata operations.
      {"pcs arrival", OutputFile::kEvents,
       log_of(
           Event{1, 0, EventKind::kWorkloadArrival, 6, ArrivalDetail{System::kPcs, 3, 2, 1, 99}}),
       "1,0,workload,scheduler,WorkloadArrival,6,pcs interactive=3 batch=2 restore=1\n"},
      {"usm arrival", OutputFile::kEvents,
       log_of(
           Event{2, 6, EventKind::kWorkloadArrival, -1, ArrivalDetail{System::kUsm, 1, 2, 3, 4}}),
       "2,6,workload,scheduler,WorkloadArrival,-1,usm interactive=1 batch=2 restore=3 "
       "metadata=4\n"},
      {"admission", OutputFile::kEvents,
       log_of(Event{1, 5, EventKind::kAdmissionDecision, 3, AdmissionDetail{3, 1}}),
       "1,5,scheduler,backpressure,AdmissionDecision,3,admitted=3 rejected=1\n"},
      {"metadata lookup", OutputFile::kEvents,
       log_of(Event{1, 0, EventKind::kMetadataLookup, 100,
                    MetadataDetail{100, 32, 195.890873, 1000.5}}),
       "1,0,scheduler,metadata-router,MetadataLookup,100,ops=100 shards=32 p99_us=195.891 "
       "queue_age_us=1000.500\n"},
      {"kernel submit", OutputFile::kEvents,
       log_of(Event{1, 0, EventKind::kGpuKernelSubmit, 786432,
                    KernelDetail{"prefill_attention_gemm", 1, 53.653846}}),
       "1,0,scheduler,gpu-executor,GpuKernelSubmit,786432,prefill_attention_gemm batch=1 "
       "duration_us=53.654\n"},
      {"fabric batch event", OutputFile::kEvents,
       log_of(Event{1, 0, EventKind::kRdmaPacketBatch, 1106,
                    BatchDetail{"b", "RDMA_WRITE", 1, 0.0000221}}),
       "1,0,rdma-nic,roce-switch,RdmaPacketBatch,1106,b opcode=RDMA_WRITE packets=1 util=0.000\n"},
      {"storage write", OutputFile::kEvents,
       log_of(
           Event{1, 1000, EventKind::kZfsTxgWrite, 4294967296, TxgWriteDetail{1, 4096.0, 32768}}),
       "1,1000,scheduler,zfs-pool,ZfsTxgWrite,4294967296,txg=1 dirty_mb=4096.000 blocks=32768\n"},
      {"group transition", OutputFile::kEvents,
       log_of(Event{1, 0, EventKind::kZfsTxgStateTransition, 0,
                    TxgTransitionDetail{2, TxgEvent::kSyncStart, TxgPhase::kSyncing, 0.5364}}),
       "1,0,zfs-pool,zfs-pool,ZfsTxgStateTransition,0,txg=2 event=SYNC_START phase=SYNCING "
       "dirty_mb=0.536\n"},
      // The evaluation shows five of the seven metrics.
      {"scale evaluation", OutputFile::kEvents,
       log_of(Event{1, 3000, EventKind::kScaleEvaluate, 0, EvaluateDetail{seen}}),
       "1,3000,scheduler,scaler,ScaleEvaluate,0,roce_p99=19.000 roce_util=0.100 gpu_p99=1500.000 "
       "txg_lag=300000.000 meta_p99=1600.000\n"},
      {"fabric scaled", OutputFile::kEvents,
       log_of(Event{2, 3000, EventKind::kScaleApply, 0, ApplyDetail{ScaleAction::kRoce, seen}}),
       "2,3000,scaler,scheduler,ScaleApply,0,network scale_roce_v2: RoCEv2 latency/util breach "
       "p99=19.000 util=0.100 target=17.500/0.720\n"},
      {"GPUs scaled", OutputFile::kEvents,
       log_of(Event{3, 3000, EventKind::kScaleApply, 0, ApplyDetail{ScaleAction::kGpu, seen}}),
       "3,3000,scaler,scheduler,ScaleApply,0,compute scale_gpu_capacity: GPU kernel/util breach "
       "p99=1500.000 util=0.200 target=1400.000/0.780\n"},
      {"storage scaled", OutputFile::kEvents,
       log_of(Event{4, 3000, EventKind::kScaleApply, 0, ApplyDetail{ScaleAction::kZfs, seen}}),
       "4,3000,scaler,scheduler,ScaleApply,0,storage scale_zfs_txg_writeback: OpenZFS TXG lag "
       "breach p99=300000.000 target=250000.000\n"},
      {"metadata scaled", OutputFile::kEvents,
       log_of(Event{5, 3000, EventKind::kScaleApply, 0, ApplyDetail{ScaleAction::kMetadata, seen}}),
       "5,3000,scaler,scheduler,ScaleApply,0,metadata scale_metadata_mesh: USM "
       "metadata/backpressure breach p99=1600.000 queue=90000.000\n"},
      {"receiver pressure", OutputFile::kEvents,
       log_of(Event{3, 0, EventKind::kBackpressureSignal, 968, BackpressureDetail{}}),
       "3,0,backpressure,scheduler,BackpressureSignal,968,receiver pressure: demote "
       "bulk/restore\n"},
      // The design and mode are the scenario's; the descriptions show what the
      // action grows, before and after it.
      {"scaling decision", OutputFile::kScalingDecisions,
       log_of(ScalingDecision{3000, ScaleAction::kRoce, seen, Topology{}, grown}),
       "3000,pcs,vertical,scale_roce_v2,network,RoCEv2 latency/util breach p99=19.000 util=0.100 "
       "target=17.500/0.720,rails=2 gbps_per_rail=200.0 mtu=9000,rails=3 gbps_per_rail=230.0 "
       "mtu=9000,19.000000,0.100000,1500.000000,0.200000,300000.000000,1600.000000,"
       "90000.000000\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out;
    std::string others;  // what print_log sends to any other file
    // The callback hands print_log a buffer per file. Writes to the expected file go to out and
    // writes to any other file go to others, so a row in the wrong file, or a second row, fails
    // the checks below.
    print_log(scenario, c.log,
              [&](OutputFile file) -> std::string& { return file == c.file ? out : others; });
    // An exact match pins each column's formatting. Most doubles get six decimals, but a batch's
    // gbps_per_rail and the event detail figures get three, and kernel occupancy gets four.
    EXPECT_EQ(out, c.row);
    // print_log writes only the record's own file, and adds no header or other text anywhere.
    EXPECT_EQ(others, "");
  }
}

TEST(CsvFiles, EveryFileHasItsOwnNameAndCsvFilesAHeader) {
  // kOutputFiles lists every output file, and each one is checked against all the others.
  for (OutputFile file : kOutputFiles) {
    SCOPED_TRACE(file_name(file));
    bool is_csv = file_name(file).ends_with(".csv");
    // A name ending in .csv must come with a non-empty header, and any other name with an empty
    // one.
    EXPECT_EQ(header_of(file).empty(), !is_csv);
    for (OutputFile other : kOutputFiles) {
      if (other != file) {
        // No two files may share a name, or one file's rows would overwrite another's.
        EXPECT_NE(file_name(other), file_name(file));
      }
    }
  }
  // The last of the kOutputFileCount entries is the JSON summary, which by the rule above has no
  // header.
  EXPECT_EQ(file_name(kOutputFiles[kOutputFileCount - 1]), "summary.json");
}

}  // namespace
}  // namespace velmora
