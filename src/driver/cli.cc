/*
 * Parses the command line left to right into a CommandLine. It ends early with help or a usage
 * error, and otherwise returns a run outcome.
 */
#include "driver/cli.h"

#include "base/program_exit.h"

namespace velmora {
namespace {

constexpr std::string_view kUsage =
    "velmora <pcs|usm> --scenario scenario.json --out out_dir\n"
    "  --scenario Path to scenario JSON\n"
    "  --out Output directory\n"
    "  -help  Display this list of options\n"
    "  --help  Display this list of options\n";

// Only these two options take values. Any other argument starting with "-" is unknown unless it is
// a help flag.
bool takes_value(std::string_view option) { return option == "--scenario" || option == "--out"; }

}  // namespace

std::string_view usage_text() { return kUsage; }

CliOutcome parse_command_line(std::string_view prog, std::span<const std::string_view> args) {
  const Usage<CliOutcome> usage{prog, kUsage};
  CommandLine settings;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help wins only if it comes before any error. For example, "--bogus --help" reports the
    // unknown option.
    if (arg == "-help" || arg == "--help") return usage.help();
    if (arg.starts_with("-")) {
      std::string_view option = arg;
      std::string_view value;
      if (takes_value(arg)) {
        // An option given last with no value is an error.
        if (i + 1 >= args.size()) {
          return usage.error("option '" + std::string(arg) + "' needs an argument.");
        }
        // In the separate form the next argument is always taken, even one starting with "-".
        value = args[++i];
      } else {
        // In the joined form "--out=dir", "--out=" gives an empty value. A word before "=" that
        // takes no value, such as "--help=x", is unknown.
        size_t equals = arg.find('=');
        if (equals == std::string_view::npos || !takes_value(arg.substr(0, equals))) {
          return usage.error("unknown option '" + std::string(arg) + "'.");
        }
        option = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
      // Here the option is either --scenario or --out. A later occurrence overwrites an earlier
      // one.
      if (option == "--scenario") {
        settings.scenario_path = std::string(value);
      } else {
        settings.out_dir = std::string(value);
      }
      continue;
    }
    // A second word that is not an option is an error.
    if (settings.system) {
      return usage.error("unexpected argument: " + std::string(arg) + ".");
    }
    settings.system = system_of_string(arg);
  }
  // The system is checked before the scenario path. The output directory needs no check because it
  // has a default.
  if (!settings.system) return exit_with<CliOutcome>(kUsageStatus, "", "missing system: pcs|usm\n");
  if (settings.scenario_path.empty())
    return exit_with<CliOutcome>(kUsageStatus, "", "missing --scenario\n");
  CliOutcome outcome;
  outcome.run = true;
  outcome.settings = std::move(settings);
  return outcome;
}

}  // namespace velmora
