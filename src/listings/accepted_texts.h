// The texts a scenario's text key accepts, as the loader parses them, for the
// listings made from the schema (velmora-check --schema, --keys --markdown).
#pragma once

#include <string>
#include <vector>

#include "scenario/fields.h"

namespace velmora {

// Every text the loader takes for `key`, in the enumeration's order, each
// text form followed by its capitals when those parse too ("pcs", "PCS",
// ...); empty for a key that takes any text (the name).
std::vector<std::string> accepted_texts(TextKey key);

}  // namespace velmora
