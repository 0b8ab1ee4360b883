#include "models/zfs_txg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "base/numeric.h"
#include "support/model_rig.h"

namespace velmora {
namespace {

using testing::context_of;
using testing::ModelRig;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Every field of a group, so that a row's snapshot is compared whole.
auto fields(const Txg& g) {
  return std::tuple(g.id, g.open_us, g.phase, g.dirty_mb, g.blocks, g.quiesce_us, g.sync_start_us,
                    g.sync_done_us);
}

// A group as a row shows it.
Txg group(int64_t id, int64_t open_us, TxgPhase phase, double dirty_mb, int64_t blocks,
          std::optional<int64_t> quiesce_us, std::optional<int64_t> sync_start_us,
          std::optional<int64_t> sync_done_us) {
  return Txg{id, open_us, phase, dirty_mb, blocks, quiesce_us, sync_start_us, sync_done_us};
}

// The transitions the log holds, in order.
std::vector<TxgEvent> txg_events(const TickLog& log) {
  std::vector<TxgEvent> events;
  for (const TxgRow& row : log.txg_rows) events.push_back(row.event);
  return events;
}

// Each row's state-transition event: the same group, transition, phase and dirty data.
void expect_transitions_match_rows(const TickLog& log) {
  std::vector<const Event*> transitions;
  for (const Event& e : log.events) {
    if (e.kind == EventKind::kZfsTxgStateTransition) transitions.push_back(&e);
  }
  ASSERT_EQ(transitions.size(), log.txg_rows.size());
  for (size_t i = 0; i < transitions.size(); ++i) {
    SCOPED_TRACE(i);
    const TxgRow& row = log.txg_rows[i];
    EXPECT_EQ(transitions[i]->time_us, row.time_us);
    EXPECT_EQ(transitions[i]->bytes, 0);
    const TxgTransitionDetail& d = std::get<TxgTransitionDetail>(transitions[i]->detail);
    EXPECT_EQ(d.txg_id, row.txg.id);
    EXPECT_EQ(d.event, row.event);
    EXPECT_EQ(d.phase, row.txg.phase);
    EXPECT_EQ(d.dirty_mb, row.txg.dirty_mb);
  }
}

TEST(Txg, FirstOpenRowShowsTheLiveTopology) {
  ModelRig rig;
  rig.topology.storage_nodes = 5;
  rig.topology.zfs_write_gbps_per_node = 20.5;
  rig.topology.zfs_sync_threads_per_node = 3;
  TxgState txgs;
  open_first_txg(context_of(rig), txgs);
  const TickLog& log = rig.recorder.log;
  ASSERT_EQ(log.txg_rows.size(), 1u);
  const TxgRow& row = log.txg_rows[0];
  EXPECT_EQ(row.time_us, 0);
  EXPECT_EQ(row.event, TxgEvent::kOpen);
  EXPECT_EQ(fields(row.txg), fields(group(1, 0, TxgPhase::kOpen, 0.0, 0, {}, {}, {})));
  EXPECT_EQ(row.storage_nodes, 5);
  EXPECT_EQ(row.write_gbps_per_node, 20.5);
  EXPECT_EQ(row.sync_threads_per_node, 3);
  EXPECT_EQ(row.lag_us, 0.0);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].id, 1);
  expect_transitions_match_rows(log);
}

TEST(Txg, SyncEstimate) {
  Topology t;
  // Defaults: a pool of 8 × 18 = 144 Gb/s, 8 × 8 = 64 sync threads, 800 Gb/s of
  // DPU paths. 32768 blocks: 32768 mod 37 = 23, so the commit is 850 + 23 × 6 = 988.
  EXPECT_EQ(sync_duration_us(t, 4096.0, 32768),
            ((4096.0 * 8.0 * 1000.0 / 144.0 + 0.75 * 4096.0 / 8.0) + 988.0) + 0.0);
  EXPECT_EQ(sync_duration_us(t, 0.0, 37), 850.0);
  EXPECT_EQ(sync_duration_us(t, 0.0, 36), 850.0 + 36 * 6.0);
  // 64 nodes: 1152 Gb/s over 800 of DPU paths costs (1152 / 800 − 1) × 1000 = 440
  t.storage_nodes = 64;
  EXPECT_EQ(sync_duration_us(t, 4096.0, 32768),
            ((4096.0 * 8.0 * 1000.0 / 1152.0 + 0.75 * 4096.0 / std::sqrt(512.0)) + 988.0) +
                (1152.0 / 800.0 - 1.0) * 1000.0);
  t.dpu_paths = 0;
  EXPECT_TRUE(std::isinf(sync_duration_us(t, 1.0, 1)));
}

TEST(Txg, CloseOnDirtyLimitOrTimeout) {
  const struct {
    const char* name;
    double written_mb;
    int64_t now_us;
    std::vector<TxgEvent> events;
  } kCases[] = {
      {"at the limit",
       4096.0,
       1000,
       {TxgEvent::kQuiesceDirtyLimit, TxgEvent::kSyncStart, TxgEvent::kOpen}},
      {"just below", 4095.9, 1000, {}},
      {"timed out",
       1.0,
       120000,
       {TxgEvent::kQuiesceTimeout, TxgEvent::kSyncStart, TxgEvent::kOpen}},
      {"just before the timeout", 1.0, 119999, {}},
      {"limit and timeout",
       5000.0,
       130000,
       {TxgEvent::kQuiesceDirtyLimit, TxgEvent::kSyncStart, TxgEvent::kOpen}},
      {"timed out without data", 0.0, 500000, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ModelRig rig;
    rig.now_us = c.now_us;
    TxgState txgs;
    double lag = update_zfs_txg(context_of(rig), txgs, c.written_mb, 8);
    EXPECT_EQ(txg_events(rig.recorder.log), c.events);
    // Either TXG 1 stays open or it syncs: its age since 0 is the lag.
    EXPECT_EQ(lag, static_cast<double>(c.now_us));
    EXPECT_EQ(window_samples(txgs.lag_window), std::vector<double>{lag});
    if (c.events.empty()) {
      EXPECT_EQ(txgs.open.id, 1);
      EXPECT_EQ(txgs.open.dirty_mb, c.written_mb);
    } else {
      EXPECT_EQ(txgs.open.id, 2);
      EXPECT_EQ(txgs.open.open_us, c.now_us);
      EXPECT_EQ(txgs.next_id, 3);
      ASSERT_EQ(txgs.syncing.count, 1);
    }
  }
}

TEST(Txg, RowsAndEventsOfOneClose) {
  ModelRig rig;
  rig.now_us = 1000;
  TxgState txgs;
  update_zfs_txg(context_of(rig), txgs, 4096.0, 32768);
  const TickLog& log = rig.recorder.log;

  // The write comes first: trunc(4096 × 1024 × 1024) bytes into TXG 1.
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_EQ(log.events[0].kind, EventKind::kZfsTxgWrite);
  EXPECT_EQ(log.events[0].bytes, 4294967296);
  const TxgWriteDetail& write = std::get<TxgWriteDetail>(log.events[0].detail);
  EXPECT_EQ(write.txg_id, 1);
  EXPECT_EQ(write.written_mb, 4096.0);
  EXPECT_EQ(write.blocks, 32768);

  // The sync starts 250 µs after quiescing and takes
  // ceil(4096 × 8 × 1000 / 144 + 384 + 988 = 228927.6) = 228928 µs: done at 230178.
  const struct {
    TxgEvent event;
    Txg txg;
    double lag_us;  // the open group's age at quiescing; not computed for OPEN
  } kWant[] = {
      {TxgEvent::kQuiesceDirtyLimit, group(1, 0, TxgPhase::kQuiescing, 4096.0, 32768, 1000, {}, {}),
       1000.0},
      {TxgEvent::kSyncStart, group(1, 0, TxgPhase::kSyncing, 4096.0, 32768, 1000, 1250, 230178),
       1000.0},
      {TxgEvent::kOpen, group(2, 1000, TxgPhase::kOpen, 0.0, 0, {}, {}, {}), 0.0},
  };
  ASSERT_EQ(log.txg_rows.size(), std::size(kWant));
  for (size_t i = 0; i < std::size(kWant); ++i) {
    SCOPED_TRACE(i);
    const TxgRow& row = log.txg_rows[i];
    EXPECT_EQ(row.time_us, 1000);
    EXPECT_EQ(row.event, kWant[i].event);
    EXPECT_EQ(fields(row.txg), fields(kWant[i].txg));
    EXPECT_EQ(row.lag_us, kWant[i].lag_us);
    EXPECT_EQ(row.storage_nodes, 8);
  }
  expect_transitions_match_rows(log);
}

TEST(Txg, CommitExactlyAtCompletionNeverBefore) {
  ModelRig rig;
  rig.now_us = 1000;
  TxgState txgs;
  update_zfs_txg(context_of(rig), txgs, 4096.0, 32768);
  const int64_t done = 230178;
  ASSERT_EQ(txgs.syncing.groups.front().sync_done_us, done);
  rig.now_us = done - 1;
  update_zfs_txg(context_of(rig), txgs, 0.0, 0);
  EXPECT_EQ(txgs.syncing.count, 1);
  rig.now_us = done;
  double lag = update_zfs_txg(context_of(rig), txgs, 0.0, 0);
  EXPECT_EQ(txgs.syncing.count, 0);

  const TxgRow& row = rig.recorder.log.txg_rows.back();
  EXPECT_EQ(row.time_us, done);
  EXPECT_EQ(row.event, TxgEvent::kSyncDoneCommit);
  EXPECT_EQ(fields(row.txg),
            fields(group(1, 0, TxgPhase::kSynced, 4096.0, 32768, 1000, 1250, done)));
  EXPECT_EQ(row.lag_us, 0.0);
  expect_transitions_match_rows(rig.recorder.log);
  EXPECT_EQ(lag, static_cast<double>(done - 1000));  // TXG 2, open since 1000
}

TEST(Txg, LagOfTheOldestSyncingGroup) {
  ModelRig rig;
  rig.topology.dpu_paths = 0;  // syncs that never finish during the ticks
  TxgState txgs;
  for (int64_t t : {1000, 2000, 3000}) {
    rig.now_us = t;
    update_zfs_txg(context_of(rig), txgs, 5000.0, 1);
  }
  EXPECT_EQ(txgs.syncing.count, 3);
  EXPECT_EQ(txgs.syncing.groups.front().sync_done_us, kNever);
  EXPECT_EQ(txg_lag_us(10000, txgs), 10000.0);  // TXG 1, opened at 0

  // With 200 syncing, the 99th percentile of their ages is the 198th
  // smallest: the TXG opened third.
  for (int64_t t = 4000; t < 201000; t += 1000) {
    rig.now_us = t;
    update_zfs_txg(context_of(rig), txgs, 5000.0, 1);
  }
  ASSERT_EQ(txgs.syncing.count, 200);
  std::vector<double> ages;
  for (const Txg& txg : txgs.syncing.groups)
    ages.push_back(static_cast<double>(300000 - txg.open_us));
  EXPECT_EQ(txg_lag_us(300000, txgs), percentile(0.99, ages));
  EXPECT_EQ(txg_lag_us(300000, txgs), 300000.0 - 2000.0);
}

TEST(Txg, FinalFlushThenDrainCommitsWhatIsStillSyncingOldestFirst) {
  ModelRig rig;
  TxgState txgs;
  // TXG 1 closes on the limit and syncs for about 279 ms; TXG 2 times out
  // with 1 MiB, syncs for under a millisecond and commits first.
  rig.now_us = 1000;
  update_zfs_txg(context_of(rig), txgs, 5000.0, 1);
  rig.now_us = 121000;
  update_zfs_txg(context_of(rig), txgs, 1.0, 1);
  rig.now_us = 123000;
  update_zfs_txg(context_of(rig), txgs, 0.0, 0);
  ASSERT_EQ(rig.recorder.log.txg_rows.back().event, TxgEvent::kSyncDoneCommit);
  ASSERT_EQ(rig.recorder.log.txg_rows.back().txg.id, 2);
  rig.now_us = 124000;
  update_zfs_txg(context_of(rig), txgs, 1.0, 1);  // TXG 3 holds data below both limits
  clear_log(rig.recorder.log);

  final_flush(context_of(rig), txgs);
  EXPECT_EQ(
      txg_events(rig.recorder.log),
      (std::vector<TxgEvent>{TxgEvent::kQuiesceFinalFlush, TxgEvent::kSyncStart, TxgEvent::kOpen}));
  EXPECT_EQ(rig.recorder.log.txg_rows[0].txg.id, 3);
  EXPECT_EQ(txgs.open.id, 4);
  EXPECT_EQ(txgs.syncing.count, 2);

  // A second flush finds the open group empty.
  clear_log(rig.recorder.log);
  final_flush(context_of(rig), txgs);
  EXPECT_TRUE(rig.recorder.log.txg_rows.empty());

  // One row a call: TXG 1, then TXG 3; the committed TXG 2 gets no second row.
  rig.now_us = 124000 + kFinalDrainUs;
  EXPECT_FALSE(drain_txgs(context_of(rig), txgs, 1));
  EXPECT_TRUE(drain_txgs(context_of(rig), txgs, 1));
  const TickLog& log = rig.recorder.log;
  ASSERT_EQ(log.txg_rows.size(), 2u);
  const int64_t kIds[] = {1, 3};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.txg_rows[i].txg.id, kIds[i]);
    EXPECT_EQ(log.txg_rows[i].event, TxgEvent::kFinalSyncDoneCommit);
    EXPECT_EQ(log.txg_rows[i].txg.phase, TxgPhase::kSynced);
    EXPECT_EQ(log.txg_rows[i].time_us, 124000 + kFinalDrainUs);
  }
  expect_transitions_match_rows(log);
  EXPECT_TRUE(drain_txgs(context_of(rig), txgs, 1));
  EXPECT_EQ(log.txg_rows.size(), 2u);
}

TEST(Txg, NothingWrittenChangesNothing) {
  ModelRig rig;
  TxgState txgs;
  update_zfs_txg(context_of(rig), txgs, 0.0, 9);
  EXPECT_EQ(txgs.open.blocks, 0);
  start_txg_sync(context_of(rig), txgs, SyncReason::kFinalFlush);  // no dirty data: no effect
  EXPECT_EQ(txgs.open.id, 1);
  EXPECT_TRUE(rig.recorder.log.txg_rows.empty());
  EXPECT_TRUE(rig.recorder.log.events.empty());
  EXPECT_EQ(rig.recorder.last_event_id, 0);
}

}  // namespace
}  // namespace velmora
