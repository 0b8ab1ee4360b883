// summary.json: the run's identity, totals, the p99 of each metric window and
// the final topology, as one line of compact JSON, with the members of the
// output registry (output/output_tables.h's kSummaryMembers) in its order,
// checked against it at compile time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/simulation.h"

namespace velmora {

// A running count of the run that summary.json prints: int64, wrapping in
// two's complement like every count of the run, so one that passes
// INT64_MAX prints as a negative total.
struct SummaryCount {
  std::string_view key;                     // "requests_total"
  int64_t (*value)(const Simulation& sim);  // the count so far
};

// The counts in the order summary.json gives them.
inline constexpr SummaryCount kSummaryCounts[] = {
    {"requests_total", [](const Simulation& sim) { return sim.totals.requests; }},
    {"admitted_total", [](const Simulation& sim) { return sim.totals.admitted; }},
    {"rejected_total", [](const Simulation& sim) { return sim.totals.rejected; }},
    {"rdma_packets_total", [](const Simulation& sim) { return sim.models.fabric.packets_total; }},
    {"ecn_marks_total", [](const Simulation& sim) { return sim.models.fabric.ecn_marks_total; }},
    {"cnp_packets_total",
     [](const Simulation& sim) { return sim.models.fabric.cnp_packets_total; }},
};

// The document's text, without the closing line feed.
std::string summary_json(const Simulation& sim);

// The counts summary.json prints wrong because they passed 64 bits, by their
// place in it: each total of kSummaryCounts that ended negative
// ("requests_total"), then each topology total whose exact value int64 cannot
// hold ("final_topology.gpus"). Empty for every run that counts right.
std::vector<std::string> wrapped_counts(const Simulation& sim);

// The one line that says so, without its line feed: "warning: KEY wrapped:
// ...".
std::string wrapped_count_warning(std::string_view key);

}  // namespace velmora
