/*
 * Works out where Go to entry point lands and returns a status with either an offset or a message
 * and title. For a PE image it checks that the header offset lies in the file and holds the PE
 * signature, then converts the entry RVA to a file offset. A DOS program needs a header smaller
 * than the file. For ELF, the entry address is mapped through the file.
 */
#include "listing/entry_point.h"

#include "pe/pe.h"

namespace x86dasm {

EntryPoint FindEntryPoint(ImageView image, bool isPe, bool programOffsetsAvailable) {
  EntryPoint ep;
  const int64_t size = image.size;
  if (isPe) {
    const int32_t nt = PeHeaderOffset(image);
    // A header offset of 0, or one within kNtDataDirectories bytes of the end, is reported as an
    // invalid PE.
    if (nt < 1 || nt >= size - int64_t(kNtDataDirectories)) {
      ep.status = EntryPoint::Status::Message;
      ep.message = kInvalidPeMessage;
      ep.title = kInvalidPeTitle;
      return ep;
    }
    // A missing "PE" signature gives Nothing, with no message.
    if (image.U8(uint32_t(nt)) != 'P' || image.U8(uint32_t(nt) + 1) != 'E') {
      ep.status = EntryPoint::Status::Nothing;
      return ep;
    }
    ep.offset = WindowRvaToFileOffset(image.U32(uint32_t(nt) + kNtEntryPoint), image, true);
    // A converted offset of 0 is reported as an entry point outside the file.
    if (ep.offset == 0) {
      ep.status = EntryPoint::Status::Message;
      ep.message = kEpNotInFileMessage;
      ep.title = kEpNotInFileTitle;
    } else {
      ep.status = EntryPoint::Status::Found;
    }
    return ep;
  }
  // Without PE or program offsets the status stays Disabled.
  if (programOffsetsAvailable) {
    if (int64_t(DosHeaderSize(image)) < size) {
      ep.status = EntryPoint::Status::Found;
      ep.offset = DosEntryFileOffset(image);
    } else {
      ep.status = EntryPoint::Status::Message;
      ep.message = kInvalidMzMessage;
      ep.title = kInvalidMzTitle;
    }
  }
  return ep;
}

EntryPoint FindElfEntryPoint(const ElfFile& elf) {
  EntryPoint ep;
  ep.status = EntryPoint::Status::Nothing;
  uint64_t offset = 0;
  // An entry of 0 or a relocatable object gives Nothing.
  if (elf.Entry() == 0 || elf.Type() == kElfRel) return ep;
  // A mapped offset at or past the image's end still counts as not in the file.
  if (elf.FileOffsetOf(elf.Entry(), &offset) && offset < elf.Image().size) {
    ep.status = EntryPoint::Status::Found;
    ep.offset = uint32_t(offset);
  } else {
    ep.status = EntryPoint::Status::Message;
    ep.message = kEpNotInFileMessage;
    ep.title = kEpNotInFileTitle;
  }
  return ep;
}

}  // namespace x86dasm
