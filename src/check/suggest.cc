#include "check/suggest.h"

#include <algorithm>
#include <span>

#include "check/value_text.h"

namespace velmora {
namespace {

// Edit distance between two keys (insertions, deletions, substitutions), or
// `bound` when it is `bound` or more: a row's lowest entry never drops in
// the rows below it, so once it reaches the bound the rest is not needed.
// `row` holds at least b.size() + 1 entries.
size_t edit_distance(std::string_view a, std::string_view b, size_t bound, std::span<size_t> row) {
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t lowest = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
      lowest = std::min(lowest, row[j]);
    }
    if (lowest >= bound) return bound;
  }
  return std::min(row[b.size()], bound);
}

}  // namespace

KnownKeys known_keys() {
  KnownKeys known;
  for (GroupId group : kGroupIds) {
    std::vector<std::string_view>& keys = known[static_cast<size_t>(group)];
    visit_fields(group, [&](auto fields) {
      for (const auto& f : fields) keys.push_back(f.info.key);
    });
    if (read_backwards(group)) std::reverse(keys.begin(), keys.end());
  }
  return known;
}

std::string suggestion(const KnownKeys& known, GroupId group, std::string_view key) {
  for (GroupId other : kGroupIds) {
    if (other == group) continue;
    for (std::string_view k : known[static_cast<size_t>(other)]) {
      if (k != key) continue;
      return other == GroupId::kTop ? "; it belongs at the top level"
                                    : "; it belongs in " + quoted(group_name(other));
    }
  }
  // Close: a couple of slips, or a quarter of the key's length. The length
  // gap bounds the distance from below, so keys that cannot be closer than
  // the best so far are passed over, and the others measured only as far as
  // the best so far.
  size_t limit = std::max<size_t>(2, key.size() / 4);
  std::string_view best;
  size_t best_distance = limit + 1;
  std::vector<size_t> row;
  for (std::string_view k : known[static_cast<size_t>(group)]) {
    size_t gap = key.size() > k.size() ? key.size() - k.size() : k.size() - key.size();
    if (gap >= best_distance) continue;
    row.resize(std::max(row.size(), k.size() + 1));
    size_t d = edit_distance(key, k, best_distance, row);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  if (best.empty()) return "";
  return "; did you mean " + quoted(best) + "?";
}

}  // namespace velmora
