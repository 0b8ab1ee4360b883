// velmora-check: what the loader silently did with a scenario, and what the
// run would make of it, as findings a tool or a person can act on.
//
// The scenario is read by the run's own loader and field table; findings
// name the key's place in the file (line and column of its opening quote).
// Errors are what the run would refuse, with the run's own message; warnings
// are what the run accepts but the author very likely did not mean (unknown
// keys, values that fell back to their defaults, values that make no
// physical sense or make the run degenerate, output of a gigabyte or more);
// notes are worth knowing (the run's cost, a duration that is not a whole
// number of ticks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/scenario.h"

namespace velmora {

enum class Severity { kNote, kWarning, kError };

std::string_view string_of_severity(Severity severity);

// What a finding is about, for tools that filter findings.
enum class FindingKind {
  kLoadError,     // the run refuses the scenario
  kUnknownKey,    // a key the run ignores
  kDuplicateKey,  // a key given twice; the first is used
  kFallback,      // a value the run replaces by the key's default
  kDegenerate,    // a value the run takes but that makes no sense or no model
  kCost,          // the run's ticks and output size
  kTiming,        // how the ticks fall on the duration
};

// "load-error", "unknown-key", "duplicate-key", "fallback", "degenerate", "cost", "timing".
std::string_view string_of_finding_kind(FindingKind kind);

struct Finding {
  std::string file;
  int64_t line = 0;    // from 1; 0 when about the whole file
  int64_t column = 0;  // from 1, bytes; 0 when about the whole file
  Severity severity = Severity::kNote;
  FindingKind kind = FindingKind::kCost;
  std::string key_path;  // "workload.interactive_rps", "duration_us"; empty for the file
  std::string message;
};

struct CheckOptions {
  std::optional<System> system;  // the design the run would be asked for; pcs when absent
  int64_t sample_ticks = 200;    // ticks simulated to estimate the output size
  double large_output_bytes = 1073741824.0;  // bytes of output from which the cost warns
};

// Reads and checks one scenario file.
std::vector<Finding> check_file(const std::string& path, const CheckOptions& options);

// Checks `size` bytes of scenario text held in `padded` (followed by
// simdjson's padding); `file` names it in the findings.
std::vector<Finding> check_text(const std::string& file, const std::string& padded, size_t size,
                                const CheckOptions& options);

// 0 when there are only notes, 1 with a warning, 2 with an error.
int exit_status_of(const std::vector<Finding>& findings);

// "FILE:LINE:COLUMN: SEVERITY: MESSAGE" lines ("FILE: SEVERITY: MESSAGE" for
// the whole file).
std::string findings_text(const std::vector<Finding>& findings);

// A JSON array of objects with "file", "line", "column", "severity", "kind",
// "key" and "message" (line and column null for the whole file).
std::string findings_json(const std::vector<Finding>& findings);

}  // namespace velmora
