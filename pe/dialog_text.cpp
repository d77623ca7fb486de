/*
 * Turns file bytes into the names the PE dialogs list. FileTextAt only records where a
 * zero-terminated text lies, without copying it. ListNameBytes views those bytes again, and only
 * while they are wholly inside the image. ListNameText renders a name of any kind as a string. The
 * detail helpers copy a text in one call, and fix the PE flag and the RVA lookup that the dialog
 * readers share.
 */
#include <algorithm>
#include <cstring>

#include "decoder/hex.h"
#include "pe/dialog_read.h"
#include "pe/dialog_texts.h"
#include "pe/list_name.h"
#include "pe/pe.h"

namespace x86dasm {

std::string FormatOffset(uint32_t value) { return FormatHex8(value).String(); }

ListName FileTextAt(ImageView image, uint64_t offset, uint32_t maxChars) {
  ListName name;
  name.kind = ListName::Kind::Text;
  if (offset >= image.size) return name;  // an empty text
  // The text stops at the first zero byte, the end of the file or maxChars, whichever comes first;
  // e.g. size 100, offset 95, maxChars 1024 and no zero byte give room 5 and length 5.
  const uint64_t room = std::min<uint64_t>(image.size - offset, maxChars);
  const void* zero = std::memchr(image.data + offset, 0, size_t(room));
  name.offset = uint32_t(offset);
  name.length = zero ? uint32_t(static_cast<const uint8_t*>(zero) - (image.data + offset))
                     : uint32_t(room);
  return name;
}

std::string_view ListNameBytes(ImageView image, const ListName& name) {
  // Another kind, or a span not wholly in this image, gives an empty view, so a Text name then
  // renders as "".
  if (name.kind != ListName::Kind::Text || !image.Contains(name.offset, name.length)) return {};
  return {reinterpret_cast<const char*>(image.data) + name.offset, name.length};
}

std::string ListNameText(ImageView image, const ListName& name) {
  switch (name.kind) {
    case ListName::Kind::Text:
      return std::string(ListNameBytes(image, name));
    case ListName::Kind::Ordinal:
      // Only the low 16 bits are shown, as four digits.
      return "OZ: " + FormatHex(name.offset & 0xFFFF, 4).String();
    case ListName::Kind::AddressError:
      break;
  }
  // AddressError, and any kind the switch does not return for, gives kAddressError.
  return kAddressError;
}

namespace detail {

// The zero-terminated text at offset, up to the end of the file and at most maxChars characters.
std::string ReadFileText(ImageView image, uint64_t offset, uint32_t maxChars) {
  return std::string(ListNameBytes(image, FileTextAt(image, offset, maxChars)));
}

bool DialogPeFlag(ImageView image) { return ClassifyImage(image) == ImageKind::PeImage; }

uint32_t DialogLookup(ImageView image, uint32_t rva, bool peFlag) {
  return WindowRvaToFileOffset(rva, image, peFlag);
}

}  // namespace detail
}  // namespace x86dasm
