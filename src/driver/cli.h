// The command line: "velmora <pcs|usm> --scenario scenario.json --out out_dir".
// Arguments are read left to right; options take the next argument or a value
// joined with "=" ("--scenario" and "--out" only); the last value given wins.
// Help and usage errors end the program here with the texts and statuses of
// CliOutcome; an unknown system word throws FatalError "unknown system: ...".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "output/run_output.h"
#include "scenario/scenario.h"

namespace velmora {

struct CommandLine {
  std::optional<System> system;
  std::string scenario_path;            // empty: none given
  std::string out_dir{kDefaultOutDir};  // output directory
};

struct CliOutcome {
  bool run = false;      // go on with `settings`; otherwise exit with `status`
  int status = 0;        // exit status when not running
  std::string out_text;  // for standard output
  std::string err_text;  // for standard error
  CommandLine settings;
};

// The usage text, every line ended by a line feed.
std::string_view usage_text();

// `prog` is the invocation name; `args` excludes it.
CliOutcome parse_command_line(std::string_view prog, std::span<const std::string_view> args);

}  // namespace velmora
