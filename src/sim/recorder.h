// The recorder: what the current tick produced, as plain records in the
// order they were made, and the id counters of the records that carry ids.
// Models and the scaling evaluation record into it; whoever drives the run
// reads the log after each step and empties it. The vectors keep their
// capacity, so after the first ticks recording does not allocate. A run
// whose records nobody reads (a summary-only run) turns the log off: ids are
// still issued, every state and total is the same, and the log stays empty.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/events.h"
#include "sim/records.h"

namespace velmora {

struct TickLog {
  std::vector<TimelineRow> timeline;  // one per tick
  std::vector<RdmaBatch> batches;
  std::vector<KernelRun> kernels;
  std::vector<TxgRow> txg_rows;
  std::vector<Event> events;
  std::vector<ScalingDecision> decisions;
};

// Empties every list, keeping the capacity.
inline void clear_log(TickLog& log) {
  log.timeline.clear();
  log.batches.clear();
  log.kernels.clear();
  log.txg_rows.clear();
  log.events.clear();
  log.decisions.clear();
}

struct Recorder {
  TickLog log;
  int64_t last_event_id = 0;   // ids from 1, one per event of the run
  int64_t last_batch_id = 0;   // ids from 1, one per fabric batch of the run
  int64_t last_kernel_id = 0;  // ids from 1, one per kernel run of the run
  bool keeps_log = true;       // false: records are dropped as they are made
};

// Issues the next event id and records the event at `now_us` (µs).
inline void emit_event(Recorder& recorder, int64_t now_us, EventKind kind, int64_t bytes,
                       const EventDetail& detail) {
  recorder.last_event_id += 1;
  if (!recorder.keeps_log) return;
  recorder.log.events.push_back(Event{recorder.last_event_id, now_us, kind, bytes, detail});
}

// The next fabric batch id and kernel run id: inline, as a fabric batch
// and a kernel run are made several times a tick.
inline int64_t next_batch_id(Recorder& recorder) { return recorder.last_batch_id += 1; }
inline int64_t next_kernel_id(Recorder& recorder) { return recorder.last_kernel_id += 1; }

}  // namespace velmora
