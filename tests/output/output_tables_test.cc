#include "output/output_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/simulation.h"
#include "output/column_sink.h"
#include "output/csv_files.h"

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
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora
