/*
 * Flattens the scenario's groups into one list of keys with their values, and turns a key's value
 * into JSON text for the listings.
 */
#include "listings/key_listing.h"

#include "base/json_text.h"

namespace velmora {

std::vector<ListedKey> listed_keys(const Scenario& s) {
  std::vector<ListedKey> keys;
  for (GroupId group : kGroupIds) {
    visit_group(s, group, [&](auto fields, const auto& record) {
      for (size_t i = 0; i < fields.size(); ++i) {
        const KeyInfo& info = fields[i].info;
        if (info.kind == FieldKind::kObject) continue;  // its keys are listed with its group
        // The slot is derived from the group and the field's index in its table, and it later
        // indexes the value sources.
        keys.push_back(ListedKey{key_path(group, info.key), &info, value_of(fields[i], record),
                                 key_slot(group, i)});
      }
    });
  }
  return keys;
}

std::string json_of_value(const KeyValue& value) {
  std::string out;
  switch (value.kind) {
    case FieldKind::kNumber:
      append_json_double(out, value.number);
      break;
    case FieldKind::kInteger:
      append_json_int(out, value.integer);
      break;
    case FieldKind::kText:
      append_json_string(out, value.text);
      break;
    case FieldKind::kObject:
    case FieldKind::kSchedule:
    case FieldKind::kFaults:
      // A composite value has no scalar form here, so a caller that shows it describes it itself,
      // as resolved_text does.
      out.append("null");
      break;
  }
  return out;
}

}  // namespace velmora
