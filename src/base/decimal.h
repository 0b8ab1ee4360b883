// Decimal printing for the output files, exact and cheap. write_int prints
// "%d" of a 64-bit integer; write_fixed prints "%.Nf" of a double exactly as
// printf does (the exact binary value rounded half to even at the last
// decimal, a minus sign whenever the sign bit is set, "nan", "-nan", "inf"
// and "-inf" for the others). Values below 2^53 in magnitude take a fast
// integer path; the rest go through std::to_chars, which gives printf's
// digits too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {

// Bytes write_int may need: "-9223372036854775808".
inline constexpr size_t kMaxIntChars = 20;
// Bytes write_fixed may need with up to 9 decimals: the largest double has 309
// integral digits, plus sign, point and decimals.
inline constexpr size_t kMaxFixedChars = 320;

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void put_pair(char* out, uint64_t v) { std::memcpy(out, kDigitPairs + 2 * v, 2); }

// write_uint for 10000 and more.
char* write_long_uint(char* out, uint64_t v);

// Writes the digits at `out`; returns the end. Inline: most numbers of a row
// are short integers.
inline char* write_uint(char* out, uint64_t v) {
  if (v < 100) {
    if (v < 10) {
      *out = static_cast<char>('0' + v);
      return out + 1;
    }
    put_pair(out, v);
    return out + 2;
  }
  if (v < 10000) {
    if (v < 1000) {
      *out = static_cast<char>('0' + v / 100);
      put_pair(out + 1, v % 100);
      return out + 3;
    }
    put_pair(out, v / 100);
    put_pair(out + 2, v % 100);
    return out + 4;
  }
  return write_long_uint(out, v);
}

inline char* write_int(char* out, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;  // also right for INT64_MIN
  }
  return write_uint(out, magnitude);
}

// Writes "%.Nf" of `value` for 0 <= decimals <= 9; returns the end.
char* write_fixed(char* out, double value, int decimals);

// The double a reader gets back from write_fixed's text: `value` rounded as
// printed with `decimals` (0 to 9), then read to the nearest double; a
// value that is not finite comes back as it is.
double printed_value(double value, int decimals);

// write_fixed for a count of decimals known at compile time (0 to 9).
template <int kDecimals>
char* write_fixed_n(char* out, double value);

}  // namespace velmora
