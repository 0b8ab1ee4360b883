// The checker's findings on small scenarios, exactly: severity, place and
// message. The run's cost (a note on every runnable scenario) is left out
// except where a case is about it.
#include "check/check.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "check/report.h"
#include "scenario/fields.h"
#include "support/files.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

using testing::RunResult;
using testing::ScratchDir;
using testing::write_file;

// Pads a copy with SIMDJSON_PADDING zero bytes, which simdjson needs to be readable past the end
// of its input. It passes the unpadded size, so places and errors are counted over the real text
// only. Every finding is reported against the name s.json.
std::vector<Finding> check(const std::string& json, const CheckOptions& options = {}) {
  std::string padded = json + std::string(simdjson::SIMDJSON_PADDING, '\0');
  return check_text("s.json", padded, json.size(), options);
}

// Drops the kCost findings unless with_cost is set, then renders the rest with findings_text. Each
// expected string then holds exactly the lines a case is about, in the checker's own order.
std::string findings_of(const std::string& json, bool with_cost = false) {
  std::vector<Finding> kept;
  for (const Finding& f : check(json)) {
    if (with_cost || f.kind != FindingKind::kCost) kept.push_back(f);
  }
  return findings_text(kept);
}

// A schedule's findings sit at its key: what refuses it, the rates it
// offers over the run and the points the run never reaches.
TEST(Check, LoadSchedules) {
  const std::string head = "{\"duration_us\": 9000,\n \"workload\": {\"schedule\": ";
  // In the rows, the default tick_us of 1000 gives a 9000 µs run its 10 ticks, at 0 to 9000. A
  // point past the last tick still leaves a peak and a mean from the points the run reaches. A
  // file that cannot be opened is placed at its own path, with no line or column.
  const struct {
    const char* schedule;
    std::string findings;
  } kCases[] = {
      {"{\"points\": [{\"at_us\": 0, \"batch_rps\": 10}, {\"at_us\": 5000, \"batch_rps\": 30}]}",
       // ticks 0 to 9000: (5 × 10 + 5 × 30) / 10 = 20
       "s.json:2:15: note: the schedule over the run's 10 ticks: batch_rps peak 30.0, mean 20.0\n"},
      {"{\"points\": [{\"at_us\": 0}, {\"at_us\": 20000, \"interactive_rps\": 1}]}",
       "s.json:2:15: note: the schedule over the run's 10 ticks: interactive_rps peak 1000.0, mean "
       "1000.0\n"
       "s.json:2:15: warning: the run's last tick is at 9000, before the schedule's point at "
       "20000: "
       "the points after it never apply\n"},
      {"{\"repeat_us\": 4000, \"points\": [{\"at_us\": 0, \"restore_rps\": 1}, {\"at_us\": "
       "4000, \"restore_rps\": 2}]}",
       "s.json:2:15: note: the schedule over the run's 10 ticks: restore_rps peak 1.0, mean 1.0\n"
       "s.json:2:15: warning: the schedule's point at 4000 is not before repeat_us 4000: points "
       "from there on never apply\n"},
      {"{\"points\": [{\"at_us\": 0}]}",
       "s.json:2:15: warning: the schedule sets no rate: every tick draws the workload's own "
       "rates\n"},
      {"{\"shape\": \"smooth\", \"points\": [{\"at_us\": 0}]}",
       "s.json:2:28: error: workload.schedule.shape: must be \"step\" or \"linear\", got "
       "\"smooth\"\n"},
      {"{\"file\": \"/nonexistent/load.csv\"}",
       "/nonexistent/load.csv: error: /nonexistent/load.csv: No such file or directory\n"},
      {"{\"scale\": 1e300, \"points\": [{\"at_us\": 0, \"interactive_rps\": 1e300}]}",
       "s.json:2:68: error: workload.schedule.points[0].interactive_rps: must be a number of 0 or "
       "more; times scale 1e+300 it is not finite\n"},
      {"{\"points\": [{\"at_us\": 7, \"batch\": 1}]}",
       // at the wrong member itself, column 52 of line 2
       "s.json:2:52: error: workload.schedule.points[0].batch: not a rate (interactive_rps, "
       "batch_rps, restore_rps, metadata_ops_rps or bulk_write_mbps) nor at_us\n"},
  };
  // Each row closes the two objects the head opened; the trace names the schedule text that
  // failed.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.schedule);
    EXPECT_EQ(findings_of(head + c.schedule + "}}"), c.findings);
  }
}

// A fault's findings sit at the member they are about: what refuses it, a
// fault the run never reaches, one that asks for more than there is, and
// faults that overlap on one part.
TEST(Check, Faults) {
  const std::string head = "{\"duration_us\": 9000,\n \"faults\": [";
  // In the overlap row, the storage_node fault at 5000 is reported only against faults[1], not
  // faults[0], whose for_us of 5000 from tick 0 no longer holds at 5000. Two gpu_speed factors of
  // 0.5 multiply rather than add, bounded below by the same 0.000001 that the factor's range
  // states.
  const struct {
    const char* faults;
    std::string findings;
  } kCases[] = {
      {"{\"at_us\": 0, \"what\": \"rdma_rail\"}", ""},
      {"{\"at_us\": 9001, \"what\": \"rdma_rail\"}",
       "s.json:2:14: warning: the run's last tick is at 9000, before this fault's at_us 9001: it "
       "never strikes\n"},
      {"{\"at_us\": 0, \"what\": \"rdma_rail\", \"count\": 2}",
       "s.json:2:13: warning: rdma_rail asks for 2 but the starting topology has 1 above the "
       "least its model runs with (rdma_rails): it takes what there is at its tick, unless "
       "scaling added more\n"},
      {"{\"at_us\": 0, \"what\": \"storage_node\", \"for_us\": 5000},\n"
       "  {\"at_us\": 4000, \"what\": \"storage_node\"},\n"
       "  {\"at_us\": 5000, \"what\": \"storage_node\", \"count\": 1}",
       "s.json:3:3: note: overlaps faults[0] on storage_node: their losses add up while both "
       "hold\n"
       "s.json:4:3: note: overlaps faults[1] on storage_node: their losses add up while both "
       "hold\n"},
      {"{\"at_us\": 0, \"what\": \"gpu_speed\", \"factor\": 0.5},\n"
       "  {\"at_us\": 10, \"what\": \"gpu_speed\", \"factor\": 0.5}",
       "s.json:3:3: note: overlaps faults[0] on gpu_speed: their factors multiply while both "
       "hold, down to 0.000001 at the least\n"},
      {"{\"at_us\": 0, \"what\": \"rdma_rail\"},\n  {\"at_us\": 0, \"what\": \"gpu_node\", "
       "\"count\": -1}",
       "s.json:3:36: error: faults[1].count: must be an integer of 1 or more\n"},
      {"{\"at_us\": 0, \"what\": \"rail\"}",
       "s.json:2:26: error: faults[0].what: must be one of rdma_rail, gpu_node, storage_node, "
       "metadata_shard, api_node, sync_thread, dpu_path, rail_speed, storage_speed or "
       "gpu_speed\n"},
      {"{\"at_us\": 0, \"what\": \"rail_speed\", \"factor\": 1.5}",
       "s.json:2:48: error: faults[0].factor: must be a number in (0, 1], at least 0.000001\n"},
      {"{\"at_us\": 0, \"what\": \"storage_speed\", \"factor\": 1e-200}",
       "s.json:2:51: error: faults[0].factor: must be a number in (0, 1], at least 0.000001\n"},
      {"7", "s.json:2:13: error: faults[0]: must be an object\n"},
  };
  // Each row closes the faults array and the top-level object.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.faults);
    EXPECT_EQ(findings_of(head + c.faults + "]}"), c.findings);
  }
  EXPECT_EQ(findings_of("{\"faults\": {}}"),
            "s.json:1:2: error: faults: must be an array of faults\n");
}

// The longest run the checker takes, 2^63 ticks, sampled a million times
// evenly: its count does not wrap, and half the samples reach the point.
TEST(Check, ScheduleOverTheLongestRun) {
  // duration_us INT64_MAX at one tick each gives (2^63 - 1) / 1 + 1 = 2^63 ticks, and the second
  // point at 2^62 is exactly halfway, so steps of 10 and 30 average 20. The stride of
  // 9223372036855 is 2^63 divided by a million, rounded up.
  EXPECT_EQ(findings_of("{\"duration_us\": 9223372036854775807, \"tick_us\": 1, \"workload\": "
                        "{\"schedule\": {\"points\": [{\"at_us\": 0, \"batch_rps\": 10}, "
                        "{\"at_us\": 4611686018427387904, \"batch_rps\": 30}]}}}"),
            // So many ticks take the packet count past 64 bits, too.
            "s.json:1:2: warning: rdma_packets_total wraps at about tick 82307442770433472 "
            "(82307442770433472 µs, from the growth over the first 200 ticks): the run counts in "
            "signed 64 bits, so a count past 9223372036854775807 comes out wrong in summary.json, "
            "often negative\n"
            "s.json:1:65: note: the schedule over the run's 9223372036854775808 ticks (every "
            "9223372036855th): batch_rps peak 30.0, mean 20.0\n");
}

TEST(Check, FindingsOfEachKind) {
  // Each row names the behaviour as its trace label, then gives a scenario and its whole report
  // text. The messages quote the loader's defaults, such as seed 42, tick_us 1000, duration_us
  // 3000000 and a starting rdma_rails of 2, so changing a default changes these strings.
  const struct {
    const char* name;
    // A wrapping topology total is placed at the first of its factors in the message's order, not
    // the first in the text. With gpu_nodes_per_rack 3, racks_per_pod 2 and pods 2^60, the
    // GPU-node total 6 × 2^60 still fits, but the GPU total at the default 8 per node does not,
    // and the finding sits at "pods", column 60.
    const char* json;
    // In the shards row, -2^62 domains times 2 shards is exactly INT64_MIN, the least value 64
    // bits hold, so only the negative value is warned about and no wrap is reported.
    const char* findings;
  } kCases[] = {
      {"clean", "{}", ""},
      {"unknown key with a near one", "{\"workload\": {\n    \"interactve_rps\": 90000}}",
       "s.json:2:5: warning: unknown key \"interactve_rps\" in \"workload\"; did you mean "
       "\"interactive_rps\"?\n"},
      {"unknown key far from any", "{\"colour\": 1}",
       "s.json:1:2: warning: unknown key \"colour\" at the top level\n"},
      {"key in the wrong group", "{\"policy\": {\"rdma_rails\": 4}}",
       "s.json:1:13: warning: unknown key \"rdma_rails\" in \"policy\"; it belongs in "
       "\"topology\"\n"},
      {"integer given as 8.0", "{\"topology\": {\n  \"gpus_per_node\": 8.0}}",
       "s.json:2:3: warning: \"gpus_per_node\" is 8.0, not an integer literal; the run uses the "
       "default 8\n"},
      {"integer given as text", "{\"seed\": \"7\"}",
       "s.json:1:2: warning: \"seed\" is \"7\", not an integer literal; the run uses the default "
       "42\n"},
      {"number text that does not parse", "{\"workload\": {\"batch_rps\": \"12k\"}}",
       "s.json:1:15: warning: \"batch_rps\" is \"12k\", which is not a number; the run uses the "
       "default 120.0\n"},
      {"wrong type", "{\"policy\": {\"max_gpu_util\": null}}",
       "s.json:1:13: warning: \"max_gpu_util\" is null, not a number; the run uses the default "
       "0.78\n"},
      {"group not an object", "{\"topology\": [1]}",
       "s.json:1:2: warning: \"topology\" is an array, not an object; every key of \"topology\" "
       "takes its default\n"},
      {"system not a string", "{\"system\": 1}",
       "s.json:1:2: warning: \"system\" is an integer, not a string; the run uses the design "
       "named on the command line\n"},
      {"duplicate key", "{\"seed\": 1, \"seed\": 2}",
       "s.json:1:13: warning: \"seed\" is given again at the top level; the run uses the first "
       "one\n"},
      {"negative rate", "{\"workload\": {\"restore_rps\": -5}}",
       "s.json:1:15: warning: \"restore_rps\" is -5.0: a negative value makes no sense here\n"},
      {"no rails", "{\"topology\": {\"rdma_rails\": 0}}",
       "s.json:1:15: warning: \"rdma_rails\" is 0: the fabric has no capacity, and its model "
       "shows no load at all\n"},
      {"no write bandwidth", "{\"topology\": {\"zfs_write_gbps_per_node\": 0}}",
       "s.json:1:15: warning: \"zfs_write_gbps_per_node\" is 0: the pool has no write "
       "bandwidth, and its model takes no time to write\n"},
      {"syncs that never complete", "{\"topology\": {\"dpu_paths\": 0}}",
       "s.json:1:15: warning: \"dpu_paths\" is 0: transaction-group syncs never complete, so "
       "every group stays syncing until the end of the run and the lag grows without bound\n"},
      {"ECN above PFC", "{\"topology\": {\"roce_ecn_util_threshold\": 0.95}}",
       "s.json:1:15: warning: \"roce_ecn_util_threshold\" 0.95 is above "
       "\"roce_pfc_util_threshold\" 0.92: pause frames start before congestion marks\n"},
      {"cap below the start", "{\"policy\": {\"max_rdma_rails\": 1}}",
       "s.json:1:13: warning: \"max_rdma_rails\" is 1, below the starting \"rdma_rails\" 2\n"},
      {"horizontal scaling with every cap reached",
       "{\"scale_mode\": \"horizontal\", \"policy\": {\"max_rdma_rails\": 2, "
       "\"max_gpu_nodes_per_rack\": 4, \"max_storage_nodes\": 8}}",
       "s.json:1:2: warning: scale_mode \"horizontal\" can never act: \"rdma_rails\", "
       "\"gpu_nodes_per_rack\" and \"storage_nodes\" are already at their caps\n"},
      {"tick longer than the run", "{\"duration_us\": 500}",
       "s.json:1:2: warning: tick_us 1000 is larger than duration_us 500: only the tick at 0 "
       "runs\n"},
      {"duration not a whole number of ticks", "{\"duration_us\": 1000500}",
       "s.json:1:2: note: duration_us 1000500 is not a multiple of tick_us 1000; the last tick "
       "is at 1000000\n"},
      {"negative duration", "{\"duration_us\": -1}",
       "s.json:1:2: warning: duration_us -1 is negative: no tick runs\n"},
      {"what the run refuses: tick", "{\n\"tick_us\": 0}",
       "s.json:2:1: error: tick_us must be positive, got 0\n"},
      {"what the run refuses: scale mode", "{\"scale_mode\": \"BOTH\"}",
       "s.json:1:2: error: unknown scale_mode: BOTH\n"},
      {"places after CRLF line ends, a tab and multi-byte characters (columns in bytes)",
       "{\"name\": \"caf\u00e9\", \"colour\": 1,\r\n  \"workload\": {\"interactve_rps\": 5,\r\n"
       "\t\"bogus\": 2},\n  \"\u043a\u043b\u044e\u0447\": 1, \"seed\": 1, \"seed\": 2}",
       "s.json:1:19: warning: unknown key \"colour\" at the top level\n"
       "s.json:2:16: warning: unknown key \"interactve_rps\" in \"workload\"; did you mean "
       "\"interactive_rps\"?\n"
       "s.json:3:2: warning: unknown key \"bogus\" in \"workload\"\n"
       "s.json:4:3: warning: unknown key \"\u043a\u043b\u044e\u0447\" at the top level\n"
       "s.json:4:29: warning: \"seed\" is given again at the top level; the run uses the first "
       "one\n"},
      {"of equally near keys, the one the loader reads first", "{\"seme\": 1}",
       "s.json:1:2: warning: unknown key \"seme\" at the top level; did you mean \"seed\"?\n"},
      {"a text that falls back to its default", "{\"name\": [\"x\"], \"scale_mode\": 1}",
       "s.json:1:2: warning: \"name\" is an array, not a string; the run uses the default "
       "\"scenario\"\n"
       "s.json:1:17: warning: \"scale_mode\" is an integer, not a string; the run uses the "
       "default \"both\"\n"},
      {"a key nothing reads", "{\"topology\": {\"gpu_sm_count\": 100}}",
       "s.json:1:15: note: \"gpu_sm_count\" has no effect: no model reads it\n"},
      {"no DPU paths while the pool cannot write either",
       "{\"topology\": {\"dpu_paths\": 0, "
       "\"storage_nodes\": 0}}",
       "s.json:1:31: warning: \"storage_nodes\" is 0: the pool has no write bandwidth, and its "
       "model takes no time to write\n"},
      {"horizontal scaling in usm can still grow the metadata mesh",
       "{\"system\": \"usm\", \"scale_mode\": \"horizontal\", \"policy\": {\"max_rdma_rails\": 2, "
       "\"max_gpu_nodes_per_rack\": 4, \"max_storage_nodes\": 8}}",
       ""},
      // Counts the run lets wrap: seen in the sample run, or where the
      // sample's growth takes them (the run of this one passes at 13154).
      {"counts that wrap within the sample",
       "{\"duration_us\": 5000, \"workload\": {\"interactive_rps\": 1e300}}",
       "s.json:1:2: warning: requests_total and admitted_total wrap at tick 1 (1000 µs): the run "
       "counts in signed 64 bits, so a count past 9223372036854775807 comes out wrong in "
       "summary.json, often negative\n"},
      {"a count that wraps after the sample",
       "{\"duration_us\": 20000000, \"workload\": {\"bulk_write_mbps\": 5e16}}",
       "s.json:1:2: warning: rdma_packets_total wraps at about tick 13154 (13154000 µs, from the "
       "growth over the first 200 ticks): the run counts in signed 64 bits, so a count past "
       "9223372036854775807 comes out wrong in summary.json, often negative\n"},
      {"a tick so long that a count wraps in the first", "{\"tick_us\": 4611686018427387904}",
       "s.json:1:1: warning: rdma_packets_total wraps at tick 0 (0 µs): the run counts in signed "
       "64 bits, so a count past 9223372036854775807 comes out wrong in summary.json, often "
       "negative\n"
       "s.json:1:2: warning: tick_us 4611686018427387904 is larger than duration_us 3000000: only "
       "the tick at 0 runs\n"},
      // Topology totals past 64 bits wrap from the start, at the first factor
      // given; a product that lands inside 64 bits does not.
      {"GPU nodes and GPUs past 64 bits",
       "{\"topology\": {\"pods\": 4611686018427387904, \"racks_per_pod\": 2}}",
       "s.json:1:15: warning: gpu_nodes wraps from the start (topology.pods × "
       "topology.racks_per_pod × topology.gpu_nodes_per_rack): the run counts in signed 64 bits, "
       "so a count past 9223372036854775807 comes out wrong in timeline.csv and summary.json, "
       "often 0 or negative\n"
       "s.json:1:15: warning: gpus wraps from the start (topology.pods × topology.racks_per_pod × "
       "topology.gpu_nodes_per_rack × topology.gpus_per_node): the run counts in signed 64 bits, "
       "so a count past 9223372036854775807 comes out wrong in timeline.csv and summary.json, "
       "often 0 or negative\n"},
      {"GPUs alone past 64 bits, placed at the first of its factors given",
       "{\"topology\": {\"gpu_nodes_per_rack\": 3, \"racks_per_pod\": 2, "
       "\"pods\": 1152921504606846976}}",
       "s.json:1:60: warning: gpus wraps from the start (topology.pods × topology.racks_per_pod × "
       "topology.gpu_nodes_per_rack × topology.gpus_per_node): the run counts in signed 64 bits, "
       "so a count past 9223372036854775807 comes out wrong in timeline.csv and summary.json, "
       "often 0 or negative\n"},
      {"shards at the least 64 bits hold: no wrap",
       "{\"topology\": {\"metadata_domains\": -4611686018427387904, "
       "\"metadata_shards_per_domain\": 2}}",
       "s.json:1:15: warning: \"metadata_domains\" is -4611686018427387904: a negative value "
       "makes no sense here\n"},
      {"what the run refuses: JSON, placed where it goes wrong", "{\"a\": }",
       "s.json:1:7: error: The JSON document has an improper structure: missing or superfluous "
       "commas, braces, missing keys, etc. at line 1, column 7, in a: expected a value\n"},
      {"what the run refuses: a byte-order mark", "\xEF\xBB\xBF{}",
       "s.json:1:1: error: The JSON document has an improper structure: missing or superfluous "
       "commas, braces, missing keys, etc. at line 1, column 1: a UTF-8 byte-order mark, which "
       "JSON does not allow\n"},
  };
  // Rows are compared as whole report text, so any extra finding, or a change of order, fails the
  // row.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findings_of(c.json), c.findings);
  }
}

// The range rows cover every key of the schema: each group key given a
// negative value, and each key whose zero the schema explains given 0, is
// warned about at its own place.
TEST(Check, RangesOfEveryKey) {
  // Counts the keys whose zero the schema explains, so a key gaining or losing an at_zero text
  // shows up against the total below.
  int zeros = 0;
  // Top-level keys are passed over, as the prefix below nests each key inside its group's object.
  for (GroupId group : kGroupIds) {
    if (group == GroupId::kTop) continue;
    // visit_fields hands the group's field table to the generic lambda, whatever that table's
    // type.
    visit_fields(group, [&](auto fields) {
      for (const auto& f : fields) {
        if (f.info.kind == FieldKind::kSchedule) continue;  // read strictly, not by range
        std::string key(f.info.key);
        SCOPED_TRACE(key);
        std::string prefix = "{\"" + std::string(group_name(group)) + "\": {\n\"" + key + "\": ";
        const struct {
          const char* value;
          std::string starts;
          std::string ends;
          bool asked;
        } kValues[] = {
            {"-1", "\"" + key + "\" is -1", ": a negative value makes no sense here", true},
            {"0", "\"" + key + "\" is 0: ", std::string(f.info.at_zero), !f.info.at_zero.empty()},
        };
        // Every key is tried at -1. Zero is tried only for keys with an at_zero text, and its
        // message must end with that text after "is 0: ".
        for (const auto& v : kValues) {
          if (!v.asked) continue;
          SCOPED_TRACE(v.value);
          int found = 0;
          for (const Finding& finding : check(prefix + v.value + "}}")) {
            // A message is matched by its start and end only, so other findings on the same
            // scenario, such as the cost note, are passed over. The middle is left free: a rate
            // prints as -1.0, which the start "is -1" still matches.
            if (!finding.message.starts_with(v.starts) || !finding.message.ends_with(v.ends)) {
              continue;
            }
            found += 1;
            EXPECT_EQ(finding.kind, FindingKind::kDegenerate);
            EXPECT_EQ(finding.line, 2);
            EXPECT_EQ(finding.key_path, key_path(group, key));
          }
          // Exactly one match is needed: a range warning given twice, or not at all, fails.
          EXPECT_EQ(found, 1);
        }
        // A key counts toward zeros only when its at_zero text is non-empty, the same test that
        // decided whether 0 was tried.
        zeros += f.info.at_zero.empty() ? 0 : 1;
      }
    });
  }
  EXPECT_EQ(zeros, 11);  // rails and their bandwidth, the pool, GPUs, compute, shards
}

TEST(Check, CostIsANoteOrAWarningFromAGigabyte) {
  // 9000 µs at the default 1000 µs tick is 9000 / 1000 + 1 = 10 ticks, whose estimated output
  // keeps the cost a note.
  std::vector<Finding> small = check("{\"duration_us\": 9000}");
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].severity, Severity::kNote);
  EXPECT_TRUE(small[0].message.starts_with("10 ticks; about ")) << small[0].message;

  // 3600000000 / 1000 + 1 = 3600001 ticks. This estimate is large enough that the cost becomes a
  // warning, with its size given in GiB.
  std::vector<Finding> large = check("{\"duration_us\": 3600000000}");
  ASSERT_EQ(large.size(), 1u);
  EXPECT_EQ(large[0].severity, Severity::kWarning);
  EXPECT_TRUE(large[0].message.starts_with("3600001 ticks; about ")) << large[0].message;
  EXPECT_NE(large[0].message.find(" GiB of output (estimated from the first 200 ticks)"),
            std::string::npos);
}

// The tick count is floor(duration / tick) + 1: at the int64 edge it is one
// more than int64 holds, which the run cannot count to.
TEST(Check, TickCountsAtTheInt64Edge) {
  // duration INT64_MAX at tick 1 gives 2^63 ticks, one past INT64_MAX, and the message says the
  // run cannot finish. INT64_MAX - 1 gives exactly INT64_MAX ticks and only the usual estimate.
  const struct {
    const char* name;
    const char* json;
    const char* message;
  } kCases[] = {
      {"one more tick than int64 holds", "{\"duration_us\": 9223372036854775807, \"tick_us\": 1}",
       "9223372036854775808 ticks, more than a signed 64-bit count holds: the run cannot finish; "
       "about 11.5 ZiB of output (estimated from the first 200 ticks)"},
      {"the largest count that fits", "{\"duration_us\": 9223372036854775806, \"tick_us\": 1}",
       "9223372036854775807 ticks; about 11.5 ZiB of output (estimated from the first 200 ticks)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Finding> findings = check(c.json);
    // The cost, and the packet count that so many ticks take past 64 bits.
    ASSERT_EQ(findings.size(), 2u) << findings_text(findings);
    // The cost comes first and is a warning at this size, whether or not the tick count fits.
    EXPECT_EQ(findings[0].kind, FindingKind::kCost);
    EXPECT_EQ(findings[0].severity, Severity::kWarning);
    EXPECT_EQ(findings[0].message, c.message);
    EXPECT_EQ(findings[1].kind, FindingKind::kOverflow);
    EXPECT_TRUE(findings[1].message.starts_with("rdma_packets_total wraps at about tick "))
        << findings[1].message;
    // Warnings with no error give status 1, even for a run that cannot finish.
    EXPECT_EQ(exit_status_of(findings), 1);
  }
}

TEST(Check, ExitStatusAndJson) {
  // The status follows the worst severity: notes alone give 0, a warning gives 1, and a refused
  // value such as a negative tick gives 2.
  EXPECT_EQ(exit_status_of(check("{\"duration_us\": 9000}")), 0);
  EXPECT_EQ(exit_status_of(check("{\"colour\": 1}")), 1);
  EXPECT_EQ(exit_status_of(check("{\"tick_us\": -1}")), 2);
  // The key holds an escaped quote. Its JSON finding must carry it unescaped as c"olour, and
  // column 20 is the key's opening quote after {"duration_us": 0, .
  std::string json = findings_json(check("{\"duration_us\": 0, \"c\\\"olour\": 1}"));
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_FALSE(parser.parse(json).get(doc)) << json;
  // Element 0 is the one-tick run's cost note, placed at column 2 before the key, so the unknown
  // key is element 1.
  simdjson::dom::element unknown = doc.at(1);
  EXPECT_EQ(std::string_view(unknown["key"]), "c\"olour");
  EXPECT_EQ(int64_t(unknown["line"]), 1);
  EXPECT_EQ(int64_t(unknown["column"]), 20);
  EXPECT_EQ(std::string_view(unknown["severity"]), "warning");
  EXPECT_EQ(std::string_view(unknown["kind"]), "unknown-key");
}

// Any finding's place lies inside the text, on whatever the input is.
TEST(Check, PlacesLieInsideTheText) {
  const char* kTexts[] = {
      "{\"workload\": 5, \"workload\": {\"x\": 1}}",
      "{\"topology\": {\"pods\": 1, \"pods\": \"x\", \"\\u0070ods\": 2}}",
      "\n\n  {\"name\": 5}\n",
      "{}",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    std::string s(text);
    for (const Finding& f : check(s)) {
      if (f.line == 0) continue;
      size_t line_start = 0;
      // Walks to the start of the finding's line by skipping one newline per earlier line.
      for (int64_t l = 1; l < f.line; ++l) line_start = s.find('\n', line_start) + 1;
      // Columns are 1-based byte offsets, and a place may sit just past the last byte, hence the
      // bound of size() + 1.
      EXPECT_LT(line_start + static_cast<size_t>(f.column) - 1, s.size() + 1) << f.message;
    }
  }
}

// Places come from one pass over the text: every key of a long file, on
// lines and columns of its own, some lines holding two.
TEST(Check, PlacesOfManyKeys) {
  std::string json = "{";
  std::vector<std::pair<int64_t, int64_t>> expected;  // line and column of key i
  int64_t line = 1;
  int64_t column = 2;
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) json += ",";
    if (i % 3 != 2) {  // every third key shares the line of the one before
      json += "\n" + std::string(static_cast<size_t>(i % 7), ' ');
      line += 1;
      column = i % 7 + 1;
    } else {
      json += " ";
      column += 1;
    }
    std::string key = "\"unknown_" + std::to_string(i) + "\"";
    expected.emplace_back(line, column);
    json += key + ": 1";
    column += static_cast<int64_t>(key.size()) + 4;  // the key, ": 1" and ","
  }
  json += "}";
  std::vector<Finding> findings;
  // Only unknown-key findings are kept, one per key, in the order of the text.
  for (const Finding& f : check(json)) {
    if (f.kind == FindingKind::kUnknownKey) findings.push_back(f);
  }
  ASSERT_EQ(findings.size(), expected.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    SCOPED_TRACE(findings[i].message);
    // A top-level key's path is the bare key.
    EXPECT_EQ(findings[i].key_path, "unknown_" + std::to_string(i));
    EXPECT_EQ(findings[i].line, expected[i].first);
    EXPECT_EQ(findings[i].column, expected[i].second);
  }
}

// Looks for velmora-check beside the velmora binary. A path with no slash makes rfind return npos,
// npos + 1 wraps to 0, and the bare name is returned.
std::string checker() {
  std::string velmora = testing::velmora_binary();
  return velmora.substr(0, velmora.rfind('/') + 1) + "velmora-check";
}

TEST(CheckProgram, FilesAndBadInput) {
  ScratchDir dir;
  write_file(dir.path + "/ok.json", "{\"duration_us\": 0}");
  write_file(dir.path + "/warn.json", "{\"colour\": 1}");
  std::string junk;
  // 4096 bytes from a fixed formula, which the checker must refuse as JSON at 1:1.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) % 251));
  write_file(dir.path + "/junk.json", junk);
  // 3000 nested arrays: the depth error must land at column 1025, the first bracket past the depth
  // the parser takes.
  write_file(dir.path + "/deep.json", std::string(3000, '[') + std::string(3000, ']'));
  std::filesystem::create_directory(dir.path + "/adir");
  // Each row gives the arguments, the exit status and a part of standard output. An empty part
  // matches any output, so those rows check the status alone.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out_has;
  } kCases[] = {
      {{"ok.json"}, 0, "ok.json:1:2: note: 1 tick; about "},
      {{"warn.json", "ok.json"}, 1, "warn.json:1:2: warning: unknown key \"colour\""},
      // Invalid JSON placed where it goes wrong.
      {{"junk.json"}, 2, "junk.json:1:1: error: "},
      {{"deep.json"}, 2, "deep.json:1:1025: error: The JSON document was too deep"},
      {{"adir"}, 2, "adir: error: adir: Is a directory"},
      {{"missing.json"}, 2, "missing.json: error: missing.json: No such file or directory"},
      {{"--json", "warn.json"}, 1, "{\"file\":\"warn.json\",\"line\":1,\"column\":2,"},
      {{"--keys"}, 0, "name text \"scenario\"\n    The scenario's name"},
      {{"--keys", "--json"}, 0, ",\"unit\":\"rails\",\"description\":\"Fabric rails: "},
      {{"--tables"}, 0, "timeline.csv\n    One row per tick, "},
      {{"--tables"}, 0, "\nrdma_packets.csv gbps_per_rail real %.3f Gbit/s\n    "},
      {{"--tables", "--json"}, 0, "[{\"file\":\"timeline.csv\",\"table\":\"timeline\","},
      {{"--tables", "--markdown"}, 0, "\n| `time_us` | int | µs | Time of the tick. |\n"},
      {{"--tables"}, 0, "\nsummary.json final_topology.gpus int GPUs\n    GPUs in service"},
      {{"--tables", "--json"}, 0, ",\n {\"file\":\"summary.json\",\"table\":\"summary\",\"row\":"},
      {{"--tables", "--markdown"}, 0, "\n| `final_topology.pods` | int | pods | Pods. |\n"},
      {{"--resolved", "--json", "ok.json"}, 0, "{\"key\":\"duration_us\",\"value\":0,"},
      {{"--resolved", "missing.json"}, 2, "missing.json: error: missing.json: No such file"},
      {{"--resolved", "--json", "junk.json"},
       2,
       "[{\"file\":\"junk.json\",\"line\":1,\"column\":1,"},
      {{"--resolved", "ok.json", "warn.json"}, 2, ""},
      {{"--system", "usm", "ok.json"}, 0, "ok.json:1:2: note: 1 tick; about "},
      {{"--bogus"}, 2, ""},
      {{}, 2, ""},
      // a file or a second listing would be ignored without a word
      {{"--schema", "ok.json"}, 2, ""},
      {{"--keys", "--markdown", "ok.json"}, 2, ""},
      {{"--resolved", "--schema", "ok.json"}, 2, ""},
      {{"--offered-load", "--keys"}, 2, ""},
      {{"--tables", "ok.json"}, 2, ""},
      {{"--tables", "--keys"}, 2, ""},
      {{"--tables", "--json", "--markdown"}, 2, ""},
      {{"--markdown"}, 2, ""},
  };
  for (const auto& c : kCases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    SCOPED_TRACE(args.empty() ? "(none)" : args);
    // The program runs in the scratch directory, so bare file names resolve inside it.
    RunResult r = testing::run_program(checker(), c.args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The error stream is shown only to explain a failure; the row's text must appear somewhere in
    // standard output.
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  }
}

// --resolved and --offered-load print their listings (tests/listings) for a
// scenario the run takes; for one it refuses, its errors as the check
// reports them.
TEST(CheckProgram, ListingsOfAScenario) {
  ScratchDir dir;
  write_file(dir.path + "/ok.json",
             "{\"duration_us\": 2500, \"workload\": {\"interactive_rps\": 1, \"batch_rps\": 2, "
             "\"restore_rps\": 3, \"metadata_ops_rps\": 4, \"bulk_write_mbps\": 5}}");
  // "Usm" differs from "usm" only in case, yet the run refuses it, while --system usm is taken.
  write_file(dir.path + "/bad.json", "{\"system\": \"Usm\"}");
  // An empty points list is refused, so --offered-load has no listing to print and exits 2.
  write_file(dir.path + "/no-points.json", "{\"workload\": {\"schedule\": {\"points\": []}}}");
  write_file(dir.path + "/tick0.json", "{\"tick_us\": 0}");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // after "ALL: " the whole output, else a part of it
  } kCases[] = {
      {{"--resolved", "--system", "usm", "ok.json"},
       0,
       "\nsystem                                 \"usm\"       default  "},
      {{"--resolved", "bad.json"}, 2, "ALL: bad.json:1:2: error: unknown system: Usm\n"},
      {{"--resolved", "--json", "bad.json"},
       2,
       "ALL: [{\"file\":\"bad.json\",\"line\":1,\"column\":2,\"severity\":\"error\",\"kind\":"
       "\"load-error\",\"key\":\"system\",\"message\":\"unknown system: Usm\"}]\n"},
      {{"--offered-load", "ok.json"},
       0,
       "ALL: time_us,interactive_rps,batch_rps,restore_rps,metadata_ops_rps,bulk_write_mbps,"
       "point_us\n0,1.0,2.0,3.0,4.0,5.0,\n2000,1.0,2.0,3.0,4.0,5.0,\n"},
      {{"--offered-load", "no-points.json"},
       2,
       "no-points.json:1:28: error: workload.schedule.points: "},
      {{"--offered-load", "tick0.json"},
       2,
       "ALL: tick0.json:1:2: error: tick_us must be positive, got 0\n"},
      {{"--offered-load", "--json", "tick0.json"},
       2,
       "\"kind\":\"load-error\",\"key\":\"tick_us\",\"message\":\"tick_us must be positive, got "
       "0\"}]\n"},
  };
  for (const auto& c : kCases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    SCOPED_TRACE(args);
    RunResult r = testing::run_program(checker(), c.args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A leading "ALL: " asks for the whole output, compared after the five-byte marker; other rows
    // need only contain their text.
    if (c.out.starts_with("ALL: ")) {
      EXPECT_EQ(r.out, c.out.substr(5));
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
  }
  // Two scenario files for --offered-load are refused with status 2 and a message on standard
  // error, not standard output.
  RunResult two =
      testing::run_program(checker(), {"--offered-load", "ok.json", "ok.json"}, dir.path);
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("--offered-load takes one scenario file"), std::string::npos) << two.err;
}

// Findings, help and keys that do not reach standard output fail the
// program with one line, whatever the findings were.
TEST(CheckProgram, OutputThatCannotBeWritten) {
  ScratchDir dir;
  write_file(dir.path + "/ok.json", "{\"duration_us\": 0}");
  write_file(dir.path + "/warn.json", "{\"colour\": 1}");
  // Both expected lines name standard output and the system error of the failed write, one for a
  // full device and one for a closed pipe.
  const char* kFull = "Fatal error: exception standard output: No space left on device\n";
  const char* kPipe = "Fatal error: exception standard output: Broken pipe\n";
  const struct {
    std::vector<std::string> args;
    bool closed_pipe;  // else /dev/full
    const char* err;
  } kCases[] = {
      {{"ok.json"}, false, kFull},
      {{"--json", "warn.json"}, false, kFull},
      {{"--help"}, false, kFull},
      {{"--keys"}, false, kFull},
      {{"--keys", "--json"}, false, kFull},
      {{"--tables", "--markdown"}, false, kFull},
      {{"--resolved", "ok.json"}, false, kFull},
      {{"--offered-load", "ok.json"}, false, kFull},
      {{"warn.json"}, true, kPipe},
      {{"--help"}, true, kPipe},
      {{"--keys"}, true, kPipe},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + (c.closed_pipe ? " into a closed pipe" : " into /dev/full"));
    // The /dev/full rows are skipped where that device does not exist.
    if (!c.closed_pipe && !std::filesystem::exists("/dev/full")) continue;  // no such device here
    testing::RunSetup setup;
    if (c.closed_pipe) {
      setup.stdout_closed_pipe = true;
    } else {
      setup.stdout_path = "/dev/full";
    }
    RunResult r = testing::run_program(checker(), c.args, dir.path, setup);
    // A closed pipe must not end the program by a signal: it must exit 2 with the one line on
    // standard error.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CheckProgram, ExamplesCheckClean) {
  // Every example scenario except sweep files and mistakes.json must give status 0, so notes are
  // allowed but no warning or error.
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_EXAMPLES_DIR)) {
    // mistakes.json shows the checker's warnings in the README, on purpose.
    if (entry.path().extension() != ".json" ||
        entry.path().filename().string().starts_with("sweep") ||
        entry.path().filename() == "mistakes.json") {
      continue;
    }
    SCOPED_TRACE(entry.path().string());
    // Each example is checked by its full path from the current directory.
    RunResult r = testing::run_program(checker(), {entry.path().string()}, ".");
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

}  // namespace
}  // namespace velmora
