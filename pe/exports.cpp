/*
 * Reads a PE export directory for the exported functions dialog, the printer and a whole-list
 * copy. ReadExportTable checks the headers, maps the directory and its three tables from RVAs to
 * file offsets, and bounds the name count by the file. ReadExportEntry uses those offsets and the
 * stored peFlag to read one name and the address its ordinal selects. ReadExports runs
 * ReadExportEntry over every counted name and copies the texts.
 */
#include "pe/exports.h"

#include <algorithm>

#include "pe/dialog_read.h"
#include "pe/pe.h"

namespace x86dasm {

ExportTable ReadExportTable(ImageView image) {
  ExportTable t;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return t;
  t.peFlag = detail::DialogPeFlag(image);
  t.directory = detail::DialogLookup(image, PeDataDirectoryRva(image, kDirExport), t.peFlag);
  // A lookup result of 0 means the directory's RVA lies in no section.
  if (t.directory == 0) {
    t.status = DirectoryStatus::NoDirectory;
    return t;
  }
  t.status = DirectoryStatus::Ok;
  const uint64_t dir = t.directory;
  // Export directory fields: NumberOfNames at 24, then the RVAs of AddressOfFunctions,
  // AddressOfNames and AddressOfNameOrdinals at 28, 32 and 36.
  const uint32_t numberOfNames = image.U32(dir + 24);
  t.functions = detail::DialogLookup(image, image.U32(dir + 28), t.peFlag);
  t.names = detail::DialogLookup(image, image.U32(dir + 32), t.peFlag);
  t.ordinals = detail::DialogLookup(image, image.U32(dir + 36), t.peFlag);
  // Only name pointer entries that fit wholly in the file are counted; e.g. size 1000, names 980
  // and NumberOfNames 10 give (1000 - 980) / 4 = 5.
  if (t.names != 0 && t.names <= image.size)
    t.count = uint32_t(std::min<uint64_t>(numberOfNames, (image.size - t.names) / 4));
  return t;
}

ExportEntry ReadExportEntry(ImageView image, const ExportTable& t, uint32_t i) {
  ExportEntry item{};
  if (i >= t.count) return item;
  const uint32_t nameAt = detail::DialogLookup(image, image.U32(uint64_t(t.names) + 4ull * i), t.peFlag);
  // A name RVA in no section leaves item.name as default-constructed.
  if (nameAt != 0) item.name = FileTextAt(image, nameAt, kMaxListNameLength);
  // The address table entry of the i-th name is the one its name ordinal selects; without an
  // ordinal table in the file, the entry at the same index.
  uint64_t index = i;
  const uint64_t ordinal = uint64_t(t.ordinals) + 2ull * i;
  // The ordinal is a 16-bit index into the address table; it is not compared with a table length,
  // only checked through Contains below.
  if (t.ordinals != 0 && image.Contains(ordinal, 2)) index = image.U16(ordinal);
  const uint64_t function = uint64_t(t.functions) + 4ull * index;
  // Gives 0 when the address table lies in no section or the selected entry is not wholly in the
  // file.
  item.fileOffset = t.functions != 0 && image.Contains(function, 4)
                        ? detail::DialogLookup(image, image.U32(function), t.peFlag)
                        : 0;
  return item;
}

ExportList ReadExports(ImageView image) {
  ExportList result;
  const ExportTable t = ReadExportTable(image);
  result.status = t.status;
  result.directory = t.directory;
  for (uint32_t i = 0; i < t.count; ++i) {
    const ExportEntry e = ReadExportEntry(image, t, i);
    result.items.push_back({ListNameText(image, e.name), e.fileOffset});
  }
  return result;
}

}  // namespace x86dasm
