// Upper-case hexadecimal numbers: digits written into character buffers ("%.2X", "%.8X", "%.*X")
// and hexadecimal text read back. Used by the decoder, the listing, the printer and the desktop
// program.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace x86dasm {

static_assert(std::endian::native == std::endian::little,
              "HexDigits8 stores its digits little-endian");

// The eight digits of value ("%.8X"), first digit in the lowest byte: stored with one 8-byte move.
constexpr uint64_t HexDigits8(uint32_t value) {
  uint64_t x = value;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;  // nibble i in byte i
  x = __builtin_bswap64(x);                  // most significant nibble first
  const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  return x + 0x3030303030303030ull + letters * 7;  // '0'-'9', 'A'-'F'
}

// Digits of value without leading zeros; 1 for 0.
constexpr int HexLength(uint32_t value) { return (32 - std::countl_zero(value | 1) + 3) / 4; }

namespace detail {
// Two digits for every byte value.
struct HexPairs {
  char pair[256][2];
  constexpr HexPairs() : pair() {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      pair[i][0] = digits[i >> 4];
      pair[i][1] = digits[i & 0xF];
    }
  }
};
inline constexpr HexPairs kHexPairs;
}  // namespace detail

// "%.2X" at out, no terminator; returns the end.
inline char* PutHex2(char* out, uint8_t byte) {
  std::memcpy(out, detail::kHexPairs.pair[byte], 2);
  return out + 2;
}

// "%.8X" at out, no terminator; returns the end.
inline char* PutHex8(char* out, uint32_t value) {
  const uint64_t digits = HexDigits8(value);
  std::memcpy(out, &digits, 8);
  return out + 8;
}

// "%.*X" at out with minDigits 1 to 8, no terminator; returns the end (at most 8 characters).
inline char* PutHex(char* out, uint32_t value, int minDigits) {
  const int needed = HexLength(value);
  const int n = needed > minDigits ? needed : minDigits;
  const uint64_t digits = HexDigits8(value) >> (8 * (8 - n));  // the last n of 8 digits
  std::memcpy(out, &digits, static_cast<size_t>(n));
  return out + n;
}

// A formatted number as a short NUL-terminated text, e.g. for a message box.
struct HexText {
  char buf[9];
  uint8_t len;
  std::string_view View() const { return {buf, len}; }
  const char* c_str() const { return buf; }
  std::string String() const { return std::string(View()); }
};
// "%.8X"
HexText FormatHex8(uint32_t value);
// "%.*X" with minDigits 1 to 8; "%X" by default.
HexText FormatHex(uint32_t value, int minDigits = 1);

// The value of a hex digit of either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 0-9 or A-F: a digit as the decoder and the listing write them.
constexpr bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The hex number at the start of text: digits of either case up to the first other character.
struct HexNumber {
  uint64_t value = 0;     // max when the digits exceed it
  size_t digits = 0;      // characters read (all of them, also past an overflow)
  bool overflow = false;  // the digits stand for more than max
};
HexNumber ReadHexNumber(std::string_view text, uint64_t max = 0xFFFFFFFFu);

}  // namespace x86dasm
