#include "fuzz/properties.h"

#include <simdjson.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "base/fatal_error.h"
#include "check/check.h"
#include "driver/cli.h"
#include "driver/run.h"
#include "output/csv_files.h"
#include "scenario/loader.h"
#include "support/files.h"

namespace velmora::fuzz {
namespace {

namespace fs = std::filesystem;

// The texts the README documents; kept here as written there, not taken from
// the parsers under test.
constexpr std::string_view kSystemTexts[] = {"pcs", "PCS", "usm", "USM"};
constexpr std::string_view kScaleModeTexts[] = {"none", "vertical", "horizontal", "both"};

// The longest run the bounded-run property lets a scenario ask for.
constexpr int64_t kMaxTicks = 40;

// The second run's write buffer: small enough that rows straddle flushes and
// larger pieces bypass the buffer.
constexpr size_t kTinyBufferBytes = 61;

bool contains(std::span<const std::string_view> texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string exception_failure(std::string_view where) {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string(where) + " threw an exception other than FatalError: " + e.what();
  } catch (...) {
    return std::string(where) + " threw something that is not an exception";
  }
}

std::string_view text_of(Bytes data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// The input as a scenario file; what went wrong when it cannot be written.
std::string write_input(Bytes data, const std::string& path) {
  try {
    testing::write_file(path, text_of(data));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Whether a loader's FatalError is one it documents.
bool documented_load_error(std::string_view message) {
  // The JSON reader's message, alone or followed by where the text goes
  // wrong, or by the top level's type.
  for (int code = 1; code < simdjson::NUM_ERROR_CODES; ++code) {
    std::string_view reader = simdjson::error_message(static_cast<simdjson::error_code>(code));
    if (!message.starts_with(reader)) continue;
    std::string_view rest = message.substr(reader.size());
    if (rest.empty() || rest.starts_with(" at line ") || rest.starts_with(" The top level is ")) {
      return true;
    }
  }
  constexpr std::string_view kSystem = "unknown system: ";
  constexpr std::string_view kScaleMode = "unknown scale_mode: ";
  if (message.starts_with(kSystem)) return !contains(kSystemTexts, message.substr(kSystem.size()));
  if (message.starts_with(kScaleMode)) {
    return !contains(kScaleModeTexts, message.substr(kScaleMode.size()));
  }
  return false;
}

// Every NUL byte ends an argument; no bytes, no arguments.
std::vector<std::string> split_at_nul(Bytes data) {
  std::vector<std::string> args;
  if (data.empty()) return args;
  args.emplace_back();
  for (uint8_t byte : data) {
    if (byte == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(byte));
    }
  }
  return args;
}

// Whether `value` was given to `option`, as the next argument or joined with "=".
bool given(const std::vector<std::string>& args, std::string_view option, std::string_view value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option && i + 1 < args.size() && args[i + 1] == value) return true;
    if (args[i].starts_with(option) && args[i].size() > option.size() &&
        args[i][option.size()] == '=' && args[i].substr(option.size() + 1) == value) {
      return true;
    }
  }
  return false;
}

std::string check_run_request(const CliOutcome& outcome, const std::vector<std::string>& args) {
  const CommandLine& c = outcome.settings;
  if (outcome.status != 0 || !outcome.out_text.empty() || !outcome.err_text.empty()) {
    return "a run request with a status or texts";
  }
  if (!c.system) return "a run request without a system";
  bool named = false;
  for (const std::string& a : args) {
    if (a == "pcs" || a == "PCS") named |= *c.system == System::kPcs;
    if (a == "usm" || a == "USM") named |= *c.system == System::kUsm;
  }
  if (!named) return "a run request for a system no argument names";
  if (c.scenario_path.empty()) return "a run request without a scenario";
  if (!given(args, "--scenario", c.scenario_path)) {
    return "a scenario path no argument gives: " + c.scenario_path;
  }
  if (c.out_dir != "out/run" && !given(args, "--out", c.out_dir)) {
    return "an output directory no argument gives: " + c.out_dir;
  }
  return "";
}

std::string check_exit(const CliOutcome& outcome, const std::vector<std::string>& args,
                       std::string_view prog) {
  if (outcome.status == 0) {
    bool asked = std::any_of(args.begin(), args.end(),
                             [](const std::string& a) { return a == "-help" || a == "--help"; });
    if (!asked) return "help without -help or --help";
    if (outcome.out_text != usage_text() || !outcome.err_text.empty()) return "help texts differ";
    return "";
  }
  if (outcome.status != 2) return "exit status " + std::to_string(outcome.status);
  if (!outcome.out_text.empty()) return "a usage error printed on standard output";
  const std::string& err = outcome.err_text;
  if (err == "missing system: pcs|usm\n" || err == "missing --scenario\n") return "";
  std::string tail = ".\n" + std::string(usage_text());
  if (err.starts_with(std::string(prog) + ": ") && err.ends_with(tail)) return "";
  return "an undocumented usage error: " + err;
}

// At most kMaxTicks + 1 ticks (0 to kMaxTicks × tick_us), whatever the
// scenario asked for.
Scenario bounded(Scenario s) {
  if (s.tick_us <= 0) s.tick_us = Scenario{}.tick_us;
  int64_t longest = s.tick_us > std::numeric_limits<int64_t>::max() / kMaxTicks
                        ? std::numeric_limits<int64_t>::max()
                        : kMaxTicks * s.tick_us;
  s.duration_us = std::min(s.duration_us, longest);
  return s;
}

// How one run ended and what it left in its directory.
struct RunRecord {
  std::string failure;     // a property failure seen during the run
  int status = 0;          // run_sim's result when it returned
  std::string fatal;       // the FatalError's message when it threw one
  std::string completion;  // what it wrote as its completion line
  std::vector<std::pair<std::string, std::string>> files;  // the directory afterwards, sorted
};

RunRecord run_once(const Scenario& scenario, const std::string& out_dir, size_t buffer_bytes) {
  RunRecord record;
  char* text = nullptr;
  size_t text_size = 0;
  std::FILE* completion = ::open_memstream(&text, &text_size);
  if (completion == nullptr) {
    record.failure = "open_memstream failed";
    return record;
  }
  try {
    record.status = run_sim(
        scenario,
        RunOptions{.out_dir = out_dir, .buffer_bytes = buffer_bytes, .completion = completion});
  } catch (const FatalError& e) {
    record.fatal = e.message;
  } catch (...) {
    record.failure = exception_failure("run_sim");
  }
  std::fclose(completion);
  record.completion.assign(text, text_size);
  std::free(text);

  // A run that failed early may not have made its directory at all.
  std::error_code ec;
  if (!fs::exists(out_dir, ec)) return record;
  constexpr std::string_view kFile = "file ";
  try {
    for (auto& [name, what] : testing::snapshot(out_dir)) {
      if (!what.starts_with(kFile)) {
        record.failure = "a run left something other than a file: " + name;
        continue;
      }
      record.files.emplace_back(name, what.substr(kFile.size()));
    }
  } catch (const std::exception& e) {
    record.failure = std::string("cannot read what a run left: ") + e.what();
  }
  return record;
}

// What a run that returned must have left: the eight files, nothing else,
// and the completion line naming its summary.
std::string check_completed(const RunRecord& r, const Scenario& scenario,
                            const std::string& out_dir) {
  std::vector<std::string> names;
  for (OutputFile file : kOutputFiles) names.emplace_back(file_name(file));
  std::sort(names.begin(), names.end());
  std::vector<std::string> left;
  for (const auto& file : r.files) left.push_back(file.first);
  if (left != names) return "a completed run did not leave exactly the eight files";
  std::string line = scenario.system == System::kPcs ? "PCS" : "USM";
  line += " simulation complete: " + out_dir + "/summary.json\n";
  if (r.completion != line) return "completion line: " + r.completion;
  return "";
}

std::string check_run_record(const RunRecord& r, const Scenario& scenario,
                             const std::string& out_dir) {
  if (!r.failure.empty()) return r.failure;
  if (!r.fatal.empty()) {
    if (!r.files.empty()) return "a failed run left files: " + r.fatal;
    if (!r.completion.empty()) return "a failed run wrote a completion line: " + r.fatal;
    return "";
  }
  if (r.status != 0) return "run_sim returned " + std::to_string(r.status);
  return check_completed(r, scenario, out_dir);
}

}  // namespace

std::string check_scenario_load(Bytes data, const std::string& scratch_dir) {
  std::string path = scratch_dir + "/scenario.json";
  if (std::string failure = write_input(data, path); !failure.empty()) return failure;
  try {
    parse_scenario(System::kPcs, path);
  } catch (const LoadError& e) {
    // A wrong load schedule or fault list says where, on one line.
    bool strict_error =
        (e.failure == LoadFailure::kSchedule || e.failure == LoadFailure::kFaults) &&
        e.message.find(": ") != std::string::npos && e.message.find('\n') == std::string::npos;
    if (!strict_error && !documented_load_error(e.message)) {
      return "an undocumented load error: " + e.message;
    }
  } catch (const FatalError& e) {
    if (!documented_load_error(e.message)) return "an undocumented load error: " + e.message;
  } catch (...) {
    return exception_failure("parse_scenario");
  }
  return "";
}

std::string check_scenario_check(Bytes data, const std::string&) {
  std::string padded(text_of(data));
  padded.append(simdjson::SIMDJSON_PADDING, '\0');
  CheckOptions options;
  options.sample_ticks = 20;  // the estimate's sample run, kept short
  std::vector<Finding> findings;
  try {
    findings = check_text("s.json", padded, data.size(), options);
  } catch (...) {
    return exception_failure("check_text");
  }
  // The length of every line, without its line feed.
  std::vector<size_t> line_lengths = {0};
  for (uint8_t byte : data) {
    if (byte == '\n') {
      line_lengths.push_back(0);
    } else {
      line_lengths.back() += 1;
    }
  }
  for (const Finding& f : findings) {
    if (f.line == 0) {
      if (f.column != 0) return "a finding about the whole file with a column: " + f.message;
      if (f.severity != Severity::kError) return "a whole-file finding not an error: " + f.message;
      continue;
    }
    if (f.line < 0 || static_cast<size_t>(f.line) > line_lengths.size()) {
      return "a finding on a line the text does not have: " + f.message;
    }
    // A column one past the line's last byte is its line feed (a string
    // that runs into it) or the end of the text.
    size_t length = line_lengths[static_cast<size_t>(f.line - 1)];
    if (f.column < 1 || static_cast<size_t>(f.column) > length + 1) {
      return "a finding at a column its line does not have: " + f.message;
    }
  }
  return "";
}

std::string check_command_line(Bytes data, const std::string&) {
  constexpr std::string_view kProg = "velmora";
  std::vector<std::string> args = split_at_nul(data);
  std::vector<std::string_view> views(args.begin(), args.end());
  CliOutcome outcome;
  try {
    outcome = parse_command_line(kProg, views);
  } catch (const FatalError& e) {
    constexpr std::string_view kUnknown = "unknown system: ";
    std::string_view word =
        std::string_view(e.message).substr(std::min(e.message.size(), kUnknown.size()));
    if (!e.message.starts_with(kUnknown) || word.starts_with("-") || contains(kSystemTexts, word) ||
        std::find(args.begin(), args.end(), word) == args.end()) {
      return "an undocumented command-line error: " + e.message;
    }
    return "";
  } catch (...) {
    return exception_failure("parse_command_line");
  }
  return outcome.run ? check_run_request(outcome, args) : check_exit(outcome, args, kProg);
}

std::string check_bounded_run(Bytes data, const std::string& scratch_dir) {
  std::string path = scratch_dir + "/scenario.json";
  if (std::string failure = write_input(data, path); !failure.empty()) return failure;
  Scenario scenario;
  try {
    scenario = bounded(parse_scenario(System::kPcs, path));
  } catch (const FatalError&) {
    return "";  // the scenario property judges load errors
  } catch (...) {
    return exception_failure("parse_scenario");
  }

  std::string first_dir = scratch_dir + "/first";
  std::string second_dir = scratch_dir + "/second";
  RunRecord first = run_once(scenario, first_dir, kDefaultBufferBytes);
  RunRecord second = run_once(scenario, second_dir, kTinyBufferBytes);
  std::error_code ec;
  fs::remove_all(first_dir, ec);
  fs::remove_all(second_dir, ec);

  // A stop signal taken by the run was meant for this process.
  for (int status : {first.status, second.status}) {
    if (status == 128 + SIGINT || status == 128 + SIGTERM) {
      std::raise(status - 128);
      return "";
    }
  }
  if (std::string failure = check_run_record(first, scenario, first_dir); !failure.empty()) {
    return failure;
  }
  if (std::string failure = check_run_record(second, scenario, second_dir); !failure.empty()) {
    return "with a tiny buffer: " + failure;
  }
  if (first.fatal != second.fatal) return "runs failed differently: " + first.fatal;
  for (size_t i = 0; i < first.files.size() && i < second.files.size(); ++i) {
    if (first.files[i] != second.files[i]) return "the runs differ in " + first.files[i].first;
  }
  return "";
}

void require(std::string_view failure) {
  if (failure.empty()) return;
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(failure.size()), failure.data());
  std::abort();
}

}  // namespace velmora::fuzz
