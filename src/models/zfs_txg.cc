#include "models/zfs_txg.h"

#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "sim/events.h"
#include "sim/state.h"

namespace velmora {
namespace {

constexpr int64_t kFinalDrainUs = 10000000;  // µs between the last tick and the final drain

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
void commit_finished_syncs(SimState& s) {
  for (int64_t id : take_due(s.syncing, s.now_us)) {
    Txg& txg = syncing_group(s.syncing, id);
    txg.phase = TxgPhase::kSynced;
    emit_txg(s, txg, TxgEvent::kSyncDoneCommit, 0.0);
    mark_committed(s.syncing, id);
  }
}

}  // namespace

std::string_view string_of_sync_reason(SyncReason reason) {
  switch (reason) {
    case SyncReason::kDirtyLimit:
      return "DIRTY_LIMIT";
    case SyncReason::kTimeout:
      return "TIMEOUT";
    case SyncReason::kFinalFlush:
      return "FINAL_FLUSH";
  }
  return "";
}

double txg_lag_us(const SimState& s) {
  // open_age = now − open_us of the open TXG
  double open_age = static_cast<double>(s.now_us - s.txg.open_us);
  // syncing_p99 = percentile(0.99, now − open_us of each syncing TXG). The
  // syncing TXGs are held in the order they opened, so their ages descend
  // along the list and the percentile's rank counts from its far end.
  double syncing_p99 = 0.0;
  int64_t n = s.syncing.count;
  if (n > 0) {
    int64_t rank = static_cast<int64_t>(percentile_index(0.99, static_cast<size_t>(n)));
    const Txg& ranked = kth_oldest_syncing(s.syncing, n - 1 - rank);
    syncing_p99 = static_cast<double>(s.now_us - ranked.open_us);
  }
  return max_first(open_age, syncing_p99);
}

void emit_txg(SimState& s, const Txg& txg, TxgEvent event, double lag_us) {
  const Topology& t = s.topology;
  s.log.txg_rows.push_back(TxgRow{
      .time_us = s.now_us,
      .txg = txg,
      .event = event,
      .storage_nodes = t.storage_nodes,
      .write_gbps_per_node = t.zfs_write_gbps_per_node,
      .sync_threads_per_node = t.zfs_sync_threads_per_node,
      .lag_us = lag_us,
  });
  emit_event(s, EventKind::kZfsTxgStateTransition, 0,
             TxgTransitionDetail{txg.id, event, txg.phase, txg.dirty_mb});
}

void open_first_txg(SimState& s) { emit_txg(s, s.txg, TxgEvent::kOpen, 0.0); }

void finish_txgs(SimState& s) {
  if (s.txg.dirty_mb > 0.0) start_txg_sync(s, SyncReason::kFinalFlush);
  s.now_us = add_sat(s.now_us, kFinalDrainUs);
}

bool drain_txgs(SimState& s, int64_t limit) {
  Txg txg;
  for (int64_t rows = 0; rows < limit;) {
    if (!pop_oldest(s.syncing, txg)) return true;
    if (txg.phase != TxgPhase::kSyncing) continue;
    txg.phase = TxgPhase::kSynced;
    emit_txg(s, txg, TxgEvent::kFinalSyncDoneCommit, 0.0);
    rows += 1;
  }
  return s.syncing.groups.empty();
}

double sync_duration_us(const Topology& t, double dirty_mb, int64_t blocks) {
  // pool_gbps = storage_nodes × write_gbps_per_node
  double pool_gbps = static_cast<double>(t.storage_nodes) * t.zfs_write_gbps_per_node;
  // sync_threads = max(1, storage_nodes × sync_threads_per_node)
  int64_t sync_threads = max_first<int64_t>(1, t.storage_nodes * t.zfs_sync_threads_per_node);
  // write_us = div0(d × 8.0 × 1000.0, pool_gbps)
  double write_us = div0(dirty_mb * 8.0 * 1000.0, pool_gbps);
  // spread_us = 0.75 × d / sqrt(sync_threads)
  double spread_us = 0.75 * dirty_mb / std::sqrt(static_cast<double>(sync_threads));
  // commit_us = 850.0 + (b mod 37) × 6.0
  double commit_us = 850.0 + static_cast<double>(blocks % 37) * 6.0;
  // dpu_gbps = dpu_paths × dpu_gbps_per_path
  double dpu_gbps = static_cast<double>(t.dpu_paths) * t.dpu_gbps_per_path;
  // dpu_penalty_us = (pool_gbps / dpu_gbps − 1.0) × 1000.0 when the pool is faster
  double dpu_penalty_us = 0.0;
  if (pool_gbps > dpu_gbps) dpu_penalty_us = (pool_gbps / dpu_gbps - 1.0) * 1000.0;
  // total_us = ((write + spread) + commit) + penalty
  return ((write_us + spread_us) + commit_us) + dpu_penalty_us;
}

void start_txg_sync(SimState& s, SyncReason reason) {
  Txg& txg = s.txg;
  if (!(txg.dirty_mb > 0.0)) return;

  txg.phase = TxgPhase::kQuiescing;
  txg.quiesce_us = s.now_us;
  emit_txg(s, txg, quiesce_event_of(reason), txg_lag_us(s));

  txg.phase = TxgPhase::kSyncing;
  int64_t sync_start_us = s.now_us + 250;
  txg.sync_start_us = sync_start_us;
  // sync_done_us = sync_start_us + ceil(total_us), saturating; never when not finite
  double total_us = sync_duration_us(s.topology, txg.dirty_mb, txg.blocks);
  txg.sync_done_us = std::isfinite(total_us) ? add_sat(sync_start_us, ceil_sat(total_us))
                                             : std::numeric_limits<int64_t>::max();
  emit_txg(s, txg, TxgEvent::kSyncStart, txg_lag_us(s));

  add_syncing(s.syncing, txg);
  s.txg = new_txg(s.next_txg_id, s.now_us);
  s.next_txg_id += 1;
  emit_txg(s, s.txg, TxgEvent::kOpen, 0.0);
}

double update_zfs_txg(SimState& s, double written_mb, int64_t blocks) {
  const Topology& t = s.topology;
  Txg& txg = s.txg;
  if (written_mb > 0.0) {
    txg.dirty_mb = txg.dirty_mb + written_mb;
    txg.blocks = txg.blocks + blocks;
    // bytes = trunc(written_mb × 1024 × 1024)
    emit_event(s, EventKind::kZfsTxgWrite, trunc_sat(written_mb * 1024.0 * 1024.0),
               TxgWriteDetail{txg.id, written_mb, blocks});
  }
  int64_t age = s.now_us - txg.open_us;
  if (txg.dirty_mb >= t.zfs_dirty_data_max_mb) {
    start_txg_sync(s, SyncReason::kDirtyLimit);
  } else if (age >= t.zfs_txg_timeout_us && txg.dirty_mb > 0.0) {
    start_txg_sync(s, SyncReason::kTimeout);
  }
  commit_finished_syncs(s);
  double lag = txg_lag_us(s);
  push_window(s.txg_lag_window, lag);
  return lag;
}

}  // namespace velmora
