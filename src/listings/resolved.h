// velmora-check --resolved: every key with the value the run will use and
// where it came from: "file" (as given), "fallback" (given but unusable, so
// the default) or "default" (not given).
#pragma once

#include <string>

#include "scenario/loader.h"
#include "scenario/scenario.h"

namespace velmora {

// Text: one line per key, "PATH  VALUE  SOURCE  UNIT" in aligned columns.
// JSON: an array of objects with "key", "value" (a JSON value, as the loader
// resolved it), "source", "unit" and "kind".
std::string resolved_text(const Scenario& scenario, const ValueSources& sources, bool json);

}  // namespace velmora
