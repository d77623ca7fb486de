#include "pe/imports.h"

#include "decoder/hex.h"
#include "pe/dialog_read.h"
#include "pe/pe.h"

namespace x86dasm {

ImportModules ReadImportModules(ImageView image) {
  ImportModules result;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return result;
  result.directory = detail::DialogLookup(image, PeField32(image, kNtImportDirectory));
  if (result.directory == 0) {
    result.status = DirectoryStatus::NoDirectory;
    return result;
  }
  result.status = DirectoryStatus::Ok;
  for (uint64_t d = result.directory;; d += kImportDescriptorSize) {
    const uint32_t name = image.U32(d + kImportName);
    if (name == 0) break;
    const uint32_t at = detail::DialogLookup(image, name);
    result.modules.push_back(at == 0 ? std::string(kAddressError)
                                     : detail::ReadFileText(image, at, kMaxListNameLength));
  }
  return result;
}

std::vector<std::string> ReadImportFunctions(ImageView image, uint32_t directory, int moduleIndex) {
  std::vector<std::string> functions;
  if (directory == 0 || moduleIndex < 0) return functions;
  const uint64_t d = uint64_t(directory) + uint64_t(kImportDescriptorSize) * uint32_t(moduleIndex);
  const uint32_t originalFirstThunk = image.U32(d + kImportOriginalFirstThunk);
  const uint32_t table = detail::DialogLookup(
      image, originalFirstThunk != 0 ? originalFirstThunk : image.U32(d + kImportFirstThunk));
  if (table == 0) return functions;
  for (uint64_t e = table;; e += 4) {
    const uint32_t entry = image.U32(e);
    if (entry == 0) break;
    if ((entry >> 24) == 0x80) {
      functions.push_back("OZ: " + FormatHex(entry & 0xFFFF, 4).String());
      continue;
    }
    const uint32_t hintName = detail::DialogLookup(image, entry);
    functions.push_back(hintName == 0
                            ? std::string(kAddressError)
                            : detail::ReadFileText(image, uint64_t(hintName) + 2, kMaxListNameLength));
  }
  return functions;
}

}  // namespace x86dasm
