#include "output/output_tables.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <array>
#include <span>
#include <string>

#include "core/simulation.h"
#include "output/column_sink.h"
#include "output/csv_files.h"
#include "output/summary.h"

namespace velmora {
namespace {

// A run busy enough for every file to have rows: the fabric, the GPUs and
// the pool overloaded, scaling in both modes' every dimension.
Scenario storm(System system) {
  Scenario sc;
  sc.system = system;
  sc.duration_us = 400000;
  sc.seed = 7;
  sc.workload.interactive_rps = 90000.0;
  sc.workload.metadata_ops_rps = 1500000.0;
  sc.workload.bulk_write_mbps = 600000.0;
  sc.policy.scale_cooldown_us = 30000;
  sc.policy.target_txg_lag_us = 100000.0;
  return sc;
}

// Every table of the run, as columns of values.
std::array<ColumnSink, kOutputFileCount> run_into_columns(const Scenario& sc) {
  std::array<ColumnSink, kOutputFileCount> sinks;
  auto sink_of = [&sinks](OutputFile file) -> ColumnSink& {
    return sinks[static_cast<size_t>(file)];
  };
  for (OutputFile file : kOutputFiles) print_file_start(sink_of(file), file, sc.system);
  Simulation sim = begin(sc);
  run_through(sim, RunHooks{
                       .take = [&](const Simulation& at) { print_log(sc, records(at), sink_of); },
                       .stop = [](const Simulation&) { return false; },
                   });
  return sinks;
}

// What the row printers print is what the registry says, column by column:
// the names in order, ints that are never empty, optional ints both set and
// empty, reals with the registry's decimals, and categories of a few names.
// The composite fields (details, reasons, topologies) are checked here only;
// the rest is also checked when the printers compile.
TEST(OutputTables, RunsPrintTheRegistrysColumns) {
  for (System system : {System::kPcs, System::kUsm}) {
    Scenario sc = storm(system);
    std::array<ColumnSink, kOutputFileCount> sinks = run_into_columns(sc);
    for (OutputFile file : kOutputFiles) {
      const OutputTable& table = table_of(file);
      if (table.columns.empty()) continue;  // summary.json
      const std::vector<Column>& columns = sinks[static_cast<size_t>(file)].columns;
      ASSERT_EQ(columns.size(), table.columns.size()) << table.name;
      for (size_t i = 0; i < columns.size(); ++i) {
        const Column& held = columns[i];
        const OutputColumn& listed = table.columns[i];
        SCOPED_TRACE(std::string(string_of_system(system)) + " " + std::string(table.name) + " " +
                     std::string(listed.name));
        EXPECT_EQ(held.name, listed.name);
        ASSERT_GT(held.rows, 0) << "the storm makes rows in every file";
        bool any_empty = false;
        for (uint8_t e : held.empty) any_empty = any_empty || e != 0;
        switch (listed.kind) {
          case ColumnType::kInt:
            EXPECT_EQ(held.kind, ColumnKind::kInt);
            EXPECT_FALSE(any_empty);
            break;
          case ColumnType::kOptionalInt:
            EXPECT_EQ(held.kind, ColumnKind::kInt);
            EXPECT_TRUE(any_empty);
            break;
          case ColumnType::kReal:
            EXPECT_EQ(held.kind, ColumnKind::kReal);
            EXPECT_EQ(held.decimals, listed.decimals);
            EXPECT_FALSE(any_empty);
            break;
          case ColumnType::kCategory:
            EXPECT_EQ(held.kind, ColumnKind::kText);
            EXPECT_LE(held.texts.size(), 16u) << "a category holds a few names";
            EXPECT_FALSE(any_empty);
            break;
          case ColumnType::kText:
            EXPECT_EQ(held.kind, ColumnKind::kText);
            EXPECT_FALSE(any_empty);
            break;
          case ColumnType::kObject:
            ADD_FAILURE() << "a CSV column is never an object";
            break;
        }
      }
    }
  }
}

// The JSON type a member of `kind` is written as.
simdjson::dom::element_type json_type_of(ColumnType kind) {
  switch (kind) {
    case ColumnType::kInt:
    case ColumnType::kOptionalInt:
      return simdjson::dom::element_type::INT64;
    case ColumnType::kReal:
      return simdjson::dom::element_type::DOUBLE;
    case ColumnType::kCategory:
    case ColumnType::kText:
      return simdjson::dom::element_type::STRING;
    case ColumnType::kObject:
      return simdjson::dom::element_type::OBJECT;
  }
  return simdjson::dom::element_type::NULL_VALUE;
}

// The object holds the registry's members, in order, each of its kind.
void expect_members(simdjson::dom::object object, std::span<const SummaryMember> members) {
  ASSERT_EQ(object.size(), members.size());
  size_t i = 0;
  for (simdjson::dom::key_value_pair field : object) {
    const SummaryMember& m = members[i++];
    SCOPED_TRACE(std::string(m.name));
    EXPECT_EQ(field.key, m.name);
    // An integral double would still print with ".0": the type is the text's.
    EXPECT_EQ(field.value.type(), json_type_of(m.kind));
    if (m.kind == ColumnType::kObject) expect_members(field.value.get_object(), m.members);
  }
}

// summary.json is the registry's members in its order, each written as its
// kind says, final_topology's included; the counts the checker watches are
// the members of their names. A run with no tick writes its reals as 0.0,
// which must still read as doubles.
TEST(OutputTables, SummaryWritesTheRegistrysMembers) {
  const struct {
    const char* name;
    System system;
    int64_t duration_us;
  } kCases[] = {
      {"pcs storm", System::kPcs, 400000},
      {"usm storm", System::kUsm, 400000},
      {"no tick", System::kUsm, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc = storm(c.system);
    sc.duration_us = c.duration_us;
    Simulation sim = begin(sc, RecordLog::kDropped);
    run_through(sim, RunHooks{.take = [](const Simulation&) {},
                              .stop = [](const Simulation&) { return false; }});
    std::string text = summary_json(sim);
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    ASSERT_FALSE(parser.parse(text).get(doc)) << text;
    expect_members(doc.get_object(), table_of(OutputFile::kSummary).members);
    for (const SummaryCount& count : kSummaryCounts) {
      SCOPED_TRACE(std::string(count.key));
      EXPECT_EQ(int64_t(doc[count.key]), count.value(sim));
    }
    EXPECT_EQ(std::string_view(doc["scenario"]), sc.name);
    EXPECT_EQ(int64_t(doc["duration_us"]), sc.duration_us);
  }
}

}  // namespace
}  // namespace velmora
