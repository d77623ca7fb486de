// Text of the file and of the system as Qt strings.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace x86dasm::platform {

// A file name or message in the local 8-bit encoding.
inline QString FromLocal(std::string_view s) {
  return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}
inline std::string ToLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

// An offset or address as the listing writes it: eight upper-case hexadecimal digits.
QString Hex8(uint32_t value);
// A memory address of 64 bits: at least eight digits, more when it needs them.
QString Hex64(uint64_t value);

// One byte of the file as the character shown for it (Windows-1252, the ANSI code page); control
// characters and the code page's unassigned bytes show as '.', so that every byte takes exactly
// one character cell.
QChar AnsiChar(unsigned char byte);

// Appends text from the file with tabs expanded to stops every tabChars cells, counting cells from
// column col (the number of cells already on the line); returns the new column.
int AppendExpanded(QString& out, std::string_view text, int col, int tabChars = 8);

}  // namespace x86dasm::platform
