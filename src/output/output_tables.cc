#include "output/output_tables.h"

#include "output/summary.h"
#include "scaling/targets.h"
#include "scenario/fields.h"
#include "sim/metric_window.h"

namespace velmora {
namespace {

constexpr bool has_column(OutputFile file, std::string_view name) {
  for (const OutputColumn& c : table_of(file).columns) {
    if (c.name == name) return true;
  }
  return false;
}

// A target names the timeline column it bounds, and a scaling target's window
// p99 is the scaling_decisions.csv column of the same name.
constexpr bool targets_name_columns() {
  for (const Target& t : kTargets) {
    if (!has_column(OutputFile::kTimeline, t.column)) return false;
    if (t.action && !has_column(OutputFile::kScalingDecisions, t.column)) return false;
  }
  return true;
}
static_assert(targets_name_columns(), "every target names a column of the files it bounds");

// Whether summary.json has a top-level member `name` of `kind`.
constexpr bool summary_has(std::string_view name, ColumnType kind) {
  for (const SummaryMember& m : kSummaryMembers) {
    if (m.name == name) return m.kind == kind;
  }
  return false;
}

// A scaling target's summary key names a real of summary.json, a count of
// the summary a top-level int, and a repeated scenario key a top-level key of
// the scenario.
constexpr bool summary_names_hold() {
  for (const Target& t : kTargets) {
    if (!t.summary_key.empty() && !summary_has(t.summary_key, ColumnType::kReal)) return false;
  }
  for (const SummaryCount& count : kSummaryCounts) {
    if (!summary_has(count.key, ColumnType::kInt)) return false;
  }
  for (const SummaryMember& m : kSummaryMembers) {
    if (m.scenario_key.empty()) continue;
    bool found = false;
    for (const auto& field : kTopLevelFields) found = found || field.info.key == m.scenario_key;
    if (!found) return false;
  }
  return true;
}
static_assert(summary_names_hold(),
              "the targets' summary keys, the summary's counts and the scenario keys the summary "
              "repeats are what summary.json and the scenario hold");

// Whether every "last N" a text says of a window has N equal to the windows'
// length, so the texts follow it.
constexpr bool says_window_length(std::string_view meaning) {
  constexpr std::string_view kLast = "last ";
  for (size_t at = meaning.find(kLast); at != std::string_view::npos;
       at = meaning.find(kLast, at + 1)) {
    int64_t n = 0;
    size_t digits = 0;
    for (size_t i = at + kLast.size(); i < meaning.size() && meaning[i] >= '0' && meaning[i] <= '9';
         ++i, ++digits) {
      n = n * 10 + (meaning[i] - '0');
    }
    if (digits > 0 && n != kWindowLimit) return false;
  }
  return true;
}

constexpr bool windows_as_long_as_said(std::span<const SummaryMember> members) {
  for (const SummaryMember& m : members) {
    if (!says_window_length(m.meaning) || !windows_as_long_as_said(m.members)) return false;
  }
  return true;
}

constexpr bool windows_as_long_as_said() {
  for (const OutputTable& table : kOutputTables) {
    if (!says_window_length(table.row)) return false;
    for (const OutputColumn& col : table.columns) {
      if (!says_window_length(col.meaning)) return false;
    }
    if (!windows_as_long_as_said(table.members)) return false;
  }
  return true;
}
static_assert(windows_as_long_as_said(),
              "a meaning that says how many samples a window holds says kWindowLimit");

// The header line of kFile, made at compile time.
template <OutputFile kFile>
std::string_view header() {
  const auto& text = output_tables_detail::kHeader<kFile>;
  return std::string_view(text.data(), text.size());
}

}  // namespace

std::string_view string_of_column_type(ColumnType type) {
  switch (type) {
    case ColumnType::kInt:
      return "int";
    case ColumnType::kOptionalInt:
      return "optint";
    case ColumnType::kReal:
      return "real";
    case ColumnType::kCategory:
      return "category";
    case ColumnType::kText:
      return "text";
    case ColumnType::kObject:
      return "object";
  }
  return "";
}

std::string_view header_of(OutputFile file) {
  switch (file) {
    case OutputFile::kTimeline:
      return header<OutputFile::kTimeline>();
    case OutputFile::kRdmaPackets:
      return header<OutputFile::kRdmaPackets>();
    case OutputFile::kTxg:
      return header<OutputFile::kTxg>();
    case OutputFile::kGpuKernels:
      return header<OutputFile::kGpuKernels>();
    case OutputFile::kEvents:
      return header<OutputFile::kEvents>();
    case OutputFile::kComponents:
      return header<OutputFile::kComponents>();
    case OutputFile::kScalingDecisions:
      return header<OutputFile::kScalingDecisions>();
    case OutputFile::kSummary:
      return "";
  }
  return "";
}

}  // namespace velmora
