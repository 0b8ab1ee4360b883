// The transaction groups whose sync has started and not yet committed, kept
// so that a tick's work does not grow with how many there are.
//
// Groups arrive in the order they opened, with consecutive ids. `groups`
// holds every group from the oldest still syncing on, by id; a committed
// group stays (phase SYNCED) until it reaches the front. `by_done` is a
// min-heap of completion times, so the groups due at a tick are found
// without looking at the others; `alive` is a Fenwick tree over positions in
// `groups` counting the ones still syncing, so the k-th oldest of them is
// found in O(log n). Memory: one Txg (about 90 bytes) per group from the
// oldest syncing one on, and two heap and tree entries per syncing group.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "sim/txg.h"

namespace velmora {

struct SyncingTxgs {
  std::deque<Txg> groups;                            // by id from first_id
  int64_t first_id = 0;                              // id of groups.front()
  std::vector<std::pair<int64_t, int64_t>> by_done;  // (sync_done_us µs, id), min-heap
  std::vector<int64_t> alive;                        // Fenwick tree, 1-based, over id − tree_base
  int64_t tree_base = 0;                             // id at tree position 1
  int64_t count = 0;                                 // groups still syncing
  std::vector<int64_t> due;                          // scratch: the ids due at one tick
};

// Adds a group whose sync has just started; its id follows the last one's.
void add_syncing(SyncingTxgs& syncing, const Txg& txg);

// The ids of the groups whose completion time is at or before now_us, oldest
// first, taken off the heap (their groups are still counted until marked).
const std::vector<int64_t>& take_due(SyncingTxgs& syncing, int64_t now_us);

// The group with this id; it must be in `groups`.
Txg& syncing_group(SyncingTxgs& syncing, int64_t id);

// Marks the group committed (phase SYNCED) and drops committed groups from
// the front.
void mark_committed(SyncingTxgs& syncing, int64_t id);

// The k-th oldest group still syncing, k from 0; k < count.
const Txg& kth_oldest_syncing(const SyncingTxgs& syncing, int64_t k);

// Takes the oldest group off the front, syncing or not; false when none is left.
bool pop_oldest(SyncingTxgs& syncing, Txg& txg);

}  // namespace velmora
