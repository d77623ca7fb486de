/*
 * Wraps the header's digit writers into NUL-terminated HexText values, and reads leading hex
 * digits, clamping the value to max on overflow while still counting the remaining digits.
 */
#include "decoder/hex.h"

namespace x86dasm {

HexText FormatHex8(uint32_t value) {
  HexText t;
  *PutHex8(t.buf, value) = 0;
  t.len = 8;
  return t;
}

HexText FormatHex(uint32_t value, int minDigits) {
  HexText t;
  char* end = PutHex(t.buf, value, minDigits);
  *end = 0;
  t.len = static_cast<uint8_t>(end - t.buf);
  return t;
}

HexNumber ReadHexNumber(std::string_view text, uint64_t max) {
  HexNumber n;
  for (; n.digits < text.size(); ++n.digits) {
    const int d = HexDigitValue(text[n.digits]);
    if (d < 0) break;
    if (n.overflow) continue;
    // Tests value * 16 + d > max without wrapping. With max 0xFF and value 0x10, (0xFF - 0) / 16
    // is 0xF, so a third digit overflows.
    if (uint64_t(d) > max || n.value > (max - uint64_t(d)) / 16) {
      n.overflow = true;
      n.value = max;
    } else {
      n.value = n.value * 16 + uint64_t(d);
    }
  }
  return n;
}

}  // namespace x86dasm
