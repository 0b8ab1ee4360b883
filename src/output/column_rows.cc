// The row printers for columns of values (tables in memory), instantiated
// apart from the files' printers: see csv_rows.h.
#include "output/column_sink.h"
#include "output/csv_rows.h"

namespace velmora {

template void print_timeline_row(ColumnSink&, System, const TimelineRow&);
template void print_rdma_row(ColumnSink&, const RdmaBatch&);
template void print_txg_row(ColumnSink&, const TxgRow&);
template void print_gpu_row(ColumnSink&, const KernelRun&);
template void print_event_row(ColumnSink&, const Policy&, const Event&);
template void print_scaling_row(ColumnSink&, const Scenario&, const ScalingDecision&);
template void print_components(ColumnSink&, System);
template void print_file_start(ColumnSink&, OutputFile, System);

}  // namespace velmora
