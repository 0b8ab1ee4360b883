/*
 * Instantiates the row, components and file-start printers defined in csv_rows.h for three sinks:
 * OutFile, std::string and ByteCount. Callers that include only csv_files.h link against these
 * copies, so every sink they print into needs all eight printers listed here.
 */
#include "output/csv_files.h"

#include <string>

#include "output/csv_rows.h"
#include "output/out_file.h"

namespace velmora {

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
// Each sink gets the same eight printers. If one is left out for a sink, a call through
// csv_files.h still compiles but fails at link time.
template void print_timeline_row(std::string&, System, const TimelineRow&);
template void print_rdma_row(std::string&, const RdmaBatch&);
template void print_txg_row(std::string&, const TxgRow&);
template void print_gpu_row(std::string&, const KernelRun&);
template void print_event_row(std::string&, const Policy&, const Event&);
template void print_scaling_row(std::string&, const Scenario&, const ScalingDecision&);
template void print_components(std::string&, System);
template void print_file_start(std::string&, OutputFile, System);
// ByteCount runs the same template code as the files, so any change to a printer also changes what
// gets counted.
template void print_timeline_row(ByteCount&, System, const TimelineRow&);
template void print_rdma_row(ByteCount&, const RdmaBatch&);
template void print_txg_row(ByteCount&, const TxgRow&);
template void print_gpu_row(ByteCount&, const KernelRun&);
template void print_event_row(ByteCount&, const Policy&, const Event&);
template void print_scaling_row(ByteCount&, const Scenario&, const ScalingDecision&);
template void print_components(ByteCount&, System);
template void print_file_start(ByteCount&, OutputFile, System);

}  // namespace velmora
