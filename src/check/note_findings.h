// Findings from the loader's notes: unknown keys (with a suggestion), keys
// given again, and values that fell back to their key's default, each
// saying what was given, what the key takes and what the run uses instead.
#pragma once

#include <vector>

#include "check/check_state.h"
#include "scenario/loader.h"

namespace velmora {

// Adds one finding for each note, in the notes' order.
void add_note_findings(CheckState& c, const std::vector<LoadNote>& notes);

}  // namespace velmora
