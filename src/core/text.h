// Building text without printf and without allocating on the hot path: pieces
// are appended to a caller's string, integers as "%d" and doubles as "%.Nf"
// print them (std::to_chars gives printf's digits, "nan"/"-nan" and
// "inf"/"-inf" included).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A double printed with a fixed number of decimals.
struct Fixed {
  double value;
  int decimals;
};

inline Fixed f1(double v) { return Fixed{v, 1}; }
inline Fixed f3(double v) { return Fixed{v, 3}; }
inline Fixed f4(double v) { return Fixed{v, 4}; }
inline Fixed f6(double v) { return Fixed{v, 6}; }

void append_int(std::string& out, int64_t value);
void append_fixed(std::string& out, double value, int decimals);

// A free text that goes through csv_escape when appended.
struct CsvField {
  std::string_view text;
};

void append_csv_field(std::string& out, std::string_view text);

inline void append_piece(std::string& out, std::string_view text) { out.append(text); }
inline void append_piece(std::string& out, CsvField field) { append_csv_field(out, field.text); }
// An optional integer: its digits, or nothing when absent.
inline void append_piece(std::string& out, const std::optional<int64_t>& value) {
  if (value) append_int(out, *value);
}
inline void append_piece(std::string& out, Fixed number) {
  append_fixed(out, number.value, number.decimals);
}
template <std::integral T>
void append_piece(std::string& out, T value) {
  append_int(out, static_cast<int64_t>(value));
}

// Appends every piece in order, with nothing between them.
template <typename... Pieces>
void append_text(std::string& out, const Pieces&... pieces) {
  (append_piece(out, pieces), ...);
}

// The text unchanged unless it holds a comma, a double quote or a line feed;
// then enclosed in double quotes with every double quote doubled.
std::string csv_escape(std::string_view text);

}  // namespace velmora
