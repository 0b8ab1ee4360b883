// One tick of the pcs design: three arrival draws, admission against a fixed
// per-tick capacity (interactive workers plus half the GPUs, at least 1), the
// tick's key-value cache, object, bulk-write and collective traffic, then the
// fabric, GPU, transaction-group and metadata models (the metadata draw comes
// last). The run loop runs the scaling evaluation after it.
#pragma once

#include "designs/context.h"
#include "designs/tick_result.h"

namespace velmora {

TickResult tick_pcs(const TickContext& c);

}  // namespace velmora
