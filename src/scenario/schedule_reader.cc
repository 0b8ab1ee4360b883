/*
 * Reads the "workload.schedule" member into a LoadSchedule, from inline JSON points or from a CSV
 * file it names, and refuses anything malformed by throwing one LoadError. read_schedule checks
 * the object's keys and reads the scale before anything else. It then hands the points to
 * read_points, or the file to read_text_file and read_schedule_csv, and only after that reads the
 * shape and repeat_us. Both paths build points through add_point, so a rate a point leaves out
 * keeps its previous value. Every failure goes through fail, which turns a Location (member path,
 * or file and line) into the message and the error's fields.
 */
#include "scenario/schedule_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fatal_error.h"
#include "base/json_text.h"
#include "base/text.h"
#include "scenario/fields.h"
#include "scenario/loader.h"

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Where something wrong stands: a member of the schedule's object, or a
// line of its file.
struct Location {
  std::string member;  // within the schedule: "points[2].at_us"; "" for the schedule itself
  std::string file;    // the CSV file, when the schedule came from one
  int64_t line = 0;    // from 1 in `file`; 0 for the whole file
};

// A location inside the schedule's JSON object, with no file or line.
Location member_at(std::string member) { return Location{std::move(member), "", 0}; }

// Extends a member path by one step: a name gets a dot before it unless the path is still empty,
// while an index step starting with '[' joins directly; e.g. "points" then "[2]" then "at_us"
// gives "points[2].at_us".
Location below(const Location& at, std::string_view step) {
  std::string member = at.member;
  if (!member.empty() && step.front() != '[') member.push_back('.');
  member.append(step);
  return member_at(std::move(member));
}

// The message starts with the schedule's key path plus the member, with no dot before an index, or
// with PATH, or PATH:LINE when a line is known; ": reason" follows. The error also keeps the
// member, file and line apart, and since this throws, nothing after a call to it runs.
[[noreturn]] void fail(const Location& at, std::string_view reason) {
  LoadError e{{""}, LoadFailure::kSchedule};
  if (at.file.empty()) {
    e.message = key_path(GroupId::kWorkload, schedule_key());
    if (!at.member.empty()) e.message.append(at.member.front() == '[' ? "" : ".").append(at.member);
  } else {
    e.message = at.file;
    if (at.line > 0) append_text(e.message, ":", at.line);
  }
  append_text(e.message, ": ", reason);
  e.schedule_member = at.member;
  e.schedule_file = at.file;
  e.schedule_line = at.line;
  throw e;
}

// Compares the name with each rate's name in kRates; any other name gives nullopt, which callers
// report with rate_list().
std::optional<Rate> rate_named(std::string_view name) {
  for (Rate r : kRates) {
    if (string_of_rate(r) == name) return r;
  }
  return std::nullopt;
}

// Joins the rate names with ", ", but puts " or " before kBulkWrite's name whenever some name
// comes before it.
std::string rate_list() {
  std::string list;
  for (Rate r : kRates) {
    if (!list.empty()) list.append(r == Rate::kBulkWrite ? " or " : ", ");
    list.append(string_of_rate(r));
  }
  return list;
}

// A rate: a finite number of 0 or more, as a JSON number.
double rate_value(element value, const Location& where) {
  double x = 0.0;
  // The three numeric kinds convert to double, and every other JSON type fails at once with the
  // same message the range check uses.
  switch (value.type()) {
    case element_type::INT64:
      x = static_cast<double>(int64_t(value));
      break;
    case element_type::UINT64:
      x = static_cast<double>(uint64_t(value));
      break;
    case element_type::DOUBLE:
      x = double(value);
      break;
    case element_type::STRING:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      fail(where, "must be a number of 0 or more");
  }
  // Negative values and non-finite values are refused after conversion, so each rate kept is
  // finite and at least 0.
  if (!std::isfinite(x) || x < 0.0) fail(where, "must be a number of 0 or more");
  return x;
}

// A rate the run draws as `rate` × `scale`, which must stay finite: an
// overflowing product is refused as an infinite rate written directly.
void check_scaled(double rate, double scale, const Location& where, std::string_view name = "") {
  // The run uses rate × scale, so a rate that is finite by itself can still overflow. For example,
  // rate 1e300 with scale 1e10 gives infinity and fails with "... times scale 1e10 it is not
  // finite". The CSV reader passes the column name, because its location is only a line.
  if (std::isfinite(rate * scale)) return;
  std::string reason(name);
  if (!reason.empty()) reason.push_back(' ');
  reason.append("must be a number of 0 or more; times scale ");
  append_json_double(reason, scale);
  reason.append(" it is not finite");
  fail(where, reason);
}

int64_t time_value(element value, const Location& where) {
  // Only INT64 is accepted: a number with a fraction or exponent (DOUBLE), or one above the int64
  // range (UINT64), fails as not an integer.
  if (value.type() != element_type::INT64) fail(where, "must be an integer (µs)");
  int64_t t = int64_t(value);
  if (t < 0) fail(where, "must not be negative");
  return t;
}

// Appends a point, checking its time against the one before and resolving
// the rates it does not set from the one before.
void add_point(LoadSchedule& s, int64_t at_us,
               const std::array<std::optional<double>, kRateCount>& set,
               const OfferedRates& unscheduled, const Location& where) {
  // Times must rise strictly, so an equal time fails too; e.g. points at 100 and then 100 are
  // refused.
  if (!s.points.empty() && at_us <= s.points.back().at_us) {
    std::string reason = "must be larger than the point before's (";
    append_text(reason, s.points.back().at_us, ")");
    fail(where, reason);
  }
  // The first point starts from the workload's own rates and each later one from the previous
  // point's resolved rates. A rate a point does not set therefore carries forward: {at_us:0, rate
  // 5} then {at_us:10} gives the second point that rate at 5.
  SchedulePoint p{at_us, s.points.empty() ? unscheduled : s.points.back().rates};
  for (Rate r : kRates) {
    size_t i = static_cast<size_t>(r);
    if (!set[i]) continue;
    rate_of(p.rates, r) = *set[i];
    // Marks the rate as set by some point of the schedule; the flag is never cleared.
    s.scheduled[i] = true;
  }
  s.points.push_back(p);
}

void read_points(LoadSchedule& s, element value, const OfferedRates& unscheduled, double scale) {
  Location where = member_at("points");
  simdjson::dom::array points;
  // A non-array and an empty array fail with the same message.
  if (value.get(points) != simdjson::SUCCESS || points.size() == 0) {
    fail(where, "must be a non-empty array of points");
  }
  int64_t index = 0;
  for (element point : points) {
    // The index step, e.g. "[2]", so messages name the failing point.
    std::string step = "[";
    append_text(step, index, "]");
    Location at = below(where, step);
    simdjson::dom::object members;
    if (point.get(members) != simdjson::SUCCESS) fail(at, "must be an object");
    std::optional<int64_t> at_us;
    // One slot per rate, indexed by the Rate's value; an empty slot means this point leaves that
    // rate as it was.
    std::array<std::optional<double>, kRateCount> set{};
    for (auto [key, member] : members) {
      Location name = below(at, key);
      if (key == "at_us") {
        // A repeated key within one point is refused rather than one value silently winning.
        if (at_us) fail(name, "given twice");
        at_us = time_value(member, name);
      } else if (std::optional<Rate> r = rate_named(key)) {
        if (set[static_cast<size_t>(*r)]) fail(name, "given twice");
        set[static_cast<size_t>(*r)] = rate_value(member, name);
        // The scale is known here because read_schedule reads it before the points.
        check_scaled(*set[static_cast<size_t>(*r)], scale, name);
      } else {
        fail(name, "not a rate (" + rate_list() + ") nor at_us");
      }
    }
    // A point without at_us fails; a time-order failure is reported at its at_us member.
    if (!at_us) fail(at, "has no at_us");
    add_point(s, *at_us, set, unscheduled, below(at, "at_us"));
    index += 1;
  }
}

// The file through the scenario's own reader: the same size cap (a device
// that never ends is refused, not read for ever) and the same "PATH: reason".
std::string read_text_file(const std::string& path) {
  size_t size = 0;
  std::string text;
  try {
    text = read_scenario_file(path, size);
  } catch (const LoadError& e) {
    // The reader's message already names the path, so only the failure kind and the schedule file
    // are changed before rethrowing.
    LoadError failure = e;  // already "PATH: reason"
    failure.failure = LoadFailure::kSchedule;
    failure.schedule_file = path;
    throw failure;
  }
  // Keeps only the `size` bytes that read_scenario_file reported through its out-parameter.
  text.resize(size);
  return text;
}

// An empty dir or an absolute name gives the name unchanged; otherwise exactly one '/' joins them,
// so "cfg" and "cfg/" with "load.csv" both give "cfg/load.csv".
std::string joined(const std::string& dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string path = dir;
  if (path.back() != '/') path.push_back('/');
  return path.append(name);
}

// Blanks around a field are not part of it, as spreadsheets and people
// write them.
std::string_view trimmed(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  return field;
}

// Splits on every comma, with no quoting, and trims each field. A line always gives at least one
// field, and a trailing comma gives an empty last field: "10, 5," → "10", "5", "".
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    size_t comma = line.find(',', at);
    fields.push_back(
        trimmed(line.substr(at, comma == std::string_view::npos ? line.npos : comma - at)));
    if (comma == std::string_view::npos) return fields;
    at = comma + 1;
  }
}

}  // namespace

LoadSchedule read_schedule_csv(std::string_view text, const std::string& path,
                               const OfferedRates& unscheduled, double scale) {
  LoadSchedule s;
  // A byte-order mark, as spreadsheets write one, is not part of the header.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::optional<Rate>> columns;  // after at_us
  int64_t line_number = 0;
  bool header = true;
  while (!text.empty()) {
    // Takes one line up to '\n'; a last line without one takes the rest of the text, which ends
    // the loop.
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line_number += 1;
    // Dropping a final '\r' lets CRLF files read the same. Blank lines are skipped but still
    // counted, so messages give the file's own line numbers.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Location where{"", path, line_number};
    if (line.empty()) continue;
    std::vector<std::string_view> fields = split_fields(line);
    if (header) {
      // The first non-blank line is the header; split_fields always returns a field, so front()
      // exists.
      if (fields.front() != "at_us") fail(where, "the header must start with at_us");
      for (size_t i = 1; i < fields.size(); ++i) {
        std::optional<Rate> r = rate_named(fields[i]);
        if (!r)
          fail(where, "\"" + std::string(fields[i]) + "\" is not a rate (" + rate_list() + ")");
        // A column named twice is refused, as a repeated key is in JSON points.
        for (const std::optional<Rate>& c : columns) {
          if (c == r) fail(where, std::string(fields[i]) + " given twice");
        }
        columns.push_back(r);
      }
      header = false;
      continue;
    }
    // Each row needs one field per header column: with header "at_us,A,B", the row "10,5" fails
    // with "2 fields, the header has 3".
    if (fields.size() != columns.size() + 1) {
      std::string reason;
      append_text(reason, static_cast<int64_t>(fields.size()), " fields, the header has ",
                  static_cast<int64_t>(columns.size() + 1));
      fail(where, reason);
    }
    int64_t at_us = 0;
    std::string_view t = fields[0];
    // from_chars takes no leading '+' or blanks, so "+10" fails here, while "-5" parses and then
    // fails as negative.
    auto [end_t, ec_t] = std::from_chars(t.data(), t.data() + t.size(), at_us);
    // Overflow gets its own message before the general one.
    if (ec_t == std::errc::result_out_of_range) fail(where, "at_us is too large for 64 bits");
    if (t.empty() || ec_t != std::errc{} || end_t != t.data() + t.size()) {
      fail(where, "at_us must be an integer (µs)");
    }
    if (at_us < 0) fail(where, "at_us must not be negative");
    std::array<std::optional<double>, kRateCount> set{};
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string_view f = fields[i + 1];
      if (f.empty()) continue;  // the rate keeps its value
      double x = 0.0;
      // from_chars can also read "inf" and "nan"; isfinite refuses those, just as it refuses
      // overflowing input.
      auto [end_f, ec_f] = std::from_chars(f.data(), f.data() + f.size(), x);
      if (ec_f != std::errc{} || end_f != f.data() + f.size() || !std::isfinite(x) || x < 0.0) {
        fail(where, std::string(string_of_rate(*columns[i])) + " must be a number of 0 or more");
      }
      check_scaled(x, scale, where, string_of_rate(*columns[i]));
      set[static_cast<size_t>(*columns[i])] = x;
    }
    // Checked here so the message says at_us and the row; add_point's own check then cannot fail
    // on this path.
    if (!s.points.empty() && at_us <= s.points.back().at_us) {
      std::string reason = "at_us must be larger than the row before's (";
      append_text(reason, s.points.back().at_us, ")");
      fail(where, reason);
    }
    add_point(s, at_us, set, unscheduled, where);
  }
  // A header still expected means no non-blank line was seen at all.
  if (header) fail(Location{"", path, 0}, "empty: needs a header and at least one row");
  if (s.points.empty()) fail(Location{"", path, 0}, "no rows after the header");
  return s;
}

LoadSchedule read_schedule(element value, const OfferedRates& unscheduled,
                           const std::string& base_dir) {
  const Location here = member_at("");
  simdjson::dom::object members;
  if (value.get(members) != simdjson::SUCCESS) fail(here, "must be an object");
  std::optional<element> shape, scale, repeat, points, file;
  // Each known key goes to its slot; an unknown key or a repeated one fails at that member.
  for (auto [key, member] : members) {
    Location where = member_at(std::string(key));
    std::optional<element>* slot = key == "shape"       ? &shape
                                   : key == "scale"     ? &scale
                                   : key == "repeat_us" ? &repeat
                                   : key == "points"    ? &points
                                   : key == "file"      ? &file
                                                        : nullptr;
    if (slot == nullptr) {
      fail(where, "unknown key (shape, scale, repeat_us, points or file)");
    }
    if (*slot) fail(where, "given twice");
    *slot = member;
  }
  // Exactly one source of points is allowed.
  if (points && file) fail(here, "takes \"points\" or \"file\", not both");
  if (!points && !file) fail(here, "needs \"points\" or \"file\"");

  // Read first: the points' rates are checked against it.
  double factor = scale ? rate_value(*scale, member_at("scale")) : 1.0;
  LoadSchedule s;
  if (file) {
    std::string_view name;
    // A non-string or an empty name fails before any path is built.
    if (file->get(name) != simdjson::SUCCESS || name.empty()) {
      fail(member_at("file"), "must be a file name");
    }
    std::string path = joined(base_dir, name);
    // The joined path, not the bare name, names the file in messages.
    s = read_schedule_csv(read_text_file(path), path, unscheduled, factor);
  } else {
    read_points(s, *points, unscheduled, factor);
  }
  // Without "shape", s.shape stays as LoadSchedule sets it; any text other than the two shape
  // names fails.
  if (shape) {
    std::string_view text;
    Location where = member_at("shape");
    if (shape->get(text) != simdjson::SUCCESS) fail(where, "must be \"step\" or \"linear\"");
    if (text == string_of_schedule_shape(ScheduleShape::kStep)) {
      s.shape = ScheduleShape::kStep;
    } else if (text == string_of_schedule_shape(ScheduleShape::kLinear)) {
      s.shape = ScheduleShape::kLinear;
    } else {
      fail(where, "must be \"step\" or \"linear\", got \"" + std::string(text) + "\"");
    }
  }
  // Stored as read, or 1.0 when "scale" is absent.
  s.scale = factor;
  // repeat_us follows the same integer rule as at_us: an int64 of 0 or more.
  if (repeat) s.repeat_us = time_value(*repeat, member_at("repeat_us"));
  return s;
}

}  // namespace velmora
