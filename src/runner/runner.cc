#include "runner/runner.h"

#include <memory>
#include <optional>

#include "base/fatal_error.h"
#include "output/output_tables.h"
#include "output/summary.h"

namespace velmora {
namespace {

void print_tables(std::array<ColumnSink, kOutputFileCount>& tables, const Scenario& scenario,
                  const TickLog& log) {
  print_log(scenario, log, [&tables](OutputFile file) -> ColumnSink& {
    return tables[static_cast<size_t>(file)];
  });
}

// The judgement's settings: each target's decimals as timeline.csv prints
// its column.
JudgeSettings judge_settings(int64_t settle_us) {
  JudgeSettings settings{.settle_us = settle_us};
  for (size_t i = 0; i < kTargetCount; ++i) {
    for (const OutputColumn& c : table_of(OutputFile::kTimeline).columns) {
      if (c.name == kTargets[i].column) settings.decimals[i] = c.decimals;
    }
  }
  return settings;
}

}  // namespace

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
    // With no destination for its records the run does not make them.
    std::optional<JudgeSettings> judge;
    if (targets.judge_settle_us) judge = judge_settings(*targets.judge_settle_us);
    return begin(scenario, any_table || files ? RecordLog::kKept : RecordLog::kDropped, judge);
  });

  // Where each step's records go, chosen once, so a step pays only for the
  // destinations it has: files alone (the program's run) is one call.
  RunHooks hooks{.stop = stop ? stop : [](const Simulation&) { return false; }};
  RunOutput* out = files.get();
  if (any_table) {
    hooks.take = [&](const Simulation& at) {
      if (out != nullptr) write_log(*out, scenario, records(at));
      print_tables(outcome.tables, scenario, records(at));
    };
  } else if (out != nullptr) {
    hooks.take = [out, &scenario](const Simulation& at) { write_log(*out, scenario, records(at)); };
  } else {
    hooks.take = [](const Simulation&) {};
  }
  bool ran = during("running the simulation", [&] { return run_through(sim, hooks); });
  if (!ran) {
    outcome.stopped = true;
    return outcome;
  }

  // From here the run is the caller's to report: published, or on a failure
  // the previous one in place.
  during("publishing", [&] {
    outcome.summary = summary_json(sim);
    outcome.wrapped = wrapped_counts(sim);
    outcome.judged = sim.judged;
    if (files) outcome.summary_path = publish_run(*files, outcome.summary);
  });
  return outcome;
}

}  // namespace velmora
