// Building text without printf and without allocating on the hot path: pieces
// are appended to a sink (a std::string, a FixedText, or an output file),
// integers as "%d" and doubles as "%.Nf" print them (std::to_chars gives
// printf's digits, "nan"/"-nan" and "inf"/"-inf" included). A sink is any
// type with a put_bytes(sink&, std::string_view) overload.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline void put_bytes(std::string& out, std::string_view bytes) { out.append(bytes); }

// A short text on the stack. Bytes beyond the capacity are dropped and
// `truncated` is set.
struct FixedText {
  std::array<char, 1024> bytes{};
  size_t size = 0;
  bool truncated = false;
};

void put_bytes(FixedText& out, std::string_view bytes);

// The bytes kept.
std::string_view text_of(const FixedText& text);

// A double printed with a fixed number of decimals.
struct Fixed {
  double value;
  int decimals;
};

inline Fixed f1(double v) { return Fixed{v, 1}; }
inline Fixed f3(double v) { return Fixed{v, 3}; }
inline Fixed f4(double v) { return Fixed{v, 4}; }
inline Fixed f6(double v) { return Fixed{v, 6}; }

// A free text that goes through csv_escape when appended.
struct CsvField {
  std::string_view text;
};

// The text unchanged unless it holds a comma, a double quote or a line feed;
// then enclosed in double quotes with every double quote doubled.
std::string csv_escape(std::string_view text);

template <typename Out>
void append_int(Out& out, int64_t value) {
  char digits[24];
  std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  put_bytes(out, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

template <typename Out>
void append_fixed(Out& out, double value, int decimals) {
  // The largest double has 309 integral digits.
  char digits[400];
  std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  put_bytes(out, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

template <typename Out>
void append_csv_field(Out& out, std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) {
    put_bytes(out, text);
  } else {
    put_bytes(out, csv_escape(text));
  }
}

template <typename Out>
void append_piece(Out& out, std::string_view text) {
  put_bytes(out, text);
}
template <typename Out>
void append_piece(Out& out, CsvField field) {
  append_csv_field(out, field.text);
}
template <typename Out>
void append_piece(Out& out, Fixed number) {
  append_fixed(out, number.value, number.decimals);
}
// An optional integer: its digits, or nothing when absent.
template <typename Out>
void append_piece(Out& out, const std::optional<int64_t>& value) {
  if (value) append_int(out, *value);
}
template <typename Out, std::integral T>
void append_piece(Out& out, T value) {
  append_int(out, static_cast<int64_t>(value));
}

// Appends every piece in order, with nothing between them.
template <typename Out, typename... Pieces>
void append_text(Out& out, const Pieces&... pieces) {
  (append_piece(out, pieces), ...);
}

// Appends one CSV row and its line feed: the fields in order, separated by
// commas. Fields are not escaped here; free texts go as CsvField.
template <typename Out, typename... Fields>
void add_row(Out& out, const Fields&... fields) {
  bool first = true;
  ((first ? (void)(first = false) : put_bytes(out, ","), append_piece(out, fields)), ...);
  put_bytes(out, "\n");
}

}  // namespace velmora
