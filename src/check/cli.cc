/*
 * Turns velmora-check's arguments into a CheckCliOutcome in two passes. The first pass reads left
 * to right: it sets the JSON switch and the system on the settings, raises listing flags in Flags
 * and collects every other argument as a file. Help, or the first bad argument, returns at once
 * through Usage. The second pass checks how the flags combine and picks one CheckTask, so an
 * outcome that runs always has a file count its task accepts. The settings are moved into the
 * outcome only after every check passes.
 */
#include "check/cli.h"

#include "base/program_exit.h"
#include "base/text.h"

namespace velmora {
namespace {

// Each line ends in a line feed, as check_usage_text promises. The same text is handed to Usage
// for help and for error outcomes.
constexpr std::string_view kUsage =
    "velmora-check [--json] [--system pcs|usm] scenario.json...\n"
    "velmora-check --resolved [--json] [--system pcs|usm] scenario.json\n"
    "velmora-check --offered-load [--json] scenario.json\n"
    "velmora-check --keys [--json | --markdown]\n"
    "velmora-check --tables [--json | --markdown]\n"
    "velmora-check --schema\n"
    "  --json          Print the findings (or values, keys, or --offered-load's errors)\n"
    "                  as JSON\n"
    "  --system        The design the run would be asked for (default: pcs)\n"
    "  --resolved      Print every key with the value the run uses and where it came from\n"
    "  --offered-load  Print, as CSV, the rates the run's ticks draw from: the first and\n"
    "                  last ticks, each tick where they change and each that reaches a\n"
    "                  schedule's point\n"
    "  --keys          List every scenario key with its kind, default, unit and description\n"
    "  --tables        List every column of the output files and every member of\n"
    "                  summary.json with its kind, unit, decimals and meaning\n"
    "  --markdown      With --keys or --tables: the reference page in Markdown\n"
    "  --schema        Print a JSON Schema (draft 2020-12) of a scenario, for editors\n"
    "  --help          Display this list of options\n";

// The flags as given, before their combination is checked.
struct Flags {
  bool keys = false;
  bool tables = false;
  bool markdown = false;
  bool schema = false;
  bool resolved = false;
  bool offered_load = false;
};

}  // namespace

std::string_view check_usage_text() { return kUsage; }

CheckCliOutcome parse_check_command_line(std::string_view prog,
                                         std::span<const std::string_view> args) {
  // Its help() and error() build every outcome that does not run.
  const Usage<CheckCliOutcome> usage{prog, kUsage};
  Flags flags;
  CheckCommandLine settings;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help returns before the combination checks, so arguments after it, even bad ones, are never
    // read.
    if (arg == "--help" || arg == "-help") return usage.help();
    if (arg == "--json") {
      settings.json = true;
    } else if (arg == "--keys") {
      flags.keys = true;
    } else if (arg == "--tables") {
      flags.tables = true;
    } else if (arg == "--markdown") {
      flags.markdown = true;
    } else if (arg == "--schema") {
      flags.schema = true;
    } else if (arg == "--resolved") {
      flags.resolved = true;
    } else if (arg == "--offered-load") {
      flags.offered_load = true;
    } else if (arg == "--system" || arg.starts_with("--system=")) {
      std::string_view value;
      if (arg == "--system") {
        if (i + 1 >= args.size()) return usage.error("--system needs a value");
        // The pre-increment consumes the value, so the loop never reads it again as a file.
        value = args[++i];
      } else {
        value = arg.substr(9);
      }
      settings.options.system = parse_system(value);
      // An empty result means a name parse_system does not know; the message quotes the text as
      // given.
      if (!settings.options.system) {
        return usage.error(unknown_text_message("system", value));
      }
    } else if (arg.starts_with("-") && arg != "-") {
      return usage.error("unknown option " + std::string(arg));
    } else {
      settings.files.emplace_back(arg);
    }
  }
  // --markdown needs --keys or --tables and refuses --json. --markdown with both --keys and
  // --tables passes here and is stopped by the next check.
  if (flags.markdown && (!(flags.keys || flags.tables) || settings.json)) {
    return usage.error("--markdown goes with --keys or --tables alone");
  }
  // One listing at a time, and the listings of the schema take no file: a
  // file given there would be ignored without a word.
  if (int(flags.keys) + int(flags.tables) + int(flags.schema) + int(flags.resolved) +
          int(flags.offered_load) >
      1) {
    // Summing the flags as ints counts how many listings were asked for: --keys --resolved sums to
    // 2 and is refused.
    return usage.error(
        "--keys, --tables, --schema, --resolved and --offered-load go one at a time");
  }
  if ((flags.keys || flags.tables || flags.schema) && !settings.files.empty()) {
    // Only one of these can be set after the check above, so the first one found names it.
    std::string_view listing = flags.keys ? "--keys" : flags.tables ? "--tables" : "--schema";
    return usage.error(std::string(listing) + " takes no scenario file");
  }
  // The file-less listings are chosen first. After them, an empty file list is an error for every
  // task that reads scenarios. Falling through leaves the default kFindings with one or more
  // files.
  if (flags.schema) {
    settings.task = CheckTask::kSchema;
  } else if (flags.keys) {
    settings.task = flags.markdown ? CheckTask::kKeysMarkdown : CheckTask::kKeys;
  } else if (flags.tables) {
    settings.task = flags.markdown ? CheckTask::kTablesMarkdown : CheckTask::kTables;
  } else if (settings.files.empty()) {
    return usage.error("no scenario file given");
  } else if (flags.offered_load) {
    if (settings.files.size() > 1) {
      return usage.error("--offered-load takes one scenario file");
    }
    settings.task = CheckTask::kOfferedLoad;
  } else if (flags.resolved) {
    if (settings.files.size() > 1) return usage.error("--resolved takes one scenario file");
    settings.task = CheckTask::kResolved;
  }
  // run is set only here; every earlier return is a help or error outcome.
  CheckCliOutcome outcome;
  outcome.run = true;
  outcome.settings = std::move(settings);
  return outcome;
}

}  // namespace velmora
