// Building text without printf and without allocating on the hot path:
// pieces are appended to a sink, integers as "%d" and doubles as "%.Nf"
// print them (see base/decimal.h). A sink is a std::string, a FixedText or an
// output file; each offers three operations:
//   put_bytes(sink, bytes)  appends bytes;
//   room(sink, n)           a place for up to n bytes (n <= kMaxPieceBytes) at the end;
//   commit(sink, end)       keeps what was written there, up to `end`.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.h"

namespace velmora {

// The most one piece asks room for.
inline constexpr size_t kMaxPieceBytes = 512;

// memcpy for the short texts of a row (names, commas), without a call for
// the sizes that are common: two overlapping fixed-size copies.
inline void copy_bytes(char* dst, const char* src, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head = 0;
    uint64_t tail = 0;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head = 0;
    uint32_t tail = 0;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::memcpy(dst, src, n);
  }
}

inline void put_bytes(std::string& out, std::string_view bytes) { out.append(bytes); }
inline char* room(std::string& out, size_t n) {
  size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
}
inline void commit(std::string& out, char* end) {
  out.resize(static_cast<size_t>(end - out.data()));
}

// A sink that only counts the bytes it is given.
struct ByteCount {
  uint64_t bytes = 0;
  std::array<char, kMaxPieceBytes> scratch{};
};

inline void put_bytes(ByteCount& out, std::string_view bytes) { out.bytes += bytes.size(); }
inline char* room(ByteCount& out, size_t) { return out.scratch.data(); }
inline void commit(ByteCount& out, char* end) {
  out.bytes += static_cast<uint64_t>(end - out.scratch.data());
}

// A short text on the stack. Bytes beyond the capacity are dropped and
// `truncated` is set.
struct FixedText {
  std::array<char, 1024> bytes{};
  std::array<char, kMaxPieceBytes> spill{};  // where a piece that does not fit is written
  size_t size = 0;
  bool spilling = false;  // the last room() went to `spill`
  bool truncated = false;
};

void put_bytes(FixedText& out, std::string_view bytes);
char* room(FixedText& out, size_t n);
void commit(FixedText& out, char* end);

// The bytes kept.
std::string_view text_of(const FixedText& text);

// A double printed with a fixed number of decimals, known where it is
// printed: the printer for that count is called directly.
template <int kDecimals>
struct Fixed {
  double value;
};

inline Fixed<1> f1(double v) { return Fixed<1>{v}; }
inline Fixed<3> f3(double v) { return Fixed<3>{v}; }
inline Fixed<4> f4(double v) { return Fixed<4>{v}; }
inline Fixed<6> f6(double v) { return Fixed<6>{v}; }

template <typename Out>
void append_int(Out& out, int64_t value) {
  commit(out, write_int(room(out, kMaxIntChars), value));
}

template <typename Out>
void append_fixed(Out& out, double value, int decimals) {
  commit(out, write_fixed(room(out, kMaxFixedChars), value, decimals));
}

template <int kDecimals, typename Out>
void append_fixed(Out& out, double value) {
  commit(out, write_fixed_n<kDecimals>(room(out, kMaxFixedChars), value));
}

template <typename Out>
void append_piece(Out& out, std::string_view text) {
  put_bytes(out, text);
}
template <typename Out, int kDecimals>
void append_piece(Out& out, Fixed<kDecimals> number) {
  append_fixed<kDecimals>(out, number.value);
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
// commas. Nothing is quoted: callers pass no text that holds a comma, a
// double quote or a line feed.
template <typename Out, typename... Fields>
void add_row(Out& out, const Fields&... fields) {
  bool first = true;
  ((first ? (void)(first = false) : put_bytes(out, ","), append_piece(out, fields)), ...);
  put_bytes(out, "\n");
}

}  // namespace velmora
