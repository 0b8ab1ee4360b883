#include "check/check_state.h"

#include <functional>
#include <optional>
#include <utility>

#include "check/json_path.h"

namespace velmora {
namespace {

// A place's name (group, key, occurrence) as one hash, for the index.
size_t hash_of_name(GroupId group, std::string_view key, int occurrence) {
  size_t h = static_cast<size_t>(group);
  h = h * 1000003u ^ std::hash<std::string_view>{}(key);
  return h * 1000003u ^ static_cast<size_t>(occurrence);
}

}  // namespace

void set_places(CheckState& c, std::vector<KeyPlace> places) {
  c.places = std::move(places);
  // Slots double from 1 until they reach twice the places: 3 places give 8 slots, so the table is
  // at most half full and every probe meets an empty slot.
  size_t slots = 1;
  while (slots < 2 * c.places.size()) slots *= 2;
  c.by_name.assign(slots, 0);
  // In document order, so of a name given twice the first comes first on its
  // probe sequence.
  for (size_t i = 0; i < c.places.size(); ++i) {
    const KeyPlace& p = c.places[i];
    size_t slot = hash_of_name(p.group, p.key, p.occurrence) & (slots - 1);
    while (c.by_name[slot] != 0) slot = (slot + 1) & (slots - 1);
    // Storing i + 1 keeps 0 free to mark an empty slot.
    c.by_name[slot] = i + 1;
  }
}

const KeyPlace* find_place(const CheckState& c, GroupId group, std::string_view key,
                           int occurrence) {
  if (c.by_name.empty()) return nullptr;
  size_t mask = c.by_name.size() - 1;
  for (size_t slot = hash_of_name(group, key, occurrence) & mask; c.by_name[slot] != 0;
       slot = (slot + 1) & mask) {
    const KeyPlace& p = c.places[c.by_name[slot] - 1];
    // Different names can share a hash, so the name is compared in full.
    if (p.occurrence == occurrence && p.key == key && p.group == group) return &p;
  }
  return nullptr;
}

void add_finding(CheckState& c, Severity severity, FindingKind kind, GroupId group,
                 std::string_view key, std::string message, int occurrence) {
  Finding f{c.file, 1, 1, severity, kind, key_path(group, key), std::move(message)};
  const KeyPlace* place = find_place(c, group, key, occurrence);
  // A key the file does not give is placed at its group's own key in the top object.
  if (!place && group != GroupId::kTop) place = find_place(c, GroupId::kTop, group_name(group));
  if (place) {
    f.line = place->at.line;
    f.column = place->at.column;
  }
  c.findings.push_back(std::move(f));
}

void add_member_finding(CheckState& c, Severity severity, FindingKind kind, GroupId group,
                        std::string_view key, std::string_view member, std::string message) {
  // An empty member means the key itself, so nothing is walked.
  const KeyPlace* place = member.empty() ? nullptr : find_place(c, group, key);
  std::optional<size_t> value = place ? value_after_key(c.text, place->offset) : std::nullopt;
  std::optional<size_t> at = value ? locate_path(c.text, *value, member) : std::nullopt;
  if (!at) {
    add_finding(c, severity, kind, group, key, std::move(message));
    return;
  }
  LineColumn line = line_column_of(c.text, *at);
  c.findings.push_back(Finding{c.file, line.line, line.column, severity, kind, key_path(group, key),
                               std::move(message)});
}

}  // namespace velmora
