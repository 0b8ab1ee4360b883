// Whole runs with a load schedule: what a schedule changes in the files, and
// the schedules a run refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/rows.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::run_velmora;
using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

// The order is fixed so two runs' concatenations line up file by file.
const char* const kFiles[] = {"timeline.csv",          "rdma_packets.csv", "openzfs_txg.csv",
                              "gpu_kernels.csv",       "sst_events.csv",   "sst_components.csv",
                              "scaling_decisions.csv", "summary.json"};

// Every file of the run in `out`, concatenated, or the failure.
std::string run_bytes(const ScratchDir& dir, const std::string& name, const std::string& json,
                      const char* design) {
  // `name` serves as both the scenario stem and the output directory. Calling again with the same
  // name overwrites both.
  write_file(dir.path + "/" + name + ".json", json);
  RunResult r = run_velmora({design, "--scenario", name + ".json", "--out", name}, dir.path);
  // The "failed: " prefix plus stderr keeps a failure from comparing equal to a real run's bytes.
  if (r.status != 0) return "failed: " + r.err;
  std::string all;
  for (const char* file : kFiles) all += read_file(dir.path + "/" + name + "/" + file);
  return all;
}

// The "workload" of a short run around a schedule.
std::string scenario_with(const std::string& schedule) {
  // interactive_rps 1000 is always set. An empty `schedule` leaves the key out entirely, giving a
  // run without a schedule.
  return "{\"duration_us\": 20000, \"name\": \"s\", \"workload\": {\"interactive_rps\": 1000" +
         (schedule.empty() ? std::string() : ", \"schedule\": " + schedule) + "}}";
}

TEST(Schedule, RunsEqualWhereTheirRatesAreEqual) {
  ScratchDir dir;
  write_file(dir.path + "/load.csv",
             "at_us,interactive_rps,bulk_write_mbps\n0,1000,\n5000,4000,20000\n12000,1000,\n");
  // as a spreadsheet writes it: a byte-order mark, blanks, CRLF
  write_file(dir.path + "/sheet.csv",
             "\xEF\xBB\xBF at_us , interactive_rps,bulk_write_mbps\r\n0, 1000,\r\n"
             "5000 ,4000, 20000\r\n12000,1000,\r\n");
  const struct {
    const char* name;
    std::string a;
    std::string b;
  } kCases[] = {
      {"a schedule of the constant rates is no schedule", scenario_with(""),
       scenario_with(
           "{\"points\": [{\"at_us\": 0, \"interactive_rps\": 1000, \"batch_rps\": 120, "
           "\"restore_rps\": 20, \"metadata_ops_rps\": 2000, \"bulk_write_mbps\": 9000}]}")},
      {"a CSV replay is its inline schedule",
       scenario_with("{\"points\": [{\"at_us\": 0, \"interactive_rps\": 1000}, {\"at_us\": 5000, "
                     "\"interactive_rps\": 4000, \"bulk_write_mbps\": 20000}, {\"at_us\": 12000, "
                     "\"interactive_rps\": 1000}]}"),
       scenario_with("{\"file\": \"load.csv\"}")},
      {"a spreadsheet's CSV is the plain one", scenario_with("{\"file\": \"load.csv\"}"),
       scenario_with("{\"file\": \"sheet.csv\"}")},
      {"scale 2 is the doubled rates",
       scenario_with("{\"scale\": 2, \"points\": [{\"at_us\": 0, \"interactive_rps\": 1500}]}"),
       scenario_with("{\"points\": [{\"at_us\": 0, \"interactive_rps\": 3000}]}")},
  };
  // Every pair runs under both designs, 8 comparisons. The "a" and "b" directories are reused each
  // time.
  for (const char* design : {"pcs", "usm"}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(design) + ": " + c.name);
      std::string a = run_bytes(dir, "a", c.a, design);
      // Only run "a" is checked for failure. A failing "b" shows up as its "failed: …" text not
      // matching.
      ASSERT_FALSE(a.starts_with("failed")) << a;
      EXPECT_EQ(a, run_bytes(dir, "b", c.b, design));
    }
  }
}

TEST(Schedule, AStepChangesTheArrivalsFromItsTickOn) {
  ScratchDir dir;
  // 1000/s is about one request a 1 ms tick; 1000000/s about 1000.
  std::string json = scenario_with(
      "{\"points\": [{\"at_us\": 0, \"interactive_rps\": 0, \"batch_rps\": 0, \"restore_rps\": 0}, "
      "{\"at_us\": 7000, \"interactive_rps\": 1000000}]}");
  ASSERT_FALSE(run_bytes(dir, "o", json, "pcs").starts_with("failed"));
  std::vector<std::string> requests = testing::column(read_file(dir.path + "/o/timeline.csv"), 2);
  // The 21 rows are ticks 0 to 20000 in 1000 µs steps.
  ASSERT_EQ(requests.size(), 21u);
  for (size_t tick = 0; tick < requests.size(); ++tick) {
    SCOPED_TRACE(tick);
    if (tick < 7) {
      EXPECT_EQ(requests[tick], "0");
    } else {
      // 900 leaves a margin under the roughly 1000 requests a tick at 1000000/s.
      EXPECT_GT(std::stoll(requests[tick]), 900);
    }
  }
}

TEST(Schedule, AWrongScheduleRefusesTheRunSayingWhere) {
  ScratchDir dir;
  write_file(dir.path + "/bad.csv", "at_us,interactive_rps\n0,10\n0,20\n");
  // This 20-digit value exceeds INT64_MAX, 9223372036854775807, which has 19 digits.
  write_file(dir.path + "/far.csv", "at_us,interactive_rps\n99999999999999999999,10\n");
  write_file(dir.path + "/huge.csv", "at_us,interactive_rps\n0,10\n5,1e300\n");
  const std::string fatal = "Fatal error: exception ";
  const struct {
    const char* schedule;
    std::string err;
  } kCases[] = {
      {"[]", "workload.schedule: must be an object"},
      {"{}", "workload.schedule: needs \"points\" or \"file\""},
      {"{\"points\": []}", "workload.schedule.points: must be a non-empty array of points"},
      {"{\"points\": [{\"at_us\": 0}, {\"at_us\": 5}, {\"at_us\": 5}]}",
       "workload.schedule.points[2].at_us: must be larger than the point before's (5)"},
      {"{\"points\": [{\"at_us\": -1}]}",
       "workload.schedule.points[0].at_us: must not be negative"},
      {"{\"points\": [{\"at_us\": 0, \"interactive_rps\": -3}]}",
       "workload.schedule.points[0].interactive_rps: must be a number of 0 or more"},
      {"{\"points\": [{\"at_us\": 0, \"interactive_rps\": \"9\"}]}",
       "workload.schedule.points[0].interactive_rps: must be a number of 0 or more"},
      {"{\"points\": [{\"at_us\": 0, \"interactve_rps\": 9}]}",
       "workload.schedule.points[0].interactve_rps: not a rate (interactive_rps, batch_rps, "
       "restore_rps, metadata_ops_rps or bulk_write_mbps) nor at_us"},
      {"{\"shape\": \"smooth\", \"points\": [{\"at_us\": 0}]}",
       "workload.schedule.shape: must be \"step\" or \"linear\", got \"smooth\""},
      {"{\"file\": \"missing.csv\"}", "missing.csv: No such file or directory"},
      {"{\"file\": \"bad.csv\"}", "bad.csv:3: at_us must be larger than the row before's (0)"},
      {"{\"file\": \"far.csv\"}", "far.csv:2: at_us is too large for 64 bits"},
      {"{\"file\": \"/dev/zero\"}", "/dev/zero: File too large"},
      // A rate the scale takes past a double's range is an infinite one.
      {"{\"scale\": 1e300, \"points\": [{\"at_us\": 0, \"batch_rps\": 1e300}]}",
       "workload.schedule.points[0].batch_rps: must be a number of 0 or more; times scale 1e+300 "
       "it is not finite"},
      {"{\"scale\": 1e300, \"file\": \"huge.csv\"}",
       "huge.csv:3: interactive_rps must be a number of 0 or more; times scale 1e+300 it is not "
       "finite"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.schedule);
    write_file(dir.path + "/s.json", scenario_with(c.schedule));
    RunResult r = run_velmora({"pcs", "--scenario", "s.json", "--out", "never"}, dir.path);
    EXPECT_EQ(r.status, 2);
    // Every refusal exits with status 2 and one prefixed line, before the output directory is
    // made.
    EXPECT_EQ(r.err, fatal + c.err + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/never"));
  }
}

}  // namespace
}  // namespace velmora
