// Suggestions for an unknown key: the group it belongs in when another group
// knows it, else the nearest known key of its own group within a couple of
// slips (or a quarter of its length). Of equally near keys, the first in the
// order the loader reads its group wins.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/fields.h"

namespace velmora {

// Every group's keys in the loader's order, by GroupId: gathered once per
// check, as a file may hold millions of unknown keys.
using KnownKeys = std::array<std::vector<std::string_view>, std::size(kGroupIds)>;

KnownKeys known_keys();

// "; it belongs in \"topology\"", "; it belongs at the top level",
// "; did you mean \"interactive_rps\"?" or "".
std::string suggestion(const KnownKeys& known, GroupId group, std::string_view key);

}  // namespace velmora
