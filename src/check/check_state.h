// The state of one file's check: where each key stands in the text, looked up
// by name in a slot or two (a file may hold millions of keys, each with a
// finding); where the loader took each key's value from; and the findings
// made so far, each placed at its key or, when the file does not give the
// key, at its group's key, or else at the start of the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/finding.h"
#include "check/locate.h"
#include "scenario/fields.h"
#include "scenario/loader.h"

namespace velmora {

struct CheckState {
  std::string file;
  std::vector<KeyPlace> places;
  // `places` by name: open addressing with linear probing over a power of
  // two at least twice their count; a slot holds an index into `places` plus
  // one, 0 when empty.
  std::vector<size_t> by_name;
  ValueSources sources{};
  std::vector<Finding> findings;
  std::string_view text{};  // the file's bytes, for places deep inside a value
};

void set_places(CheckState& c, std::vector<KeyPlace> places);

// The place of the `occurrence`-th member named `key` in `group`'s object.
const KeyPlace* find_place(const CheckState& c, GroupId group, std::string_view key,
                           int occurrence = 1);

// Adds a finding about `key` of `group`, placed as this file says.
void add_finding(CheckState& c, Severity severity, FindingKind kind, GroupId group,
                 std::string_view key, std::string message, int occurrence = 1);

// Adds a finding about `member` inside the value of `key` ("points[2].at_us",
// "[2].count"), at its line and column, found by walking the text from the
// key; placed as add_finding when the walk finds nothing.
void add_member_finding(CheckState& c, Severity severity, FindingKind kind, GroupId group,
                        std::string_view key, std::string_view member, std::string message);

}  // namespace velmora
