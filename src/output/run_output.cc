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
    print_file_start(out.files[i], kind, scenario.system);
  }
}

OutFile& file_of(RunOutput& out, OutputFile file) { return out.files[static_cast<size_t>(file)]; }

void write_log(RunOutput& out, const Scenario& scenario, const TickLog& log) {
  print_log(scenario, log, [&out](OutputFile file) -> OutFile& { return file_of(out, file); });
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
