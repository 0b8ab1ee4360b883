// Scenario loading. Strict JSON in, lenient reading out: every key is
// optional, a value of the wrong JSON type silently takes its default, and
// unknown keys are ignored. Only an unreadable file, invalid JSON (including an
// integer literal outside the signed 64-bit range anywhere in the document), a
// top-level value that is not an object, an unknown "system" or
// "scale_mode" text, and a wrong load schedule or fault list (both read
// strictly) fail the load, each with a LoadError (a FatalError that also says
// what kind of failure it is). Invalid JSON is the JSON reader's
// message followed by where (scenario/json_error.h): " at line 2, column 2:
// expected ',' or '}'"; a top level of another type names that type (" The
// top level is an array, not an object."). Keys are read through the schema
// (scenario/fields.h) and nothing else; a key not given keeps its record's
// initialiser, and "system" not given takes the design named on the command
// line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal_error.h"
#include "scenario/fields.h"
#include "scenario/scenario.h"

namespace velmora {

// The JSON type of a value.
enum class JsonType { kObject, kArray, kInteger, kNumber, kString, kBoolean, kNull };

// "an object", "an array", "an integer", "a number", "a string", "a boolean", "null".
std::string_view string_of_json_type(JsonType type);

// The JSON type a key of `kind` takes: a number, an integer, a string or an object.
JsonType json_type_taken(FieldKind kind);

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
  GroupId group = GroupId::kTop;  // the object the member stands in
  std::string key;                // as written, unescaped
  int occurrence = 1;             // which member of that name in its object, from 1
  LoadIssue issue = LoadIssue::kNone;
  JsonType given = JsonType::kNull;  // the JSON type of the member's value
  std::optional<size_t> field;       // the key's index in its group's table; none when unknown
};

// Where the value the run uses for a key came from.
enum class ValueSource {
  kDefault,   // not given: the record's initialiser (for "system", the command line's design)
  kFile,      // given, and used as written
  kFallback,  // given, but unusable: the default
};

// "default", "file", "fallback".
std::string_view string_of_value_source(ValueSource source);

// Where each key's value came from, by key_slot.
using ValueSources = std::array<ValueSource, kKeyCount>;

enum class LoadFailure {
  kUnreadable,   // "PATH: reason": the file cannot be read, or is over the size cap
  kInvalidJson,  // a JSON reader's message, also for a top level that is not an object
  kUnknownText,  // "unknown system: X", "unknown scale_mode: X"
  kSchedule,     // "workload.schedule...: reason" or "FILE:LINE: reason": a wrong load schedule
  kFaults,       // "faults[2].count: reason": a wrong fault list
};

struct LoadError : FatalError {
  LoadFailure failure = LoadFailure::kInvalidJson;
  TextKey text = TextKey::kName;  // which text, for kUnknownText
  // kSchedule: where in the schedule ("points[2].at_us"; "" for the schedule
  // itself), or the line of its file.
  std::string schedule_member{};
  std::string schedule_file{};  // the schedule's CSV file, when the fault is in it
  int64_t schedule_line = 0;    // from 1 in schedule_file; 0 for the whole file
  // kInvalidJson: where in the text the fault is (line from 1, column from 1
  // in bytes); 0 when the fault has no one place (an empty text, no memory).
  int64_t json_line = 0;
  int64_t json_column = 0;
  std::string json_key_path{};  // the key the fault stands under; "" at the top level
  // kFaults: where in the list ("[2].count"; "" for the list itself).
  std::string fault_member{};
};

// Reads and checks the file at `path`; `cli_system` is the default of "system".
Scenario parse_scenario(System cli_system, const std::string& path);

// The file's bytes followed by simdjson's padding; `size` gets the file's
// length. LoadError kUnreadable "PATH: reason" when it cannot be read (or is
// over the size cap).
std::string read_scenario_file(const std::string& path, size_t& size);

// Loads the first `size` bytes of `padded` (which carries simdjson's padding
// after them). When given, `notes` gets every member not taken as written
// (the top level's in document order, then those of each group's first
// object), and `sources` where each key's value came from. A schedule's file
// is read relative to `base_dir` ("" for the current directory). The same
// errors as parse_scenario, and a wrong schedule's (scenario/schedule_reader.h)
// or fault list's (scenario/fault_reader.h).
Scenario load_scenario(System cli_system, const std::string& padded, size_t size,
                       std::vector<LoadNote>* notes, ValueSources* sources = nullptr,
                       const std::string& base_dir = "");

// The folder part of a file path, with its "/": "a/b.json" gives "a/", "b.json" "".
std::string directory_of(const std::string& path);

// A string given for a double key: after at most one leading "+", the whole
// text must be a finite decimal number that does not underflow to zero.
std::optional<double> number_of_text(std::string_view text);

}  // namespace velmora
