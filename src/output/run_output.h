// The output of one run: the eight files of its directory, written while the
// run goes and published together at its end.
//
// Opening makes the directory (with its parents), takes its lock (flock on
// the directory itself, held until the output goes away, so a second run
// into the same directory is refused at its start), removes hidden files
// that killed runs left there, and creates every file unnamed, with its
// header; a directory or file that cannot be made fails before the first
// tick. Publishing is one change with summary.json as its mark (see
// output/publish.h): a directory that holds a summary.json holds the eight
// files of one complete run, and a run that ends before its summary.json is
// in place (a failure, a signal) leaves the directory as it was.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "output/csv_files.h"
#include "output/out_file.h"
#include "scenario/scenario.h"
#include "sim/recorder.h"

namespace velmora {

inline constexpr size_t kDefaultBufferBytes = size_t{128} << 10;  // bytes per file
inline constexpr std::string_view kDefaultOutDir = "out/run";     // where a run goes unless told

struct RunOutput {
  std::string dir;                              // as given; empty for the current directory
  int dir_fd = -1;                              // the directory, for *at calls; holds the lock
  std::array<OutFile, kOutputFileCount> files;  // in kOutputFiles order
  Writer writer;                                // writes the files' full buffers

  RunOutput() = default;
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;
  ~RunOutput();  // stops the writer, discards unpublished files, closes the directory
};

// Makes `dir` and creates the files with their headers (and the component
// list, which is known from the start); their full buffers are written on
// the writer's thread.
void open_run_output(RunOutput& out, const std::string& dir, const Scenario& scenario,
                     size_t buffer_bytes);

OutFile& file_of(RunOutput& out, OutputFile file);

// Prints every record of the log into its file.
void write_log(RunOutput& out, const Scenario& scenario, const TickLog& log);

// Writes `summary` (summary.json's text, output/summary.h) and a line feed
// into summary.json and publishes the eight files in order. Returns the
// summary's path.
std::string publish_run(RunOutput& out, std::string_view summary);

}  // namespace velmora
