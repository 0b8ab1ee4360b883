/*
 * Renders a scenario's effective key values with the source of each, either as a JSON array or as
 * aligned text columns. Values are formatted first so the text form can size its columns from the
 * widest entry.
 */
#include "listings/resolved.h"

#include <algorithm>
#include <vector>

#include "base/json_text.h"
#include "base/text.h"
#include "listings/key_listing.h"

namespace velmora {
namespace {

void pad(std::string& out, std::string_view text, size_t width) {
  out.append(text);
  // The min keeps the padding from wrapping: text wider than width gets no spaces rather than a
  // size_t underflow.
  out.append(width - std::min(width, text.size()), ' ');
}

}  // namespace

std::string resolved_text(const Scenario& scenario, const ValueSources& sources, bool json) {
  std::vector<ListedKey> keys = listed_keys(scenario);
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const ListedKey& key : keys) {
    // A schedule and the faults are held beside the records: described in a line.
    bool schedule = key.info->kind == FieldKind::kSchedule && scenario.schedule;
    bool faults = key.info->kind == FieldKind::kFaults && !scenario.faults.empty();
    std::string value;
    if (schedule) append_json_string(value, describe_schedule(*scenario.schedule));
    if (faults) {
      std::string line;
      for (const Fault& f : scenario.faults) {
        // Faults are joined with "; " between them, with none before the first.
        append_text(line, line.empty() ? "" : "; ", describe_fault(f));
      }
      append_json_string(value, line);
    }
    values.push_back(schedule || faults ? value : json_of_value(key.value));
  }

  std::string out;
  if (json) {
    out = "[";
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) out.append(",\n ");
      out.push_back('{');
      append_json_key(out, "key");
      append_json_string(out, keys[i].path);
      append_json_key(out, "value");
      out.append(values[i]);
      append_json_key(out, "source");
      // sources is indexed by the key's slot, not by its position in the list.
      append_json_string(out, string_of_value_source(sources[keys[i].slot]));
      append_json_key(out, "unit");
      append_json_string(out, keys[i].info->unit);
      append_json_key(out, "kind");
      append_json_string(out, string_of_field_kind(keys[i].info->kind));
      out.push_back('}');
    }
    out.append("]\n");
    return out;
  }
  size_t path_width = 0;
  size_t value_width = 0;
  size_t source_width = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    path_width = std::max(path_width, keys[i].path.size());
    value_width = std::max(value_width, values[i].size());
    source_width = std::max(source_width, string_of_value_source(sources[keys[i].slot]).size());
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string_view source = string_of_value_source(sources[keys[i].slot]);
    pad(out, keys[i].path, path_width + 2);
    pad(out, values[i], value_width + 2);
    // Without a unit the source ends the line, so it is not padded and no trailing spaces are
    // written.
    if (keys[i].info->unit.empty()) {
      out.append(source);
    } else {
      pad(out, source, source_width + 2);
      out.append(keys[i].info->unit);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace velmora
