/*
 * Looks up the registry tables by kind or group, scanning kTopLevelFields or kWorkloadFields, so
 * no key or group name is written here. A lookup that finds nothing returns "", nullopt or the
 * table's first field.
 */
#include "scenario/fields.h"

namespace velmora {

std::string_view string_of_field_kind(FieldKind kind) {
  switch (kind) {
    case FieldKind::kNumber:
      return "number";
    case FieldKind::kInteger:
      return "integer";
    case FieldKind::kText:
      return "text";
    case FieldKind::kObject:
      return "object";
    case FieldKind::kSchedule:
      return "schedule";
    case FieldKind::kFaults:
      return "faults";
  }
  return "";
}

// The name is a view into `s` and lives only as long as it; the other two are static text forms.
std::string_view text_value(const Scenario& s, TextKey key) {
  switch (key) {
    case TextKey::kName:
      return s.name;
    case TextKey::kSystem:
      return string_of_system(s.system);
    case TextKey::kScaleMode:
      return string_of_scale_mode(s.scale_mode);
  }
  return "";
}

// The top level has no object field of its own, so kTop gives "".
std::string_view group_name(GroupId group) {
  for (const Field<Scenario>& f : kTopLevelFields) {
    if (f.info.kind == FieldKind::kObject && f.group == group) return f.info.key;
  }
  return "";
}

const Field<Scenario>& field_of(TextKey key) {
  for (const Field<Scenario>& f : kTopLevelFields) {
    if (f.info.kind == FieldKind::kText && f.text == key) return f;
  }
  return kTopLevelFields[0];
}

// key_path(kWorkload, "batch_rps") gives "workload.batch_rps". For kTop the empty group name adds
// no dot, giving "duration_us".
std::string key_path(GroupId group, std::string_view key) {
  std::string path(group_name(group));
  if (!path.empty()) path.push_back('.');
  path.append(key);
  return path;
}

// Only object fields count, so "faults" or "name" give nullopt.
std::optional<GroupId> group_named(std::string_view key) {
  for (const Field<Scenario>& f : kTopLevelFields) {
    if (f.info.kind == FieldKind::kObject && f.info.key == key) return f.group;
  }
  return std::nullopt;
}

std::string_view schedule_key() {
  for (const Field<Workload>& field : kWorkloadFields) {
    if (field.info.kind == FieldKind::kSchedule) return field.info.key;
  }
  return "";
}

// Finds the key by its kind, kFaults, rather than by its name.
std::string_view faults_key() {
  for (const Field<Scenario>& field : kTopLevelFields) {
    if (field.info.kind == FieldKind::kFaults) return field.info.key;
  }
  return "";
}

}  // namespace velmora
