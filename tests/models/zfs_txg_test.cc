#include "models/zfs_txg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "support/printed.h"
#include "support/rows.h"

namespace velmora {
namespace {

using testing::printed;

using testing::column;
using testing::rows_of;

// The event words of the TXG rows, in order.
std::vector<std::string> txg_events(const Simulation& s) {
  return column(printed(s, OutputFile::kTxg), 2);
}

TEST(Txg, FirstRowWithDefaults) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  emit_txg(model_context(s), s.models.txgs.open, TxgEvent::kOpen, 0.0);
  EXPECT_EQ(rows_of(printed(s, OutputFile::kTxg)),
            "0,1,OPEN,OPEN,0.000000,0,0,,,,8,18.000000,8,0.000000\n");
  EXPECT_EQ(rows_of(printed(s, OutputFile::kEvents)),
            "1,0,zfs-pool,zfs-pool,ZfsTxgStateTransition,0,txg=1 event=OPEN phase=OPEN "
            "dirty_mb=0.000\n");
}

TEST(Txg, SyncEstimate) {
  Topology t;
  // 4096 × 8 × 1000 / 144 + 3072 / 8 + (850 + 23 × 6), no DPU penalty
  EXPECT_EQ(sync_duration_us(t, 4096.0, 32768), 4096.0 * 8.0 * 1000.0 / 144.0 + 384.0 + 988.0);
  EXPECT_EQ(sync_duration_us(t, 0.0, 37), 850.0);
  EXPECT_EQ(sync_duration_us(t, 0.0, 36), 850.0 + 36 * 6.0);
  t.storage_nodes = 64;  // 1152 Gb/s against 800 of DPU paths
  double write_and_spread = 4096.0 * 8.0 * 1000.0 / 1152.0 + 0.75 * 4096.0 / std::sqrt(512.0);
  EXPECT_NEAR(sync_duration_us(t, 4096.0, 32768) - write_and_spread - 988.0, 440.0, 1e-9);
  t.dpu_paths = 0;
  EXPECT_TRUE(std::isinf(sync_duration_us(t, 1.0, 1)));
}

TEST(Txg, CloseOnDirtyLimitOrTimeout) {
  const struct {
    const char* name;
    double written_mb;
    int64_t now_us;
    std::vector<std::string> events;
  } kCases[] = {
      {"at the limit", 4096.0, 1000, {"QUIESCE_DIRTY_LIMIT", "SYNC_START", "OPEN"}},
      {"just below", 4095.9, 1000, {}},
      {"timed out", 1.0, 120000, {"QUIESCE_TIMEOUT", "SYNC_START", "OPEN"}},
      {"limit and timeout", 5000.0, 130000, {"QUIESCE_DIRTY_LIMIT", "SYNC_START", "OPEN"}},
      {"timed out without data", 0.0, 500000, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scenario sc;
    Simulation s = testing::unstarted(sc);
    s.now_us = c.now_us;
    double lag = update_zfs_txg(model_context(s), s.models.txgs, c.written_mb, 8);
    EXPECT_EQ(txg_events(s), c.events);
    // Either TXG 1 stays open or it syncs: its age since 0 is the lag.
    EXPECT_EQ(lag, static_cast<double>(c.now_us));
    if (c.events.empty()) {
      EXPECT_EQ(s.models.txgs.open.id, 1);
    } else {
      EXPECT_EQ(s.models.txgs.open.id, 2);
      EXPECT_EQ(s.models.txgs.open.open_us, c.now_us);
      ASSERT_EQ(s.models.txgs.syncing.count, 1);
    }
  }
}

TEST(Txg, RowsOfOneClose) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  s.now_us = 1000;
  update_zfs_txg(model_context(s), s.models.txgs, 4096.0, 32768);
  // write 227555.55…, spread 384, commit 988 → ceil 228928
  EXPECT_EQ(rows_of(printed(s, OutputFile::kTxg)),
            "1000,1,QUIESCE_DIRTY_LIMIT,QUIESCING,4096.000000,32768,0,1000,,,8,18.000000,8,"
            "1000.000000\n"
            "1000,1,SYNC_START,SYNCING,4096.000000,32768,0,1000,1250,230178,8,18.000000,8,"
            "1000.000000\n"
            "1000,2,OPEN,OPEN,0.000000,0,1000,,,,8,18.000000,8,0.000000\n");
  EXPECT_TRUE(rows_of(printed(s, OutputFile::kEvents))
                  .starts_with("1,1000,scheduler,zfs-pool,ZfsTxgWrite,4294967296,txg=1 "
                               "dirty_mb=4096.000 blocks=32768\n"));
}

TEST(Txg, CommitExactlyAtCompletionNeverInTheStartingTick) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  s.now_us = 1000;
  update_zfs_txg(model_context(s), s.models.txgs, 4096.0, 32768);
  int64_t done = *s.models.txgs.syncing.groups.front().sync_done_us;
  s.now_us = done - 1;
  update_zfs_txg(model_context(s), s.models.txgs, 0.0, 0);
  EXPECT_EQ(s.models.txgs.syncing.count, 1);
  s.now_us = done;
  double lag = update_zfs_txg(model_context(s), s.models.txgs, 0.0, 0);
  EXPECT_EQ(s.models.txgs.syncing.count, 0);
  EXPECT_EQ(txg_events(s).back(), "SYNC_DONE_COMMIT");
  EXPECT_TRUE(printed(s, OutputFile::kTxg)
                  .ends_with(",SYNCED,4096.000000,32768,0,1000,1250,230178,8,"
                             "18.000000,8,0.000000\n"));
  EXPECT_EQ(lag, static_cast<double>(done - 1000));
}

TEST(Txg, LagOfTheOldestSyncingGroup) {
  Scenario sc;
  sc.topology.dpu_paths = 0;  // syncs that never finish during the ticks
  Simulation s = testing::unstarted(sc);
  for (int64_t t : {1000, 2000, 3000}) {
    s.now_us = t;
    update_zfs_txg(model_context(s), s.models.txgs, 5000.0, 1);
  }
  EXPECT_EQ(s.models.txgs.syncing.count, 3);
  EXPECT_EQ(*s.models.txgs.syncing.groups.front().sync_done_us,
            std::numeric_limits<int64_t>::max());
  s.now_us = 10000;
  EXPECT_EQ(txg_lag_us(s.now_us, s.models.txgs), 10000.0);  // TXG 1, open since 0

  // With 200 syncing, the 99th percentile of their ages is the 198th
  // smallest: the TXG opened third.
  for (int64_t t = 4000; t < 201000; t += 1000) {
    s.now_us = t;
    update_zfs_txg(model_context(s), s.models.txgs, 5000.0, 1);
  }
  ASSERT_EQ(s.models.txgs.syncing.count, 200);
  s.now_us = 300000;
  std::vector<double> ages;
  for (const Txg& txg : s.models.txgs.syncing.groups)
    ages.push_back(static_cast<double>(s.now_us - txg.open_us));
  EXPECT_EQ(txg_lag_us(s.now_us, s.models.txgs), percentile(0.99, ages));
  EXPECT_EQ(txg_lag_us(s.now_us, s.models.txgs), 300000.0 - 2000.0);
}

TEST(Txg, NothingWrittenChangesNothing) {
  Scenario sc;
  Simulation s = testing::unstarted(sc);
  update_zfs_txg(model_context(s), s.models.txgs, 0.0, 9);
  EXPECT_EQ(s.models.txgs.open.blocks, 0);
  EXPECT_EQ(s.recorder.last_event_id, 0);
  start_txg_sync(model_context(s), s.models.txgs,
                 SyncReason::kFinalFlush);  // no dirty data: no effect
  EXPECT_EQ(s.models.txgs.open.id, 1);
  EXPECT_EQ(printed(s, OutputFile::kTxg).find('\n') + 1, printed(s, OutputFile::kTxg).size());
}

}  // namespace
}  // namespace velmora
