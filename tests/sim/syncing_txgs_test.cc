#include "sim/syncing_txgs.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/random.h"

namespace velmora {
namespace {

// Against a plain list scanned in full: groups due at a tick come out in id
// order, and the k-th oldest still syncing is the same, as groups commit out
// of order, the front empties and the tree is rebuilt.
TEST(SyncingTxgs, AgreesWithScanningAPlainList) {
  const struct {
    const char* name;
    int64_t spread_us;  // completion times spread over this much after the start
  } kCases[] = {
      {"mostly in order", 3},
      {"far out of order", 400},
      {"never before the end", 1000000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SyncingTxgs syncing;
    std::vector<Txg> plain;  // the groups still syncing, oldest first
    Rng rng = seeded_rng(3);
    int64_t next_id = 1;
    for (int64_t now = 0; now < 1500; ++now) {
      for (uint64_t added = next_u64(rng) % 3; added > 0; --added) {
        Txg txg = new_txg(next_id++, now);
        txg.phase = TxgPhase::kSyncing;
        txg.sync_done_us = now + static_cast<int64_t>(next_u64(rng) % c.spread_us);
        add_syncing(syncing, txg);
        plain.push_back(txg);
      }
      std::vector<int64_t> expected_due;
      for (const Txg& txg : plain) {
        if (*txg.sync_done_us <= now) expected_due.push_back(txg.id);
      }
      std::vector<int64_t> due = take_due(syncing, now);
      ASSERT_EQ(due, expected_due) << now;
      for (int64_t id : due) mark_committed(syncing, id);
      std::erase_if(plain, [&](const Txg& txg) { return *txg.sync_done_us <= now; });

      ASSERT_EQ(syncing.count, static_cast<int64_t>(plain.size()));
      for (size_t k = 0; k < plain.size(); ++k) {
        ASSERT_EQ(kth_oldest_syncing(syncing, static_cast<int64_t>(k)).id, plain[k].id) << now;
      }
    }
    Txg txg;
    std::vector<int64_t> drained;
    while (pop_oldest(syncing, txg)) {
      if (txg.phase == TxgPhase::kSyncing) drained.push_back(txg.id);
    }
    std::vector<int64_t> expected;
    for (const Txg& t : plain) expected.push_back(t.id);
    EXPECT_EQ(drained, expected);
    EXPECT_EQ(syncing.count, 0);
  }
}

}  // namespace
}  // namespace velmora
