#include "output/csv_files.h"

#include <string>

#include "output/csv_rows.h"
#include "output/out_file.h"

namespace velmora {

std::string_view file_name(OutputFile file) {
  switch (file) {
    case OutputFile::kTimeline:
      return "timeline.csv";
    case OutputFile::kRdmaPackets:
      return "rdma_packets.csv";
    case OutputFile::kTxg:
      return "openzfs_txg.csv";
    case OutputFile::kGpuKernels:
      return "gpu_kernels.csv";
    case OutputFile::kEvents:
      return "sst_events.csv";
    case OutputFile::kComponents:
      return "sst_components.csv";
    case OutputFile::kScalingDecisions:
      return "scaling_decisions.csv";
    case OutputFile::kSummary:
      return "summary.json";
  }
  return "";
}

std::string_view header_of(OutputFile file) {
  switch (file) {
    case OutputFile::kTimeline:
      return "time_us,system,requests,admitted,rejected,rdma_packets,roce_util,roce_p99_us,"
             "gpu_util,gpu_p99_us,txg_dirty_mb,txg_lag_us,metadata_p99_us,metadata_queue_age_us,"
             "pods,gpu_nodes,gpus,rdma_rails,roce_gbps_per_rail,storage_nodes,metadata_domains,"
             "metadata_shards";
    case OutputFile::kRdmaPackets:
      return "time_us,batch_id,traffic_class,opcode,qp,psn_start,payload_bytes,packet_count,"
             "wire_bytes,mtu,rails,gbps_per_rail,utilization,serialization_us,queue_delay_us,"
             "base_latency_us,p99_latency_us,ecn_marks,cnp_packets,pfc_pause_us,retransmits";
    case OutputFile::kTxg:
      return "time_us,txg_id,event,phase,dirty_mb,blocks,open_us,quiesce_us,sync_start_us,"
             "sync_done_us,storage_nodes,write_gbps_per_node,sync_threads_per_node,"
             "estimated_lag_us";
    case OutputFile::kGpuKernels:
      return "time_us,kernel_id,kernel_type,batch_size,gpus,node_count,flops_t,hbm_bytes,"
             "rdma_bytes,occupancy,compute_us,mem_us,rdma_wait_us,queue_us,duration_us";
    case OutputFile::kEvents:
      return "event_id,time_us,src,dst,event_kind,bytes,detail";
    case OutputFile::kComponents:
      return "component_id,component_kind,ports";
    case OutputFile::kScalingDecisions:
      return "time_us,system,scale_mode,action,dimension,reason,before,after,roce_p99_us,"
             "roce_util,gpu_p99_us,gpu_util,txg_lag_us,metadata_p99_us,metadata_queue_age_us";
    case OutputFile::kSummary:
      return "";
  }
  return "";
}

// The sinks rows are printed into: the output files, texts in tests, the
// checker's byte count (columns of values: column_rows.cc).
template void print_timeline_row(OutFile&, System, const TimelineRow&);
template void print_rdma_row(OutFile&, const RdmaBatch&);
template void print_txg_row(OutFile&, const TxgRow&);
template void print_gpu_row(OutFile&, const KernelRun&);
template void print_event_row(OutFile&, const Policy&, const Event&);
template void print_scaling_row(OutFile&, const Scenario&, const ScalingDecision&);
template void print_components(OutFile&, System);
template void print_file_start(OutFile&, OutputFile, System);
template void print_timeline_row(std::string&, System, const TimelineRow&);
template void print_rdma_row(std::string&, const RdmaBatch&);
template void print_txg_row(std::string&, const TxgRow&);
template void print_gpu_row(std::string&, const KernelRun&);
template void print_event_row(std::string&, const Policy&, const Event&);
template void print_scaling_row(std::string&, const Scenario&, const ScalingDecision&);
template void print_components(std::string&, System);
template void print_file_start(std::string&, OutputFile, System);
template void print_timeline_row(ByteCount&, System, const TimelineRow&);
template void print_rdma_row(ByteCount&, const RdmaBatch&);
template void print_txg_row(ByteCount&, const TxgRow&);
template void print_gpu_row(ByteCount&, const KernelRun&);
template void print_event_row(ByteCount&, const Policy&, const Event&);
template void print_scaling_row(ByteCount&, const Scenario&, const ScalingDecision&);
template void print_components(ByteCount&, System);
template void print_file_start(ByteCount&, OutputFile, System);

}  // namespace velmora
