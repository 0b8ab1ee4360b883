#include "base/decimal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace velmora {
namespace {

// 10^0 to 10^9: the scales of 0 to 9 decimals.
constexpr uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                               100000, 1000000, 10000000, 100000000, 1000000000};

// Writes the `kDigits` low digits of v, zero-padded, unrolled.
template <int kDigits>
inline void write_padded(char* out, uint64_t v) {
  if constexpr (kDigits == 1) {
    *out = static_cast<char>('0' + v);
  } else if constexpr (kDigits >= 2) {
    write_padded<kDigits - 2>(out, v / 100);
    put_pair(out + kDigits - 2, v % 100);
  }
}

char* write_digits(char* out, unsigned __int128 v) {
  if (v <= UINT64_MAX) return write_uint(out, static_cast<uint64_t>(v));
  // Only above 2^64: split off the low 19 digits.
  constexpr uint64_t kTen19 = 10000000000000000000ull;
  out = write_uint(out, static_cast<uint64_t>(v / kTen19));
  write_padded<19>(out, static_cast<uint64_t>(v % kTen19));
  return out + 19;
}

}  // namespace

template <int kDecimals>
char* write_fixed_n(char* out, double value) {
  // value = ±mantissa × 2^-shift, read off the bits.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  uint64_t biased_exponent = (bits >> 52) & 0x7ff;
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased_exponent > 1075) {  // 2^53 or more, infinite or NaN
    return std::to_chars(out, out + kMaxFixedChars, value, std::chars_format::fixed, kDecimals).ptr;
  }
  int shift = 1074;  // subnormal: mantissa × 2^-1074
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - static_cast<int>(biased_exponent);
  }
  if ((bits >> 63) != 0) *out++ = '-';
  constexpr uint64_t kScale = kPow10[kDecimals];

  // scaled = round_half_even(mantissa × 10^decimals / 2^shift)
  unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kScale;
  unsigned __int128 scaled = 0;
  if (shift == 0) {
    scaled = product;
  } else if (shift < 128) {
    // Adding just under a half, and the whole half when the truncated
    // result is odd, rounds half to even in one shift.
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    unsigned __int128 odd = (product >> shift) & 1;
    scaled = (product + (half - 1) + odd) >> shift;
  }  // else below 2^-55: rounds to 0, and cannot be a tie

  uint64_t fractional = 0;
  if (scaled <= UINT64_MAX) {
    uint64_t small = static_cast<uint64_t>(scaled);
    out = write_uint(out, small / kScale);
    fractional = small % kScale;
  } else {
    out = write_digits(out, scaled / kScale);
    fractional = static_cast<uint64_t>(scaled % kScale);
  }
  if constexpr (kDecimals > 0) {
    *out++ = '.';
    write_padded<kDecimals>(out, fractional);
    out += kDecimals;
  }
  return out;
}

template char* write_fixed_n<0>(char*, double);
template char* write_fixed_n<1>(char*, double);
template char* write_fixed_n<2>(char*, double);
template char* write_fixed_n<3>(char*, double);
template char* write_fixed_n<4>(char*, double);
template char* write_fixed_n<5>(char*, double);
template char* write_fixed_n<6>(char*, double);
template char* write_fixed_n<7>(char*, double);
template char* write_fixed_n<8>(char*, double);
template char* write_fixed_n<9>(char*, double);

char* write_long_uint(char* out, uint64_t v) {
  // The high digits as a shorter number, then the low ones in fixed width.
  if (v < 100000000) {
    out = write_uint(out, v / 10000);
    write_padded<4>(out, v % 10000);
    return out + 4;
  }
  out = write_uint(out, v / 100000000);
  write_padded<8>(out, v % 100000000);
  return out + 8;
}

char* write_fixed(char* out, double value, int decimals) {
  switch (decimals) {
    case 0:
      return write_fixed_n<0>(out, value);
    case 1:
      return write_fixed_n<1>(out, value);
    case 2:
      return write_fixed_n<2>(out, value);
    case 3:
      return write_fixed_n<3>(out, value);
    case 4:
      return write_fixed_n<4>(out, value);
    case 5:
      return write_fixed_n<5>(out, value);
    case 6:
      return write_fixed_n<6>(out, value);
    case 7:
      return write_fixed_n<7>(out, value);
    case 8:
      return write_fixed_n<8>(out, value);
    default:
      return write_fixed_n<9>(out, value);
  }
}

double printed_value(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  char text[kMaxFixedChars];
  char* end = write_fixed(text, value, decimals);
  double read = value;
  // Always parses: write_fixed's text of a finite value is a plain decimal.
  std::from_chars(text, end, read);
  return read;
}

}  // namespace velmora
