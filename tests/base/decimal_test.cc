// The decimal printer against std::to_chars, whose digits are printf's, over
// many values of every kind the files can hold.
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/random.h"

namespace velmora {
namespace {

std::string printed(double value, int decimals) {
  char buf[kMaxFixedChars];
  return std::string(buf, write_fixed(buf, value, decimals));
}

std::string expected(double value, int decimals) {
  char buf[kMaxFixedChars];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

void check(double value) {
  for (int decimals = 0; decimals <= 9; ++decimals) {
    ASSERT_EQ(printed(value, decimals), expected(value, decimals))
        << "bits " << std::bit_cast<uint64_t>(value) << " decimals " << decimals;
  }
}

TEST(Decimal, FixedMatchesToChars) {
  const struct {
    const char* name;
    double (*draw)(Rng&);
  } kCases[] = {
      // Any bit pattern: NaNs of both signs, infinities, subnormals, huge values.
      {"any bits", [](Rng& rng) { return std::bit_cast<double>(next_u64(rng)); }},
      {"everyday magnitudes",
       [](Rng& rng) {
         return (uniform_unit(rng) - 0.5) * std::pow(10.0, next_u64(rng) % 24 - 8.0);
       }},
      // odd / 2^(d+1) lies exactly halfway between two d-decimal numbers.
      {"ties at the last decimal",
       [](Rng& rng) {
         double odd = static_cast<double>(2 * (next_u64(rng) % 100000000) + 1);
         return std::ldexp(odd, -static_cast<int>(1 + next_u64(rng) % 10));
       }},
      {"around 2^53",
       [](Rng& rng) { return std::ldexp(1.0, 53) + static_cast<double>(next_u64(rng) % 64) - 32; }},
      {"sums of tenths",
       [](Rng& rng) { return static_cast<double>(next_u64(rng) % 100000) * 0.1; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Rng rng = seeded_rng(5);
    for (int i = 0; i < 20000; ++i) check(c.draw(rng));
  }
}

TEST(Decimal, FixedEdges) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const double kValues[] = {0.0,
                            -0.0,
                            0.5,
                            1.5,
                            2.5,
                            -2.5,
                            0.125,
                            0.0625,
                            1e-7,
                            -1e-7,
                            5e-7,
                            0.3,
                            1e15,
                            1e16,
                            1e22,
                            1e300,
                            kMax,
                            -kMax,
                            kTiny,
                            -kTiny,
                            kInf,
                            -kInf,
                            std::nan(""),
                            -std::nan(""),
                            9007199254740991.0,
                            9007199254740993.0};
  for (double v : kValues) {
    SCOPED_TRACE(v);
    check(v);
  }
  for (int p = -12; p <= 25; ++p) check(std::pow(10.0, p));
  EXPECT_EQ(printed(-0.0, 6), "-0.000000");
  EXPECT_EQ(printed(0.0000005, 6), "0.000000");  // just below the half: 4.99999...e-7
  EXPECT_EQ(printed(2.5, 0), "2");
}

TEST(Decimal, IntegersMatchToChars) {
  std::vector<int64_t> values = {0,     9,        10,        99,        100,       999, 1000,  9999,
                                 10000, 99999999, 100000000, INT64_MAX, INT64_MIN, -1,  -10000};
  for (int64_t p = 1; p < 1000000000000000000; p *= 10) {
    values.push_back(p - 1);
    values.push_back(p);
    values.push_back(-p);
  }
  Rng rng = seeded_rng(9);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(static_cast<int64_t>(next_u64(rng) >> (next_u64(rng) % 64)));
  }
  for (int64_t v : values) {
    char got[kMaxIntChars];
    char want[32];
    std::string a(got, write_int(got, v));
    std::string b(want, std::to_chars(want, want + sizeof want, v).ptr);
    ASSERT_EQ(a, b);
  }
}

// printed_value is what a reader gets back from the printed text: the
// value rounded to its decimals, then to the nearest double.
TEST(Decimal, PrintedValueReadsBackThePrintedText) {
  const struct {
    double value;
    int decimals;
    double expected;
  } kCases[] = {
      {1.0000004, 6, 1.0},       // rounds down: equal to a limit of 1 as printed
      {0.72000049, 6, 0.72},     // a utilisation just above its limit, printed on it
      {0.1234567, 6, 0.123457},  // rounds up
      {123456789.123456789, 6, 123456789.123457},
      {-2.5e-7, 6, -0.0},  // "-0.000000"
      {2.5, 0, 2.0},       // half to even
      {1e300, 6, 1e300},   // past the fast path
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    double got = printed_value(c.value, c.decimals);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected));
  }
  EXPECT_TRUE(std::isnan(printed_value(std::nan(""), 6)));
  EXPECT_EQ(printed_value(std::numeric_limits<double>::infinity(), 6),
            std::numeric_limits<double>::infinity());
  // Against strtod of the text, for values of every magnitude.
  Rng rng = seeded_rng(5);
  char text[kMaxFixedChars + 1];
  for (int i = 0; i < 20000; ++i) {
    double value =
        std::ldexp(uniform_unit(rng) - 0.5, static_cast<int>(uniform_unit(rng) * 80) - 30);
    int decimals = i % 10;
    *write_fixed(text, value, decimals) = '\0';
    ASSERT_EQ(printed_value(value, decimals), std::strtod(text, nullptr)) << text;
  }
}

}  // namespace
}  // namespace velmora
