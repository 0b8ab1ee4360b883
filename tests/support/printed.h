// Test support: the rows a state's tick log holds for one output file,
// printed as the file will hold them, header first.
#pragma once

#include <string>

#include "output/csv_files.h"
#include "sim/state.h"

namespace velmora::testing {

inline std::string printed(const SimState& s, OutputFile file) {
  std::string out(header_of(file));
  out.push_back('\n');
  const TickLog& log = s.log;
  switch (file) {
    case OutputFile::kRdmaPackets:
      for (const RdmaBatch& b : log.batches) print_rdma_row(out, b);
      break;
    case OutputFile::kTxg:
      for (const TxgRow& r : log.txg_rows) print_txg_row(out, r);
      break;
    case OutputFile::kGpuKernels:
      for (const KernelRun& k : log.kernels) print_gpu_row(out, k);
      break;
    case OutputFile::kEvents:
      for (const Event& e : log.events) print_event_row(out, s.scenario.policy, e);
      break;
    case OutputFile::kScalingDecisions:
      for (const ScalingDecision& d : log.decisions) print_scaling_row(out, s.scenario, d);
      break;
    case OutputFile::kTimeline:
    case OutputFile::kComponents:
    case OutputFile::kSummary:
      break;
  }
  return out;
}

}  // namespace velmora::testing
