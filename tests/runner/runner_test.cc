// One run to its destinations: files, tables, both or neither give the same
// run; a stop publishes nothing; a refused scenario makes nothing.
#include "runner/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "core/simulation.h"
#include "scenario/loader.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::snapshot;

Scenario short_storm() {
  Scenario s;
  s.name = "storm";
  s.duration_us = 40000;
  s.workload.interactive_rps = 200000.0;  // enough load that every file gets rows
  return s;
}

size_t lines_of(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Runner, EveryDestinationSeesTheSameRun) {
  Scenario scenario = short_storm();
  ScratchDir dir;
  RunTargets files_only{.out_dir = dir.path + "/files"};
  RunTargets both{.out_dir = dir.path + "/both"};
  RunTargets tables_only;
  for (bool& kept : both.tables) kept = true;
  tables_only.tables = both.tables;
  const struct {
    const char* name;
    RunTargets targets;
  } kCases[] = {
      {"files", files_only},
      {"tables", tables_only},
      {"both", both},
      {"neither", RunTargets{}},
  };
  std::string summary;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunOutcome r = run_scenario(scenario, c.targets, nullptr);
    EXPECT_FALSE(r.stopped);
    if (summary.empty()) summary = r.summary;
    EXPECT_EQ(r.summary, summary);
    if (c.targets.out_dir) {
      EXPECT_EQ(r.summary_path, *c.targets.out_dir + "/summary.json");
      EXPECT_EQ(read_file(r.summary_path), summary + "\n");
    } else {
      EXPECT_EQ(r.summary_path, "");
    }
    for (OutputFile file : kOutputFiles) {
      SCOPED_TRACE(file_name(file));
      const ColumnSink& table = r.tables[static_cast<size_t>(file)];
      bool kept = c.targets.tables[static_cast<size_t>(file)] && file != OutputFile::kSummary;
      EXPECT_EQ(table.columns.empty(), !kept);
      if (!kept || !c.targets.out_dir) continue;
      // A table holds a row for each of its file's lines after the header.
      std::string text = read_file(*c.targets.out_dir + "/" + std::string(file_name(file)));
      EXPECT_EQ(static_cast<size_t>(table.columns.front().rows), lines_of(text) - 1);
    }
  }
  for (OutputFile file : kOutputFiles) {
    std::string name(file_name(file));
    EXPECT_EQ(read_file(dir.path + "/files/" + name), read_file(dir.path + "/both/" + name))
        << name;
  }
  EXPECT_GT(lines_of(read_file(dir.path + "/files/rdma_packets.csv")), 1u);
}

TEST(Runner, AStopPublishesNothing) {
  Scenario scenario = short_storm();
  ScratchDir dir;
  std::string out = dir.path + "/o";
  ASSERT_FALSE(run_scenario(scenario, RunTargets{.out_dir = out}, nullptr).stopped);
  auto before = snapshot(out);
  scenario.seed = 7;
  scenario.duration_us = 1000000;
  const struct {
    const char* name;
    int64_t stop_at_tick;  // the first ask at or after it says stop
    bool in_drain;         // say stop only once the drain has begun
  } kCases[] = {
      {"at the first ask", 0, false},
      {"later", 600, false},
      {"during the drain", 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunTargets targets{.out_dir = out};
    targets.tables[static_cast<size_t>(OutputFile::kTimeline)] = true;
    int asks = 0;
    RunOutcome r = run_scenario(scenario, targets, [&](const Simulation& sim) {
      ++asks;
      return sim.ticks >= c.stop_at_tick && sim.draining == c.in_drain;
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_GT(asks, 0);
    EXPECT_EQ(r.summary, "");
    EXPECT_EQ(r.summary_path, "");
    EXPECT_EQ(snapshot(out), before);
  }
}

TEST(Runner, ARefusedScenarioMakesNothing) {
  Scenario scenario;
  scenario.tick_us = 0;
  ScratchDir dir;
  std::string out = dir.path + "/never";
  std::string message;
  try {
    run_scenario(scenario, RunTargets{.out_dir = out}, nullptr);
  } catch (const FatalError& e) {
    message = e.message;
  }
  EXPECT_EQ(message, "tick_us must be positive, got 0");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A run asked to judge itself counts the same whatever its destinations,
// only the ticks from the settle time on, and only when asked.
TEST(Runner, JudgesTheSameRunWhateverItsDestinations) {
  Scenario scenario = short_storm();
  scenario.policy.target_roce_p99_us = 1.0;  // broken on every tick that sends a batch
  ScratchDir dir;
  EXPECT_FALSE(run_scenario(scenario, RunTargets{}, nullptr).judged.has_value());
  const struct {
    const char* name;
    int64_t settle_us;
    bool files;
    int64_t ticks;
  } kCases[] = {
      {"summary only, from the start", 0, false, 41}, {"files, from the start", 0, true, 41},
      {"summary only, from 30 ms", 30000, false, 11}, {"files, between two ticks", 29500, true, 11},
      {"after the last tick", 40001, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunTargets targets{.judge_settle_us = c.settle_us};
    if (c.files) targets.out_dir = dir.path + "/" + std::to_string(c.settle_us);
    RunOutcome r = run_scenario(scenario, targets, nullptr);
    ASSERT_TRUE(r.judged.has_value());
    EXPECT_EQ(r.judged->ticks, c.ticks);
    EXPECT_EQ(r.judged->over[0], c.ticks);  // roce_p99_us, first in the registry
    EXPECT_LE(r.judged->rejected, r.judged->requests);
    EXPECT_EQ(r.summary, run_scenario(scenario, RunTargets{}, nullptr).summary);
  }
}

// Each design is judged on the targets the registry judges in it: both on
// every target, so a pcs run counts its ticks over the metadata targets too,
// though its autoscaler never acts on them.
TEST(Runner, JudgesEachDesignOnItsJudgedTargets) {
  for (System system : kSystems) {
    SCOPED_TRACE(std::string(string_of_system(system)));
    Scenario scenario = short_storm();
    scenario.system = system;
    scenario.policy.target_metadata_p99_us = 0.0;  // broken on every tick
    RunOutcome r = run_scenario(scenario, RunTargets{.judge_settle_us = 0}, nullptr);
    ASSERT_TRUE(r.judged.has_value());
    for (size_t i = 0; i < kTargetCount; ++i) {
      SCOPED_TRACE(std::string(kTargets[i].column));
      EXPECT_EQ(r.judged->judged[i], judged_in(kTargets[i], system));
      if (!r.judged->judged[i]) {
        EXPECT_EQ(r.judged->over[i], 0);
      }
      if (kTargets[i].column == "metadata_p99_us") {
        EXPECT_EQ(r.judged->over[i], r.judged->ticks);
      }
    }
  }
}

// A run that records nothing decides its scaling by counting the samples
// above each window's limit, not by the ordered p99s the records print; its
// summary is byte for byte that of the run that records, on every scenario
// of the golden cases and the examples (a file that is not a runnable
// scenario is passed over).
TEST(Runner, ARunThatRecordsNothingEndsAlike) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {VELMORA_GOLDEN_DIR, VELMORA_EXAMPLES_DIR}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  RunTargets recording;
  recording.tables[static_cast<size_t>(OutputFile::kTimeline)] = true;
  int compared = 0;
  for (const auto& file : files) {
    for (System system : {System::kPcs, System::kUsm}) {
      SCOPED_TRACE(file.string() + " " + std::string(string_of_system(system)));
      Scenario scenario;
      try {
        scenario = parse_scenario(system, file.string());
      } catch (const FatalError&) {
        continue;
      }
      std::optional<uint64_t> ticks = tick_count(scenario);
      if (!ticks || *ticks > 20000) continue;
      EXPECT_EQ(run_scenario(scenario, RunTargets{}, nullptr).summary,
                run_scenario(scenario, recording, nullptr).summary);
      compared += 1;
    }
  }
  EXPECT_GT(compared, 60);
}

// Each target's column is a real column of the timeline, whose decimals the
// judgement reads values at.
TEST(Runner, EveryTargetBoundsARealTimelineColumn) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.column);
    const auto& columns = table_of(OutputFile::kTimeline).columns;
    auto at = std::find_if(columns.begin(), columns.end(),
                           [&](const OutputColumn& c) { return c.name == t.column; });
    ASSERT_NE(at, columns.end());
    EXPECT_EQ(at->kind, ColumnType::kReal);
  }
}

}  // namespace
}  // namespace velmora
