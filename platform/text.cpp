/*
 * Turns file bytes into display characters through a 256-entry table built at compile time,
 * expands tabs, and formats hexadecimal numbers.
 */
#include "platform/text.h"

#include <array>

#include "decoder/hex.h"

namespace x86dasm::platform {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page assigns nothing.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Bytes below 0x20 and 0x7F become '.', and bytes 0x80..0x9F take the code-page entry, or '.'
// where it is 0. Every other byte keeps its own code point, e.g. 0x41 stays 'A'.
constexpr std::array<char16_t, 256> MakeTable() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    char16_t c = char16_t(b);
    if (b < 0x20 || b == 0x7F) c = u'.';
    else if (b >= 0x80 && b < 0xA0) c = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : u'.';
    t[size_t(b)] = c;
  }
  return t;
}
constexpr std::array<char16_t, 256> kAnsi = MakeTable();

}  // namespace

QChar AnsiChar(unsigned char byte) { return QChar(kAnsi[byte]); }

int AppendExpanded(QString& out, std::string_view text, int col, int tabChars) {
  for (char ch : text) {
    if (ch == '\t') {
      // This is the next tab stop after col: with tabChars 8, col 3 gives 8 (five spaces) and col
      // 8 gives 16 (a full eight).
      const int next = (col / tabChars + 1) * tabChars;
      out.append(QString(next - col, u' '));
      col = next;
    } else {
      out.append(QChar(kAnsi[static_cast<unsigned char>(ch)]));
      ++col;
    }
  }
  return col;
}

QString Hex8(uint32_t value) {
  const auto text = FormatHex8(value);
  return QString::fromLatin1(text.View().data(), qsizetype(text.View().size()));
}

QString Hex64(uint64_t value) {
  return QStringLiteral("%1").arg(qulonglong(value), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace x86dasm::platform
