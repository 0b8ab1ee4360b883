/*
 * Lists the default scenario's keys as text or as a JSON array. Each key's path, kind and default
 * come from listed_keys, and in JSON its scaling growth comes from growth_of_key.
 */
#include "listings/keys.h"

#include "base/json_text.h"
#include "base/text.h"
#include "listings/key_listing.h"
#include "scaling/actions.h"

namespace velmora {

std::string keys_text(bool json) {
  Scenario defaults;
  std::string out = json ? "[" : "";
  for (const ListedKey& key : listed_keys(defaults)) {
    std::string default_text = json_of_value(key.value);
    std::string_view kind = string_of_field_kind(key.info->kind);
    if (json) {
      // out is exactly "[" until the first object is added, so a size above 1 means a separator is
      // needed.
      if (out.size() > 1) out.append(",\n ");
      out.push_back('{');
      append_json_key(out, "key");
      append_json_string(out, key.path);
      append_json_key(out, "kind");
      append_json_string(out, kind);
      append_json_key(out, "default");
      out.append(default_text);
      append_json_key(out, "unit");
      append_json_string(out, key.info->unit);
      append_json_key(out, "description");
      append_json_string(out, key.info->description);
      KeyGrowth growth = growth_of_key(key.path);
      append_json_key(out, "grown_by_scaling");
      out.append(growth.grown ? "true" : "false");
      append_json_key(out, "scaling_cap");
      append_json_string(out, growth.cap);
      out.push_back('}');
    } else {
      // Values come from a default-constructed Scenario, so each line shows the key's default, not
      // a file's value.
      append_text(out, key.path, " ", kind, " ", default_text);
      if (!key.info->unit.empty()) append_text(out, " ", key.info->unit);
      append_text(out, "\n    ", key.info->description, "\n");
    }
  }
  if (json) out.append("]\n");
  return out;
}

}  // namespace velmora
