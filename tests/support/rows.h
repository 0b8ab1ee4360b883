// Test support: reading back the CSV text the simulator built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Everything after the first line (the header).
inline std::string rows_of(std::string_view csv) {
  return std::string(csv.substr(csv.find('\n') + 1));
}

inline int count_lines(std::string_view text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Field `index` (0-based) of every row after the header; fields are split at
// every comma, so it serves for rows without quoted fields.
inline std::vector<std::string> column(std::string_view csv, int index) {
  std::vector<std::string> out;
  std::string rows = rows_of(csv);
  for (size_t at = 0; at < rows.size();) {
    size_t end = rows.find('\n', at);
    size_t field = at;
    for (int i = 0; i < index; ++i) field = rows.find(',', field) + 1;
    out.push_back(rows.substr(field, rows.find_first_of(",\n", field) - field));
    at = end + 1;
  }
  return out;
}

}  // namespace velmora::testing
