#include "check/check.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "check/check_state.h"
#include "check/locate.h"
#include "check/note_findings.h"
#include "check/rules.h"
#include "check/value_text.h"
#include "core/simulation.h"

namespace velmora {
namespace {

// About the whole file, or placed where invalid JSON goes wrong.
Finding whole_file_error(const std::string& file, const LoadError& e) {
  return Finding{file,
                 e.json_line,
                 e.json_column,
                 Severity::kError,
                 FindingKind::kLoadError,
                 e.json_key_path,
                 e.message};
}

// A wrong load schedule: at the line of its file, or at the member of the
// schedule's object that is wrong.
void add_schedule_error(CheckState& c, const LoadError& e) {
  if (!e.schedule_file.empty()) {
    c.findings.push_back(Finding{e.schedule_file, e.schedule_line, e.schedule_line > 0 ? 1 : 0,
                                 Severity::kError, FindingKind::kLoadError,
                                 key_path(GroupId::kWorkload, schedule_key()), e.message});
    return;
  }
  add_member_finding(c, Severity::kError, FindingKind::kLoadError, GroupId::kWorkload,
                     schedule_key(), e.schedule_member, e.message);
}

// A load that failed: an unknown text is placed at its key, a wrong load
// schedule or fault list at its member, invalid JSON where it goes wrong; an
// unreadable file is about the whole file.
std::vector<Finding> load_error_findings(const std::string& file, const std::string& padded,
                                         size_t size, const LoadError& e) {
  switch (e.failure) {
    case LoadFailure::kUnreadable:
    case LoadFailure::kInvalidJson:
      return {whole_file_error(file, e)};
    case LoadFailure::kUnknownText:
    case LoadFailure::kSchedule:
    case LoadFailure::kFaults:
      break;
  }
  CheckState c{file, {}, {}, {}, {}, std::string_view(padded.data(), size)};
  set_places(c, locate_keys(padded, size));
  if (e.failure == LoadFailure::kSchedule) {
    add_schedule_error(c, e);
  } else if (e.failure == LoadFailure::kFaults) {
    add_member_finding(c, Severity::kError, FindingKind::kLoadError, GroupId::kTop, faults_key(),
                       e.fault_member, e.message);
  } else {
    add_finding(c, Severity::kError, FindingKind::kLoadError, GroupId::kTop,
                field_of(e.text).info.key, e.message);
  }
  return std::move(c.findings);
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

std::vector<Finding> check_file(const std::string& path, const CheckOptions& options) {
  size_t size = 0;
  std::string padded;
  try {
    padded = read_scenario_file(path, size);
  } catch (const LoadError& e) {
    return {whole_file_error(path, e)};
  }
  return check_text(path, padded, size, options);
}

std::vector<Finding> check_text(const std::string& file, const std::string& padded, size_t size,
                                const CheckOptions& options) {
  CheckState c{file, {}, {}, {}, {}, std::string_view(padded.data(), size)};
  std::vector<LoadNote> notes;
  Scenario s;
  try {
    s = load_scenario(options.system.value_or(System::kPcs), padded, size, &notes, &c.sources,
                      directory_of(file));
  } catch (const LoadError& e) {
    return load_error_findings(file, padded, size, e);
  }
  set_places(c, locate_keys(padded, size));
  c.findings.reserve(notes.size() + 8);
  add_note_findings(c, notes);
  notes = std::vector<LoadNote>();  // freed: a file of millions of keys holds less at once
  for (const Rule& rule : value_rules()) rule.apply(c, s, options);
  if (std::optional<std::string> refused = refusal(s)) {
    add_finding(c, Severity::kError, FindingKind::kLoadError, GroupId::kTop, "tick_us", *refused);
  } else {
    for (const Rule& rule : timing_rules()) rule.apply(c, s, options);
  }
  c.by_name = std::vector<size_t>();
  c.places = std::vector<KeyPlace>();
  return in_file_order(std::move(c.findings));
}

Resolution resolve_file(const std::string& path, const CheckOptions& options) {
  Resolution r;
  size_t size = 0;
  std::string padded;
  try {
    padded = read_scenario_file(path, size);
    r.scenario = load_scenario(options.system.value_or(System::kPcs), padded, size, nullptr,
                               &r.sources, directory_of(path));
  } catch (const LoadError& e) {
    r.errors = load_error_findings(path, padded, size, e);
  }
  return r;
}

}  // namespace velmora
