// Whole runs of the real binary: the run loop, the output directory and
// files, the completion line and the failures around them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/rows.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

using testing::count_lines;
using testing::read_file;
using testing::run_velmora;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

// These are the seven CSV files each run writes. summary.json is checked on its own.
const char* const kCsvFiles[] = {"timeline.csv",         "rdma_packets.csv", "openzfs_txg.csv",
                                 "gpu_kernels.csv",      "sst_events.csv",   "sst_components.csv",
                                 "scaling_decisions.csv"};

RunResult run_scenario(const ScratchDir& dir, const std::string& json,
                       std::vector<std::string> args) {
  // The scenario is always s.json, overwritten per call, so `args` must name "s.json".
  write_file(dir.path + "/s.json", json);
  return run_velmora(args, dir.path);
}

TEST(Run, TicksFromZeroToTheDurationInclusive) {
  const struct {
    const char* json;
    int timeline_lines;
    const char* last_tick;
  } kCases[] = {
      {"{\"duration_us\": 25, \"tick_us\": 10}", 4, "\n20,pcs,"},
      {"{\"duration_us\": 0}", 2, "\n0,pcs,"},
      {"{\"duration_us\": -1}", 1, "metadata_shards\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    ScratchDir dir;
    RunResult r = run_scenario(dir, c.json, {"pcs", "--scenario", "s.json", "--out", "o"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The completion line joins the --out value and summary.json.
    EXPECT_EQ(r.out, "PCS simulation complete: o/summary.json\n");
    std::string timeline = read_file(dir.path + "/o/timeline.csv");
    EXPECT_EQ(count_lines(timeline), c.timeline_lines);
    EXPECT_NE(timeline.find(c.last_tick), std::string::npos);
  }
}

TEST(Run, NegativeDurationLeavesOnlyTheFirstTxgRow) {
  ScratchDir dir;
  // A tick of -1 passes here, yet RefusesATickThatNeverEnds refuses -3 with the default duration.
  // A negative duration runs no tick, so it is accepted. "--out o/" still prints a single slash.
  RunResult r = run_scenario(dir, "{\"duration_us\": -5, \"tick_us\": -1}",
                             {"usm", "--scenario", "s.json", "--out", "o/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "USM simulation complete: o/summary.json\n");
  std::string txg = read_file(dir.path + "/o/openzfs_txg.csv");
  // The txg file holds its header and one row.
  EXPECT_EQ(count_lines(txg), 2);
  std::string summary = read_file(dir.path + "/o/summary.json");
  EXPECT_EQ(count_lines(summary), 1);
  EXPECT_TRUE(summary.ends_with("}}\n"));
  // With no samples, p99 and the PFC pause total print as 0.0.
  EXPECT_NE(summary.find("\"roce_p99_us\":0.0,"), std::string::npos);
  EXPECT_NE(summary.find("\"pfc_pause_us_total\":0.0,"), std::string::npos);
}

TEST(Run, FinalFlushAndDrainCarryTheirTimes) {
  ScratchDir dir;
  RunResult r = run_scenario(dir, "{\"duration_us\": 25, \"tick_us\": 10}",
                             {"pcs", "--scenario", "s.json", "--out", "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string txg = read_file(dir.path + "/o/openzfs_txg.csv");
  // The last tick is 20, so the final flush lands one tick later, at 20 + 10 = 30.
  EXPECT_NE(txg.find("\n30,1,QUIESCE_FINAL_FLUSH,QUIESCING,"), std::string::npos);
  EXPECT_NE(txg.find("\n30,2,OPEN,OPEN,"), std::string::npos);
  EXPECT_TRUE(txg.ends_with("\n")) << txg;
  // The final sync finishes at 30 + 10000000 = 10000030.
  EXPECT_NE(txg.find("\n10000030,1,FINAL_SYNC_DONE_COMMIT,SYNCED,"), std::string::npos);
}

TEST(Run, ClockSaturatesInsteadOfWrapping) {
  ScratchDir dir;
  RunResult r =
      run_scenario(dir,
                   "{\"duration_us\": 9223372036854775807, \"tick_us\": 4611686018427387904, "
                   "\"workload\": {\"bulk_write_mbps\": 0}}",
                   {"pcs", "--scenario", "s.json", "--out", "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string timeline = read_file(dir.path + "/o/timeline.csv");
  // Adding 2^62 to 2^62 would give 2^63, which does not fit, so that tick never runs. The txg row
  // then shows the clock stuck at INT64_MAX rather than wrapped.
  EXPECT_EQ(count_lines(timeline), 3);  // ticks at 0 and 2^62; 2^63 is not representable
  EXPECT_NE(read_file(dir.path + "/o/openzfs_txg.csv").find("\n9223372036854775807,"),
            std::string::npos);
}

// A count that passed 64 bits keeps its wrapped bytes, and after the
// completion line each is one warning on standard error; the status stays 0.
TEST(Run, WrappedCountsAreWarningsAfterTheRun) {
  // This suffix ends every wrap warning, so one line of stderr is "warning: <field> wrapped" plus
  // past.
  const std::string past =
      ": the run counts in signed 64 bits, so a count past "
      "9223372036854775807 comes out wrong in summary.json, often negative\n";
  const struct {
    const char* json;
    std::string err;
    const char* in_summary;
  } kCases[] = {
      {"{\"duration_us\": 0}", "", "\"gpus\":64,"},
      {"{\"duration_us\": 0, \"topology\": {\"pods\": 4611686018427387904, \"racks_per_pod\": 2}}",
       "warning: final_topology.gpu_nodes wrapped" + past + "warning: final_topology.gpus wrapped" +
           past,
       "\"gpu_nodes\":0,\"gpus\":0,"},
      {"{\"duration_us\": 0, \"topology\": {\"pods\": 9223372036854775807}}",
       "warning: final_topology.gpu_nodes wrapped" + past + "warning: final_topology.gpus wrapped" +
           past,
       "\"gpu_nodes\":-8,\"gpus\":-64,"},
      {"{\"duration_us\": 0, \"topology\": {\"metadata_domains\": 4611686018427387904, "
       "\"metadata_shards_per_domain\": 4}}",
       "warning: final_topology.metadata_shards wrapped" + past, "\"metadata_shards\":0,"},
      {"{\"tick_us\": 4611686018427387904}", "warning: rdma_packets_total wrapped" + past,
       "\"rdma_packets_total\":-"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    ScratchDir dir;
    RunResult r = run_scenario(dir, c.json, {"pcs", "--scenario", "s.json", "--out", "o"});
    // Wrapping never changes the status. The completion line still prints, and the warnings go to
    // stderr alone.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PCS simulation complete: o/summary.json\n");
    EXPECT_EQ(r.err, c.err);
    std::string summary = read_file(dir.path + "/o/summary.json");
    EXPECT_NE(summary.find(c.in_summary), std::string::npos) << summary;
  }
}

TEST(Run, RefusesATickThatNeverEnds) {
  ScratchDir dir;
  // The scenario's "usm" overrides the CLI's pcs, and that warning prints before the fatal tick
  // error.
  RunResult r = run_scenario(dir, "{\"tick_us\": -3, \"system\": \"usm\"}",
                             {"pcs", "--scenario", "s.json", "--out", "o"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "warning: CLI system differs from scenario system; using scenario=usm\n"
            "Fatal error: exception tick_us must be positive, got -3\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/o"));
}

TEST(Run, EmptyOutputNameWritesHere) {
  ScratchDir dir;
  RunResult r =
      run_scenario(dir, "{\"duration_us\": 0}", {"pcs", "--scenario", "s.json", "--out="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PCS simulation complete: summary.json\n");
  for (const char* name : kCsvFiles) EXPECT_TRUE(std::filesystem::exists(dir.path + "/" + name));
}

TEST(Run, OutputFailures) {
  const struct {
    const char* name;
    const char* out;
    const char* prepare;  // "file" makes a regular file, "dir" a directory at that path
    const char* prepare_at;
    std::string err;
    int files_written;
  } kCases[] = {
      {"directory below a file", "f/o", "file", "f",
       "Fatal error: exception mkdir -p failed for f/o: Not a directory\n", 0},
      {"a directory where sst_events.csv goes", "o", "dir", "o/sst_events.csv",
       "Fatal error: exception o/sst_events.csv: Is a directory\n", 0},
      {"a file where the directory goes", "o", "file", "o",
       "Fatal error: exception o/timeline.csv: Not a directory: o is a file\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // prepare_at is relative to the scratch dir. Creating it sets up the conflict the run must
    // hit.
    std::string at = dir.path + "/" + c.prepare_at;
    if (std::string(c.prepare) == "file") {
      write_file(at, "x");
    } else {
      std::filesystem::create_directories(at);
    }
    RunResult r =
        run_scenario(dir, "{\"duration_us\": 0}", {"pcs", "--scenario", "s.json", "--out", c.out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    int written = 0;
    for (const char* name : kCsvFiles) {
      // The bool adds 0 or 1, counting the CSVs that exist as regular files.
      written += std::filesystem::is_regular_file(dir.path + "/" + c.out + "/" + name);
    }
    EXPECT_EQ(written, c.files_written);
    // A failed run never writes summary.json.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/" + c.out + "/summary.json"));
  }
}

TEST(Run, SameSeedSameBytesOtherSeedOtherDraws) {
  ScratchDir dir;
  write_file(dir.path + "/a.json", "{\"duration_us\": 20000, \"seed\": 1}");
  write_file(dir.path + "/b.json", "{\"duration_us\": 20000, \"seed\": 2}");
  for (const char* run : {"a", "a2", "b"}) {
    // The first letter picks the scenario, so runs "a" and "a2" both read a.json while "b" reads
    // b.json.
    std::string scenario = std::string(run).substr(0, 1) + ".json";
    ASSERT_EQ(run_velmora({"usm", "--scenario", scenario, "--out", run}, dir.path).status, 0);
  }
  for (const char* name : kCsvFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(dir.path + "/a/" + name), read_file(dir.path + "/a2/" + name));
  }
  // The seed changes the timeline but not sst_components.csv, which must match across seeds.
  EXPECT_NE(read_file(dir.path + "/a/timeline.csv"), read_file(dir.path + "/b/timeline.csv"));
  EXPECT_EQ(read_file(dir.path + "/a/sst_components.csv"),
            read_file(dir.path + "/b/sst_components.csv"));
}

TEST(Run, ExamplesRun) {
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_EXAMPLES_DIR)) {
    // Only .json files not starting with "sweep" are treated as scenarios.
    if (entry.path().filename().string().starts_with("sweep") ||
        entry.path().extension() != ".json") {
      continue;  // a sweep file for scripts/lab sweep, or a schedule's CSV: not a scenario
    }
    SCOPED_TRACE(entry.path().string());
    ScratchDir dir;
    RunResult r = run_velmora({"usm", "--scenario", entry.path().string(), "--out", "o"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // A scenario's own system can override the CLI's usm and change the design name in front, so
    // only the end of the line is checked.
    EXPECT_TRUE(r.out.ends_with("simulation complete: o/summary.json\n"));
  }
}

}  // namespace
}  // namespace velmora
