#include "scenario/loader.h"

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <type_traits>
#include <utility>

#include "base/text.h"
#include "scenario/fault_reader.h"
#include "scenario/json_error.h"
#include "scenario/schedule_reader.h"

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Scenarios are a few kilobytes; the cap keeps an endless source such as a
// character device from being read forever.
constexpr size_t kMaxScenarioBytes = size_t{256} << 20;

[[noreturn]] void fail_with_errno(const std::string& path, int error) {
  throw LoadError{{path + ": " + std::strerror(error)}, LoadFailure::kUnreadable, TextKey::kName};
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

// simdjson's default, which the fault finder follows.
constexpr size_t kMaxDepth = simdjson::DEFAULT_MAX_DEPTH;

// The JSON reader's message, then where the text goes wrong. An empty text
// and a lack of memory have no place to point at.
[[noreturn]] void fail_json(simdjson::error_code error, std::string_view text) {
  LoadError e{{simdjson::error_message(error)}, LoadFailure::kInvalidJson, TextKey::kName};
  if (error != simdjson::EMPTY && error != simdjson::MEMALLOC) {
    if (std::optional<JsonError> fault = find_json_error(text, kMaxDepth)) {
      e.message += json_error_text(*fault);
      e.json_line = fault->line;
      e.json_column = fault->column;
      e.json_key_path = fault->key_path;
    }
  }
  throw e;
}

// simdjson accepts integers up to 2^64 - 1 as unsigned; the scenario format
// does not, wherever they stand.
void reject_unsigned_integers(element value, std::string_view text) {
  switch (value.type()) {
    case element_type::ARRAY:
      for (element item : simdjson::dom::array(value)) reject_unsigned_integers(item, text);
      return;
    case element_type::OBJECT:
      for (simdjson::dom::key_value_pair member : simdjson::dom::object(value)) {
        reject_unsigned_integers(member.value, text);
      }
      return;
    case element_type::UINT64:
      fail_json(simdjson::NUMBER_OUT_OF_RANGE, text);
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

JsonType json_type_of(element value) {
  switch (value.type()) {
    case element_type::ARRAY:
      return JsonType::kArray;
    case element_type::OBJECT:
      return JsonType::kObject;
    case element_type::INT64:
    case element_type::UINT64:
      return JsonType::kInteger;
    case element_type::DOUBLE:
      return JsonType::kNumber;
    case element_type::STRING:
      return JsonType::kString;
    case element_type::BOOL:
      return JsonType::kBoolean;
    case element_type::NULL_VALUE:
      return JsonType::kNull;
  }
  return JsonType::kNull;
}

// The value of a number key: a number literal or a numeric string.
std::optional<double> number_value(element value) {
  switch (value.type()) {
    case element_type::DOUBLE:
      return double(value);
    case element_type::INT64:
      return static_cast<double>(int64_t(value));
    case element_type::STRING:
      return number_of_text(std::string_view(value));
    case element_type::UINT64:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      return std::nullopt;
  }
  return std::nullopt;
}

// How a value fits a key of `kind`: the reader uses a value only when it
// fits, and the notes say why one did not.
LoadIssue fit_of(FieldKind kind, element value) {
  element_type type = value.type();
  switch (kind) {
    case FieldKind::kNumber:
      if (number_value(value)) return LoadIssue::kNone;
      return type == element_type::STRING ? LoadIssue::kNotANumber : LoadIssue::kWrongType;
    case FieldKind::kInteger:
      if (type == element_type::INT64) return LoadIssue::kNone;
      return type == element_type::DOUBLE || type == element_type::STRING
                 ? LoadIssue::kNotIntegerLiteral
                 : LoadIssue::kWrongType;
    case FieldKind::kText:
      return type == element_type::STRING ? LoadIssue::kNone : LoadIssue::kWrongType;
    case FieldKind::kObject:
    case FieldKind::kSchedule:
      return type == element_type::OBJECT ? LoadIssue::kNone : LoadIssue::kWrongType;
    case FieldKind::kFaults:
      return type == element_type::ARRAY ? LoadIssue::kNone : LoadIssue::kWrongType;
  }
  return LoadIssue::kWrongType;
}

void set_text(Scenario& s, const Field<Scenario>& field, std::string_view text) {
  switch (field.text) {
    case TextKey::kName:
      s.name = std::string(text);
      return;
    case TextKey::kSystem:
      if (std::optional<System> system = parse_system(text)) {
        s.system = *system;
        return;
      }
      break;
    case TextKey::kScaleMode:
      if (std::optional<ScaleMode> mode = parse_scale_mode(text)) {
        s.scale_mode = *mode;
        return;
      }
      break;
  }
  throw LoadError{
      {unknown_text_message(field.info.key, text)}, LoadFailure::kUnknownText, field.text};
}

// Sets each field of `record` that `object` gives a usable value for (the
// rest keep their initialisers), in the loader's order, noting where each
// value came from into `sources` when given. Group objects at the top level
// are read into their own records.
template <typename Record>
void read_fields(element object, GroupId group, std::span<const Field<Record>> fields,
                 Record& record, ValueSource* sources) {
  for (size_t n = 0; n < fields.size(); ++n) {
    size_t i = read_backwards(group) ? fields.size() - 1 - n : n;
    const Field<Record>& field = fields[i];
    std::optional<element> found = member(object, field.info.key);
    if (!found) continue;  // the slot stays kDefault
    bool fits = fit_of(field.info.kind, *found) == LoadIssue::kNone;
    if (sources) sources[key_slot(group, i)] = fits ? ValueSource::kFile : ValueSource::kFallback;
    if (!fits) continue;
    switch (field.info.kind) {
      case FieldKind::kNumber:
        record.*field.number = *number_value(*found);
        break;
      case FieldKind::kInteger:
        record.*field.integer = int64_t(*found);
        break;
      case FieldKind::kText:
        if constexpr (std::is_same_v<Record, Scenario>) {
          set_text(record, field, std::string_view(*found));
        }
        break;
      case FieldKind::kObject:
        if constexpr (std::is_same_v<Record, Scenario>) {
          visit_group(record, field.group, [&](auto inner, auto& inner_record) {
            read_fields(*found, field.group, inner, inner_record, sources);
          });
        }
        break;
      case FieldKind::kSchedule:
      case FieldKind::kFaults:
        break;  // read strictly once the rest is read: read_strict_lists
    }
  }
}

// Notes every member of `object` that the run does not use as written:
// unknown keys, repeated keys, and values that do not fit their key.
template <typename Record>
void note_members(element object, GroupId group, std::span<const Field<Record>> fields,
                  std::vector<LoadNote>& notes) {
  std::map<std::string_view, int> seen;
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(object)) {
    int occurrence = ++seen[m.key];
    LoadNote note{group, {}, occurrence, LoadIssue::kUnknownKey, json_type_of(m.value), {}};
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].info.key != m.key) continue;
      note.field = i;
      note.issue = occurrence > 1 ? LoadIssue::kDuplicateKey : fit_of(fields[i].info.kind, m.value);
      break;
    }
    if (note.issue == LoadIssue::kNone) continue;
    note.key = std::string(m.key);
    notes.push_back(std::move(note));
  }
}

void note_scenario(element top, std::vector<LoadNote>& notes) {
  note_members<Scenario>(top, GroupId::kTop, kTopLevelFields, notes);
  // Only the first member of each group's name is read.
  std::map<std::string_view, int> seen;
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(top)) {
    if (++seen[m.key] > 1 || m.value.type() != element_type::OBJECT) continue;
    std::optional<GroupId> group = group_named(m.key);
    if (!group) continue;
    visit_fields(*group, [&](auto fields) { note_members(m.value, *group, fields, notes); });
  }
}

// The load schedule, read strictly from the first object of the group that
// has a schedule key, after every other value (its rates resolve against
// the workload's own).
void read_schedules(element top, Scenario& s, const std::string& base_dir) {
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(top)) {
    if (group_named(m.key) != GroupId::kWorkload || m.value.type() != element_type::OBJECT)
      continue;
    if (std::optional<element> found = member(m.value, schedule_key())) {
      s.schedule = read_schedule(*found, constant_rates(s.workload), base_dir);
    }
    return;  // only the first member of a group's name is read
  }
}

// The schedule, then the faults (the first "faults" member of the top level).
void read_strict_lists(element top, Scenario& s, const std::string& base_dir) {
  read_schedules(top, s, base_dir);
  if (std::optional<element> found = member(top, faults_key())) s.faults = read_faults(*found);
}

}  // namespace

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string_view string_of_json_type(JsonType type) {
  switch (type) {
    case JsonType::kObject:
      return "an object";
    case JsonType::kArray:
      return "an array";
    case JsonType::kInteger:
      return "an integer";
    case JsonType::kNumber:
      return "a number";
    case JsonType::kString:
      return "a string";
    case JsonType::kBoolean:
      return "a boolean";
    case JsonType::kNull:
      return "null";
  }
  return "";
}

JsonType json_type_taken(FieldKind kind) {
  switch (kind) {
    case FieldKind::kNumber:
      return JsonType::kNumber;
    case FieldKind::kInteger:
      return JsonType::kInteger;
    case FieldKind::kText:
      return JsonType::kString;
    case FieldKind::kObject:
    case FieldKind::kSchedule:
      return JsonType::kObject;
    case FieldKind::kFaults:
      return JsonType::kArray;
  }
  return JsonType::kObject;
}

std::string_view string_of_value_source(ValueSource source) {
  switch (source) {
    case ValueSource::kDefault:
      return "default";
    case ValueSource::kFile:
      return "file";
    case ValueSource::kFallback:
      return "fallback";
  }
  return "";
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

std::string read_scenario_file(const std::string& path, size_t& size) {
  return read_padded(path, size);
}

Scenario load_scenario(System cli_system, const std::string& padded, size_t size,
                       std::vector<LoadNote>* notes, ValueSources* sources,
                       const std::string& base_dir) {
  simdjson::dom::parser parser;
  element top;
  // The buffer already carries the padding, so simdjson need not copy it.
  std::string_view text(padded.data(), size);
  if (simdjson::error_code error = parser.parse(padded.data(), size, false).get(top)) {
    fail_json(error, text);
  }
  reject_unsigned_integers(top, text);
  if (top.type() != element_type::OBJECT) {
    std::string message = simdjson::error_message(simdjson::INCORRECT_TYPE);
    append_text(message, " The top level is ", string_of_json_type(json_type_of(top)),
                ", not an object.");
    throw LoadError{{message}, LoadFailure::kInvalidJson, TextKey::kName};
  }
  if (notes) note_scenario(top, *notes);
  if (sources) sources->fill(ValueSource::kDefault);

  Scenario s;
  s.system = cli_system;
  read_fields<Scenario>(top, GroupId::kTop, kTopLevelFields, s,
                        sources ? sources->data() : nullptr);
  read_strict_lists(top, s, base_dir);
  return s;
}

Scenario parse_scenario(System cli_system, const std::string& path) {
  size_t size = 0;
  std::string padded = read_padded(path, size);
  return load_scenario(cli_system, padded, size, nullptr, nullptr, directory_of(path));
}

}  // namespace velmora
