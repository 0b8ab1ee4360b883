#include "check/check.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The state of one file's check.
struct Check {
  std::string file;
  std::string_view text;
  std::vector<KeyPlace> places;
  std::vector<Finding> findings;
};

std::string key_path(std::string_view group, std::string_view key) {
  std::string path(group);
  if (!path.empty()) path.push_back('.');
  path.append(key);
  return path;
}

const KeyPlace* find_place(const Check& c, std::string_view group, std::string_view key,
                           int occurrence = 1) {
  for (const KeyPlace& p : c.places) {
    if (p.group == group && p.key == key && p.occurrence == occurrence) return &p;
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
    LineColumn at = line_column(c.text, place->offset);
    f.line = at.line;
    f.column = at.column;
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

// Edit distance between two keys (insertions, deletions, substitutions).
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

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

// "; did you mean ...?" or "; it belongs in ..." or nothing.
std::string suggestion(std::string_view group, std::string_view key) {
  for (std::string_view other : kGroups) {
    if (other == group) continue;
    for (std::string_view k : keys_of(other)) {
      if (k != key) continue;
      return other.empty() ? "; it belongs at the top level"
                           : "; it belongs in " + quote_key(other);
    }
  }
  std::string_view best;
  size_t best_distance = 0;
  for (std::string_view k : keys_of(group)) {
    size_t d = edit_distance(key, k);
    if (best.empty() || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  // Close: a couple of slips, or a quarter of the key's length.
  if (!best.empty() && (best_distance <= 2 || best_distance * 4 <= key.size())) {
    return "; did you mean " + quote_key(best) + "?";
  }
  return "";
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
          "unknown key " + key + " " + where(note.group) + suggestion(note.group, note.key),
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
  Check c{file, std::string_view(padded.data(), size), {}, {}};
  std::vector<LoadNote> notes;
  Scenario s;
  try {
    s = load_scenario(options.system.value_or(System::kPcs), padded, size, &notes);
  } catch (const FatalError& e) {
    // An unknown "system" or "scale_mode" has a place; a JSON error has none.
    c.places = locate_keys(padded, size);
    std::string_view key = e.message.starts_with("unknown system: ")       ? "system"
                           : e.message.starts_with("unknown scale_mode: ") ? "scale_mode"
                                                                           : "";
    if (key.empty()) {
      return {Finding{file, 0, 0, Severity::kError, FindingKind::kLoadError, "", e.message}};
    }
    add(c, Severity::kError, FindingKind::kLoadError, "", key, e.message);
    return c.findings;
  }
  c.places = locate_keys(padded, size);
  for (const LoadNote& note : notes) report_note(c, note);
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
  // In file order, as a reader goes through the file.
  std::stable_sort(c.findings.begin(), c.findings.end(), [](const Finding& a, const Finding& b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
  });
  return c.findings;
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
