// Command ids: one number per command names its action and its hint.
#pragma once

namespace x86dasm {

enum Command : int {
  kCmFileOpen = 101,
  kCmExit = 109,
  kCm32Bit = 111,
  kCm16Bit = 112,
  kCmHexDump = 113,
  kCmAutoStringSearch = 114,
  kCmFileOffsets = 115,
  kCmProgramOffsets = 116,
  kCmGoto = 120,
  kCmGotoEP = 121,
  kCmImageProps = 130,
  kCmExports = 140,
  kCmImports = 150,
  kCmReturn = 160,
  kCmJmpReturn = 170,
  kCmAbout = 190,
  // Commands beside the first design's.
  kCmZoomIn = 201,
  kCmZoomOut = 202,
  kCmZoomNormal = 203,
  kCmSelectAll = 211,
  kCmClearSelection = 212,
  kCmCopyLines = 213,
  kCmCopyBytes = 214,
  kCmFind = 221,
  kCmFindNext = 222,
  kCmFindPrevious = 223,
  kCmBack = 231,
  kCmForward = 232,
  kCmCrossReferences = 233,
  kCm64Bit = 241,
  kCmFullIsa = 242,
  kCmNamesAsStored = 243,
  kCmLabelLines = 244,
  kCmName = 251,
  kCmComment = 252,
  kCmUndo = 253,
  kCmRedo = 254,
};

// Texts of the items the menu bar shows only at times.
inline constexpr char kImagePropsItem[] = "Show image &properties";
inline constexpr char kExportsItem[] = "Show &exports";
inline constexpr char kImportsItem[] = "Show &imports";
inline constexpr char kReturnItem[] = "&Return";
inline constexpr char kJmpReturnItem[] = "&Jump return";

// The hint of a command, "" for none. At most 127 characters.
const char* HintText(int id);

}  // namespace x86dasm
