#include "check/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <tuple>

#include "base/decimal.h"
#include "base/fatal_error.h"
#include "base/json_text.h"
#include "base/text.h"
#include "check/estimate.h"
#include "check/locate.h"
#include "scenario/fields.h"
#include "scenario/loader.h"

namespace velmora {
namespace {

// The keys of each group, for suggestions.
std::vector<std::string_view> keys_of(std::string_view group) {
  std::vector<std::string_view> keys;
  if (group == "workload") {
    for (const Field<Workload>& f : kWorkloadFields) keys.push_back(f.key);
  } else if (group == "topology") {
    for (const Field<Topology>& f : kTopologyFields) keys.push_back(f.key);
  } else if (group == "policy") {
    for (const Field<Policy>& f : kPolicyFields) keys.push_back(f.key);
  } else {
    keys.assign(std::begin(kTopLevelKeys), std::end(kTopLevelKeys));
  }
  return keys;
}

constexpr std::string_view kGroups[] = {"", "workload", "topology", "policy"};

// Every group's keys, in the order of kGroups: gathered once per check, as a
// file may hold millions of unknown keys.
using KnownKeys = std::array<std::vector<std::string_view>, std::size(kGroups)>;

KnownKeys known_keys() {
  KnownKeys known;
  for (size_t i = 0; i < known.size(); ++i) known[i] = keys_of(kGroups[i]);
  return known;
}

const std::vector<std::string_view>& keys_in(const KnownKeys& known, std::string_view group) {
  for (size_t i = 0; i < known.size(); ++i) {
    if (kGroups[i] == group) return known[i];
  }
  return known[0];
}

// A place's name (group, key, occurrence) as one hash, for the index below.
size_t hash_of_name(std::string_view group, std::string_view key, int occurrence) {
  size_t h = std::hash<std::string_view>{}(group);
  h = h * 1000003u ^ std::hash<std::string_view>{}(key);
  return h * 1000003u ^ static_cast<size_t>(occurrence);
}

// The state of one file's check.
struct Check {
  std::string file;
  std::vector<KeyPlace> places;
  // `places` by name: open addressing with linear probing over a power of
  // two at least twice their count; a slot holds an index into `places` plus
  // one, 0 when empty.
  std::vector<size_t> by_name;
  std::vector<Finding> findings;
  KnownKeys known = known_keys();
};

// A file can hold millions of keys, each with a finding: a lookup by name
// reads a slot or two, not the whole list.
void set_places(Check& c, std::vector<KeyPlace> places) {
  c.places = std::move(places);
  size_t slots = 1;
  while (slots < 2 * c.places.size()) slots *= 2;
  c.by_name.assign(slots, 0);
  // In document order, so of a name given twice the first comes first on its
  // probe sequence.
  for (size_t i = 0; i < c.places.size(); ++i) {
    const KeyPlace& p = c.places[i];
    size_t slot = hash_of_name(p.group, p.key, p.occurrence) & (slots - 1);
    while (c.by_name[slot] != 0) slot = (slot + 1) & (slots - 1);
    c.by_name[slot] = i + 1;
  }
}

std::string key_path(std::string_view group, std::string_view key) {
  std::string path(group);
  if (!path.empty()) path.push_back('.');
  path.append(key);
  return path;
}

const KeyPlace* find_place(const Check& c, std::string_view group, std::string_view key,
                           int occurrence = 1) {
  if (c.by_name.empty()) return nullptr;
  size_t mask = c.by_name.size() - 1;
  for (size_t slot = hash_of_name(group, key, occurrence) & mask; c.by_name[slot] != 0;
       slot = (slot + 1) & mask) {
    const KeyPlace& p = c.places[c.by_name[slot] - 1];
    if (p.occurrence == occurrence && p.key == key && p.group == group) return &p;
  }
  return nullptr;
}

// Adds a finding placed at the key (or, when the file does not give it, at
// its group, or at the start of the text).
void add(Check& c, Severity severity, FindingKind kind, std::string_view group,
         std::string_view key, std::string message, int occurrence = 1) {
  Finding f{c.file, 1, 1, severity, kind, key_path(group, key), std::move(message)};
  const KeyPlace* place = find_place(c, group, key, occurrence);
  if (!place && !group.empty()) place = find_place(c, "", group);
  if (place) {
    f.line = place->at.line;
    f.column = place->at.column;
  }
  c.findings.push_back(std::move(f));
}

std::string quote_key(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string number_text(double value) {
  std::string out;
  append_json_double(out, value);
  return out;
}

std::string integer_text(int64_t value) {
  std::string out;
  append_int(out, value);
  return out;
}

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

// "; did you mean ...?" or "; it belongs in ..." or nothing.
std::string suggestion(const Check& c, std::string_view group, std::string_view key) {
  for (size_t i = 0; i < c.known.size(); ++i) {
    if (kGroups[i] == group) continue;
    for (std::string_view k : c.known[i]) {
      if (k != key) continue;
      return kGroups[i].empty() ? "; it belongs at the top level"
                                : "; it belongs in " + quote_key(kGroups[i]);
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
  for (std::string_view k : keys_in(c.known, group)) {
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
  return "; did you mean " + quote_key(best) + "?";
}

std::string where(std::string_view group) {
  return group.empty() ? "at the top level" : "in " + quote_key(group);
}

// The text of a value as written, or its JSON type for an object or array.
std::string written(const Check& c, const LoadNote& note) {
  const KeyPlace* place = find_place(c, note.group, note.key, note.occurrence);
  if (place && !place->value_text.empty()) return place->value_text;
  return std::string(note.json_type);
}

// The default a key falls back to, as text, and what kind of value it takes.
struct KeyDefault {
  std::string text;
  std::string_view wants;  // "a number", "an integer", "a string", "an object"
};

std::optional<KeyDefault> default_of(std::string_view group, std::string_view key) {
  auto from = [&](const auto& fields) -> std::optional<KeyDefault> {
    for (const auto& f : fields) {
      if (f.key != key) continue;
      switch (f.kind) {
        case FieldKind::kNumber:
          return KeyDefault{number_text(f.number_default), "a number"};
        case FieldKind::kInteger:
          return KeyDefault{integer_text(f.integer_default), "an integer"};
      }
    }
    return std::nullopt;
  };
  if (group == "workload") return from(kWorkloadFields);
  if (group == "topology") return from(kTopologyFields);
  if (group == "policy") return from(kPolicyFields);
  if (key == "name") return KeyDefault{"the default \"scenario\"", "a string"};
  if (key == "system") return KeyDefault{"the design named on the command line", "a string"};
  if (key == "scale_mode") return KeyDefault{"the default \"both\"", "a string"};
  if (key == "workload" || key == "topology" || key == "policy") {
    return KeyDefault{"", "an object"};
  }
  return from(kTopLevelFields);
}

void report_note(Check& c, const LoadNote& note) {
  std::string key = quote_key(note.key);
  switch (note.issue) {
    case LoadIssue::kNone:
      return;
    case LoadIssue::kUnknownKey:
      add(c, Severity::kWarning, FindingKind::kUnknownKey, note.group, note.key,
          "unknown key " + key + " " + where(note.group) + suggestion(c, note.group, note.key),
          note.occurrence);
      return;
    case LoadIssue::kDuplicateKey:
      add(c, Severity::kWarning, FindingKind::kDuplicateKey, note.group, note.key,
          key + " is given again " + where(note.group) + "; the run uses the first one",
          note.occurrence);
      return;
    case LoadIssue::kWrongType:
    case LoadIssue::kNotIntegerLiteral:
    case LoadIssue::kNotANumber:
      break;
  }
  std::optional<KeyDefault> fallback = default_of(note.group, note.key);
  if (!fallback) return;
  std::string message;
  if (fallback->wants == "an object") {
    message = key + " is " + std::string(note.json_type) + ", not an object; every key of " + key +
              " takes its default";
  } else {
    std::string used =
        fallback->wants == "a string" ? fallback->text : "the default " + fallback->text;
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
        message =
            key + " is " + std::string(note.json_type) + ", not " + std::string(fallback->wants);
        break;
    }
    message += "; the run uses " + used;
  }
  add(c, Severity::kWarning, FindingKind::kFallback, note.group, note.key, std::move(message));
}

void warn_negative(Check& c, std::string_view group, std::string_view key, bool negative,
                   const std::string& value) {
  if (!negative) return;
  add(c, Severity::kWarning, FindingKind::kDegenerate, group, key,
      quote_key(key) + " is " + value + ": a negative value makes no sense here");
}

template <typename Group>
void check_signs(Check& c, std::string_view group, const Group& record,
                 std::span<const Field<Group>> fields) {
  for (const Field<Group>& f : fields) {
    switch (f.kind) {
      case FieldKind::kNumber:
        warn_negative(c, group, f.key, record.*f.number < 0.0, number_text(record.*f.number));
        break;
      case FieldKind::kInteger:
        warn_negative(c, group, f.key, record.*f.integer < 0, integer_text(record.*f.integer));
        break;
    }
  }
}

void warn_zero(Check& c, std::string_view key, bool zero, std::string_view consequence) {
  if (!zero) return;
  add(c, Severity::kWarning, FindingKind::kDegenerate, "topology", key,
      quote_key(key) + " is 0: " + std::string(consequence));
}

void check_capacity(Check& c, const Topology& t) {
  warn_zero(c, "rdma_rails", t.rdma_rails == 0,
            "the fabric has no capacity, and its model shows no load at all");
  warn_zero(c, "roce_gbps_per_rail", t.roce_gbps_per_rail == 0.0,
            "the fabric has no capacity, and its model shows no load at all");
  warn_zero(c, "storage_nodes", t.storage_nodes == 0,
            "the pool has no write bandwidth, and its model takes no time to write");
  warn_zero(c, "zfs_write_gbps_per_node", t.zfs_write_gbps_per_node == 0.0,
            "the pool has no write bandwidth, and its model takes no time to write");
  double pool_gbps = static_cast<double>(t.storage_nodes) * t.zfs_write_gbps_per_node;
  const char* never =
      "transaction-group syncs never complete, so every group stays syncing "
      "until the end of the run and the lag grows without bound";
  warn_zero(c, "dpu_paths", t.dpu_paths == 0 && pool_gbps > 0.0, never);
  warn_zero(c, "dpu_gbps_per_path", t.dpu_gbps_per_path == 0.0 && pool_gbps > 0.0, never);
  const struct {
    std::string_view key;
    int64_t count;
  } kGpuCounts[] = {{"pods", t.pods},
                    {"racks_per_pod", t.racks_per_pod},
                    {"gpu_nodes_per_rack", t.gpu_nodes_per_rack},
                    {"gpus_per_node", t.gpus_per_node}};
  for (const auto& g : kGpuCounts) {
    warn_zero(c, g.key, g.count == 0, "the cluster has no GPUs, and the GPU model counts one");
  }
  warn_zero(c, "gpu_tflops_per_gpu", t.gpu_tflops_per_gpu == 0.0, "kernels take no compute time");
  warn_zero(c, "metadata_domains", t.metadata_domains == 0,
            "the metadata service has no shards, and its model counts one");
  warn_zero(c, "metadata_shards_per_domain", t.metadata_shards_per_domain == 0,
            "the metadata service has no shards, and its model counts one");
}

void check_thresholds(Check& c, const Topology& t) {
  if (t.roce_ecn_util_threshold <= t.roce_pfc_util_threshold) return;
  add(c, Severity::kWarning, FindingKind::kDegenerate, "topology", "roce_ecn_util_threshold",
      "\"roce_ecn_util_threshold\" " + number_text(t.roce_ecn_util_threshold) +
          " is above \"roce_pfc_util_threshold\" " + number_text(t.roce_pfc_util_threshold) +
          ": pause frames start before congestion marks");
}

struct Cap {
  std::string_view cap_key;
  int64_t cap;
  std::string_view topology_key;
  int64_t start;
};

void check_caps(Check& c, const Scenario& s) {
  const Topology& t = s.topology;
  const Policy& p = s.policy;
  const Cap kCaps[] = {
      {"max_rdma_rails", p.max_rdma_rails, "rdma_rails", t.rdma_rails},
      {"max_storage_nodes", p.max_storage_nodes, "storage_nodes", t.storage_nodes},
      {"max_gpu_nodes_per_rack", p.max_gpu_nodes_per_rack, "gpu_nodes_per_rack",
       t.gpu_nodes_per_rack},
      {"max_gpus_per_node", p.max_gpus_per_node, "gpus_per_node", t.gpus_per_node},
      {"max_metadata_domains", p.max_metadata_domains, "metadata_domains", t.metadata_domains},
      {"max_metadata_shards_per_domain", p.max_metadata_shards_per_domain,
       "metadata_shards_per_domain", t.metadata_shards_per_domain},
  };
  for (const Cap& cap : kCaps) {
    if (cap.cap >= cap.start) continue;
    bool cap_given = find_place(c, "policy", cap.cap_key) != nullptr;
    add(c, Severity::kWarning, FindingKind::kDegenerate, cap_given ? "policy" : "topology",
        cap_given ? cap.cap_key : cap.topology_key,
        quote_key(cap.cap_key) + " is " + integer_text(cap.cap) + ", below the starting " +
            quote_key(cap.topology_key) + " " + integer_text(cap.start));
  }
  // Horizontal scaling only adds units below the caps; usm can still grow
  // its metadata mesh, which adds API nodes whatever the caps.
  if (s.scale_mode == ScaleMode::kHorizontal && s.system == System::kPcs &&
      t.rdma_rails >= p.max_rdma_rails && t.gpu_nodes_per_rack >= p.max_gpu_nodes_per_rack &&
      t.storage_nodes >= p.max_storage_nodes) {
    add(c, Severity::kWarning, FindingKind::kDegenerate, "", "scale_mode",
        "scale_mode \"horizontal\" can never act: \"rdma_rails\", \"gpu_nodes_per_rack\" and "
        "\"storage_nodes\" are already at their caps");
  }
}

// A count of ticks can be one more than int64 holds.
std::string count_text(uint64_t value) {
  std::string out;
  commit(out, write_uint(room(out, kMaxIntChars), value));
  return out;
}

std::string size_text(double bytes) {
  // Up to YiB: a duration of INT64_MAX microseconds at one a tick writes
  // zebibytes.
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 8) {
    bytes /= 1024.0;
    unit += 1;
  }
  std::string out;
  append_text(out, f1(bytes), " ", units[unit]);
  return out;
}

// For a scenario the run accepts: tick_us positive, or a negative duration.
void check_timing(Check& c, const Scenario& s, const CheckOptions& options) {
  if (s.duration_us < 0) {
    add(c, Severity::kWarning, FindingKind::kTiming, "", "duration_us",
        "duration_us " + integer_text(s.duration_us) + " is negative: no tick runs");
  } else if (s.tick_us > s.duration_us && s.duration_us > 0) {
    add(c, Severity::kWarning, FindingKind::kTiming, "",
        find_place(c, "", "tick_us") ? "tick_us" : "duration_us",
        "tick_us " + integer_text(s.tick_us) + " is larger than duration_us " +
            integer_text(s.duration_us) + ": only the tick at 0 runs");
  } else if (s.duration_us > 0 && s.duration_us % s.tick_us != 0) {
    add(c, Severity::kNote, FindingKind::kTiming, "", "duration_us",
        "duration_us " + integer_text(s.duration_us) + " is not a multiple of tick_us " +
            integer_text(s.tick_us) + "; the last tick is at " +
            integer_text(s.duration_us - s.duration_us % s.tick_us));
  }
  CostEstimate cost = estimate_cost(s, options.sample_ticks);
  // The run counts its ticks in int64; one more than that never completes.
  bool uncountable = cost.ticks > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  bool large = cost.output_bytes >= options.large_output_bytes;
  std::string message = count_text(cost.ticks) + (cost.ticks == 1 ? " tick" : " ticks");
  if (uncountable) message += ", more than a signed 64-bit count holds: the run cannot finish";
  message += "; about " + size_text(cost.output_bytes) + " of output";
  if (cost.sample_ticks > 0 && cost.sample_ticks < cost.ticks) {
    message += " (estimated from the first " + count_text(cost.sample_ticks) + " ticks)";
  }
  add(c, large || uncountable ? Severity::kWarning : Severity::kNote, FindingKind::kCost, "",
      "duration_us", std::move(message));
}

// In file order, as a reader goes through the file; findings at the same
// place keep the order they were made in. Places are sorted, not findings,
// so each finding moves once.
std::vector<Finding> in_file_order(std::vector<Finding> findings) {
  struct Place {
    int64_t line;
    int64_t column;
    size_t index;
  };
  std::vector<Place> order;
  order.reserve(findings.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    order.push_back(Place{findings[i].line, findings[i].column, i});
  }
  std::sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
    return std::tie(a.line, a.column, a.index) < std::tie(b.line, b.column, b.index);
  });
  std::vector<Finding> sorted;
  sorted.reserve(findings.size());
  for (const Place& p : order) sorted.push_back(std::move(findings[p.index]));
  return sorted;
}

}  // namespace

std::string_view string_of_severity(Severity severity) {
  switch (severity) {
    case Severity::kNote:
      return "note";
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
  }
  return "";
}

std::string_view string_of_finding_kind(FindingKind kind) {
  switch (kind) {
    case FindingKind::kLoadError:
      return "load-error";
    case FindingKind::kUnknownKey:
      return "unknown-key";
    case FindingKind::kDuplicateKey:
      return "duplicate-key";
    case FindingKind::kFallback:
      return "fallback";
    case FindingKind::kDegenerate:
      return "degenerate";
    case FindingKind::kCost:
      return "cost";
    case FindingKind::kTiming:
      return "timing";
  }
  return "";
}

std::vector<Finding> check_file(const std::string& path, const CheckOptions& options) {
  size_t size = 0;
  std::string padded;
  try {
    padded = read_scenario_file(path, size);
  } catch (const FatalError& e) {
    return {Finding{path, 0, 0, Severity::kError, FindingKind::kLoadError, "", e.message}};
  }
  return check_text(path, padded, size, options);
}

std::vector<Finding> check_text(const std::string& file, const std::string& padded, size_t size,
                                const CheckOptions& options) {
  Check c{file, {}, {}, {}};
  std::vector<LoadNote> notes;
  Scenario s;
  try {
    s = load_scenario(options.system.value_or(System::kPcs), padded, size, &notes);
  } catch (const FatalError& e) {
    // An unknown "system" or "scale_mode" has a place; a JSON error has none.
    set_places(c, locate_keys(padded, size));
    std::string_view key = e.message.starts_with("unknown system: ")       ? "system"
                           : e.message.starts_with("unknown scale_mode: ") ? "scale_mode"
                                                                           : "";
    if (key.empty()) {
      return {Finding{file, 0, 0, Severity::kError, FindingKind::kLoadError, "", e.message}};
    }
    add(c, Severity::kError, FindingKind::kLoadError, "", key, e.message);
    return std::move(c.findings);
  }
  set_places(c, locate_keys(padded, size));
  c.findings.reserve(notes.size() + 8);
  for (const LoadNote& note : notes) report_note(c, note);
  notes = std::vector<LoadNote>();  // freed: a file of millions of keys holds less at once
  check_signs<Workload>(c, "workload", s.workload, kWorkloadFields);
  check_signs<Topology>(c, "topology", s.topology, kTopologyFields);
  check_signs<Policy>(c, "policy", s.policy, kPolicyFields);
  check_capacity(c, s.topology);
  check_thresholds(c, s.topology);
  check_caps(c, s);
  if (s.tick_us <= 0 && s.duration_us >= 0) {
    add(c, Severity::kError, FindingKind::kLoadError, "", "tick_us",
        "tick_us must be positive, got " + integer_text(s.tick_us));
  } else {
    check_timing(c, s, options);
  }
  c.by_name = std::vector<size_t>();
  c.places = std::vector<KeyPlace>();
  return in_file_order(std::move(c.findings));
}

int exit_status_of(const std::vector<Finding>& findings) {
  int status = 0;
  for (const Finding& f : findings) {
    switch (f.severity) {
      case Severity::kNote:
        break;
      case Severity::kWarning:
        status = std::max(status, 1);
        break;
      case Severity::kError:
        status = 2;
        break;
    }
  }
  return status;
}

std::string findings_text(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out.append(f.file);
    if (f.line > 0) append_text(out, ":", f.line, ":", f.column);
    append_text(out, ": ", string_of_severity(f.severity), ": ", f.message, "\n");
  }
  return out;
}

std::string findings_json(const std::vector<Finding>& findings) {
  std::string out = "[";
  for (const Finding& f : findings) {
    if (out.size() > 1) out.append(",\n ");
    out.push_back('{');
    append_json_key(out, "file");
    append_json_string(out, f.file);
    append_json_key(out, "line");
    if (f.line > 0) {
      append_json_int(out, f.line);
    } else {
      out.append("null");
    }
    append_json_key(out, "column");
    if (f.line > 0) {
      append_json_int(out, f.column);
    } else {
      out.append("null");
    }
    append_json_key(out, "severity");
    append_json_string(out, string_of_severity(f.severity));
    append_json_key(out, "kind");
    append_json_string(out, string_of_finding_kind(f.kind));
    append_json_key(out, "key");
    append_json_string(out, f.key_path);
    append_json_key(out, "message");
    append_json_string(out, f.message);
    out.push_back('}');
  }
  out.append("]\n");
  return out;
}

}  // namespace velmora
