/*
 * Names severities and finding kinds as tools see them, and folds a list of findings into the
 * program's exit status.
 */
#include "check/finding.h"

#include <algorithm>

namespace velmora {

std::string_view string_of_severity(Severity severity) {
  switch (severity) {
    case Severity::kNote:
      return "note";
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
  }
  // Reached only for a value outside the enumerators.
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
    case FindingKind::kNoEffect:
      return "no-effect";
    case FindingKind::kCost:
      return "cost";
    case FindingKind::kTiming:
      return "timing";
    case FindingKind::kOverflow:
      return "overflow";
  }
  return "";
}

// Keeps the highest severity seen. A warning raises the status to 1 through max, so an earlier 2
// survives. An error sets 2, the top. An empty list gives 0; note, warning, note gives 1.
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

}  // namespace velmora
