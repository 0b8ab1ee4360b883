// Whole runs with faults: the rows that show them, and the faults a run
// refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::run_velmora;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

// Builds a 10000 µs scenario with scale_mode none and pastes `faults` in verbatim, so a malformed
// fragment reaches the binary unchanged and the run itself must reject it.
std::string scenario_with(const std::string& faults) {
  return "{\"duration_us\": 10000, \"scale_mode\": \"none\", \"faults\": " + faults + "}";
}

// The lines of `text` that contain `word`.
std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream in(text);
  // The match is a plain substring search anywhere in the line, not a check of one column, and the
  // lines come back without their '\n'.
  for (std::string line; std::getline(in, line);) {
    if (line.find(word) != std::string::npos) found.push_back(line);
  }
  return found;
}

// The 11 timeline rows imply ticks at 0, 1000, …, 10000 µs. The strike at 2500 shows at the 3000
// tick, and its repair at 2500 + 4000 = 6500 shows at 7000.
TEST(Faults, EachStrikeAndRepairIsAnEventAndTheTimelineShowsTheCount) {
  ScratchDir dir;
  write_file(dir.path + "/s.json",
             scenario_with("[{\"at_us\": 2500, \"what\": \"rdma_rail\", \"for_us\": 4000},"
                           " {\"at_us\": 3000, \"what\": \"storage_speed\", \"factor\": 0.5}]"));
  RunResult r = run_velmora({"pcs", "--scenario", "s.json", "--out", "out"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string events = read_file(dir.path + "/out/sst_events.csv");
  // Matching src and dst as a pair keeps only the scheduler-to-scaler rows, which are the fault
  // and repair events.
  std::vector<std::string> faults = lines_with(events, ",scheduler,scaler,");
  // Three rows means two strikes and one repair. storage_speed has no for_us, so no repair row is
  // expected for it.
  ASSERT_EQ(faults.size(), 3u) << events.substr(0, 200);
  // event_id,time_us,src,dst,event_kind,bytes,detail: ids depend on the run
  EXPECT_NE(faults[0].find(",3000,scheduler,scaler,Fault,1,rdma_rail fault=0 before=2 after=1"),
            std::string::npos)
      << faults[0];
  // The fault= number matches each fault's position in the array, 0 and 1. A speed fault prints
  // its factor before and after with three decimals.
  EXPECT_NE(faults[1].find(
                ",3000,scheduler,scaler,Fault,0,storage_speed fault=1 before=1.000 after=0.500"),
            std::string::npos)
      << faults[1];
  EXPECT_NE(faults[2].find(",7000,scheduler,scaler,Repair,1,rdma_rail fault=0 before=1 after=2"),
            std::string::npos)
      << faults[2];
  // The ",pcs," filter drops the header and keeps one row per tick, in time order, so row i is the
  // tick at i * 1000 µs.
  std::vector<std::string> rows = lines_with(read_file(dir.path + "/out/timeline.csv"), ",pcs,");
  ASSERT_EQ(rows.size(), 11u);
  const std::string rails_column = ",200.000000,";  // rdma_rails, then roce_gbps_per_rail
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows 3 to 6 are the ticks 3000 to 6000, which run with one rail. Row 7, at 7000, is the
    // first with both rails back.
    std::string rails = i >= 3 && i < 7 ? "1" : "2";
    // The leading comma and the rails_column suffix must sit right around the digit, which pins
    // the match to the rdma_rails column.
    EXPECT_NE(rows[i].find("," + rails + rails_column), std::string::npos) << rows[i];
  }
}

TEST(Faults, AWrongFaultRefusesTheRunSayingWhere) {
  ScratchDir dir;
  // One scratch dir serves every case, and s.json is overwritten each time. A leftover "never"
  // directory from an earlier case would also fail the later cases.
  const struct {
    const char* faults;
    std::string err;
  } kCases[] = {
      {"{}", "faults: must be an array of faults"},
      {"[{\"at_us\": 0, \"what\": \"rdma_rail\"}, {\"at_us\": 0, \"what\": \"disk\"}]",
       "faults[1].what: must be one of rdma_rail, gpu_node, storage_node, metadata_shard, "
       "api_node, sync_thread, dpu_path, rail_speed, storage_speed or gpu_speed"},
      {"[{\"at_us\": 0, \"what\": \"gpu_node\", \"count\": 1.5}]",
       "faults[0].count: must be an integer of 1 or more"},
      {"[{\"at_us\": 0, \"what\": \"gpu_speed\", \"factor\": 0}]",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
      {"[{\"at_us\": 0, \"what\": \"storage_speed\", \"factor\": 1e-200}, "
       "{\"at_us\": 0, \"what\": \"storage_speed\", \"factor\": 1e-200}]",
       "faults[0].factor: must be a number in (0, 1], at least 0.000001"},
  };
  // The last case repeats a bad fault, and the message names faults[0]. The disk case names
  // faults[1] after a valid faults[0]. So checking stops at the first bad entry.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.faults);
    write_file(dir.path + "/s.json", scenario_with(c.faults));
    RunResult r = run_velmora({"pcs", "--scenario", "s.json", "--out", "never"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Fatal error: exception " + c.err + "\n");
    // A refused scenario fails before the output directory is created.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/never"));
  }
}

}  // namespace
}  // namespace velmora
