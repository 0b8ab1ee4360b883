// velmora-check --keys: every scenario key with its kind, default, unit and
// description, read from the schema the loader reads.
#pragma once

#include <string>

namespace velmora {

// Text: "PATH KIND DEFAULT[ UNIT]" a line, then the description indented by
// four spaces on the next. JSON: an array of objects with "key", "kind",
// "default" (a JSON value), "unit", "description", "grown_by_scaling" (true
// for a topology key some scaling action grows) and "scaling_cap" (the policy
// key capping that growth, "" when none).
std::string keys_text(bool json);

}  // namespace velmora
