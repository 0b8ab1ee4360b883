// Scenario loading. Strict JSON in, lenient reading out: every key is
// optional, a value of the wrong JSON type silently takes its default, and
// unknown keys are ignored. Only an unreadable file, invalid JSON (including an
// integer literal outside the signed 64-bit range anywhere in the document), a
// top-level value that is not an object, and an unknown "system" or
// "scale_mode" text fail the load, each with a FatalError.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/scenario.h"

namespace velmora {

// What the loader did not take as written, member by member.
enum class LoadIssue {
  kNone,
  kUnknownKey,         // no such key in its object: ignored
  kDuplicateKey,       // a key already given in the same object: ignored
  kWrongType,          // not of the key's JSON kind: the default is used
  kNotIntegerLiteral,  // an integer key given 8.0 or "8": the default is used
  kNotANumber,         // a number key given text that is not a finite number: the default
};

struct LoadNote {
  std::string group;   // "workload", "topology", "policy", or "" for the top level
  std::string key;     // as written, unescaped
  int occurrence = 1;  // which member of that name in its object, from 1
  LoadIssue issue = LoadIssue::kNone;
  std::string_view json_type;  // "a string", "an object", ...
};

// Reads and checks the file at `path`; `cli_system` is the default of "system".
Scenario parse_scenario(System cli_system, const std::string& path);

// The file's bytes followed by simdjson's padding; `size` gets the file's
// length. FatalError "PATH: reason" when it cannot be read (or is over the
// size cap).
std::string read_scenario_file(const std::string& path, size_t& size);

// The key of the workload's load schedule (scenario/schedule_reader.h).
inline constexpr std::string_view kScheduleKey = "schedule";

// Loads the first `size` bytes of `padded` (which carries simdjson's padding
// after them), noting into `notes`, when given, every member not taken as
// written. A schedule's file is read relative to `base_dir` ("" for the
// current directory). The same errors as parse_scenario, and a wrong
// schedule's.
Scenario load_scenario(System cli_system, const std::string& padded, size_t size,
                       std::vector<LoadNote>* notes, const std::string& base_dir = "");

// The folder part of a file path, with its "/": "a/b.json" gives "a/", "b.json" "".
std::string directory_of(const std::string& path);

// The lenient readers. `value` is expected to be an object; the first member
// named `key` decides (later duplicates are ignored). Anything unusable gives
// `fallback`.
double f_default(simdjson::dom::element value, std::string_view key, double fallback);
int64_t i_default(simdjson::dom::element value, std::string_view key, int64_t fallback);
std::string s_default(simdjson::dom::element value, std::string_view key,
                      std::string_view fallback);

// A string given for a double key: after at most one leading "+", the whole
// text must be a finite decimal number that does not underflow to zero.
std::optional<double> number_of_text(std::string_view text);

}  // namespace velmora
