// One tick of the usm design: all four draws first; every interactive arrival
// costs two metadata operations and every batch arrival one; the metadata
// model runs before admission, and a queue age above the policy's limit puts
// the receiver under pressure, which halves admission (no floor) and cuts the
// bulk stream to a third. Then the fabric, GPU and transaction-group models;
// the run loop then runs the scaling evaluation, which may grow the metadata mesh.
#pragma once

#include "designs/context.h"
#include "designs/tick_result.h"

namespace velmora {

TickResult tick_usm(const TickContext& c);

}  // namespace velmora
