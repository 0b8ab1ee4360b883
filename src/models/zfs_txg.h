// The OpenZFS transaction-group model. Written data gathers in the one open
// TXG; it closes on the dirty-data limit (tested first) or, holding data, on
// the timeout, at most once per tick. A closed TXG quiesces and starts its
// sync at once (250 µs later, for an estimated duration), a new TXG opens in
// the same instant, and a syncing TXG commits in the first tick at or after
// its completion time. A sync estimate that is not finite completes only in
// the final drain. Every phase change is one TxgRow record and one trace
// event. The model owns the groups' whole life: the first OPEN row before the
// first tick, and the final flush and drain after the last.
#pragma once

#include <cstdint>

#include "models/context.h"
#include "sim/metric_window.h"
#include "sim/syncing_txgs.h"
#include "sim/txg.h"

namespace velmora {

// µs between the last tick and the final drain.
inline constexpr int64_t kFinalDrainUs = 10000000;

enum class SyncReason { kDirtyLimit, kTimeout, kFinalFlush };

// The groups of the run: the open one, the ones syncing, and the lag seen.
struct TxgState {
  Txg open = new_txg(1, 0);   // the open group; group 1 opens at time 0
  SyncingTxgs syncing{};      // groups whose sync started, oldest first
  int64_t next_id = 2;        // id of the next group to open
  MetricWindow lag_window{};  // µs, one lag per tick
};

// max(age of the open TXG, p99 of the ages of the syncing TXGs), µs.
double txg_lag_us(int64_t now_us, const TxgState& txgs);

// Records the TXG's row at now_us, then its state-transition event.
void emit_txg(const ModelContext& c, const Txg& txg, TxgEvent event, double lag_us);

// Before the first tick: the OPEN row of TXG 1 at time 0.
void open_first_txg(const ModelContext& c, const TxgState& txgs);

// After the last tick: closes the open TXG if it holds data ("FINAL_FLUSH").
// The drain then runs kFinalDrainUs later.
void final_flush(const ModelContext& c, TxgState& txgs);

// The final drain: commits the groups still syncing, oldest first
// ("FINAL_SYNC_DONE_COMMIT"), at most `limit` of them a call, so their rows
// can be written between calls; true once none is left.
bool drain_txgs(const ModelContext& c, TxgState& txgs, int64_t limit);

// The sync duration estimate of a TXG holding `dirty_mb` and `blocks`, µs.
double sync_duration_us(const Topology& t, double dirty_mb, int64_t blocks);

// Closes the open TXG (if it holds data), starts its sync, opens the next.
void start_txg_sync(const ModelContext& c, TxgState& txgs, SyncReason reason);

// One tick: adds the written data, closes on limit or timeout, commits the
// finished syncs; returns the lag it also pushes into the lag window.
double update_zfs_txg(const ModelContext& c, TxgState& txgs, double written_mb, int64_t blocks);

}  // namespace velmora
