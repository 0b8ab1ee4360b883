/*
 * Out-of-line helpers of the target registry: breach wording, and the scenario key that sets a
 * target.
 */
#include "scaling/targets.h"

namespace velmora {
std::string_view string_of_breach(Breach breach) {
  switch (breach) {
    case Breach::kAbove:
      return "above";
    case Breach::kAtOrAbove:
      return "at or above";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

const KeyInfo& key_of(const Target& target) {
  if (target.policy_key != nullptr) return field_of(target.policy_key).info;
  return field_of(target.topology_key).info;
}

std::string key_path_of(const Target& target) {
  // well_formed guarantees that exactly one key pointer is set.
  GroupId group = target.policy_key != nullptr ? GroupId::kPolicy : GroupId::kTopology;
  return key_path(group, key_of(target).key);
}

}  // namespace velmora
