#include "decoder/hex.h"
#include "pe/dialog_read.h"
#include "pe/dialog_texts.h"
#include "pe/pe.h"

namespace x86dasm {

std::string FormatOffset(uint32_t value) { return FormatHex8(value).String(); }

namespace detail {

// The zero-terminated text at offset, up to the end of the file and at most maxChars characters.
std::string ReadFileText(ImageView image, uint64_t offset, uint32_t maxChars) {
  std::string text;
  for (uint64_t p = offset; p < image.size && text.size() < maxChars && image.data[p] != 0; ++p) {
    text.push_back(char(image.data[p]));
  }
  return text;
}

uint32_t DialogLookup(ImageView image, uint32_t rva) {
  return WindowRvaToFileOffset(rva, image, ClassifyImage(image) == ImageKind::PeImage);
}

}  // namespace detail
}  // namespace x86dasm
