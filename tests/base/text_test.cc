/*
 * Pins the exact text of the formatting helpers: fixed-precision and integer pieces appended by
 * append_text must read as printf prints them, signed zero, the sign of NaN and infinities
 * included. The JSON writers must give doubles in their shortest form with a kept ".0", NaN and
 * Infinity by name, and strings with control bytes escaped.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json_text.h"

namespace velmora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns a fresh string from one append_text call, so each case is a single expression.
template <typename... Pieces>
std::string text(const Pieces&... pieces) {
  std::string out;
  append_text(out, pieces...);
  return out;
}

TEST(Text, FixedAndIntegerPiecesPrintLikePrintf) {
  const struct {
    std::string got;
    std::string expected;
  } kCases[] = {
      {text(f6(0.1 + 0.2)), "0.300000"},
      {text(f3(2.0005)), "2.001"},
      {text(f3(-0.0)), "-0.000"},
      {text(f6(-std::nan(""))), "-nan"},
      {text(f6(std::nan(""))), "nan"},
      {text(f1(-kInf)), "-inf"},
      {text(f6(1e22)), "10000000000000000000000.000000"},
      {text(INT64_MIN, ",", 7), "-9223372036854775808,7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(JsonText, Doubles) {
  const struct {
    double value;
    const char* expected;
  } kCases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1500.0, "1500.0"},
      {0.99, "0.99"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {2.5e-05, "2.5e-05"},
      {1e16, "1e+16"},
      {123456789012345.0, "123456789012345.0"},
      {std::nan(""), "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    std::string out;
    append_json_double(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JsonText, StringsEscapeControlBytesAndKeepUtf8) {
  std::string out;
  append_json_string(out, std::string("q\"b\\\b\t\n\f\r\x01\x7f/\0\xc3\xa9", 15));
  EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u007f/\\u0000\xc3\xa9\"");
}

}  // namespace
}  // namespace velmora
