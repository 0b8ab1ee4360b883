#include "output/run_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fatal_error.h"
#include "base/text.h"
#include "output/summary.h"

namespace velmora {

RunOutput::~RunOutput() {
  stop_writer(writer);
  for (OutFile& file : files) discard_out_file(file);
  if (dir_fd >= 0) ::close(dir_fd);
}

void open_run_output(RunOutput& out, const std::string& dir, const Scenario& scenario,
                     size_t buffer_bytes) {
  ensure_dir(dir);
  out.dir = dir;
  out.dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (out.dir_fd < 0) {
    throw FatalError{join_path(dir, file_name(kOutputFiles[0])) + ": " + std::strerror(errno)};
  }
  start_writer(out.writer);
  for (size_t i = 0; i < kOutputFileCount; ++i) {
    OutputFile kind = kOutputFiles[i];
    out.files[i] = create_out_file(out.dir_fd, dir, file_name(kind), buffer_bytes, &out.writer);
    std::string_view header = header_of(kind);
    if (kind == OutputFile::kComponents) {
      print_components(out.files[i], scenario.system);
    } else if (!header.empty()) {
      append_text(out.files[i], header, "\n");
    }
  }
}

OutFile& file_of(RunOutput& out, OutputFile file) { return out.files[static_cast<size_t>(file)]; }

void write_log(RunOutput& out, const Scenario& scenario, const TickLog& log) {
  OutFile& rdma = file_of(out, OutputFile::kRdmaPackets);
  for (const RdmaBatch& batch : log.batches) print_rdma_row(rdma, batch);
  OutFile& gpu = file_of(out, OutputFile::kGpuKernels);
  for (const KernelRun& kernel : log.kernels) print_gpu_row(gpu, kernel);
  OutFile& txg = file_of(out, OutputFile::kTxg);
  for (const TxgRow& row : log.txg_rows) print_txg_row(txg, row);
  OutFile& events = file_of(out, OutputFile::kEvents);
  for (const Event& event : log.events) print_event_row(events, scenario.policy, event);
  OutFile& scaling = file_of(out, OutputFile::kScalingDecisions);
  for (const ScalingDecision& d : log.decisions) print_scaling_row(scaling, scenario, d);
}

void write_timeline_row(RunOutput& out, const Scenario& scenario, const TimelineRow& row) {
  print_timeline_row(file_of(out, OutputFile::kTimeline), scenario.system, row);
}

std::string publish_run(RunOutput& out, const SimState& s) {
  OutFile& summary = file_of(out, OutputFile::kSummary);
  append_text(summary, summary_json(s), "\n");
  for (const OutFile& file : out.files) check_replaceable(file);
  if (::unlinkat(out.dir_fd, "summary.json", 0) != 0 && errno != ENOENT) {
    throw FatalError{summary.path + ": " + std::strerror(errno)};
  }
  for (OutFile& file : out.files) publish_out_file(file);
  return summary.path;
}

}  // namespace velmora
