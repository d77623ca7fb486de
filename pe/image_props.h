// The image properties dialog's data: header values, section list and section details.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/dialog_texts.h"
#include "pe/image_view.h"

namespace x86dasm {

inline constexpr char kImagePropsCaption[] = "Image properties";
inline constexpr char kImagePropsSelChangeTitle[] = "TImPropDlg::EvSecCBSelChange()";
// Shown in the four section fields when the selected header is not (wholly enough) in the file.
inline constexpr char kInvalidSectionText[] = "Invalid";
inline constexpr char kInvalidSectionText2[] = "section";
inline constexpr char kInvalidSectionText3[] = "data !";

// No section selected: the item data of an empty list.
inline constexpr int64_t kNoSection = -1;

struct SectionListItem {
  std::string name;        // at most 8 characters
  uint32_t headerOffset;   // file offset of the section header (the item data)
};

// The notes on what code an image holds: x86-64 code, which the 64-bit view decodes, and CIL,
// which no view decodes.
inline constexpr char kPe32PlusCodeNote[] = "PE32+ image: x86-64 code";
inline constexpr char kDotNetNote[] = ".NET assembly: its code is CIL, not x86";
// The notes of the status bar on x86-64 code in a view that decodes it as something else.
inline constexpr char k64BitShownAs32Note[] = "64-bit code shown as 32-bit";
inline constexpr char k64BitShownAs16Note[] = "64-bit code shown as 16-bit";
// The note for the title and the image properties: kDotNetNote for a .NET assembly, else
// kPe32PlusCodeNote for a PE32+ image, else nullptr.
inline const char* ImageCodeNote(bool pe32Plus, bool dotNet) {
  return dotNet ? kDotNetNote : pe32Plus ? kPe32PlusCodeNote : nullptr;
}

struct ImageProps {
  bool valid = false;    // the header check passed
  bool pe32Plus = false;  // a 64-bit image: imageBase has up to 16 digits
  bool dotNet = false;    // a .NET assembly (kDotNetNote)
  std::string caption;   // kCaptionNotPe when it failed; empty otherwise
  // The six header values: "%d" for the number of sections, "%lX" for the others (ImageBase of a
  // PE32+ image with all of its 64 bits).
  std::string numberOfSections, entryPoint, imageBase, sectionAlignment, fileAlignment,
      numberOfRvaAndSizes;
  std::vector<SectionListItem> sections;  // in table order, up to the end of the file
};

ImageProps ReadImageProps(ImageView image);

struct SectionDetails {
  bool valid = false;  // false: "Invalid" "section" "data !" "", the check boxes keep their state
  std::string virtualSize, virtualAddress, sizeOfRawData, fileOffset;
  bool code = false, initData = false, uninitData = false;
  bool executable = false, readable = false, writeable = false;
};

// The selection handler's data for a section header at headerOffset (kNoSection: no selection,
// shown like a header outside the file).
SectionDetails ReadSectionDetails(ImageView image, int64_t headerOffset);

}  // namespace x86dasm
