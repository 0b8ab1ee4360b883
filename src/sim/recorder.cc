/*
 * Advances and returns the run's fabric batch and kernel run id counters, so the first id each one
 * issues is 1.
 */
#include "sim/recorder.h"

namespace velmora {

int64_t next_batch_id(Recorder& recorder) { return recorder.last_batch_id += 1; }

int64_t next_kernel_id(Recorder& recorder) { return recorder.last_kernel_id += 1; }

}  // namespace velmora
