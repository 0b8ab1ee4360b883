#include "scenario/loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/fatal_error.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::write_file;

Scenario load(const std::string& json, System cli = System::kPcs) {
  ScratchDir dir;
  std::string path = dir.path + "/s.json";
  write_file(path, json);
  return parse_scenario(cli, path);
}

std::string load_error(const std::string& json) {
  try {
    load(json);
  } catch (const FatalError& e) {
    return e.message;
  }
  return "(loaded)";
}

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
  EXPECT_FALSE(
      std::signbit(load("{\"workload\": {\"interactive_rps\": -0}}").workload.interactive_rps));
  EXPECT_TRUE(
      std::signbit(load("{\"workload\": {\"interactive_rps\": -0.0}}").workload.interactive_rps));
}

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

TEST(Loader, FirstMemberWins) {
  EXPECT_EQ(load("{\"seed\": 7, \"seed\": 9}").seed, 7);
  EXPECT_EQ(load("{\"topology\": {\"pods\": 2}, \"topology\": {\"pods\": 5}}").topology.pods, 2);
  // A first member of the wrong type still hides a later good one.
  EXPECT_EQ(load("{\"seed\": \"7\", \"seed\": 9}").seed, 42);
}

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
  EXPECT_EQ(total_gpu_nodes(s.topology), 30);
  EXPECT_EQ(total_gpus(s.topology), 120);
  EXPECT_EQ(total_metadata_shards(s.topology), 42);
}

TEST(Loader, Failures) {
  const struct {
    const char* json;
    const char* message;  // exact, or empty where the JSON reader words it
  } kCases[] = {
      {"{\"system\": \"Usm\"}", "unknown system: Usm"},
      {"{\"scale_mode\": \"BOTH\", \"system\": \"nope\"}", "unknown scale_mode: BOTH"},
      {"{\"scale_mode\": \"Both\"}", "unknown scale_mode: Both"},
      {"", ""},
      {"  \n", ""},
      {"[1,2]", ""},
      {"{} {}", ""},
      {"{\"a\": NaN}", ""},
      {"{\"a\": 1e999}", ""},
      {"{\"seed\": 9223372036854775808}", ""},
      {"{\"deep\": [[18446744073709551615]]}", ""},
      {"{\"a\": 1,}", ""},
      {"\xEF\xBB\xBF{}", ""},
      {"{\"a\": \"\\ud800\"}", ""},
      {"{\"a\": \"\x01\"}", ""},
      {"{\"a\": \"\xff\"}", ""},
      {"{\"a\": /* no */ 1}", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    std::string message = load_error(c.json);
    EXPECT_NE(message, "(loaded)");
    if (*c.message != '\0') {
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST(Loader, NestingLimit) {
  std::string ok = "{\"a\":" + std::string(1022, '[') + std::string(1022, ']') + "}";
  EXPECT_EQ(load(ok).seed, 42);
  std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_NE(load_error(deep), "(loaded)");
}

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
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace velmora
