// A finding of velmora-check: what it is about (a key's place in the file, or
// the whole file), how serious it is and what kind of thing it says, for a
// person (the message) and for tools (the kind and the key path).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  kNoEffect,      // a key the run takes but that nothing reads
  kCost,          // the run's ticks and output size
  kTiming,        // how the ticks fall on the duration
  kOverflow,      // a count of the run that passes 64 bits and wraps
};

// "load-error", "unknown-key", "duplicate-key", "fallback", "degenerate",
// "no-effect", "cost", "timing", "overflow".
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

// 0 when there are only notes, 1 with a warning, 2 with an error.
int exit_status_of(const std::vector<Finding>& findings);

}  // namespace velmora
