#include "pe/exports.h"

#include "pe/dialog_read.h"
#include "pe/pe.h"

namespace x86dasm {

ExportList ReadExports(ImageView image) {
  ExportList result;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return result;
  result.directory = detail::DialogLookup(image, PeField32(image, kNtExportDirectory));
  if (result.directory == 0) {
    result.status = DirectoryStatus::NoDirectory;
    return result;
  }
  result.status = DirectoryStatus::Ok;
  const uint64_t dir = result.directory;
  const uint32_t numberOfNames = image.U32(dir + 24);
  const uint32_t functions = detail::DialogLookup(image, image.U32(dir + 28));
  const uint32_t names = detail::DialogLookup(image, image.U32(dir + 32));
  const uint32_t ordinals = detail::DialogLookup(image, image.U32(dir + 36));
  if (names == 0) return result;
  for (uint32_t i = 0; i < numberOfNames; ++i) {
    const uint64_t entry = uint64_t(names) + 4ull * i;
    if (!image.Contains(entry, 4)) break;
    const uint32_t nameAt = detail::DialogLookup(image, image.U32(entry));
    ExportItem item;
    item.name = nameAt == 0 ? std::string(kAddressError)
                            : detail::ReadFileText(image, nameAt, kMaxListNameLength);
    // The address table entry of the i-th name is the one its name ordinal selects; without an
    // ordinal table in the file, the entry at the same index.
    uint64_t index = i;
    const uint64_t ordinal = uint64_t(ordinals) + 2ull * i;
    if (ordinals != 0 && image.Contains(ordinal, 2)) index = image.U16(ordinal);
    const uint64_t function = uint64_t(functions) + 4ull * index;
    item.fileOffset = functions != 0 && image.Contains(function, 4)
                          ? detail::DialogLookup(image, image.U32(function))
                          : 0;
    result.items.push_back(std::move(item));
  }
  return result;
}

}  // namespace x86dasm
