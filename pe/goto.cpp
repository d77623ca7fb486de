#include "pe/goto.h"

#include "decoder/hex.h"
#include "pe/dialog_read.h"
#include "pe/pe.h"

namespace x86dasm {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Values above max give max; a minus negates modulo max + 1 (max is 2^32 - 1 or 2^64 - 1).
uint64_t ParseGotoText(std::string_view text, uint64_t max) {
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
  const HexNumber n = ReadHexNumber(text.substr(i), max);
  if (n.overflow) return max;
  return (negative ? 0 - n.value : n.value) & max;
}

}  // namespace

uint32_t ParseGotoNumber(std::string_view text) { return uint32_t(ParseGotoText(text, 0xFFFFFFFFu)); }

uint64_t ParseGotoNumber64(std::string_view text) { return ParseGotoText(text, UINT64_MAX); }

GotoSetup ReadGotoSetup(ImageView image) {
  GotoSetup setup;
  if (CheckPeHeaders(image, PeCheck::Dialogs)) {
    setup.isPe = true;
    const PeAddressSpace space = ReadPeAddressSpace(image);
    setup.pe32Plus = space.pe32Plus;
    setup.imageBase = space.imageBase;
  }
  return setup;
}

GotoResult ResolveGotoAddress(ImageView image, const GotoSetup& setup, GotoKind kind,
                              uint64_t value) {
  GotoResult result;
  if (!setup.isPe || kind == GotoKind::FileOffset) {
    // The listing's go-to refuses what is not in the file.
    result.ok = true;
    result.fileOffset = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
    return result;
  }
  // A PE32 image's memory address is read with 32 bits; a PE32+ address below ImageBase or
  // 2^32 or more above it has no RVA.
  uint32_t rva = 0;
  bool hasRva = value <= 0xFFFFFFFFu;
  if (hasRva) rva = uint32_t(value);
  if (kind == GotoKind::MemoryAddress) {
    const PeAddressSpace space{setup.imageBase, setup.pe32Plus};
    hasRva = space.RvaOf(setup.pe32Plus ? value : uint32_t(value), &rva);
  }
  result.fileOffset = hasRva ? detail::DialogLookup(image, rva, detail::DialogPeFlag(image)) : 0;
  if (result.fileOffset != 0) {
    result.ok = true;
    return result;
  }
  result.message = kAddressNotInFileMessage;
  result.title = kind == GotoKind::Rva ? kInvalidRvaTitle : kInvalidMemoryAddressTitle;
  return result;
}

uint64_t ParseGotoValue(std::string_view text, const GotoSetup& setup, GotoKind kind) {
  if (setup.isPe && setup.pe32Plus && kind == GotoKind::MemoryAddress)
    return ParseGotoNumber64(text);
  return ParseGotoNumber(text);
}

bool GotoOffsetInFile(uint32_t fileOffset, ImageView image) { return fileOffset < image.size; }

std::string InvalidGotoAddressText(uint32_t fileOffset) { return FormatOffset(fileOffset); }

}  // namespace x86dasm
