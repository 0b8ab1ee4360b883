#include "models/zfs_txg.h"

#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "base/units.h"

namespace velmora {
namespace {

constexpr int64_t kSyncStartDelayUs = 250;  // µs from quiescing to the start of the sync
constexpr double kMbPerGb = 1000.0;
constexpr double kSpreadPerMb = 0.75;  // µs per MiB, spread over the sync threads
constexpr double kCommitUs = 850.0;    // µs of every commit
constexpr int64_t kCommitBlockSteps = 37;
constexpr double kCommitBlockStepUs = 6.0;  // µs
constexpr double kDpuPenaltyUs = 1000.0;    // µs per unit of pool speed beyond the DPU paths

TxgEvent quiesce_event_of(SyncReason reason) {
  switch (reason) {
    case SyncReason::kDirtyLimit:
      return TxgEvent::kQuiesceDirtyLimit;
    case SyncReason::kTimeout:
      return TxgEvent::kQuiesceTimeout;
    case SyncReason::kFinalFlush:
      return TxgEvent::kQuiesceFinalFlush;
  }
  return TxgEvent::kQuiesceFinalFlush;
}

// Emits the commit of every syncing TXG whose completion time has come,
// oldest first; the groups not yet due are not looked at.
void commit_finished_syncs(const ModelContext& c, TxgState& txgs) {
  for (int64_t id : take_due(txgs.syncing, c.now_us)) {
    Txg& txg = syncing_group(txgs.syncing, id);
    txg.phase = TxgPhase::kSynced;
    emit_txg(c, txg, TxgEvent::kSyncDoneCommit, 0.0);
    mark_committed(txgs.syncing, id);
  }
}

}  // namespace

double txg_lag_us(int64_t now_us, const TxgState& txgs) {
  double open_age = static_cast<double>(now_us - txgs.open.open_us);
  // syncing_p99 = percentile(0.99, now − open_us of each syncing TXG). The
  // syncing TXGs are held in the order they opened, so their ages descend
  // along the list and the percentile's rank counts from its far end.
  double syncing_p99 = 0.0;
  int64_t n = txgs.syncing.count;
  if (n > 0) {
    int64_t rank = static_cast<int64_t>(percentile_index(0.99, static_cast<size_t>(n)));
    const Txg& ranked = kth_oldest_syncing(txgs.syncing, n - 1 - rank);
    syncing_p99 = static_cast<double>(now_us - ranked.open_us);
  }
  return max_first(open_age, syncing_p99);
}

void emit_txg(const ModelContext& c, const Txg& txg, TxgEvent event, double lag_us) {
  const Topology& t = c.topology;
  if (c.recorder.keeps_log) {
    c.recorder.log.txg_rows.push_back(TxgRow{
        .time_us = c.now_us,
        .txg = txg,
        .event = event,
        .storage_nodes = t.storage_nodes,
        .write_gbps_per_node = t.zfs_write_gbps_per_node,
        .sync_threads_per_node = t.zfs_sync_threads_per_node,
        .lag_us = lag_us,
    });
  }
  emit_event(c.recorder, c.now_us, EventKind::kZfsTxgStateTransition, 0,
             TxgTransitionDetail{txg.id, event, txg.phase, txg.dirty_mb});
}

void open_first_txg(const ModelContext& c, const TxgState& txgs) {
  emit_txg(c, txgs.open, TxgEvent::kOpen, 0.0);
}

void final_flush(const ModelContext& c, TxgState& txgs) {
  if (txgs.open.dirty_mb > 0.0) start_txg_sync(c, txgs, SyncReason::kFinalFlush);
}

bool drain_txgs(const ModelContext& c, TxgState& txgs, int64_t limit) {
  Txg txg;
  for (int64_t rows = 0; rows < limit;) {
    if (!pop_oldest(txgs.syncing, txg)) return true;
    if (txg.phase != TxgPhase::kSyncing) continue;
    txg.phase = TxgPhase::kSynced;
    emit_txg(c, txg, TxgEvent::kFinalSyncDoneCommit, 0.0);
    rows += 1;
  }
  return txgs.syncing.groups.empty();
}

double sync_duration_us(const Topology& t, double dirty_mb, int64_t blocks) {
  // A storage_speed fault's factor (1 without one) slows every node here, and only here.
  double pool_gbps =
      static_cast<double>(t.storage_nodes) * (t.zfs_write_gbps_per_node * t.storage_speed_factor);
  int64_t sync_threads = max_first<int64_t>(1, t.storage_nodes * t.zfs_sync_threads_per_node);
  double write_us = div0(dirty_mb * kBitsPerByte * kMbPerGb, pool_gbps);
  double spread_us = kSpreadPerMb * dirty_mb / std::sqrt(static_cast<double>(sync_threads));
  double commit_us =
      kCommitUs + static_cast<double>(blocks % kCommitBlockSteps) * kCommitBlockStepUs;
  double dpu_gbps = static_cast<double>(t.dpu_paths) * t.dpu_gbps_per_path;
  // dpu_penalty_us = (pool_gbps / dpu_gbps − 1.0) × 1000.0 when the pool is faster
  double dpu_penalty_us = 0.0;
  if (pool_gbps > dpu_gbps) dpu_penalty_us = (pool_gbps / dpu_gbps - 1.0) * kDpuPenaltyUs;
  return ((write_us + spread_us) + commit_us) + dpu_penalty_us;
}

void start_txg_sync(const ModelContext& c, TxgState& txgs, SyncReason reason) {
  Txg& txg = txgs.open;
  if (!(txg.dirty_mb > 0.0)) return;

  txg.phase = TxgPhase::kQuiescing;
  txg.quiesce_us = c.now_us;
  emit_txg(c, txg, quiesce_event_of(reason), txg_lag_us(c.now_us, txgs));

  txg.phase = TxgPhase::kSyncing;
  int64_t sync_start_us = c.now_us + kSyncStartDelayUs;
  txg.sync_start_us = sync_start_us;
  // sync_done_us = sync_start_us + ceil(total_us), saturating; never when not finite
  double total_us = sync_duration_us(c.topology, txg.dirty_mb, txg.blocks);
  txg.sync_done_us = std::isfinite(total_us) ? add_sat(sync_start_us, ceil_sat(total_us))
                                             : std::numeric_limits<int64_t>::max();
  emit_txg(c, txg, TxgEvent::kSyncStart, txg_lag_us(c.now_us, txgs));

  add_syncing(txgs.syncing, txg);
  txgs.open = new_txg(txgs.next_id, c.now_us);
  txgs.next_id += 1;
  emit_txg(c, txgs.open, TxgEvent::kOpen, 0.0);
}

double update_zfs_txg(const ModelContext& c, TxgState& txgs, double written_mb, int64_t blocks) {
  const Topology& t = c.topology;
  Txg& txg = txgs.open;
  if (written_mb > 0.0) {
    txg.dirty_mb = txg.dirty_mb + written_mb;
    txg.blocks = txg.blocks + blocks;
    emit_event(c.recorder, c.now_us, EventKind::kZfsTxgWrite, trunc_sat(written_mb * kBytesPerMib),
               TxgWriteDetail{txg.id, written_mb, blocks});
  }
  int64_t age = c.now_us - txg.open_us;
  if (txg.dirty_mb >= t.zfs_dirty_data_max_mb) {
    start_txg_sync(c, txgs, SyncReason::kDirtyLimit);
  } else if (age >= t.zfs_txg_timeout_us && txg.dirty_mb > 0.0) {
    start_txg_sync(c, txgs, SyncReason::kTimeout);
  }
  commit_finished_syncs(c, txgs);
  double lag = txg_lag_us(c.now_us, txgs);
  push_window(txgs.lag_window, lag);
  return lag;
}

}  // namespace velmora
