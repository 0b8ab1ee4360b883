// A sink that keeps the rows printed into it as columns of values instead of
// text, for callers that want a run's tables in memory (the Python module).
// The rows come from the same printers as the files (output/csv_files.h), so
// each column holds what its file's column shows, before printing: a field
// that is one integer keeps the integer, a field that is one double keeps
// the double (every bit of it, not only the decimals the file shows), an
// empty field is marked empty, and any other field is text, with the numbers
// in it printed as the file prints them. The first row is the header: it
// names the columns.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/decimal.h"
#include "base/fatal_error.h"
#include "base/text.h"

namespace velmora {

// What a column holds; kNone until a field of it holds a value.
enum class ColumnKind { kNone, kInt, kReal, kText };

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::kNone;
  int64_t rows = 0;
  std::vector<int64_t> ints;      // kInt: one a row, 0 where empty
  std::vector<double> reals;      // kReal: one a row, 0.0 where empty
  int decimals = 0;               // kReal: the decimals the file prints them with
  std::vector<int64_t> codes;     // kText: one a row, an index into `texts`
  std::deque<std::string> texts;  // kText: each distinct text once, in order of first use
  std::unordered_map<std::string_view, int64_t> code_of;  // into `texts`
  std::vector<uint8_t> empty;  // 1 for a row whose field was empty; may stop short of
                               // `rows` (the rest are 0), and is empty when no field was
};

// What the field being printed holds so far.
enum class FieldState { kEmpty, kInt, kReal, kText };

struct ColumnSink {
  bool discard = false;  // keeps nothing: a table nobody asked for
  std::vector<Column> columns;
  bool header_done = false;
  size_t field = 0;  // index of the field being printed
  FieldState state = FieldState::kEmpty;
  int64_t int_value = 0;
  double real_value = 0.0;
  int decimals = 0;  // the decimals the file prints `real_value` with
  std::string text;
  std::array<char, kMaxPieceBytes> scratch{};
};

namespace column_sink_detail {

inline int64_t code_of_text(Column& c, std::string_view text) {
  auto found = c.code_of.find(text);
  if (found != c.code_of.end()) return found->second;
  int64_t code = static_cast<int64_t>(c.texts.size());
  c.texts.emplace_back(text);
  c.code_of.emplace(c.texts.back(), code);
  return code;
}

// Makes `kind` the column's kind; the rows before, all empty, get their
// placeholders.
inline void take_kind(Column& c, ColumnKind kind) {
  if (c.kind == kind) return;
  if (c.kind != ColumnKind::kNone) {
    throw FatalError{"column " + c.name + " holds values of two kinds"};
  }
  c.kind = kind;
  size_t rows = static_cast<size_t>(c.rows);
  switch (kind) {
    case ColumnKind::kInt:
      c.ints.assign(rows, 0);
      return;
    case ColumnKind::kReal:
      c.reals.assign(rows, 0.0);
      return;
    case ColumnKind::kText:
      if (rows > 0) c.codes.assign(rows, code_of_text(c, ""));
      return;
    case ColumnKind::kNone:
      return;
  }
}

inline void keep_empty(Column& c) {
  c.empty.resize(static_cast<size_t>(c.rows), 0);
  c.empty.push_back(1);
  switch (c.kind) {
    case ColumnKind::kInt:
      c.ints.push_back(0);
      return;
    case ColumnKind::kReal:
      c.reals.push_back(0.0);
      return;
    case ColumnKind::kText:
      c.codes.push_back(code_of_text(c, ""));
      return;
    case ColumnKind::kNone:
      return;
  }
}

inline void keep_field(ColumnSink& s, Column& c) {
  switch (s.state) {
    case FieldState::kEmpty:
      keep_empty(c);
      break;
    case FieldState::kInt:
      take_kind(c, ColumnKind::kInt);
      c.ints.push_back(s.int_value);
      break;
    case FieldState::kReal:
      take_kind(c, ColumnKind::kReal);
      c.reals.push_back(s.real_value);
      c.decimals = s.decimals;
      break;
    case FieldState::kText:
      take_kind(c, ColumnKind::kText);
      c.codes.push_back(code_of_text(c, s.text));
      break;
  }
  ++c.rows;
}

inline void close_field(ColumnSink& s) {
  if (!s.header_done) {
    s.columns.emplace_back();
    s.columns.back().name = s.text;
  } else if (s.field < s.columns.size()) {
    keep_field(s, s.columns[s.field]);
  } else {
    throw FatalError{"a row has more fields than the header"};
  }
  ++s.field;
  s.state = FieldState::kEmpty;
  s.text.clear();
}

inline void close_row(ColumnSink& s) {
  close_field(s);
  if (s.field != s.columns.size()) throw FatalError{"a row has fewer fields than the header"};
  s.header_done = true;
  s.field = 0;
}

// The field becomes text: a number it holds so far is printed into it.
inline void make_text(ColumnSink& s) {
  char* start = s.scratch.data();
  switch (s.state) {
    case FieldState::kInt:
      s.text.append(start, write_int(start, s.int_value));
      break;
    case FieldState::kReal:
      s.text.append(start, write_fixed(start, s.real_value, s.decimals));
      break;
    case FieldState::kEmpty:
    case FieldState::kText:
      break;
  }
  s.state = FieldState::kText;
}

inline void add_text(ColumnSink& s, std::string_view text) {
  if (text.empty()) return;
  make_text(s);
  s.text.append(text);
}

}  // namespace column_sink_detail

// The sink operations of base/text.h: bytes split into fields at commas and
// into rows at line feeds.
inline void put_bytes(ColumnSink& s, std::string_view bytes) {
  if (s.discard) return;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != ',' && c != '\n') continue;
    column_sink_detail::add_text(s, bytes.substr(start, i - start));
    if (c == ',') {
      column_sink_detail::close_field(s);
    } else {
      column_sink_detail::close_row(s);
    }
    start = i + 1;
  }
  column_sink_detail::add_text(s, bytes.substr(start));
}
inline char* room(ColumnSink& s, size_t) { return s.scratch.data(); }
inline void commit(ColumnSink& s, char* end) {
  put_bytes(s, std::string_view(s.scratch.data(), static_cast<size_t>(end - s.scratch.data())));
}

// Numbers are kept as numbers while they are the whole field so far.
inline void put_int(ColumnSink& s, int64_t value) {
  if (s.discard) return;
  if (s.state == FieldState::kEmpty) {
    s.state = FieldState::kInt;
    s.int_value = value;
    return;
  }
  column_sink_detail::make_text(s);
  char* start = s.scratch.data();
  s.text.append(start, write_int(start, value));
}

inline void put_real(ColumnSink& s, double value, int decimals) {
  if (s.discard) return;
  if (s.state == FieldState::kEmpty) {
    s.state = FieldState::kReal;
    s.real_value = value;
    s.decimals = decimals;
    return;
  }
  column_sink_detail::make_text(s);
  char* start = s.scratch.data();
  s.text.append(start, write_fixed(start, value, decimals));
}

// The pieces of base/text.h, taken as values.
template <std::integral T>
void append_piece(ColumnSink& s, T value) {
  put_int(s, static_cast<int64_t>(value));
}
template <int kDecimals>
void append_piece(ColumnSink& s, Fixed<kDecimals> number) {
  put_real(s, number.value, kDecimals);
}
inline void append_piece(ColumnSink& s, const std::optional<int64_t>& value) {
  if (value) put_int(s, *value);
}

}  // namespace velmora
