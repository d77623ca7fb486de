// Hex digits written and read back, against printf's "%.*X".
#include "decoder/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace x86dasm {
namespace {

// Checks the hex writers against snprintf's "%.*X" on edge values and 2000 random values. It then
// checks digit classification and what ReadHexNumber returns (value, digit count and overflow
// flag) over a table of cases. Printf gives the reference text, and each writer is checked on both
// the end pointer it returns and the characters it writes.
std::string Printf(uint32_t value, int minDigits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.*X", minDigits, value);
  return buf;
}

TEST(HexTest, WritersMatchPrintf) {
  std::vector<uint32_t> values = {0,          1,          9,          0xA,        0xF,
                                  0x10,       0x9F,       0xFF,       0x100,      0xABCD,
                                  0xFFFF,     0x10000,    0x89ABCDEF, 0x7FFFFFFF, 0x80000000,
                                  0xFFFFFFFF, 0x0FFFFFFF, 0x10000000};
  std::mt19937 rng(3);
  // Shifting right by 0 to 31 bits spreads the random values over every digit count, from full
  // eight-digit numbers down to single digits.
  for (int i = 0; i < 2000; ++i) values.push_back(uint32_t(rng()) >> (rng() % 32));
  for (uint32_t v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(FormatHex8(v).View(), Printf(v, 8));
    EXPECT_STREQ(FormatHex8(v).c_str(), Printf(v, 8).c_str());
    // The buffer is prefilled with 'x' so the next checks show that PutHex8 writes exactly eight
    // characters and leaves the ninth untouched.
    char buf[12] = "xxxxxxxxxxx";
    EXPECT_EQ(PutHex8(buf, v), buf + 8);
    EXPECT_EQ(std::string(buf, 9), Printf(v, 8) + "x");
    for (int min = 1; min <= 8; ++min) {
      EXPECT_EQ(FormatHex(v, min).String(), Printf(v, min)) << min;
      char* end = PutHex(buf, v, min);
      EXPECT_EQ(std::string(buf, size_t(end - buf)), Printf(v, min)) << min;
    }
    EXPECT_EQ(FormatHex(v).String(), Printf(v, 1));
  }
  // Every byte value must give two digits with no terminator written; for example, 0x0A gives "0A"
  // and buf[2] keeps its zero.
  for (int b = 0; b < 256; ++b) {
    char buf[3] = "xx";
    EXPECT_EQ(PutHex2(buf, uint8_t(b)), buf + 2);
    EXPECT_EQ(std::string(buf), Printf(uint32_t(b), 2));
  }
}

TEST(HexTest, DigitsAndNumbers) {
  for (int c = 0; c < 256; ++c) {
    // The reference is -1 for non-hex characters; IsUpperHexDigit accepts decimal digits and A-F
    // but not a-f.
    const int expected = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : -1;
    EXPECT_EQ(HexDigitValue(char(c)), expected) << c;
    EXPECT_EQ(IsUpperHexDigit(char(c)), expected >= 0 && !(c >= 'a' && c <= 'f')) << c;
  }

  struct Case {
    const char* text;
    uint64_t max;
    uint64_t value;
    size_t digits;
    bool overflow;
  } cases[] = {
      {"", 0xFFFFFFFF, 0, 0, false},
      {"g1", 0xFFFFFFFF, 0, 0, false},
      {" 1", 0xFFFFFFFF, 0, 0, false},  // no white space skipped
      {"0", 0xFFFFFFFF, 0, 1, false},
      {"aBcD12 ", 0xFFFFFFFF, 0xABCD12, 6, false},
      {"FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, 8, false},
      {"0000000000FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, 18, false},  // leading zeros never overflow
      {"100000000", 0xFFFFFFFF, 0xFFFFFFFF, 9, true},
      {"123456789ABCDEF0123x", 0xFFFFFFFF, 0xFFFFFFFF, 19, true},  // every digit counted
      {"100000000", UINT64_MAX, 0x100000000, 9, false},
      {"FFFFFFFFFFFFFFFF", UINT64_MAX, UINT64_MAX, 16, false},
      {"10000000000000000", UINT64_MAX, UINT64_MAX, 17, true},
      {"22B", 0x22B, 0x22B, 3, false},
      {"22C", 0x22B, 0x22B, 3, true},
      {"0", 0, 0, 1, false},
      {"1", 0, 0, 1, true},
  };
  // On overflow, value is clamped to max while digits still counts every hex digit scanned; for
  // example, "22C" with max 0x22B gives 0x22B, 3 digits and overflow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HexNumber n = ReadHexNumber(c.text, c.max);
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.digits, c.digits);
    EXPECT_EQ(n.overflow, c.overflow);
  }
  // With no max given, the limit is 32 bits, so the nine-digit "1FFFFFFFF" overflows.
  EXPECT_EQ(ReadHexNumber("89abcdef").value, 0x89ABCDEFu);  // 32 bits by default
  EXPECT_TRUE(ReadHexNumber("1FFFFFFFF").overflow);
}

}  // namespace
}  // namespace x86dasm
