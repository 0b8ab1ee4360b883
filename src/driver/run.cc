#include "driver/run.h"

#include <limits>
#include <string_view>

#include "core/numeric.h"
#include "core/output.h"
#include "core/text.h"
#include "core/timeline.h"
#include "designs/pcs.h"
#include "designs/usm.h"
#include "driver/summary.h"
#include "models/zfs_txg.h"
#include "scenario/fatal_error.h"

namespace velmora {
namespace {

constexpr int64_t kFinalDrainUs = 10000000;  // µs between the last tick and the final drain

std::string_view upper_system(System system) {
  switch (system) {
    case System::kPcs:
      return "PCS";
    case System::kUsm:
      return "USM";
  }
  return "";
}

// Steps now_us to the next tick; false (with now_us at INT64_MAX) when that
// time is not representable.
bool advance_clock(SimState& s) {
  int64_t tick_us = s.scenario.tick_us;
  if (s.now_us > std::numeric_limits<int64_t>::max() - tick_us) {
    s.now_us = std::numeric_limits<int64_t>::max();
    return false;
  }
  s.now_us += tick_us;
  return true;
}

}  // namespace

TickResult run_tick(SimState& s) {
  switch (s.scenario.system) {
    case System::kPcs:
      return tick_pcs(s);
    case System::kUsm:
      return tick_usm(s);
  }
  return tick_pcs(s);
}

void run_sim(Scenario& scenario, const std::string& out_dir, std::FILE* stdout_file) {
  if (scenario.tick_us <= 0 && scenario.duration_us >= 0) {
    std::string message = "tick_us must be positive, got ";
    append_int(message, scenario.tick_us);
    throw FatalError{message};
  }
  ensure_dir(out_dir);

  SimState s = new_state(scenario);
  emit_txg(s, s.txg, "OPEN", 0.0);

  while (s.now_us <= scenario.duration_us) {
    TickResult r = run_tick(s);
    append_timeline(s, r.requests, r.admitted, r.rejected, r.rdma, r.gpu, r.txg_lag_us,
                    r.metadata_p99_us, r.metadata_queue_age_us);
    if (!advance_clock(s)) break;
  }

  if (s.txg.dirty_mb > 0.0) start_txg_sync(s, SyncReason::kFinalFlush);
  s.now_us = add_sat(s.now_us, kFinalDrainUs);
  std::vector<Txg> draining = std::move(s.syncing_txgs);
  s.syncing_txgs.clear();
  for (Txg& txg : draining) {
    txg.phase = TxgPhase::kSynced;
    emit_txg(s, txg, "FINAL_SYNC_DONE_COMMIT", 0.0);
  }

  write_lines(join_path(out_dir, "timeline.csv"), s.timeline_lines);
  write_lines(join_path(out_dir, "rdma_packets.csv"), s.rdma_lines);
  write_lines(join_path(out_dir, "openzfs_txg.csv"), s.txg_lines);
  write_lines(join_path(out_dir, "gpu_kernels.csv"), s.gpu_lines);
  write_lines(join_path(out_dir, "sst_events.csv"), s.event_lines);
  write_lines(join_path(out_dir, "sst_components.csv"), s.component_lines);
  write_lines(join_path(out_dir, "scaling_decisions.csv"), s.scaling_lines);
  std::string summary_path = join_path(out_dir, "summary.json");
  json_to_file(summary_path, summary_json(s));

  std::string line;
  append_text(line, upper_system(scenario.system), " simulation complete: ", summary_path, "\n");
  std::fwrite(line.data(), 1, line.size(), stdout_file);
  std::fflush(stdout_file);
}

}  // namespace velmora
