// The imported functions dialog's data: module list and each module's function list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/dialog_texts.h"
#include "pe/image_view.h"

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

struct ImportModules {
  DirectoryStatus status = DirectoryStatus::NotPe;
  uint32_t directory = 0;            // file offset of the first descriptor
  std::vector<std::string> modules;  // in descriptor order; kAddressError for a bad Name RVA
};

// The module list. The descriptor walk ends at a descriptor whose Name is 0; descriptors beyond
// the end of the file read as zero and so end it there.
ImportModules ReadImportModules(ImageView image);

// The functions of the module at index (descriptor order): names, "OZ: %.4X" for entries whose top
// byte is 0x80, kAddressError for a name RVA in no section. A lookup table whose RVA lies in no
// section gives an empty list; the walk ends at a zero entry or at the end of the file.
std::vector<std::string> ReadImportFunctions(ImageView image, uint32_t directory, int moduleIndex);

}  // namespace x86dasm
