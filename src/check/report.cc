/*
 * Renders findings either as text lines or as a JSON array, each function walking the findings in
 * order into one string.
 */
#include "check/report.h"

#include "base/json_text.h"
#include "base/text.h"

namespace velmora {

std::string findings_text(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out.append(f.file);
    // A line of 0 or less marks a whole-file finding, which gets no position.
    if (f.line > 0) append_text(out, ":", f.line, ":", f.column);
    append_text(out, ": ", string_of_severity(f.severity), ": ", f.message, "\n");
  }
  return out;
}

std::string findings_json(const std::vector<Finding>& findings) {
  std::string out = "[";
  for (const Finding& f : findings) {
    // Anything past the opening bracket means an object is already there, so every object but the
    // first gets a separator first.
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
    // The column is gated on the line too, so a whole-file finding gets null for both.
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
