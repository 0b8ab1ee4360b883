#include "scenario/loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <type_traits>
#include <utility>

#include "base/fatal_error.h"
#include "scenario/fields.h"
#include "scenario/schedule_reader.h"

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Scenarios are a few kilobytes; the cap keeps an endless source such as a
// character device from being read forever.
constexpr size_t kMaxScenarioBytes = size_t{256} << 20;

[[noreturn]] void fail_with_errno(const std::string& path, int error) {
  throw FatalError{path + ": " + std::strerror(error)};
}

// The whole file followed by simdjson's padding (not counted in the size
// returned). Reads straight into the heap: a scenario is read the same under
// a small stack limit.
std::string read_padded(const std::string& path, size_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_with_errno(path, errno);
  std::string content;
  size = 0;
  constexpr size_t kChunk = 65536;
  for (;;) {
    if (content.size() < size + kChunk + simdjson::SIMDJSON_PADDING) {
      content.resize(size + kChunk + simdjson::SIMDJSON_PADDING);
    }
    ssize_t n = ::read(fd, content.data() + size, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      fail_with_errno(path, error);
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    if (size > kMaxScenarioBytes) {
      ::close(fd);
      fail_with_errno(path, EFBIG);
    }
  }
  ::close(fd);
  return content;
}

[[noreturn]] void fail_json(simdjson::error_code error) {
  throw FatalError{simdjson::error_message(error)};
}

// simdjson accepts integers up to 2^64 - 1 as unsigned; the scenario format
// does not, wherever they stand.
void reject_unsigned_integers(element value) {
  switch (value.type()) {
    case element_type::ARRAY:
      for (element item : simdjson::dom::array(value)) reject_unsigned_integers(item);
      return;
    case element_type::OBJECT:
      for (simdjson::dom::key_value_pair member : simdjson::dom::object(value)) {
        reject_unsigned_integers(member.value);
      }
      return;
    case element_type::UINT64:
      fail_json(simdjson::NUMBER_OUT_OF_RANGE);
    case element_type::INT64:
    case element_type::DOUBLE:
    case element_type::STRING:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
      return;
  }
}

// The first member named `key`; nothing when absent or when `value` is not an object.
std::optional<element> member(element value, std::string_view key) {
  if (value.type() != element_type::OBJECT) return std::nullopt;
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(value)) {
    if (m.key == key) return m.value;
  }
  return std::nullopt;
}

std::string_view json_type_of(element value) {
  switch (value.type()) {
    case element_type::ARRAY:
      return "an array";
    case element_type::OBJECT:
      return "an object";
    case element_type::INT64:
    case element_type::UINT64:
      return "an integer";
    case element_type::DOUBLE:
      return "a number";
    case element_type::STRING:
      return "a string";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "";
}

// How a value fits a key of each kind: the readers use a value only when it
// fits, and the notes say why one did not.
LoadIssue number_fit(element value) {
  switch (value.type()) {
    case element_type::DOUBLE:
    case element_type::INT64:
      return LoadIssue::kNone;
    case element_type::STRING:
      return number_of_text(std::string_view(value)) ? LoadIssue::kNone : LoadIssue::kNotANumber;
    case element_type::UINT64:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      return LoadIssue::kWrongType;
  }
  return LoadIssue::kWrongType;
}

LoadIssue integer_fit(element value) {
  switch (value.type()) {
    case element_type::INT64:
      return LoadIssue::kNone;
    case element_type::DOUBLE:
    case element_type::STRING:
      return LoadIssue::kNotIntegerLiteral;
    case element_type::UINT64:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      return LoadIssue::kWrongType;
  }
  return LoadIssue::kWrongType;
}

LoadIssue text_fit(element value) {
  return value.type() == element_type::STRING ? LoadIssue::kNone : LoadIssue::kWrongType;
}

LoadIssue object_fit(element value) {
  return value.type() == element_type::OBJECT ? LoadIssue::kNone : LoadIssue::kWrongType;
}

// Fills every field of `group` that `value` gives a usable value for; the
// rest keep what they hold (the defaults).
template <typename Group>
void read_group(element value, std::span<const Field<Group>> fields, Group& group) {
  for (const Field<Group>& field : fields) {
    switch (field.kind) {
      case FieldKind::kNumber:
        group.*field.number = f_default(value, field.key, field.number_default);
        break;
      case FieldKind::kInteger:
        group.*field.integer = i_default(value, field.key, field.integer_default);
        break;
    }
  }
}

// Notes every member of `value` (an object) that the run does not use as
// written: unknown keys, repeated keys, and values that do not fit. `fit`
// gives the fit of a known key's value, or nothing for an unknown key.
template <typename Fit>
void note_members(element value, std::string_view group, Fit fit, std::vector<LoadNote>& notes) {
  std::map<std::string_view, int> seen;
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(value)) {
    int occurrence = ++seen[m.key];
    std::optional<LoadIssue> issue = fit(m.key, m.value);
    LoadNote note{std::string(group), std::string(m.key), occurrence, LoadIssue::kNone,
                  json_type_of(m.value)};
    if (!issue) {
      note.issue = LoadIssue::kUnknownKey;
    } else if (occurrence > 1) {
      note.issue = LoadIssue::kDuplicateKey;
    } else {
      note.issue = *issue;
    }
    if (note.issue != LoadIssue::kNone) notes.push_back(std::move(note));
  }
}

template <typename Group>
void note_group(element value, std::string_view group, std::span<const Field<Group>> fields,
                std::vector<LoadNote>& notes) {
  note_members(
      value, group,
      [&](std::string_view key, element v) -> std::optional<LoadIssue> {
        if (std::is_same_v<Group, Workload> && key == kScheduleKey) return LoadIssue::kNone;
        for (const Field<Group>& field : fields) {
          if (field.key != key) continue;
          switch (field.kind) {
            case FieldKind::kNumber:
              return number_fit(v);
            case FieldKind::kInteger:
              return integer_fit(v);
          }
        }
        return std::nullopt;
      },
      notes);
}

void note_top_level(element top, std::vector<LoadNote>& notes) {
  note_members(
      top, "",
      [](std::string_view key, element v) -> std::optional<LoadIssue> {
        if (key == "workload" || key == "topology" || key == "policy") return object_fit(v);
        if (key == "name" || key == "system" || key == "scale_mode") return text_fit(v);
        for (const Field<Scenario>& field : kTopLevelFields) {
          if (field.key == key) return integer_fit(v);
        }
        return std::nullopt;
      },
      notes);
  // Only the first member of each group's name is read.
  std::map<std::string_view, int> seen;
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(top)) {
    if (++seen[m.key] > 1 || m.value.type() != element_type::OBJECT) continue;
    if (m.key == "workload") note_group<Workload>(m.value, m.key, kWorkloadFields, notes);
    // A schedule is read strictly: what is wrong in it fails the load.
    if (m.key == "topology") note_group<Topology>(m.value, m.key, kTopologyFields, notes);
    if (m.key == "policy") note_group<Policy>(m.value, m.key, kPolicyFields, notes);
  }
}

}  // namespace

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::optional<double> number_of_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* first = text.data();
  const char* last = first + text.size();
  double value = 0.0;
  std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

double f_default(element value, std::string_view key, double fallback) {
  std::optional<element> found = member(value, key);
  if (!found || number_fit(*found) != LoadIssue::kNone) return fallback;
  switch (found->type()) {
    case element_type::DOUBLE:
      return double(*found);
    case element_type::INT64:
      return static_cast<double>(int64_t(*found));
    case element_type::STRING:
      return *number_of_text(std::string_view(*found));
    case element_type::UINT64:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      return fallback;
  }
  return fallback;
}

int64_t i_default(element value, std::string_view key, int64_t fallback) {
  std::optional<element> found = member(value, key);
  if (!found || integer_fit(*found) != LoadIssue::kNone) return fallback;
  return int64_t(*found);
}

std::string s_default(element value, std::string_view key, std::string_view fallback) {
  std::optional<element> found = member(value, key);
  if (!found || text_fit(*found) != LoadIssue::kNone) return std::string(fallback);
  return std::string(std::string_view(*found));
}

std::string read_scenario_file(const std::string& path, size_t& size) {
  return read_padded(path, size);
}

Scenario load_scenario(System cli_system, const std::string& padded, size_t size,
                       std::vector<LoadNote>* notes, const std::string& base_dir) {
  simdjson::dom::parser parser;
  element top;
  // The buffer already carries the padding, so simdjson need not copy it.
  if (simdjson::error_code error = parser.parse(padded.data(), size, false).get(top)) {
    fail_json(error);
  }
  reject_unsigned_integers(top);
  if (top.type() != element_type::OBJECT) fail_json(simdjson::INCORRECT_TYPE);
  if (notes) note_top_level(top, *notes);

  // Groups first, in the order policy, topology, workload; then the top-level
  // keys in an order that decides which of two bad texts is reported.
  Scenario s;
  if (std::optional<element> policy = member(top, "policy")) {
    read_group<Policy>(*policy, kPolicyFields, s.policy);
  }
  if (std::optional<element> topology = member(top, "topology")) {
    read_group<Topology>(*topology, kTopologyFields, s.topology);
  }
  if (std::optional<element> workload = member(top, "workload")) {
    read_group<Workload>(*workload, kWorkloadFields, s.workload);
    if (workload->type() == element_type::OBJECT) {
      if (std::optional<element> schedule = member(*workload, kScheduleKey)) {
        s.schedule = read_schedule(*schedule, constant_rates(s.workload), base_dir);
      }
    }
  }
  s.scale_mode = scale_mode_of_string(s_default(top, "scale_mode", "both"));
  read_group<Scenario>(top, kTopLevelFields, s);
  s.system = system_of_string(s_default(top, "system", string_of_system(cli_system)));
  s.name = s_default(top, "name", "scenario");
  return s;
}

Scenario parse_scenario(System cli_system, const std::string& path) {
  size_t size = 0;
  std::string padded = read_padded(path, size);
  return load_scenario(cli_system, padded, size, nullptr, directory_of(path));
}

}  // namespace velmora
