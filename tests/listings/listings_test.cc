// The listings on small scenarios read by the run's own loader: --resolved's
// values and sources, and --offered-load's rates, exactly. How the checker
// prints them, and what it prints instead for a scenario the run refuses,
// is tested with the checker (tests/check).
#include <gtest/gtest.h>
#include <simdjson.h>

#include <span>
#include <string>
#include <string_view>

#include "listings/keys.h"
#include "listings/offered_load.h"
#include "listings/output_tables.h"
#include "listings/resolved.h"
#include "output/output_tables.h"
#include "scaling/targets.h"
#include "scenario/fields.h"
#include "scenario/loader.h"

namespace velmora {
namespace {

struct Loaded {
  Scenario scenario;
  ValueSources sources{};
};

Loaded load(System cli_system, const std::string& json) {
  std::string padded = json + std::string(simdjson::SIMDJSON_PADDING, '\0');
  Loaded loaded;
  loaded.scenario = load_scenario(cli_system, padded, json.size(), nullptr, &loaded.sources);
  return loaded;
}

// Every key once, with the value the run uses and where it came from, as
// JSON and as aligned text.
TEST(Resolved, EveryKeyWithItsValueAndSource) {
  Loaded s = load(System::kUsm,
                  "{\"name\": \"r\\\"1\", \"seed\": \"7\", \"scale_mode\": \"none\", \"workload\": "
                  "{\"interactive_rps\": \"1e-400\", \"batch_rps\": 0.1, \"restore_rps\": \"+5\", "
                  "\"schedule\": {\"shape\": \"linear\", \"scale\": 2, \"points\": [{\"at_us\": "
                  "0}]}}, \"faults\": [{\"at_us\": 5, \"what\": \"gpu_speed\", \"factor\": 0.5}, "
                  "{\"at_us\": 0, \"what\": \"api_node\", \"count\": 2, \"for_us\": 9}]}");
  std::string json = resolved_text(s.scenario, s.sources, true);
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_FALSE(parser.parse(json).get(doc)) << json;
  simdjson::dom::array rows = doc;
  EXPECT_EQ(rows.size(), kKeyCount - 3);  // the groups' own keys hold no value
  const struct {
    const char* key;
    const char* value;  // as JSON
    const char* source;
    const char* kind;
  } kCases[] = {
      {"name", "\"r\\\"1\"", "file", "text"},
      {"system", "\"usm\"", "default", "text"},
      {"scale_mode", "\"none\"", "file", "text"},
      {"seed", "42", "fallback", "integer"},
      {"workload.interactive_rps", "1000.0", "fallback", "number"},
      {"workload.batch_rps", "0.1", "file", "number"},
      {"workload.restore_rps", "5.0", "file", "number"},
      {"topology.pods", "1", "default", "integer"},
      {"workload.schedule", "\"linear, 1 point, scale 2.000\"", "file", "schedule"},
      {"faults", "\"gpu_speed × 0.500 at 5 µs; api_node × 2 at 0 µs for 9 µs\"", "file", "faults"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    bool found = false;
    for (simdjson::dom::element row : rows) {
      if (std::string_view(row["key"]) != c.key) continue;
      found = true;
      EXPECT_EQ(simdjson::minify(row["value"]), c.value);
      EXPECT_EQ(std::string_view(row["source"]), c.source);
      EXPECT_EQ(std::string_view(row["kind"]), c.kind);
    }
    EXPECT_TRUE(found);
  }

  // The text holds the same rows, each value starting in one column.
  std::string text = resolved_text(s.scenario, s.sources, false);
  size_t lines = 0;
  size_t value_column = std::string::npos;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    std::string line = text.substr(at, text.find('\n', at) - at);
    size_t column = line.find_first_not_of(' ', line.find(' '));
    if (value_column == std::string::npos) value_column = column;
    EXPECT_EQ(column, value_column) << line;
    lines += 1;
  }
  EXPECT_EQ(lines, kKeyCount - 3);
  EXPECT_NE(text.find("\nseed" + std::string(value_column - 4, ' ') + "42 "), std::string::npos)
      << text;
}

// Which keys the autoscaler grows, and the policy key capping each, as the
// actions' own tables of steps say: what plans take as capacity.
TEST(Keys, JsonSaysWhichKeysScalingGrowsAndWhatCapsThem) {
  std::string json = keys_text(true);
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_FALSE(parser.parse(json).get(doc)) << json;
  const struct {
    const char* key;
    bool grown;
    const char* cap;
  } kCases[] = {
      {"topology.rdma_rails", true, "policy.max_rdma_rails"},
      {"topology.roce_gbps_per_rail", true, ""},
      {"topology.roce_mtu_bytes", true, ""},
      {"topology.gpu_nodes_per_rack", true, "policy.max_gpu_nodes_per_rack"},
      {"topology.storage_nodes", true, "policy.max_storage_nodes"},
      {"topology.metadata_shards_per_domain", true, "policy.max_metadata_shards_per_domain"},
      {"topology.api_nodes", true, ""},
      {"topology.bulk_workers", false, ""},
      {"topology.roce_hops", false, ""},
      {"topology.zfs_txg_timeout_us", false, ""},
      {"topology.pods", false, ""},
      {"policy.max_rdma_rails", false, ""},
      {"workload.interactive_rps", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    bool found = false;
    for (simdjson::dom::element row : simdjson::dom::array(doc)) {
      if (std::string_view(row["key"]) != c.key) continue;
      found = true;
      EXPECT_EQ(bool(row["grown_by_scaling"]), c.grown);
      EXPECT_EQ(std::string_view(row["scaling_cap"]), c.cap);
    }
    EXPECT_TRUE(found);
  }
}

// The rates each tick draws from, at the first and last ticks, where they
// change and where a point is reached.
TEST(OfferedLoad, TicksWhereTheRatesChangeOrAPointIsReached) {
  const std::string head =
      "time_us,interactive_rps,batch_rps,restore_rps,metadata_ops_rps,bulk_write_mbps,point_us\n";
  const std::string rates =
      "\"workload\": {\"interactive_rps\": 1, \"batch_rps\": 2, \"restore_rps\": 3, "
      "\"metadata_ops_rps\": 4, \"bulk_write_mbps\": 5";
  const struct {
    std::string scenario;
    std::string csv;
  } kCases[] = {
      {"{\"duration_us\": 2500, " + rates + "}}",
       head + "0,1.0,2.0,3.0,4.0,5.0,\n2000,1.0,2.0,3.0,4.0,5.0,\n"},
      {"{\"duration_us\": -1, " + rates + "}}", head},
      // past the last point nothing changes: the last tick comes at once
      {"{\"duration_us\": 9000000000000000000, \"tick_us\": 1, " + rates +
           ", \"schedule\": {\"points\": [{\"at_us\": 2, \"batch_rps\": 7}]}}}",
       head + "0,1.0,2.0,3.0,4.0,5.0,\n2,1.0,7.0,3.0,4.0,5.0,2\n"
              "9000000000000000000,1.0,7.0,3.0,4.0,5.0,\n"},
      // scale multiplies a rate some point sets even before that point
      {"{\"duration_us\": 3000, " + rates +
           ", \"schedule\": {\"scale\": 2, \"points\": [{\"at_us\": 0, \"interactive_rps\": 10}, "
           "{\"at_us\": 1500, \"batch_rps\": 5}]}}}",
       head + "0,20.0,4.0,3.0,4.0,5.0,0\n2000,20.0,10.0,3.0,4.0,5.0,1500\n"
              "3000,20.0,10.0,3.0,4.0,5.0,\n"},
      // every tick between linear points; each period's points again
      {"{\"duration_us\": 5000, " + rates +
           ", \"schedule\": {\"shape\": \"linear\", \"repeat_us\": 4000, \"points\": "
           "[{\"at_us\": 0, \"interactive_rps\": 0}, {\"at_us\": 2000, \"interactive_rps\": 4}]}}}",
       head + "0,0.0,2.0,3.0,4.0,5.0,0\n1000,2.0,2.0,3.0,4.0,5.0,\n2000,4.0,2.0,3.0,4.0,5.0,2000\n"
              "4000,0.0,2.0,3.0,4.0,5.0,4000\n5000,2.0,2.0,3.0,4.0,5.0,\n"},
      // 2^63 ticks: the first and the last, counted without wrapping
      {"{\"duration_us\": 9223372036854775807, \"tick_us\": 1, " + rates + "}}",
       head + "0,1.0,2.0,3.0,4.0,5.0,\n9223372036854775807,1.0,2.0,3.0,4.0,5.0,\n"},
      // two points within a tick: a row for each; the first tick comes
      // before the first point, with the workload's rates
      {"{\"duration_us\": 1000, " + rates +
           ", \"schedule\": {\"points\": [{\"at_us\": 300, \"restore_rps\": 7}, "
           "{\"at_us\": 700, \"restore_rps\": 8}]}}}",
       head + "0,1.0,2.0,3.0,4.0,5.0,\n1000,1.0,2.0,8.0,4.0,5.0,300\n"
              "1000,1.0,2.0,8.0,4.0,5.0,700\n"},
      // points as far apart as the largest duration allows: the ticks between
      // them are passed over, not walked
      {"{\"duration_us\": 9223372036854775807, \"tick_us\": 1, " + rates +
           ", \"schedule\": {\"points\": [{\"at_us\": 2, \"batch_rps\": 7}, "
           "{\"at_us\": 9000000000000000000, \"batch_rps\": 9}]}}}",
       head + "0,1.0,2.0,3.0,4.0,5.0,\n2,1.0,7.0,3.0,4.0,5.0,2\n"
              "9000000000000000000,1.0,9.0,3.0,4.0,5.0,9000000000000000000\n"
              "9223372036854775807,1.0,9.0,3.0,4.0,5.0,\n"},
      // a linear stretch that holds is passed over; one that moves is not
      {"{\"duration_us\": 9223372036854775807, \"tick_us\": 1, " + rates +
           ", \"schedule\": {\"shape\": \"linear\", \"points\": [{\"at_us\": 0, "
           "\"interactive_rps\": 1}, {\"at_us\": 8000000000000000000, \"interactive_rps\": 1}, "
           "{\"at_us\": 8000000000000000002, \"interactive_rps\": 3}]}}}",
       head + "0,1.0,2.0,3.0,4.0,5.0,0\n8000000000000000000,1.0,2.0,3.0,4.0,5.0,"
              "8000000000000000000\n8000000000000000001,2.0,2.0,3.0,4.0,5.0,\n"
              "8000000000000000002,3.0,2.0,3.0,4.0,5.0,8000000000000000002\n"
              "9223372036854775807,3.0,2.0,3.0,4.0,5.0,\n"},
      // periods as long as the run: each period's points, nothing between
      {"{\"duration_us\": 9223372036854775807, \"tick_us\": 1, " + rates +
           ", \"schedule\": {\"repeat_us\": 4000000000000000000, \"points\": [{\"at_us\": 0, "
           "\"batch_rps\": 7}, {\"at_us\": 1000000000000000000, \"batch_rps\": 9}]}}}",
       head + "0,1.0,7.0,3.0,4.0,5.0,0\n"
              "1000000000000000000,1.0,9.0,3.0,4.0,5.0,1000000000000000000\n"
              "4000000000000000000,1.0,7.0,3.0,4.0,5.0,4000000000000000000\n"
              "5000000000000000000,1.0,9.0,3.0,4.0,5.0,5000000000000000000\n"
              "8000000000000000000,1.0,7.0,3.0,4.0,5.0,8000000000000000000\n"
              "9000000000000000000,1.0,9.0,3.0,4.0,5.0,9000000000000000000\n"
              "9223372036854775807,1.0,9.0,3.0,4.0,5.0,\n"},
      // ticks that do not divide the period: the wraps fall where a walk of
      // every tick finds them, a tick reaching two points in one
      {"{\"duration_us\": 60, \"tick_us\": 7, " + rates +
           ", \"schedule\": {\"repeat_us\": 10, \"points\": [{\"at_us\": 0, \"batch_rps\": 7}, "
           "{\"at_us\": 5, \"batch_rps\": 9}]}}}",
       head + "0,1.0,7.0,3.0,4.0,5.0,0\n7,1.0,9.0,3.0,4.0,5.0,5\n14,1.0,7.0,3.0,4.0,5.0,10\n"
              "21,1.0,7.0,3.0,4.0,5.0,20\n28,1.0,9.0,3.0,4.0,5.0,25\n"
              "35,1.0,9.0,3.0,4.0,5.0,30\n35,1.0,9.0,3.0,4.0,5.0,35\n"
              "42,1.0,7.0,3.0,4.0,5.0,40\n49,1.0,9.0,3.0,4.0,5.0,45\n"
              "56,1.0,9.0,3.0,4.0,5.0,50\n56,1.0,9.0,3.0,4.0,5.0,55\n"},
      // ticks longer than the period: a tick past a whole period sees no wrap
      {"{\"duration_us\": 100, \"tick_us\": 25, " + rates +
           ", \"schedule\": {\"repeat_us\": 10, \"points\": [{\"at_us\": 0, \"batch_rps\": 7}, "
           "{\"at_us\": 5, \"batch_rps\": 9}]}}}",
       head + "0,1.0,7.0,3.0,4.0,5.0,0\n25,1.0,9.0,3.0,4.0,5.0,25\n50,1.0,7.0,3.0,4.0,5.0,50\n"
              "75,1.0,9.0,3.0,4.0,5.0,75\n100,1.0,7.0,3.0,4.0,5.0,100\n"},
      // a repeating linear schedule: held, moving, held, in every period
      {"{\"duration_us\": 100, \"tick_us\": 3, " + rates +
           ", \"schedule\": {\"shape\": \"linear\", \"repeat_us\": 40, \"points\": [{\"at_us\": 0, "
           "\"batch_rps\": 7}, {\"at_us\": 20, \"batch_rps\": 7}, {\"at_us\": 26, "
           "\"batch_rps\": 9}]}}}",
       head + "0,1.0,7.0,3.0,4.0,5.0,0\n21,1.0,7.333333333333333,3.0,4.0,5.0,20\n"
              "24,1.0,8.333333333333334,3.0,4.0,5.0,\n27,1.0,9.0,3.0,4.0,5.0,26\n"
              "42,1.0,7.0,3.0,4.0,5.0,40\n60,1.0,7.0,3.0,4.0,5.0,60\n"
              "63,1.0,8.0,3.0,4.0,5.0,\n66,1.0,9.0,3.0,4.0,5.0,66\n"
              "81,1.0,7.0,3.0,4.0,5.0,80\n99,1.0,7.0,3.0,4.0,5.0,\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.scenario);
    Loaded s = load(System::kPcs, c.scenario);
    std::string csv;
    write_offered_load(s.scenario, [&](std::string_view piece) { csv.append(piece); });
    EXPECT_EQ(csv, c.csv);
  }
}

// The members of summary.json as the registry has them, depth first.
void expect_members(simdjson::dom::array listed, std::span<const SummaryMember> members) {
  ASSERT_EQ(listed.size(), members.size());
  size_t i = 0;
  for (simdjson::dom::element m : listed) {
    const SummaryMember& expected = members[i++];
    SCOPED_TRACE(std::string(expected.name));
    EXPECT_EQ(std::string_view(m["name"]), expected.name);
    EXPECT_EQ(std::string_view(m["kind"]), string_of_column_type(expected.kind));
    EXPECT_EQ(std::string_view(m["unit"]), expected.unit);
    EXPECT_TRUE(m["decimals"].is_null()) << "a summary real is the double itself";
    EXPECT_EQ(std::string_view(m["meaning"]), expected.meaning);
    if (expected.scenario_key.empty()) {
      EXPECT_TRUE(m["scenario_key"].is_null());
    } else {
      EXPECT_EQ(std::string_view(m["scenario_key"]), expected.scenario_key);
    }
    expect_members(m["members"].get_array(), expected.members);
  }
}

// --tables --json lists every file in publishing order: the CSV files with
// their columns, summary.json with no column and its members (each
// object's own members within it).
TEST(Tables, JsonListsEveryFileColumnAndMember) {
  std::string json = tables_text(true);
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_FALSE(parser.parse(json).get(doc)) << json;
  simdjson::dom::array files = doc;
  ASSERT_EQ(files.size(), kOutputFileCount);
  size_t i = 0;
  for (simdjson::dom::element file : files) {
    const OutputTable& table = kOutputTables[i++];
    SCOPED_TRACE(std::string(table.name));
    EXPECT_EQ(std::string_view(file["file"]), table.name);
    EXPECT_EQ(std::string_view(file["table"]), table_key(table.file));
    simdjson::dom::array columns = file["columns"];
    ASSERT_EQ(columns.size(), table.columns.size());
    size_t at = 0;
    for (simdjson::dom::element column : columns) {
      const OutputColumn& expected = table.columns[at++];
      EXPECT_EQ(std::string_view(column["name"]), expected.name);
      EXPECT_EQ(column["decimals"].is_null(), expected.kind != ColumnType::kReal);
    }
    simdjson::dom::array members;
    bool has_members = !file["members"].get(members);
    EXPECT_EQ(has_members, table.file == OutputFile::kSummary);
    if (has_members) expect_members(members, table.members);
  }
}

// The text and the Markdown page name every member by its path, and the
// page's targets say where each is scaled and judged.
TEST(Tables, TextAndPageNameEveryMember) {
  std::string text = tables_text(false);
  std::string page = tables_markdown();
  const struct {
    const char* in_text;
    const char* in_page;
  } kCases[] = {
      {"\nsummary.json\n    The whole run in one JSON object",
       "\n## `summary.json`\n\nThe whole run in one JSON object"},
      {"\nsummary.json scenario text\n    The scenario's name\n",
       "\n| `scenario` | text |  | The scenario's name. Repeats the scenario key `name`. |\n"},
      {"\nsummary.json roce_util_p99 real fraction of capacity\n",
       "\n| `roce_util_p99` | real | fraction of capacity | "},
      {"\nsummary.json final_topology object\n",
       "\n| `final_topology` | object |  | The live topology at the end of the run"},
      {"\nsummary.json final_topology.orchestrators int orchestrators\n",
       "\n| `final_topology.orchestrators` | int | orchestrators | Orchestrators. |\n"},
      {"\ntimeline.csv roce_util real %.6f fraction of capacity\n",
       "| scaling action | scaled in | judged in | summary.json |\n"},
      {"\nscaling_decisions.csv action category\n",
       "\n| `metadata_p99_us` | `policy.target_metadata_p99_us` | µs | above | "
       "`scale_metadata_mesh` (metadata) | usm | pcs, usm | `metadata_p99_us` |\n"},
      {"\nopenzfs_txg.csv quiesce_us optint µs\n",
       "\n| `txg_dirty_mb` | `topology.zfs_dirty_data_max_mb` | MiB | at or above | none | none | "
       "pcs, usm | none |\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_NE(text.find(c.in_text), std::string::npos) << c.in_text;
    EXPECT_NE(page.find(c.in_page), std::string::npos) << c.in_page;
  }
}

}  // namespace
}  // namespace velmora
