// The exported functions dialog's data: the exported names with the file offsets of their code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/dialog_texts.h"
#include "pe/image_view.h"
#include "pe/imports.h"

namespace x86dasm {

inline constexpr char kExportsCaption[] = "Exported functions";
inline constexpr char kNoExportsMessage[] = "This programm doesn't export any functions!";
inline constexpr char kNoExportsTitle[] = "Unable to show exported functions!";
inline constexpr char kSelectItemMessage[] = "Please select an item first!";
inline constexpr char kNoFunctionSelectedTitle[] = "No funcion selected!";

// The export directory as the dialog and the printer read it, item by item.
struct ExportTable {
  DirectoryStatus status = DirectoryStatus::NotPe;
  uint32_t directory = 0;  // file offset of the export directory
  uint32_t count = 0;      // names whose name pointer entry lies wholly inside the file
  uint32_t functions = 0, names = 0, ordinals = 0;  // file offsets of the tables (0: in no section)
  bool peFlag = false;                              // detail::DialogPeFlag of the image
};
ExportTable ReadExportTable(ImageView image);

struct ExportEntry {
  ListName name;        // its text, or an address error when its RVA lies in no section
  uint32_t fileOffset;  // as ExportItem::fileOffset
};
// The name at index (name pointer table order) and the address its ordinal selects.
ExportEntry ReadExportEntry(ImageView image, const ExportTable& table, uint32_t index);

struct ExportItem {
  std::string name;     // kAddressError when the name's RVA lies in no section
  uint32_t fileOffset;  // of the paired export address table entry's RVA; 0 when not in the file
};

struct ExportList {
  DirectoryStatus status = DirectoryStatus::NotPe;
  uint32_t directory = 0;  // file offset of the export directory
  std::vector<ExportItem> items;  // in name pointer table order
};

// The whole list as copied texts (the dialog and the printer read ExportTable item by item
// instead): the names 0 .. NumberOfNames - 1 whose name pointer entry lies wholly inside the file, each with
// the export address table entry that its name ordinal selects (the entry at the same index when
// the ordinal table is not in the file). A name pointer table in no section gives no names; an
// address table entry in no section or not wholly in the file gives offset 0.
ExportList ReadExports(ImageView image);

}  // namespace x86dasm
