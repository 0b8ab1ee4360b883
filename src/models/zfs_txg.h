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
#include <optional>
#include <string_view>

#include "sim/state.h"
#include "sim/txg.h"

namespace velmora {

enum class SyncReason { kDirtyLimit, kTimeout, kFinalFlush };

// "DIRTY_LIMIT", "TIMEOUT", "FINAL_FLUSH".
std::string_view string_of_sync_reason(SyncReason reason);

// max(age of the open TXG, p99 of the ages of the syncing TXGs), µs.
double txg_lag_us(const SimState& s);

// Records the TXG's row at now_us, then its state-transition event.
void emit_txg(SimState& s, const Txg& txg, TxgEvent event, double lag_us);

// Before the first tick: the OPEN row of TXG 1 at time 0.
void open_first_txg(SimState& s);

// After the last tick: closes the open TXG if it holds data ("FINAL_FLUSH")
// and moves the clock 10000000 µs on (saturating), for the drain.
void finish_txgs(SimState& s);

// The final drain: commits the groups still syncing, oldest first
// ("FINAL_SYNC_DONE_COMMIT"), at most `limit` of them a call, so their rows
// can be written between calls; true once none is left.
bool drain_txgs(SimState& s, int64_t limit);

// The sync duration estimate of a TXG holding `dirty_mb` and `blocks`, µs.
double sync_duration_us(const Topology& t, double dirty_mb, int64_t blocks);

// Closes the open TXG (if it holds data), starts its sync, opens the next.
void start_txg_sync(SimState& s, SyncReason reason);

// One tick: adds the written data, closes on limit or timeout, commits the
// finished syncs; returns the lag it also pushes into txg_lag_window.
double update_zfs_txg(SimState& s, double written_mb, int64_t blocks);

}  // namespace velmora
