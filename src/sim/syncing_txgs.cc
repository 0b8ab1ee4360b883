/*
 * Tracks the groups whose sync has started with three structures: a deque by id, a min-heap of
 * completion times and a Fenwick tree counting the deque positions still syncing. add_syncing
 * feeds all three. take_due pops due ids off the heap, and mark_committed then clears a group's
 * tree entry and trims committed groups off the front. kth_oldest_syncing descends the tree, and
 * pop_oldest drains the front.
 */
#include "sim/syncing_txgs.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace velmora {
namespace {

using DueEntry = std::pair<int64_t, int64_t>;

void tree_add(SyncingTxgs& s, int64_t id, int64_t delta) {
  int64_t size = static_cast<int64_t>(s.alive.size()) - 1;
  // Position is id − tree_base + 1. An id past the tree's last position changes nothing, and the
  // id must not be below tree_base.
  for (int64_t i = id - s.tree_base + 1; i <= size; i += i & -i) {
    s.alive[static_cast<size_t>(i)] += delta;
  }
}

// Rebuilds the tree from the groups' phases, based at the front and with
// room for as many more groups as there are, so rebuilds stay rare.
void rebuild_tree(SyncingTxgs& s) {
  // With 3 groups the tree gets 64 positions; with 50 groups it gets 100, so ids up to first_id +
  // 99 fit before the next rebuild.
  int64_t size = std::max<int64_t>(64, 2 * static_cast<int64_t>(s.groups.size()));
  s.tree_base = s.first_id;
  s.alive.assign(static_cast<size_t>(size) + 1, 0);
  for (size_t i = 0; i < s.groups.size(); ++i) {
    if (s.groups[i].phase == TxgPhase::kSyncing) s.alive[i + 1] += 1;
  }
  for (int64_t i = 1; i <= size; ++i) {  // in-place Fenwick construction
    int64_t parent = i + (i & -i);
    if (parent <= size) s.alive[static_cast<size_t>(parent)] += s.alive[static_cast<size_t>(i)];
  }
}

}  // namespace

void add_syncing(SyncingTxgs& s, const Txg& txg) {
  if (s.groups.empty()) s.first_id = txg.id;
  s.groups.push_back(txg);
  int64_t size = static_cast<int64_t>(s.alive.size()) - 1;
  // Runs after push_back, so a rebuild counts the new group from its phase. An empty tree or an id
  // past the last position forces the rebuild.
  if (txg.id - s.tree_base + 1 > size || s.alive.empty())
    rebuild_tree(s);
  else
    tree_add(s, txg.id, 1);
  s.count += 1;
  // A group without a completion time goes in at 0 and is due at the first take_due. Pairs with
  // equal times pop in id order.
  s.by_done.emplace_back(txg.sync_done_us.value_or(0), txg.id);
  std::push_heap(s.by_done.begin(), s.by_done.end(), std::greater<DueEntry>());
}

const std::vector<int64_t>& take_due(SyncingTxgs& s, int64_t now_us) {
  s.due.clear();
  while (!s.by_done.empty() && s.by_done.front().first <= now_us) {
    s.due.push_back(s.by_done.front().second);
    std::pop_heap(s.by_done.begin(), s.by_done.end(), std::greater<DueEntry>());
    s.by_done.pop_back();
  }
  // The heap yields ids by time, so they are sorted to put the oldest first. The returned vector
  // is overwritten by the next call.
  std::sort(s.due.begin(), s.due.end());
  return s.due;
}

Txg& syncing_group(SyncingTxgs& s, int64_t id) {
  return s.groups[static_cast<size_t>(id - s.first_id)];
}

void mark_committed(SyncingTxgs& s, int64_t id) {
  Txg& txg = syncing_group(s, id);
  txg.phase = TxgPhase::kSynced;
  tree_add(s, id, -1);
  s.count -= 1;
  // Only a committed prefix leaves. Committing 6 while 5 still syncs keeps both, until 5 commits.
  // tree_base does not move, so tree positions still map to the same ids.
  while (!s.groups.empty() && s.groups.front().phase == TxgPhase::kSynced) {
    s.groups.pop_front();
    s.first_id += 1;
  }
}

const Txg& kth_oldest_syncing(const SyncingTxgs& s, int64_t k) {
  // Fenwick descent to the smallest position whose prefix count exceeds k.
  int64_t size = static_cast<int64_t>(s.alive.size()) - 1;
  int64_t pos = 0;
  int64_t remaining = k;
  for (int64_t step = std::bit_floor(static_cast<uint64_t>(size)); step > 0; step /= 2) {
    int64_t next = pos + step;
    // Example: syncing groups at positions 1 and 3, with k = 1. The prefix count up to 2 is 1 ≤ 1,
    // so pos becomes 2; position 3 alone counts 1 > 0, so the descent stops there and returns id
    // tree_base + 2.
    if (next <= size && s.alive[static_cast<size_t>(next)] <= remaining) {
      pos = next;
      remaining -= s.alive[static_cast<size_t>(next)];
    }
  }
  int64_t id = s.tree_base + pos;  // position pos + 1 holds id tree_base + pos
  return s.groups[static_cast<size_t>(id - s.first_id)];
}

bool pop_oldest(SyncingTxgs& s, Txg& txg) {
  if (s.groups.empty()) return false;
  txg = s.groups.front();
  s.groups.pop_front();
  s.first_id += 1;
  // Only a syncing group holds a tree entry and a place in count; a committed one was already
  // taken off by mark_committed.
  if (txg.phase == TxgPhase::kSyncing) {
    tree_add(s, txg.id, -1);
    s.count -= 1;
  }
  return true;
}

}  // namespace velmora
