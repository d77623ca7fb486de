// The goto dialog's number reading and address translation, and the go-to operation's texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pe/dialog_texts.h"
#include "pe/image_view.h"

namespace x86dasm {

inline constexpr char kGotoCaption[] = "Goto... (hex addresses)";
inline constexpr char kAddressNotInFileMessage[] = "Sorry, address is not in file!";
inline constexpr char kInvalidRvaTitle[] = "Invalid RVA address!";
inline constexpr char kInvalidMemoryAddressTitle[] = "Invalid memory address!";
inline constexpr char kGotoLockErrorMessage[] = "Unable to lock memory!!!";
inline constexpr char kGotoLockErrorTitle[] = "Memory error";
// The listing's go-to refuses an offset outside the file with the offset as message text.
inline constexpr char kInvalidGotoTitle[] = "Invalid goto address:";

// Characters of the edit control that are read.
inline constexpr size_t kGotoTextLength = 28;

// The first kGotoTextLength characters read as an unsigned 32-bit hexadecimal number: leading
// white space, an optional sign (minus negates modulo 2^32), an optional 0x/0X, then hex digits up
// to the first other character. No digits give 0; values above 0xFFFFFFFF give 0xFFFFFFFF.
uint32_t ParseGotoNumber(std::string_view text);
// The same read with 64 bits (values above 2^64 - 1 give 2^64 - 1), for the memory addresses of a
// PE32+ image.
uint64_t ParseGotoNumber64(std::string_view text);

// The dialog's setup: the header check (MZ, 0 < e_lfanew < size, PE) and ImageBase.
struct GotoSetup {
  bool isPe = false;      // RVA and memory address choices are enabled
  bool pe32Plus = false;  // memory addresses have 64 bits
  uint64_t imageBase = 0;
};
GotoSetup ReadGotoSetup(ImageView image);

enum class GotoKind { FileOffset, Rva, MemoryAddress };

struct GotoResult {
  bool ok = false;
  uint32_t fileOffset = 0;
  const char* message = nullptr;  // when !ok: kAddressNotInFileMessage
  const char* title = nullptr;    // when !ok: kInvalidRvaTitle or kInvalidMemoryAddressTitle
};

// The file offset to go to for a value of a kind; RVA and memory address only count when the
// setup found a PE image (otherwise every value is a file offset). A PE32 image's memory address
// is value - ImageBase modulo 2^32; a PE32+ image takes 64-bit addresses from ImageBase up to
// ImageBase + 0xFFFFFFFF. File offsets and RVAs above 0xFFFFFFFF are in no file.
GotoResult ResolveGotoAddress(ImageView image, const GotoSetup& setup, GotoKind kind,
                              uint64_t value);

// The listing's go-to: offsets 0 .. size - 1 are in the file; the message text of one that is not.
bool GotoOffsetInFile(uint32_t fileOffset, ImageView image);

// The dialog's value read from its text for a kind: 64 bits for a PE32+ image's memory address
// (ParseGotoNumber64), 32 bits otherwise (ParseGotoNumber).
uint64_t ParseGotoValue(std::string_view text, const GotoSetup& setup, GotoKind kind);
std::string InvalidGotoAddressText(uint32_t fileOffset);

}  // namespace x86dasm
