#include "sim/recorder.h"

namespace velmora {

void emit_event(Recorder& recorder, int64_t now_us, EventKind kind, int64_t bytes,
                const EventDetail& detail) {
  recorder.last_event_id += 1;
  recorder.log.events.push_back(Event{recorder.last_event_id, now_us, kind, bytes, detail});
}

int64_t next_batch_id(Recorder& recorder) { return recorder.last_batch_id += 1; }

int64_t next_kernel_id(Recorder& recorder) { return recorder.last_kernel_id += 1; }

}  // namespace velmora
