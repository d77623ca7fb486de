// Command ids: one number per command serves as menu item id, button id and hint id.
#pragma once

#include <span>

#include "platform/control_bar.h"
#include "platform/menu.h"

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
};

// Texts of the items added to the menu bar at run time.
inline constexpr char kImagePropsItem[] = "Show image &properties";
inline constexpr char kExportsItem[] = "Show &exports";
inline constexpr char kImportsItem[] = "Show &imports";
inline constexpr char kReturnItem[] = "&Return";
inline constexpr char kJmpReturnItem[] = "&Jump return";

// The open-file dialog of the start and of "&Open...".
inline constexpr char kOpenFileTitle[] = "Open file to disassemble...";
inline constexpr char kOpenFileFilterName[] = "All files(*.*)";
inline constexpr char kOpenFileFilterPattern[] = "*.*";

// Positions of the pop-ups that the view commands check: "&View" in the menu bar, "&Assemble"
// in "&View".
inline constexpr int kViewMenuPos = 1;
inline constexpr int kAssembleMenuPos = 0;

// The menu bar and its initial check marks.
std::span<const platform::MenuItemDef> MainMenu();
// The control bar's gadgets, left to right.
std::span<const platform::GadgetDef> ControlBarGadgets();
// The hint of a command, "" for none. At most 127 characters.
const char* HintText(int id);

}  // namespace x86dasm
