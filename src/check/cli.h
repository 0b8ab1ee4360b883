// velmora-check's command line:
//   velmora-check [--json] [--system pcs|usm] SCENARIO.json...   findings
//   velmora-check --resolved [--json] [--system pcs|usm] SCENARIO.json
//   velmora-check --offered-load [--json] SCENARIO.json
//   velmora-check --keys [--json | --markdown]
//   velmora-check --tables [--json | --markdown]
//   velmora-check --schema
// Arguments are read left to right; "--system" takes the next argument or a
// value joined with "="; "-" alone is a file. Help ends the reading where it
// stands, as does the first bad argument; then the combinations are checked:
// one listing at a time, a listing of the schema takes no file, one that
// reads a scenario takes exactly one, the findings at least one. Help and
// usage errors end the program with the texts and statuses of
// CheckCliOutcome; nothing here writes or throws.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_options.h"

namespace velmora {

// What velmora-check prints: the findings, or one listing (listings/).
enum class CheckTask {
  kFindings,
  kResolved,
  kOfferedLoad,
  kKeys,
  kKeysMarkdown,
  kTables,
  kTablesMarkdown,
  kSchema,
};

struct CheckCommandLine {
  CheckTask task = CheckTask::kFindings;
  bool json = false;               // print as JSON
  CheckOptions options;            // the design named by --system
  std::vector<std::string> files;  // scenario paths, in order
};

struct CheckCliOutcome {
  bool run = false;      // go on with `settings`; otherwise exit with `status`
  int status = 0;        // exit status when not running
  std::string out_text;  // for standard output
  std::string err_text;  // for standard error
  CheckCommandLine settings;
};

// The usage text, every line ended by a line feed.
std::string_view check_usage_text();

// `prog` is the invocation name; `args` excludes it.
CheckCliOutcome parse_check_command_line(std::string_view prog,
                                         std::span<const std::string_view> args);

}  // namespace velmora
