/*
 * Builds the JSON Schema text by walking the scenario's field tables. json_schema_text opens the
 * root object. group_members writes a group's properties and, for each object key of the top
 * level, recurses through group_object. key_schema writes each leaf key's type, range, accepted
 * texts and default. All output goes through a Writer, whose depth sets the indentation and whose
 * first flag decides where commas go, so every open_object must be paired with close_object. Fault
 * entries are spliced in as one fixed raw JSON text.
 */
#include "listings/json_schema.h"

#include <cmath>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_text.h"
#include "listings/accepted_texts.h"
#include "listings/key_listing.h"
#include "scenario/fields.h"

namespace velmora {
namespace {

// A numeric text as number_of_text (scenario/loader.h) reads it for a number
// key: an optional "+", then a decimal number as std::from_chars reads it.
constexpr std::string_view kNumericText =
    R"(^\+?-?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?$)";

// Indented JSON, one member a line.
struct Writer {
  std::string out;
  int depth = 0;
  // Set by open_object and cleared by each key, so a comma precedes every member but the first.
  bool first = true;  // no member yet in the object being written
};

void newline(Writer& w) {
  w.out.push_back('\n');
  // Two spaces per level: a member at depth 2 starts with four spaces.
  w.out.append(static_cast<size_t>(2 * w.depth), ' ');
}

void key(Writer& w, std::string_view name) {
  if (!w.first) w.out.push_back(',');
  newline(w);
  append_json_string(w.out, name);
  w.out.append(": ");
  w.first = false;
}

void open_object(Writer& w) {
  w.out.push_back('{');
  w.depth += 1;
  w.first = true;
}

void close_object(Writer& w) {
  w.depth -= 1;
  // An empty object closes as {} with no line break inside; first becomes false because the closed
  // object is itself a member value of its parent.
  if (!w.first) newline(w);
  w.out.push_back('}');
  w.first = false;
}

void string_member(Writer& w, std::string_view name, std::string_view value) {
  key(w, name);
  append_json_string(w.out, value);
}

void raw_member(Writer& w, std::string_view name, std::string_view json) {
  key(w, name);
  w.out.append(json);
}

void strings_member(Writer& w, std::string_view name, const std::vector<std::string>& values) {
  key(w, name);
  w.out.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) w.out.append(", ");
    append_json_string(w.out, values[i]);
  }
  w.out.push_back(']');
}

// The description with the unit (or the texts a text key takes) and what a
// zero does, each as a sentence of its own.
std::string description_of(const KeyInfo& info) {
  std::string text(info.description);
  text.append(".");
  if (!info.unit.empty()) {
    // For a text key the unit field holds the accepted texts, so it reads "Takes ..." rather than
    // "Unit: ...".
    text.append(info.kind == FieldKind::kText ? " Takes " : " Unit: ");
    text.append(info.unit).append(".");
  }
  if (!info.at_zero.empty()) text.append(" At 0: ").append(info.at_zero).append(".");
  return text;
}

void range_members(Writer& w, const KeyInfo& info) {
  // A non-finite minimum means no lower bound, so no member is written; this writes only a
  // minimum, never a maximum.
  if (!std::isfinite(info.range.min)) return;
  std::string bound;
  if (info.kind == FieldKind::kInteger) {
    // An integer key's bound prints as an integer, so a minimum of 1.0 reads 1.
    append_json_int(bound, static_cast<int64_t>(info.range.min));
  } else {
    append_json_double(bound, info.range.min);
  }
  raw_member(w, info.range.min_excluded ? "exclusiveMinimum" : "minimum", bound);
}

// Declared ahead because group_members and group_object call each other for nested groups.
void group_object(Writer& w, GroupId group, std::string_view description);

// One fault, as scenario/fault_reader.h reads it: a count takes `count`, a
// degradation `factor` (the reader refuses the other; the schema lets an
// editor offer both).
std::string fault_schema() {
  std::string least_factor;
  append_json_double(least_factor, kLeastFactor);
  std::vector<std::string> parts;
  for (FaultPart p : kFaultParts) parts.emplace_back(string_of_fault_part(p));
  std::string what = "[";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) what.append(", ");
    append_json_string(what, parts[i]);
  }
  what.push_back(']');
  // Built as raw text rather than through the Writer, so it sits on one line inside the indented
  // output; only the part names and the least factor are filled in.
  return R"({"type": "object", "required": ["at_us", "what"], "additionalProperties": false, )"
         R"("properties": {"at_us": {"type": "integer", "minimum": 0, "description": )"
         R"("When it strikes: from the first tick at or after it. Unit: µs."}, )"
         R"("what": {"enum": )" +
         what +
         R"(, "description": "The part that fails: a count, or a speed a factor scales."}, )"
         R"("count": {"type": "integer", "minimum": 1, "default": 1, "description": )"
         R"("Units a count fault takes."}, )"
         R"("factor": {"type": "number", "minimum": )" +
         least_factor +
         R"(, "maximum": 1, )"
         R"("description": "What a degradation multiplies its speed by."}, )"
         R"("for_us": {"type": "integer", "minimum": 1, "description": )"
         R"("How long until the repair; absent, to the end of the run. Unit: µs."}}})";
}

template <typename Record>
void key_schema(Writer& w, const Field<Record>& field, const Record& defaults) {
  const KeyInfo& info = field.info;
  open_object(w);
  string_member(w, "description", description_of(info));
  switch (info.kind) {
    case FieldKind::kNumber:
      // A number key also accepts a string matching kNumericText, since the loader reads numeric
      // text.
      raw_member(w, "type", R"(["number", "string"])");
      string_member(w, "pattern", kNumericText);
      range_members(w, info);
      break;
    case FieldKind::kInteger:
      string_member(w, "type", "integer");
      range_members(w, info);
      break;
    case FieldKind::kText: {
      string_member(w, "type", "string");
      std::vector<std::string> texts = accepted_texts(field.text);
      // An empty list means any text is taken, so no enum is written.
      if (!texts.empty()) strings_member(w, "enum", texts);
      break;
    }
    case FieldKind::kObject:
    case FieldKind::kSchedule:
      string_member(w, "type", "object");
      break;
    case FieldKind::kFaults:
      string_member(w, "type", "array");
      raw_member(w, "items", fault_schema());
      break;
  }
  KeyValue value = value_of(field, defaults);
  // Objects, schedules and faults have no scalar default to print; json_of_value would give null
  // for them.
  if (value.kind != FieldKind::kObject && value.kind != FieldKind::kSchedule &&
      value.kind != FieldKind::kFaults) {
    raw_member(w, "default", json_of_value(value));
  }
  close_object(w);
}

// The "properties" of `group` and the closing of its other keys.
void group_members(Writer& w, GroupId group) {
  // A default-constructed Scenario supplies each key's default to key_schema.
  const Scenario defaults;
  key(w, "type");
  append_json_string(w.out, "object");
  key(w, "properties");
  open_object(w);
  visit_group(defaults, group, [&](auto fields, const auto& record) {
    for (const auto& field : fields) {
      key(w, field.info.key);
      // The check is compiled only for the Scenario record, so nested groups are opened only from
      // the top level, and group records fall through to key_schema.
      if constexpr (std::is_same_v<std::decay_t<decltype(record)>, Scenario>) {
        if (field.info.kind == FieldKind::kObject) {
          group_object(w, field.group, field.info.description);
          continue;
        }
      }
      key_schema(w, field, record);
    }
  });
  close_object(w);
  // additionalProperties false makes an unknown key an error, stricter than the run.
  raw_member(w, "additionalProperties", "false");
}

void group_object(Writer& w, GroupId group, std::string_view description) {
  open_object(w);
  string_member(w, "description", std::string(description) + ".");
  group_members(w, group);
  close_object(w);
}

}  // namespace

std::string json_schema_text() {
  Writer w;
  open_object(w);
  string_member(w, "$schema", "https://json-schema.org/draft/2020-12/schema");
  string_member(w, "title", "velmora scenario");
  string_member(w, "description",
                "A scenario for velmora, from velmora-check --schema. velmora ignores an "
                "unknown key and replaces a value of the wrong type by the key's default; "
                "velmora-check warns about both, and this schema rejects them.");
  group_members(w, GroupId::kTop);
  close_object(w);
  w.out.push_back('\n');
  return w.out;
}

}  // namespace velmora
