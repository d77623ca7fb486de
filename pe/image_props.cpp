/*
 * Builds the image properties dialog's texts. ReadImageProps checks the headers, formats the
 * header fields as hexadecimal (the section count as decimal), and lists the section headers with
 * their file offsets. ReadSectionDetails is then called with one of those offsets, taken from the
 * list's item data, or with kNoSection. It formats that header's fields and splits its
 * characteristics into the check box flags.
 */
#include "pe/image_props.h"

#include "decoder/hex.h"
#include "pe/pe.h"

namespace x86dasm {
namespace {

std::string Hex(uint32_t value) { return FormatHex(value).String(); }

std::string Hex64(uint64_t value) {
  // Values that fit in 32 bits print like Hex; larger ones print the high half unpadded and then
  // the low half as 8 digits, e.g. 0x140000000 gives "1" followed by "40000000".
  if (value >> 32 == 0) return Hex(uint32_t(value));
  return Hex(uint32_t(value >> 32)) + FormatHex(uint32_t(value), 8).String();
}

}  // namespace

ImageProps ReadImageProps(ImageView image) {
  ImageProps props;
  if (!CheckPeHeaders(image, PeCheck::ImageProps)) {
    props.caption = kCaptionNotPe;
    return props;
  }
  props.valid = true;
  const PeHeaderFields f = ReadPeHeaderFields(image);
  props.numberOfSections = std::to_string(f.numberOfSections);
  props.entryPoint = Hex(f.addressOfEntryPoint);
  props.pe32Plus = f.pe32Plus;
  props.dotNet = f.dotNet;
  props.imageBase = Hex64(f.imageBase);
  props.sectionAlignment = Hex(f.sectionAlignment);
  props.fileAlignment = Hex(f.fileAlignment);
  props.numberOfRvaAndSizes = Hex(f.numberOfRvaAndSizes);

  // Headers that start inside the file are listed; a table placed before the file has none.
  int64_t h = SectionTableOffset(image);
  for (uint32_t i = 0; i < f.numberOfSections; ++i, h += kSectionHeaderSize) {
    // The walk stops at the first header that starts at or beyond the end of the file; a header
    // that starts inside but runs past the end is still listed.
    if (h < 0 || h >= int64_t(image.size)) break;
    std::string name;
    // A name is at most 8 bytes and ends at the first zero; bytes past the end of the file read as
    // zero and so end it.
    for (uint32_t k = 0; k < 8; ++k) {
      const uint8_t c = image.U8(uint64_t(h) + k);
      if (c == 0) break;
      name.push_back(char(c));
    }
    props.sections.push_back({std::move(name), uint32_t(h)});
  }
  return props;
}

SectionDetails ReadSectionDetails(ImageView image, int64_t headerOffset) {
  SectionDetails d;
  // The header's first 28 bytes must be in the file, so the four text fields read whole;
  // kNoSection (-1) fails here as well.
  if (headerOffset < 0 || headerOffset + 27 >= int64_t(image.size)) {
    d.virtualSize = kInvalidSectionText;
    d.virtualAddress = kInvalidSectionText2;
    d.sizeOfRawData = kInvalidSectionText3;
    d.fileOffset = "";
    return d;
  }
  const uint64_t h = uint64_t(headerOffset);
  d.valid = true;
  // Section header fields: VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData at 0x08
  // to 0x14, Characteristics at 0x24.
  d.virtualSize = Hex(image.U32(h + 0x08));
  d.virtualAddress = Hex(image.U32(h + 0x0C));
  d.sizeOfRawData = Hex(image.U32(h + 0x10));
  d.fileOffset = Hex(image.U32(h + 0x14));
  // Characteristics may lie partly past the end of the file; U32 gives zero for the missing bytes,
  // which clears those flags.
  const uint32_t flags = image.U32(h + 0x24);
  // The standard section characteristic bits: contains code, initialized data and uninitialized
  // data, then execute, read and write.
  d.code = flags & 0x00000020;
  d.initData = flags & 0x00000040;
  d.uninitData = flags & 0x00000080;
  d.executable = flags & 0x20000000;
  d.readable = flags & 0x40000000;
  d.writeable = flags & 0x80000000;
  return d;
}

}  // namespace x86dasm
