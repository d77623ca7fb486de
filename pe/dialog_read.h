// Helpers shared by the dialogs' data readers.
#pragma once

#include <cstdint>
#include <string>

#include "pe/image_view.h"

namespace x86dasm::detail {

std::string ReadFileText(ImageView image, uint64_t offset, uint32_t maxChars);

// The PE flag that loading sets for this image: worked out once per image, not per lookup.
bool DialogPeFlag(ImageView image);

// The listing window's lookup, with that flag.
uint32_t DialogLookup(ImageView image, uint32_t rva, bool peFlag);

}  // namespace x86dasm::detail
