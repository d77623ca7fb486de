#include "pe/goto.h"

#include "decoder/hex.h"
#include "pe/dialog_read.h"
#include "pe/pe.h"

namespace x86dasm {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

uint32_t ParseGotoNumber(std::string_view text) {
  text = text.substr(0, kGotoTextLength);
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A "0x" not followed by a digit is the number 0 followed by other text.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigitValue(text[i + 2]) >= 0) {
    i += 2;
  }
  const HexNumber n = ReadHexNumber(text.substr(i));
  if (n.overflow) return 0xFFFFFFFFu;
  return negative ? uint32_t(0 - n.value) : uint32_t(n.value);
}

GotoSetup ReadGotoSetup(ImageView image) {
  GotoSetup setup;
  if (CheckPeHeaders(image, PeCheck::Dialogs)) {
    setup.isPe = true;
    setup.imageBase = PeImageBase(image);
  }
  return setup;
}

GotoResult ResolveGotoAddress(ImageView image, const GotoSetup& setup, GotoKind kind,
                              uint32_t value) {
  GotoResult result;
  if (!setup.isPe || kind == GotoKind::FileOffset) {
    result.ok = true;
    result.fileOffset = value;
    return result;
  }
  const uint32_t rva = kind == GotoKind::Rva ? value : value - setup.imageBase;
  result.fileOffset = detail::DialogLookup(image, rva);
  if (result.fileOffset != 0) {
    result.ok = true;
    return result;
  }
  result.message = kAddressNotInFileMessage;
  result.title = kind == GotoKind::Rva ? kInvalidRvaTitle : kInvalidMemoryAddressTitle;
  return result;
}

bool GotoOffsetInFile(uint32_t fileOffset, ImageView image) { return fileOffset < image.size; }

std::string InvalidGotoAddressText(uint32_t fileOffset) { return FormatOffset(fileOffset); }

}  // namespace x86dasm
