#include "check/entry.h"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal_error.h"
#include "base/stream.h"
#include "base/text.h"
#include "check/check.h"
#include "check/json_schema.h"
#include "check/key_markdown.h"
#include "check/keys.h"
#include "check/offered_load.h"
#include "check/report.h"
#include "check/resolved.h"
#include "core/simulation.h"
#include "listings/output_tables.h"

namespace velmora {
namespace {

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
    "  --tables        List every column of the output files with its kind, unit, decimals\n"
    "                  and meaning\n"
    "  --markdown      With --keys or --tables: the reference page in Markdown\n"
    "  --schema        Print a JSON Schema (draft 2020-12) of a scenario, for editors\n"
    "  --help          Display this list of options\n";

void write_out(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Findings, help and keys are the program's answer: one not written whole
// (a full disk, a closed pipe) fails the program rather than exiting 0.
void write_stdout(std::string_view text) { write_stream(stdout, text, "standard output"); }

int fatal(std::string_view message) {
  std::string line = "Fatal error: exception ";
  line.append(message).push_back('\n');
  write_out(stderr, line);
  return 2;
}

int usage_error(std::string_view prog, std::string_view problem) {
  std::string text(prog);
  append_text(text, ": ", problem, "\n", kUsage);
  write_out(stderr, text);
  return 2;
}

// The offered load of a scenario the run takes; else its errors as the
// check reports them (a load error, or the run's refusal).
int print_offered_load(const std::string& file, const CheckOptions& options, bool json) {
  Resolution r = resolve_file(file, options);
  if (r.errors.empty() && refusal(r.scenario)) {
    for (Finding& f : check_file(file, options)) {
      if (f.severity == Severity::kError) r.errors.push_back(std::move(f));
    }
  }
  if (!r.errors.empty()) {
    write_stdout(json ? findings_json(r.errors) : findings_text(r.errors));
    return exit_status_of(r.errors);
  }
  write_offered_load(r.scenario, write_stdout);
  return 0;
}

int run(int argc, char** argv) {
  std::string_view prog = argc > 0 && argv[0] != nullptr ? argv[0] : "velmora-check";
  bool json = false;
  bool keys = false;
  bool tables = false;
  bool markdown = false;
  bool schema = false;
  bool resolved = false;
  bool offered_load = false;
  CheckOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-help") {
      write_stdout(kUsage);
      return 0;
    }
    if (arg == "--json") {
      json = true;
    } else if (arg == "--keys") {
      keys = true;
    } else if (arg == "--tables") {
      tables = true;
    } else if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--schema") {
      schema = true;
    } else if (arg == "--resolved") {
      resolved = true;
    } else if (arg == "--offered-load") {
      offered_load = true;
    } else if (arg == "--system" || arg.starts_with("--system=")) {
      std::string_view value;
      if (arg == "--system") {
        if (i + 1 >= argc) return usage_error(prog, "--system needs a value");
        value = argv[++i];
      } else {
        value = arg.substr(9);
      }
      options.system = parse_system(value);
      if (!options.system) return usage_error(prog, unknown_text_message("system", value));
    } else if (arg.starts_with("-") && arg != "-") {
      return usage_error(prog, "unknown option " + std::string(arg));
    } else {
      files.emplace_back(arg);
    }
  }
  if (markdown && (!(keys || tables) || json)) {
    return usage_error(prog, "--markdown goes with --keys or --tables alone");
  }
  // One listing at a time, and the listings of the schema take no file: a
  // file given there would be ignored without a word.
  if (int(keys) + int(tables) + int(schema) + int(resolved) + int(offered_load) > 1) {
    return usage_error(
        prog, "--keys, --tables, --schema, --resolved and --offered-load go one at a time");
  }
  if ((keys || tables || schema) && !files.empty()) {
    std::string_view listing = keys ? "--keys" : tables ? "--tables" : "--schema";
    return usage_error(prog, std::string(listing) + " takes no scenario file");
  }
  if (schema) {
    write_stdout(json_schema_text());
    return 0;
  }
  if (keys) {
    write_stdout(markdown ? keys_markdown() : keys_text(json));
    return 0;
  }
  if (tables) {
    write_stdout(markdown ? tables_markdown() : tables_text(json));
    return 0;
  }
  if (files.empty()) return usage_error(prog, "no scenario file given");
  if (offered_load) {
    if (files.size() > 1) return usage_error(prog, "--offered-load takes one scenario file");
    return print_offered_load(files[0], options, json);
  }
  if (resolved) {
    if (files.size() > 1) return usage_error(prog, "--resolved takes one scenario file");
    Resolution r = resolve_file(files[0], options);
    if (!r.errors.empty()) {
      write_stdout(json ? findings_json(r.errors) : findings_text(r.errors));
      return exit_status_of(r.errors);
    }
    write_stdout(resolved_text(r.scenario, r.sources, json));
    return 0;
  }

  std::vector<Finding> all;
  for (const std::string& file : files) {
    std::vector<Finding> findings = check_file(file, options);
    all.insert(all.end(), std::make_move_iterator(findings.begin()),
               std::make_move_iterator(findings.end()));
  }
  write_stdout(json ? findings_json(all) : findings_text(all));
  return exit_status_of(all);
}

}  // namespace

int velmora_check_main(int argc, char** argv) {
  // A reader that goes away makes the write fail with EPIPE, reported like
  // any other failed write, instead of killing the program silently.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const FatalError& e) {
    return fatal(e.message);
  } catch (const std::exception& e) {
    return fatal(e.what());
  }
}

}  // namespace velmora
