/*
 * Tests the scenario loader. `parse_scenario` reads a JSON file into a `Scenario` that starts from
 * defaults and takes its design from the command line unless the file names one. A value unusable
 * for its key falls back to the default instead of failing, and the first of two same-named
 * members wins. Invalid JSON, unknown system or scale_mode texts, unreadable files and wrong
 * faults throw a `LoadError` carrying a `LoadFailure` kind and a message. `load_scenario`, given
 * out-parameters, also reports per-key notes and where each value came from, which
 * `load_with_notes` collects.
 */
#include "scenario/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Each call writes into its own scratch directory, so tests do not share files. `cli` is the
// design used when the file gives no usable system.
Scenario load(const std::string& json, System cli = System::kPcs) {
  ScratchDir dir;
  std::string path = dir.path + "/s.json";
  write_file(path, json);
  return parse_scenario(cli, path);
}

// Returns "(loaded)" when nothing is thrown, so a test can compare against that marker.
std::string load_error(const std::string& json) {
  try {
    load(json);
  } catch (const FatalError& e) {
    return e.message;
  }
  return "(loaded)";
}

// The failure of loading `json`, or nothing when it loads.
std::optional<LoadError> load_failure(const std::string& json) {
  try {
    load(json);
  } catch (const LoadError& e) {
    return e;
  }
  return std::nullopt;
}

// The slot of `key` in `group`, as the loader fills ValueSources.
size_t slot_of(GroupId group, std::string_view key) {
  // `visit_fields` hands the lambda the group's field table, and the slot is `key_slot` of the
  // key's index in it. An unknown key records a test failure and returns `kKeyCount`, a value no
  // slot takes.
  return visit_fields(group, [&](auto fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].info.key == key) return key_slot(group, i);
    }
    ADD_FAILURE() << "no key " << key;
    return kKeyCount;
  });
}

struct Loaded {
  Scenario scenario;
  std::vector<LoadNote> notes;
  ValueSources sources{};
};

// Reads the file and its size separately because `load_scenario` takes both, along with the
// optional note and source outputs that `parse_scenario` does not return.
Loaded load_with_notes(const std::string& json, System cli = System::kPcs) {
  ScratchDir dir;
  write_file(dir.path + "/s.json", json);
  size_t size = 0;
  std::string padded = read_scenario_file(dir.path + "/s.json", size);
  Loaded l;
  l.scenario = load_scenario(cli, padded, size, &l.notes, &l.sources);
  return l;
}

// The totals multiply the defaults out: 8 GPU nodes × 8 GPUs = 64, and 32 shards at 8 shards per
// domain. The system comes from the command-line argument, since the file names none.
TEST(Loader, EmptyObjectGivesEveryDefault) {
  Scenario s = load("{}", System::kUsm);
  EXPECT_EQ(s.name, "scenario");
  EXPECT_EQ(s.system, System::kUsm);
  EXPECT_EQ(s.duration_us, 3000000);
  EXPECT_EQ(s.tick_us, 1000);
  EXPECT_EQ(s.seed, 42);
  EXPECT_EQ(s.scale_mode, ScaleMode::kBoth);
  EXPECT_EQ(s.workload.interactive_rps, 1000.0);
  EXPECT_EQ(s.workload.avg_prompt_tokens, 1536);
  EXPECT_EQ(s.topology.roce_gbps_per_rail, 200.0);
  EXPECT_EQ(s.topology.bulk_workers, 8);
  EXPECT_EQ(s.policy.max_queue_age_us, 80000.0);
  EXPECT_EQ(s.policy.max_metadata_shards_per_domain, 64);
  EXPECT_EQ(total_gpu_nodes(s.topology), 8);
  EXPECT_EQ(total_gpus(s.topology), 64);
  EXPECT_EQ(total_metadata_shards(s.topology), 32);
}

// A number key takes JSON numbers and strings holding a plain decimal with an optional sign.
// Anything else keeps the default 1000: leading spaces, hex, nan, inf, underscores, a double sign,
// other JSON types, and values that overflow (1e999) or underflow to zero (1e-400). The subnormal
// 1e-310 is kept.
TEST(Loader, DoubleKeyReadsNumbersAndNumericStrings) {
  const struct {
    const char* value;
    double expected;
  } kCases[] = {
      {"1500", 1500.0},      {"1500.5", 1500.5},      {"\"1500\"", 1500.0},
      {"\"+2\"", 2.0},       {"\"-2.5e3\"", -2500.0}, {"\".5\"", 0.5},
      {"\"5.\"", 5.0},       {"\"1e-310\"", 1e-310},  {"-0", 0.0},
      {"\"x\"", 1000.0},     {"\"\"", 1000.0},        {"\" 5\"", 1000.0},
      {"\"0x10\"", 1000.0},  {"\"nan\"", 1000.0},     {"\"inf\"", 1000.0},
      {"\"1e999\"", 1000.0}, {"\"1e-400\"", 1000.0},  {"\"++5\"", 1000.0},
      {"\"1_000\"", 1000.0}, {"null", 1000.0},        {"true", 1000.0},
      {"[]", 1000.0},        {"{}", 1000.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    Scenario s = load(std::string("{\"workload\": {\"interactive_rps\": ") + c.value + "}}");
    EXPECT_EQ(s.workload.interactive_rps, c.expected);
  }
  // The integer literal -0 loads as +0, while the number -0.0 keeps its sign bit.
  EXPECT_FALSE(
      std::signbit(load("{\"workload\": {\"interactive_rps\": -0}}").workload.interactive_rps));
  EXPECT_TRUE(
      std::signbit(load("{\"workload\": {\"interactive_rps\": -0.0}}").workload.interactive_rps));
}

// An integer key takes only integer literals over the full int64 range. 2.0, 2e0, the string "2",
// null and false all keep the default of 1 pod.
TEST(Loader, IntegerKeyTakesOnlyIntegerLiterals) {
  const struct {
    const char* value;
    int64_t expected;
  } kCases[] = {
      {"2", 2},
      {"-3", -3},
      {"-0", 0},
      {"2.0", 1},
      {"2e0", 1},
      {"\"2\"", 1},
      {"null", 1},
      {"false", 1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    Scenario s = load(std::string("{\"topology\": {\"pods\": ") + c.value + "}}");
    EXPECT_EQ(s.topology.pods, c.expected);
  }
}

// A group that is not an object, or a group or key in the wrong case, is ignored as a whole. The
// default stays even beside an unknown key.
TEST(Loader, GroupsAndKeysThatAreNotUsable) {
  const struct {
    const char* json;
  } kCases[] = {
      {"{\"workload\": []}"},
      {"{\"workload\": 5}"},
      {"{\"workload\": null}"},
      {"{\"Workload\": {\"interactive_rps\": 1}}"},
      {"{\"workload\": {\"INTERACTIVE_RPS\": 1, \"unknown\": 3}}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(load(c.json).workload.interactive_rps, 1000.0);
  }
}

// A later duplicate is ignored even when the first member is unusable: "7" is not an integer
// literal, so seed keeps 42 rather than taking 9.
TEST(Loader, FirstMemberWins) {
  EXPECT_EQ(load("{\"seed\": 7, \"seed\": 9}").seed, 7);
  EXPECT_EQ(load("{\"topology\": {\"pods\": 2}, \"topology\": {\"pods\": 5}}").topology.pods, 2);
  // A first member of the wrong type still hides a later good one.
  EXPECT_EQ(load("{\"seed\": \"7\", \"seed\": 9}").seed, 42);
}

// "USM" is accepted, while "Usm" fails in `Failures`. A non-string system keeps the command-line
// design, null scale_mode keeps both, an escaped NUL stays in the name (3 bytes), and a non-string
// name keeps "scenario".
TEST(Loader, TextsOfSystemScaleModeAndName) {
  EXPECT_EQ(load("{\"system\": \"USM\"}").system, System::kUsm);
  EXPECT_EQ(load("{\"system\": 1}", System::kUsm).system, System::kUsm);
  EXPECT_EQ(load("{\"scale_mode\": null}").scale_mode, ScaleMode::kBoth);
  EXPECT_EQ(load("{\"scale_mode\": \"horizontal\"}").scale_mode, ScaleMode::kHorizontal);
  EXPECT_EQ(load("{\"name\": \"a\\u0000b\"}").name, std::string("a\0b", 3));
  EXPECT_EQ(load("{\"name\": 5}").name, "scenario");
}

TEST(Loader, TopologyTotals) {
  Scenario s = load(
      "{\"topology\": {\"pods\": 2, \"racks_per_pod\": 3, \"gpu_nodes_per_rack\": 5, "
      "\"gpus_per_node\": 4, \"metadata_domains\": 6, \"metadata_shards_per_domain\": 7}}");
  // 2 pods × 3 racks × 5 nodes = 30 nodes; 30 × 4 GPUs = 120; 6 domains × 7 shards = 42.
  EXPECT_EQ(total_gpu_nodes(s.topology), 30);
  EXPECT_EQ(total_gpus(s.topology), 120);
  EXPECT_EQ(total_metadata_shards(s.topology), 42);
}

// An empty expected message means only the failure kind is checked, because the JSON reader words
// those messages. scale_mode is reported before system whichever comes first in the file. The JSON
// checks cover the whole document: an integer too large for uint64 nested under an unknown key
// still fails.
TEST(Loader, Failures) {
  const struct {
    const char* json;
    const char* message;  // exact, or empty where the JSON reader words it
    LoadFailure failure;
  } kCases[] = {
      {"{\"system\": \"Usm\"}", "unknown system: Usm", LoadFailure::kUnknownText},
      {"{\"scale_mode\": \"BOTH\", \"system\": \"nope\"}", "unknown scale_mode: BOTH",
       LoadFailure::kUnknownText},
      {"{\"system\": \"nope\", \"scale_mode\": \"BOTH\"}", "unknown scale_mode: BOTH",
       LoadFailure::kUnknownText},
      {"{\"scale_mode\": \"Both\"}", "unknown scale_mode: Both", LoadFailure::kUnknownText},
      {"", "", LoadFailure::kInvalidJson},
      {"  \n", "", LoadFailure::kInvalidJson},
      {"[1,2]", "", LoadFailure::kInvalidJson},
      {"{} {}", "", LoadFailure::kInvalidJson},
      {"{\"a\": NaN}", "", LoadFailure::kInvalidJson},
      {"{\"a\": 1e999}", "", LoadFailure::kInvalidJson},
      {"{\"seed\": 9223372036854775808}", "", LoadFailure::kInvalidJson},
      {"{\"deep\": [[18446744073709551615]]}", "", LoadFailure::kInvalidJson},
      {"{\"a\": 1,}", "", LoadFailure::kInvalidJson},
      {"\xEF\xBB\xBF{}", "", LoadFailure::kInvalidJson},
      {"{\"a\": \"\\ud800\"}", "", LoadFailure::kInvalidJson},
      {"{\"a\": \"\x01\"}", "", LoadFailure::kInvalidJson},
      {"{\"a\": \"\xff\"}", "", LoadFailure::kInvalidJson},
      {"{\"a\": /* no */ 1}", "", LoadFailure::kInvalidJson},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    std::optional<LoadError> e = load_failure(c.json);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->failure, c.failure);
    if (*c.message != '\0') {
      EXPECT_EQ(e->message, c.message);
    }
  }
  // For an unknown text, the error also names which text key was refused.
  EXPECT_EQ(load_failure("{\"system\": \"x\"}")->text, TextKey::kSystem);
  EXPECT_EQ(load_failure("{\"scale_mode\": \"x\"}")->text, TextKey::kScaleMode);
}

// Invalid JSON: the JSON reader's message, then where the text goes wrong
// (line, column, the key it stands under) and why; the place also for the
// checker to put its finding at.
TEST(Loader, InvalidJsonSaysWhere) {
  // Each message is the JSON reader's own text followed by the row's exact suffix. Lines and
  // columns are 1-based: in the second-line case, column 2 is the quote of "b". The key path
  // includes array indices, as in a.b[2].
  const struct {
    std::string json;
    std::string after;  // what follows the JSON reader's message, exactly
    int64_t line;       // 0: no place
    int64_t column;
  } kCases[] = {
      {"{\"a\":1\n \"b\":2}", " at line 2, column 2, in a: expected ',' or '}'", 2, 2},
      {"[1,2]", " The top level is an array, not an object.", 0, 0},
      {"\"text\"", " The top level is a string, not an object.", 0, 0},
      {"{\"workload\": {\"interactive_rps\": 18446744073709551616}}",
       " at line 1, column 34, in workload.interactive_rps: an integer outside the signed 64-bit "
       "range",
       1, 34},
      {"{\"seed\": 18446744073709551615}",
       " at line 1, column 10, in seed: an integer outside the signed 64-bit range", 1, 10},
      {"\xEF\xBB\xBF{}", " at line 1, column 1: a UTF-8 byte-order mark, which JSON does not allow",
       1, 1},
      {"{\"a\": NaN}", " at line 1, column 7, in a: NaN, which JSON does not have", 1, 7},
      {"{\"a\": -Infinity}", " at line 1, column 7, in a: -Infinity, which JSON does not have", 1,
       7},
      {"{\"a\": 1,}", " at line 1, column 9: expected a key in double quotes", 1, 9},
      {"{\"a\": {\"b\": [1, 2, x]}}", " at line 1, column 20, in a.b[2]: expected a value", 1, 20},
      {"{\"a\": \"\x01\"}", " at line 1, column 8, in a: a control character inside a string", 1,
       8},
      {"{\"a\": \"\\ud800\"}", " at line 1, column 8, in a: a lone surrogate escape", 1, 8},
      {"{\"a\": \"\xff\"}", " at line 1, column 8, in a: a byte that is not UTF-8", 1, 8},
      {"{\"a\": 1e999}", " at line 1, column 7, in a: a number too large for a double", 1, 7},
      {"{} {}", " at line 1, column 4: text after the document's value", 1, 4},
      {"{\"a\": [1,\n\n", " at line 3, column 1, in a[1]: the text ends where a value should be", 3,
       1},
      {"", "", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    std::optional<LoadError> e = load_failure(c.json);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->failure, LoadFailure::kInvalidJson);
    // The start of the suffix. `std::min` keeps it at 0 when the suffix is longer than the
    // message, so the comparison fails instead of wrapping around.
    size_t reader = e->message.size() - std::min(e->message.size(), c.after.size());
    EXPECT_EQ(e->message.substr(reader), c.after) << e->message;
    // The reader's part must not be empty, including for the empty document, whose suffix is ""
    // and which has no place.
    EXPECT_FALSE(e->message.substr(0, reader).empty());
    EXPECT_EQ(e->json_line, c.line);
    EXPECT_EQ(e->json_column, c.column);
  }
}

// 1022 arrays inside the top-level object, 1023 levels in all, still load. 5000 levels are refused
// with some error, whatever its wording.
TEST(Loader, NestingLimit) {
  std::string ok = "{\"a\":" + std::string(1022, '[') + std::string(1022, ']') + "}";
  EXPECT_EQ(load(ok).seed, 42);
  std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_NE(load_error(deep), "(loaded)");
}

// The message is the path, ": " and the system's error text, both for a missing file and for a
// directory given as the file.
TEST(Loader, UnreadableFileNamesThePath) {
  ScratchDir dir;
  const struct {
    std::string path;
    std::string message;
  } kCases[] = {
      {dir.path + "/missing.json", dir.path + "/missing.json: No such file or directory"},
      {dir.path, dir.path + ": Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    try {
      parse_scenario(System::kPcs, c.path);
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.failure, LoadFailure::kUnreadable);
    }
  }
}

// The notes tell the checker what went wrong by key, issue and the JSON type
// given: the top level's members first, then those of each group's first
// object; a group given twice or not as an object is not looked into.
TEST(Loader, NotesSayWhatWentWrong) {
  // Notes list top-level members first, in file order, then the members of each group's first
  // object. That is why tick_us precedes the workload notes although it is written after them.
  // Only notes that change a value or are unknown appear: "12" for a number key loads without a
  // note.
  struct Note {
    GroupId group;
    const char* key;
    int occurrence;
    LoadIssue issue;
    JsonType given;
    // Whether the note carries a schema field: false only for unknown keys.
    bool known;
  };
  const struct {
    const char* json;
    std::vector<Note> notes;
  } kCases[] = {
      {"{\"name\": \"ok\", \"workload\": {\"batch_rps\": \"12\"}}", {}},
      {"{\"seed\": \"7\", \"system\": 1, \"x\": {}}",
       {{GroupId::kTop, "seed", 1, LoadIssue::kNotIntegerLiteral, JsonType::kString, true},
        {GroupId::kTop, "system", 1, LoadIssue::kWrongType, JsonType::kInteger, true},
        {GroupId::kTop, "x", 1, LoadIssue::kUnknownKey, JsonType::kObject, false}}},
      {"{\"workload\": {\"batch_rps\": \"12k\", \"bogus\": [1]}, \"tick_us\": 2.0}",
       {{GroupId::kTop, "tick_us", 1, LoadIssue::kNotIntegerLiteral, JsonType::kNumber, true},
        {GroupId::kWorkload, "batch_rps", 1, LoadIssue::kNotANumber, JsonType::kString, true},
        {GroupId::kWorkload, "bogus", 1, LoadIssue::kUnknownKey, JsonType::kArray, false}}},
      {"{\"policy\": {\"max_gpu_util\": null, \"max_gpu_util\": 1}}",
       {{GroupId::kPolicy, "max_gpu_util", 1, LoadIssue::kWrongType, JsonType::kNull, true},
        {GroupId::kPolicy, "max_gpu_util", 2, LoadIssue::kDuplicateKey, JsonType::kInteger, true}}},
      {"{\"topology\": [1], \"topology\": {\"pods\": \"x\"}, \"policy\": true}",
       {{GroupId::kTop, "topology", 1, LoadIssue::kWrongType, JsonType::kArray, true},
        {GroupId::kTop, "topology", 2, LoadIssue::kDuplicateKey, JsonType::kObject, true},
        {GroupId::kTop, "policy", 1, LoadIssue::kWrongType, JsonType::kBoolean, true}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    std::vector<LoadNote> notes = load_with_notes(c.json).notes;
    ASSERT_EQ(notes.size(), c.notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(notes[i].group, c.notes[i].group);
      EXPECT_EQ(notes[i].key, c.notes[i].key);
      EXPECT_EQ(notes[i].occurrence, c.notes[i].occurrence);
      EXPECT_EQ(notes[i].issue, c.notes[i].issue);
      EXPECT_EQ(notes[i].given, c.notes[i].given);
      EXPECT_EQ(notes[i].field.has_value(), c.notes[i].known);
    }
  }
}

// Where each value came from: the file, a fallback to the default for a
// value given but unusable, or the default for one not given. The keys of a
// group that is not an object are not given; "system" falls back to the
// design named on the command line.
TEST(Loader, SourcesOfValues) {
  // name 5 falls back; seed comes from the file because the first member, 7, wins over the later
  // "x". topology 3 falls back and leaves its own keys as defaults, not given, and the empty
  // policy object gives nothing either.
  Loaded l = load_with_notes(
      "{\"name\": 5, \"system\": \"usm\", \"seed\": 7, \"seed\": \"x\", \"topology\": 3, "
      "\"workload\": {\"batch_rps\": 7, \"restore_rps\": \"x\"}, \"policy\": {}}");
  const struct {
    GroupId group;
    const char* key;
    ValueSource source;
  } kCases[] = {
      {GroupId::kTop, "name", ValueSource::kFallback},
      {GroupId::kTop, "system", ValueSource::kFile},
      {GroupId::kTop, "scale_mode", ValueSource::kDefault},
      {GroupId::kTop, "seed", ValueSource::kFile},
      {GroupId::kTop, "workload", ValueSource::kFile},
      {GroupId::kTop, "topology", ValueSource::kFallback},
      {GroupId::kWorkload, "batch_rps", ValueSource::kFile},
      {GroupId::kWorkload, "restore_rps", ValueSource::kFallback},
      {GroupId::kWorkload, "interactive_rps", ValueSource::kDefault},
      {GroupId::kTopology, "pods", ValueSource::kDefault},
      {GroupId::kPolicy, "max_gpu_util", ValueSource::kDefault},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(l.sources[slot_of(c.group, c.key)], c.source);
  }
  EXPECT_EQ(l.scenario.seed, 7);
  // restore_rps "x" is unusable, so the value is the record's default, marked as a fallback above.
  EXPECT_EQ(l.scenario.workload.restore_rps, Workload{}.restore_rps);

  // A system that is not a string falls back to the command-line design, here usm.
  Loaded system = load_with_notes("{\"system\": [\"pcs\"]}", System::kUsm);
  EXPECT_EQ(system.scenario.system, System::kUsm);
  EXPECT_EQ(system.sources[slot_of(GroupId::kTop, "system")], ValueSource::kFallback);
}

TEST(Loader, FaultsAreReadAsWritten) {
  // Members may come in any order; count and for_us are optional. An integer factor (1) loads as a
  // double.
  Scenario s = load(R"({"faults": [
    {"at_us": 5000, "what": "rdma_rail"},
    {"what": "storage_node", "count": 3, "at_us": 0, "for_us": 7},
    {"at_us": 1, "what": "gpu_speed", "factor": 0.25},
    {"at_us": 2, "what": "rail_speed", "factor": 1},
    {"at_us": 3, "what": "storage_speed", "factor": 0.000001}
  ]})");
  ASSERT_EQ(s.faults.size(), 5u);
  EXPECT_EQ(s.faults[0], (Fault{.at_us = 5000, .what = FaultPart::kRdmaRail, .for_us = {}}));
  EXPECT_EQ(s.faults[1],
            (Fault{.at_us = 0, .what = FaultPart::kStorageNode, .count = 3, .for_us = 7}));
  EXPECT_EQ(s.faults[2],
            (Fault{.at_us = 1, .what = FaultPart::kGpuSpeed, .factor = 0.25, .for_us = {}}));
  EXPECT_EQ(s.faults[3].factor, 1.0);
  EXPECT_EQ(s.faults[4].factor, kLeastFactor);  // the least is taken
  // An empty array and an absent key both give no faults.
  EXPECT_TRUE(load(R"({"faults": []})").faults.empty());
  EXPECT_TRUE(load("{}").faults.empty());
}

// A wrong fault fails the whole load with kind `kFaults` and a message that begins with the path
// of the bad value. Checking stops at the first bad fault, as faults[1] after a good faults[0]
// shows. Speed kinds need a factor in (0, 1] of at least 0.000001 and take no count; the others
// take a count of 1 or more and no factor.
TEST(Loader, AWrongFaultIsRefusedWithItsPlace) {
  const struct {
    const char* faults;
    const char* message;
  } kCases[] = {
      {R"({})", "faults: must be an array of faults"},
      {R"(null)", "faults: must be an array of faults"},
      {R"([1])", "faults[0]: must be an object"},
      {R"([{"at_us": 0}])",
       "faults[0]: has no what (rdma_rail, gpu_node, storage_node, metadata_shard, api_node, "
       "sync_thread, dpu_path, rail_speed, storage_speed or gpu_speed)"},
      {R"([{"what": "rdma_rail"}])", "faults[0]: has no at_us"},
      {R"([{"at_us": 0, "what": "rail"}])",
       "faults[0].what: must be one of rdma_rail, gpu_node, storage_node, metadata_shard, "
       "api_node, sync_thread, dpu_path, rail_speed, storage_speed or gpu_speed"},
      {R"([{"at_us": 0, "what": 3}])",
       "faults[0].what: must be one of rdma_rail, gpu_node, storage_node, metadata_shard, "
       "api_node, sync_thread, dpu_path, rail_speed, storage_speed or gpu_speed"},
      {R"([{"at_us": -1, "what": "rdma_rail"}])",
       "faults[0].at_us: must be an integer of 0 or more (µs)"},
      {R"([{"at_us": 1.5, "what": "rdma_rail"}])",
       "faults[0].at_us: must be an integer of 0 or more (µs)"},
      {R"([{"at_us": 0, "what": "rdma_rail"}, {"at_us": 0, "what": "gpu_node", "count": -2}])",
       "faults[1].count: must be an integer of 1 or more"},
      {R"([{"at_us": 0, "what": "gpu_node", "count": 0}])",
       "faults[0].count: must be an integer of 1 or more"},
      {R"([{"at_us": 0, "what": "gpu_node", "count": 2.0}])",
       "faults[0].count: must be an integer of 1 or more"},
      {R"([{"at_us": 0, "what": "gpu_node", "count": "2"}])",
       "faults[0].count: must be an integer of 1 or more"},
      {R"([{"at_us": 0, "what": "rail_speed", "factor": 0}])",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
      {R"([{"at_us": 0, "what": "rail_speed", "factor": 1.5}])",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
      {R"([{"at_us": 0, "what": "rail_speed", "factor": "0.5"}])",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
      // Below the least factor a slowed speed rounds towards 0, or to it.
      {R"([{"at_us": 0, "what": "storage_speed", "factor": 1e-200}])",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
      {R"([{"at_us": 0, "what": "rail_speed", "factor": 0.5}, )"
       R"({"at_us": 0, "what": "rail_speed", "factor": 5e-324}])",
       "faults[1].factor: must be a number in (0, 1], at least 0.000001"},
      {R"([{"at_us": 0, "what": "gpu_speed", "factor": 0.00000099}])",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
      {R"([{"at_us": 0, "what": "rail_speed"}])",
       "faults[0]: rail_speed needs a factor in (0, 1], at least 0.000001"},
      {R"([{"at_us": 0, "what": "rail_speed", "factor": 0.5, "count": 1}])",
       "faults[0].count: rail_speed takes a factor, not a count"},
      {R"([{"at_us": 0, "what": "rdma_rail", "factor": 0.5}])",
       "faults[0].factor: rdma_rail takes a count, not a factor"},
      {R"([{"at_us": 0, "what": "rdma_rail", "for_us": 0}])",
       "faults[0].for_us: must be an integer of 1 or more (µs)"},
      {R"([{"at_us": 0, "what": "rdma_rail", "when": 0}])",
       "faults[0].when: unknown key (at_us, what, count, factor or for_us)"},
      {R"([{"at_us": 0, "what": "rdma_rail", "at_us": 1}])", "faults[0].at_us: given twice"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.faults);
    // Each row is the value of "faults", wrapped in a top-level object.
    std::optional<LoadError> e = load_failure(std::string(R"({"faults": )") + c.faults + "}");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->failure, LoadFailure::kFaults);
    EXPECT_EQ(e->message, c.message);
  }
}

}  // namespace
}  // namespace velmora
