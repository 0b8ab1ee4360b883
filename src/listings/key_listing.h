// The keys as velmora-check lists them (--keys, --resolved): the top level's
// keys that hold values, then each group's keys as "group.key", each in its
// table's order, with its value in a given scenario as JSON text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/fields.h"

namespace velmora {

struct ListedKey {
  std::string path;  // "name", "workload.interactive_rps"
  const KeyInfo* info = nullptr;
  KeyValue value;   // in the scenario listed; a text views into it
  size_t slot = 0;  // key_slot
};

// Every key that holds a value, with its value in `s`.
std::vector<ListedKey> listed_keys(const Scenario& s);

// A value as JSON: a double in the summary's shortest round-trip form
// (1000.0, 0.78), an integer, or a string.
std::string json_of_value(const KeyValue& value);

}  // namespace velmora
