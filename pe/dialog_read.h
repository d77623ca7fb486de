// Helpers shared by the dialogs' data readers.
#pragma once

#include <cstdint>
#include <string>

#include "pe/image_view.h"

namespace x86dasm::detail {

std::string ReadFileText(ImageView image, uint64_t offset, uint32_t maxChars);

// The listing window's lookup, with the PE flag that loading sets for this image.
uint32_t DialogLookup(ImageView image, uint32_t rva);

}  // namespace x86dasm::detail
