/*
 * Turns the loader's notes into findings. An unknown key or a duplicate key becomes a warning that
 * says where it stood, and an unknown one also gets a suggestion. A value of the wrong kind
 * becomes a fallback warning that says what was written and what the run uses instead. The
 * fallback message is built for the field's own record type: visit_fields hands the group's field
 * table to a generic lambda.
 */
#include "check/note_findings.h"

#include <string>

#include "check/suggest.h"
#include "check/value_text.h"

namespace velmora {
namespace {

// The top level has no group name to quote.
std::string where(GroupId group) {
  return group == GroupId::kTop ? "at the top level" : "in " + quoted(group_name(group));
}

// The text of a value as written, or its JSON type for an object or array.
std::string written(const CheckState& c, const LoadNote& note) {
  const KeyPlace* place = find_place(c, note.group, note.key, note.occurrence);
  // value_text is empty for objects and arrays, so those are described by their JSON type instead.
  if (place && !place->value_text.empty()) return place->value_text;
  return std::string(string_of_json_type(note.given));
}

// What the run uses in place of a value it cannot take.
template <typename Record>
std::string used_instead(const Field<Record>& field) {
  // A value-initialised record holds each field's default, so reading the field from it gives the
  // value the run falls back to.
  Record defaults{};
  KeyValue value = value_of(field, defaults);
  switch (field.info.kind) {
    case FieldKind::kNumber:
      return "the default " + number_text(value.number);
    case FieldKind::kInteger:
      return "the default " + integer_text(value.integer);
    case FieldKind::kText:
      switch (field.text) {
        case TextKey::kName:
        case TextKey::kScaleMode:
          return "the default " + quoted(value.text);
        case TextKey::kSystem:
          // The system key has no default of its own; the command line's design stands.
          return "the design named on the command line";
      }
      break;
    case FieldKind::kObject:
    case FieldKind::kSchedule:  // never falls back: a wrong schedule fails the load
    case FieldKind::kFaults:    // nor does a wrong fault list
      break;
  }
  // Empty for the kinds that never fall back.
  return "";
}

template <typename Record>
std::string fallback_message(const CheckState& c, const LoadNote& note,
                             const Field<Record>& field) {
  std::string key = quoted(note.key);
  std::string given(string_of_json_type(note.given));
  // A wrong-typed object key makes every key inside it take its default, so there is no single
  // replacement to name.
  if (field.info.kind == FieldKind::kObject) {
    return key + " is " + given + ", not an object; every key of " + key + " takes its default";
  }
  std::string message;
  switch (note.issue) {
    case LoadIssue::kNotIntegerLiteral:
      message = key + " is " + written(c, note) + ", not an integer literal";
      break;
    case LoadIssue::kNotANumber:
      message = key + " is " + written(c, note) + ", which is not a number";
      break;
    case LoadIssue::kWrongType:
    case LoadIssue::kNone:
    case LoadIssue::kUnknownKey:
    case LoadIssue::kDuplicateKey:
      message = key + " is " + given + ", not " +
                std::string(string_of_json_type(json_type_taken(field.info.kind)));
      break;
  }
  // Each message ends with the replacement value, for example "; the run uses the default 0".
  return message + "; the run uses " + used_instead(field);
}

void add_note_finding(CheckState& c, const KnownKeys& known, const LoadNote& note) {
  std::string key = quoted(note.key);
  switch (note.issue) {
    case LoadIssue::kNone:
      return;
    case LoadIssue::kUnknownKey:
      add_finding(
          c, Severity::kWarning, FindingKind::kUnknownKey, note.group, note.key,
          "unknown key " + key + " " + where(note.group) + suggestion(known, note.group, note.key),
          note.occurrence);
      return;
    case LoadIssue::kDuplicateKey:
      add_finding(c, Severity::kWarning, FindingKind::kDuplicateKey, note.group, note.key,
                  key + " is given again " + where(note.group) + "; the run uses the first one",
                  note.occurrence);
      return;
    case LoadIssue::kWrongType:
    case LoadIssue::kNotIntegerLiteral:
    case LoadIssue::kNotANumber:
      break;
  }
  // Only notes tied to a field of the group's table get a fallback message.
  if (!note.field) return;
  std::string message = visit_fields(note.group, [&](auto fields) {
    // An index beyond the group's table gives an empty message instead of reading outside the
    // table.
    return *note.field < fields.size() ? fallback_message(c, note, fields[*note.field])
                                       : std::string();
  });
  add_finding(c, Severity::kWarning, FindingKind::kFallback, note.group, note.key,
              std::move(message));
}

}  // namespace

void add_note_findings(CheckState& c, const std::vector<LoadNote>& notes) {
  // The known keys are gathered once and shared by every note, for the unknown-key suggestions.
  KnownKeys known = known_keys();
  for (const LoadNote& note : notes) add_note_finding(c, known, note);
}

}  // namespace velmora
