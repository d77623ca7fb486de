// The imported functions dialog's data: module list and each module's function list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/dialog_texts.h"
#include "pe/image_view.h"
#include "pe/list_name.h"

namespace x86dasm {

inline constexpr char kImportsCaption[] = "Imported functions";
inline constexpr char kNoImportsMessage[] = "This programm doesn't import any functions!?!";
inline constexpr char kNoImportsTitle[] = "Unable to show imported functions!";
inline constexpr char kImportsSelChangeTitle[] = "TImportsDlg::EvModCBSelChange()";

enum class DirectoryStatus {
  Ok,
  NotPe,           // caption kCaptionNotPe
  NoDirectory,     // caption kCaptionWrongDirectory, then the "no imports/exports" message
};

// The import directory as the dialog and the printer read it, item by item: nothing is copied,
// each name is read from the image when it is wanted.
struct ImportDirectory {
  DirectoryStatus status = DirectoryStatus::NotPe;
  uint32_t directory = 0;    // file offset of the first descriptor
  uint32_t moduleCount = 0;  // descriptors before the first whose Name is 0
  bool pe32Plus = false;     // lookup table entries of 64 bits
  bool peFlag = false;       // detail::DialogPeFlag of the image
};
ImportDirectory ReadImportDirectory(ImageView image);

// The name of module index (descriptor order): its text or an address error.
ListName ImportModuleName(ImageView image, const ImportDirectory& dir, uint32_t index);

// One module's lookup table (its FirstThunk table without an OriginalFirstThunk).
struct ImportFunctionTable {
  uint32_t table = 0;  // file offset of entry 0; 0 when the RVA lies in no section
  uint32_t count = 0;  // entries before the first zero one or the end of the file
  uint32_t entrySize = 4;
  bool peFlag = false;  // detail::DialogPeFlag of the image
};
ImportFunctionTable ReadImportFunctionTable(ImageView image, const ImportDirectory& dir,
                                            uint32_t moduleIndex);

// The function at index: a name (after the 2-byte hint), an ordinal (PE32: an entry whose top byte
// is 0x80; PE32+: bit 63 set) or an address error (a name RVA in no section).
ListName ImportFunctionName(ImageView image, const ImportFunctionTable& table, uint32_t index);

struct ImportModules {
  DirectoryStatus status = DirectoryStatus::NotPe;
  uint32_t directory = 0;            // file offset of the first descriptor
  std::vector<std::string> modules;  // in descriptor order; kAddressError for a bad Name RVA
};

// The module list as copied texts (the dialog and the printer read ImportDirectory item by item
// instead). The descriptor walk ends at a descriptor whose Name is 0; descriptors beyond
// the end of the file read as zero and so end it there.
ImportModules ReadImportModules(ImageView image);

// The functions of the module at index (descriptor order): names, "OZ: %.4X" for entries whose top
// byte is 0x80, kAddressError for a name RVA in no section. A lookup table whose RVA lies in no
// section gives an empty list; the walk ends at a zero entry or at the end of the file.
std::vector<std::string> ReadImportFunctions(ImageView image, uint32_t directory, int moduleIndex);

}  // namespace x86dasm
