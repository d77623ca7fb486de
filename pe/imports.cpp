/*
 * Reads a PE import directory one item at a time, for the imported functions dialog and the
 * printer. ReadImportDirectory checks the headers, maps the directory to a file offset, decides
 * the lookup entry width and counts the descriptors. ImportModuleName and ReadImportFunctionTable
 * take that directory and a module index. ImportFunctionName takes the resulting table and an
 * entry index. Each of them reads from the image only when asked. ReadImportModules and
 * ReadImportFunctions run these over a whole list and copy the texts into strings.
 */
#include "pe/imports.h"

#include "pe/dialog_read.h"
#include "pe/pe.h"

namespace x86dasm {

ImportDirectory ReadImportDirectory(ImageView image) {
  ImportDirectory dir;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return dir;
  dir.peFlag = detail::DialogPeFlag(image);
  // A lookup result of 0 means the directory's RVA lies in no section.
  dir.directory = detail::DialogLookup(image, PeDataDirectoryRva(image, kDirImport), dir.peFlag);
  if (dir.directory == 0) {
    dir.status = DirectoryStatus::NoDirectory;
    return dir;
  }
  dir.status = DirectoryStatus::Ok;
  // PE32+ lookup entries are 8 bytes wide, PE32 ones 4; ReadImportFunctionTable takes its entry
  // size from this.
  dir.pe32Plus = IsPe32Plus(image);
  // Descriptors beyond the end of the file read as zero and so end the walk there.
  for (uint64_t d = dir.directory; image.U32(d + kImportName) != 0; d += kImportDescriptorSize)
    ++dir.moduleCount;
  return dir;
}

ListName ImportModuleName(ImageView image, const ImportDirectory& dir, uint32_t index) {
  if (dir.directory == 0 || index >= dir.moduleCount) return {};
  // The offset is computed in 64 bits, so a large index times the descriptor size cannot wrap.
  const uint64_t d = uint64_t(dir.directory) + uint64_t(kImportDescriptorSize) * index;
  const uint32_t at = detail::DialogLookup(image, image.U32(d + kImportName), dir.peFlag);
  // A Name RVA in no section gives a default ListName instead of a text.
  return at == 0 ? ListName{} : FileTextAt(image, at, kMaxListNameLength);
}

ImportFunctionTable ReadImportFunctionTable(ImageView image, const ImportDirectory& dir,
                                            uint32_t moduleIndex) {
  ImportFunctionTable t;
  if (dir.directory == 0 || moduleIndex >= dir.moduleCount) return t;
  t.entrySize = dir.pe32Plus ? 8 : 4;
  t.peFlag = dir.peFlag;
  const uint64_t d = uint64_t(dir.directory) + uint64_t(kImportDescriptorSize) * moduleIndex;
  const uint32_t originalFirstThunk = image.U32(d + kImportOriginalFirstThunk);
  // OriginalFirstThunk is preferred; when it is 0, the FirstThunk table is walked instead.
  t.table = detail::DialogLookup(
      image, originalFirstThunk != 0 ? originalFirstThunk : image.U32(d + kImportFirstThunk),
      t.peFlag);
  if (t.table == 0) return t;
  // Entries at the end of the file read as zero and end the table.
  for (uint64_t e = t.table; e < image.size; e += t.entrySize) {
    // An entry ends the table only when all its bytes are zero: 4 bytes for PE32, both 32-bit
    // halves for PE32+. Any bytes past the end of the file read as zero.
    if (image.U32(e) == 0 && (t.entrySize == 4 || image.U32(e + 4) == 0)) break;
    ++t.count;
  }
  return t;
}

ListName ImportFunctionName(ImageView image, const ImportFunctionTable& table, uint32_t index) {
  if (table.table == 0 || index >= table.count) return {};
  const uint64_t e = uint64_t(table.table) + uint64_t(table.entrySize) * index;
  const uint32_t low = image.U32(e);
  uint32_t rva = low;
  if (table.entrySize == 8) {
    const uint32_t high = image.U32(e + 4);
    // Bit 63, the top bit of the high half, marks an import by ordinal; the ordinal is the low 16
    // bits.
    if (high & 0x80000000u) return {ListName::Kind::Ordinal, low & 0xFFFF, 0};
    if (high != 0) return {};  // an RVA wider than 32 bits lies in no section
  } else if ((low >> 24) == 0x80) {
    return {ListName::Kind::Ordinal, low & 0xFFFF, 0};
  }
  const uint32_t hintName = detail::DialogLookup(image, rva, table.peFlag);
  // The + 2 skips the 16-bit hint that comes before the name.
  return hintName == 0 ? ListName{} : FileTextAt(image, uint64_t(hintName) + 2, kMaxListNameLength);
}

ImportModules ReadImportModules(ImageView image) {
  ImportModules result;
  const ImportDirectory dir = ReadImportDirectory(image);
  result.status = dir.status;
  result.directory = dir.directory;
  for (uint32_t i = 0; i < dir.moduleCount; ++i)
    result.modules.push_back(ListNameText(image, ImportModuleName(image, dir, i)));
  return result;
}

std::vector<std::string> ReadImportFunctions(ImageView image, uint32_t directory, int moduleIndex) {
  std::vector<std::string> functions;
  // A directory offset of 0 or a negative index, such as no selection, gives an empty list.
  if (directory == 0 || moduleIndex < 0) return functions;
  ImportDirectory dir;
  dir.directory = directory;
  // With moduleCount set to index + 1, ReadImportFunctionTable's bounds check passes without
  // walking the descriptors again; the given directory offset is used as it stands.
  dir.moduleCount = uint32_t(moduleIndex) + 1;
  // Only the directory offset is passed in, so the entry width and the PE flag are worked out from
  // the image again.
  dir.pe32Plus = IsPe32Plus(image);
  dir.peFlag = detail::DialogPeFlag(image);
  const ImportFunctionTable table = ReadImportFunctionTable(image, dir, uint32_t(moduleIndex));
  for (uint32_t i = 0; i < table.count; ++i)
    functions.push_back(ListNameText(image, ImportFunctionName(image, table, i)));
  return functions;
}

}  // namespace x86dasm
