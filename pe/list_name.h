// A name of the imports and exports dialogs' lists as a view into the file image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pe/image_view.h"

namespace x86dasm {

struct ListName {
  enum class Kind : uint8_t {
    Text,          // the bytes [offset, offset + length) of the file
    Ordinal,       // an import by ordinal: offset holds the ordinal
    AddressError,  // the name's RVA lies in no section
  };
  Kind kind = Kind::AddressError;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The zero-terminated text at offset, up to the end of the file and at most maxChars bytes.
ListName FileTextAt(ImageView image, uint64_t offset, uint32_t maxChars);

// The bytes of a Text name (empty for the other kinds); they stay valid while the image does.
std::string_view ListNameBytes(ImageView image, const ListName& name);

// The list's text: the name's bytes, "OZ: %.4X" for an ordinal, kAddressError.
std::string ListNameText(ImageView image, const ListName& name);

}  // namespace x86dasm
