// The findings as velmora-check prints them: compiler-style lines, or a JSON
// array for tools.
#pragma once

#include <string>
#include <vector>

#include "check/finding.h"

namespace velmora {

// "FILE:LINE:COLUMN: SEVERITY: MESSAGE" lines ("FILE: SEVERITY: MESSAGE" for
// the whole file).
std::string findings_text(const std::vector<Finding>& findings);

// A JSON array of objects with "file", "line", "column", "severity", "kind",
// "key" and "message" (line and column null for the whole file).
std::string findings_json(const std::vector<Finding>& findings);

}  // namespace velmora
