// One run for the Python module, over the core's step API: the records of
// each step go to the tables asked for (columns of values, nothing printed as
// text but the texts the files hold) and, when an output directory is given,
// to the program's own output files, published as the program publishes
// them. With neither, the run only ticks.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "output/column_sink.h"
#include "output/csv_files.h"
#include "scenario/scenario.h"

namespace velmora {

struct RunRequest {
  std::array<bool, kOutputFileCount> tables{};  // by OutputFile; summary.json's is ignored
  std::optional<std::string> out_dir;           // write the eight files there
};

struct RunTables {
  std::string summary;                              // summary.json's text, without its line feed
  std::array<ColumnSink, kOutputFileCount> tables;  // by OutputFile; those not asked for are empty
};

// Thrown when `interrupted` said so; nothing is published.
struct RunInterrupted {};

// `interrupted`, which says whether to stop, is asked every
// kTicksBetweenStopChecks ticks (core/simulation.h) and during the drain.

// Runs `scenario` (refused as the program refuses it, with FatalError).
RunTables run_tables(const Scenario& scenario, const RunRequest& request,
                     const std::function<bool()>& interrupted);

}  // namespace velmora
