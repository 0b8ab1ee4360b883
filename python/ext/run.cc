/*
 * Runs one scenario for the module: run_tables refuses it as the program would, readies only the
 * requested sinks and opens the output directory if one is given. It then steps the simulation and
 * feeds each step's records through take_log. An interrupt throws RunInterrupted before the
 * summary is taken or anything is published.
 */
#include "run.h"

#include <memory>

#include "base/fatal_error.h"
#include "core/simulation.h"
#include "output/run_output.h"
#include "output/summary.h"

namespace velmora {
namespace {

struct Destinations {
  std::array<ColumnSink, kOutputFileCount>& tables;
  RunOutput* files;  // null without an output directory
};

void take_log(Destinations& to, const Scenario& scenario, const TickLog& log) {
  print_log(scenario, log,
            [&to](OutputFile file) -> ColumnSink& { return to.tables[static_cast<size_t>(file)]; });
  if (to.files != nullptr) write_log(*to.files, scenario, log);
}

}  // namespace

RunTables run_tables(const Scenario& scenario, const RunRequest& request,
                     const std::function<bool()>& interrupted) {
  if (std::optional<std::string> refused = refusal(scenario)) throw FatalError{*refused};
  RunTables result;
  bool any_table = false;
  for (OutputFile file : kOutputFiles) {
    ColumnSink& sink = result.tables[static_cast<size_t>(file)];
    // The sink for summary.json always discards, because that text comes from summary_json after
    // the run.
    sink.discard = !request.tables[static_cast<size_t>(file)] || file == OutputFile::kSummary;
    if (sink.discard) continue;
    any_table = true;
    print_file_start(sink, file, scenario.system);
  }
  std::unique_ptr<RunOutput> files;
  if (request.out_dir) files = std::make_unique<RunOutput>();
  Destinations to{result.tables, files.get()};
  // With no tables and no directory, records(at) is never called and the run only ticks.
  bool recording = any_table || files != nullptr;

  Simulation sim = during("setting up the run", [&] {
    // Opening the files before begin makes a directory that cannot be opened fail as "setting up
    // the run", before any tick.
    if (files) open_run_output(*files, *request.out_dir, scenario, kDefaultBufferBytes);
    return begin(scenario);
  });
  during("running the simulation", [&] {
    bool ran = run_through(sim, RunHooks{
                                    .take =
                                        [&](const Simulation& at) {
                                          if (recording) take_log(to, scenario, records(at));
                                        },
                                    .stop = [&](const Simulation&) { return interrupted(); },
                                });
    // run_through returns false when the stop hook asked it to stop.
    if (!ran) throw RunInterrupted{};
  });
  result.summary = summary_json(sim);
  if (files) during("publishing", [&] { publish_run(*files, sim); });
  return result;
}

}  // namespace velmora
