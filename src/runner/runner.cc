#include "runner/runner.h"

#include <memory>
#include <optional>

#include "base/fatal_error.h"
#include "output/summary.h"

namespace velmora {

RunOutcome run_scenario(const Scenario& scenario, const RunTargets& targets, const StopHook& stop) {
  if (std::optional<std::string> refused = refusal(scenario)) throw FatalError{*refused};
  RunOutcome outcome;
  bool any_table = false;
  for (OutputFile file : kOutputFiles) {
    ColumnSink& sink = outcome.tables[static_cast<size_t>(file)];
    sink.discard = !targets.tables[static_cast<size_t>(file)] || file == OutputFile::kSummary;
    any_table = any_table || !sink.discard;
  }
  std::unique_ptr<RunOutput> files;
  if (targets.out_dir) files = std::make_unique<RunOutput>();

  Simulation sim = during("setting up the run", [&] {
    for (OutputFile file : kOutputFiles) {
      ColumnSink& sink = outcome.tables[static_cast<size_t>(file)];
      if (!sink.discard) print_file_start(sink, file, scenario.system);
    }
    if (files) open_run_output(*files, *targets.out_dir, scenario, targets.buffer_bytes);
    return begin(scenario);
  });

  bool ran = during("running the simulation", [&] {
    auto table_of = [&outcome](OutputFile file) -> ColumnSink& {
      return outcome.tables[static_cast<size_t>(file)];
    };
    return run_through(sim, RunHooks{
                                .take =
                                    [&](const Simulation& at) {
                                      if (files) write_log(*files, scenario, records(at));
                                      if (any_table) print_log(scenario, records(at), table_of);
                                    },
                                .stop = stop ? stop : [](const Simulation&) { return false; },
                            });
  });
  if (!ran) {
    outcome.stopped = true;
    return outcome;
  }

  // From here the run is the caller's to report: published, or on a failure
  // the previous one in place.
  during("publishing", [&] {
    outcome.summary = summary_json(sim);
    if (files) outcome.summary_path = publish_run(*files, outcome.summary);
  });
  return outcome;
}

}  // namespace velmora
