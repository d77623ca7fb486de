#include "gui/shell/commands.h"

namespace x86dasm {

using platform::GadgetDef;
using platform::GadgetKind;
using platform::MenuItemDef;

namespace {

constexpr MenuItemDef kMainMenu[] = {
    {0, "&File", 0, platform::kMenuPopup},
    {1, "&Open...", kCmFileOpen, 0},
    {1, "", 0, platform::kMenuSeparator},
    {1, "E&xit", kCmExit, 0},
    {0, "&View", 0, platform::kMenuPopup},
    {1, "&Assemble", 0, platform::kMenuPopup | platform::kMenuChecked},
    {2, "&32-bit", kCm32Bit, platform::kMenuChecked},
    {2, "&16-bit", kCm16Bit, platform::kMenuCheckable},
    {1, "&Hex dump", kCmHexDump, platform::kMenuCheckable},
    {1, "", 0, platform::kMenuSeparator},
    {1, "Show &file offsets", kCmFileOffsets, platform::kMenuChecked},
    {1, "Show &programm offsets", kCmProgramOffsets,
     platform::kMenuCheckable | platform::kMenuGrayed},
    {1, "", 0, platform::kMenuSeparator},
    {1, "Auto &string search", kCmAutoStringSearch, platform::kMenuCheckable},
    {0, "&Goto", kCmGoto, 0},
    {0, "&About", kCmAbout, platform::kMenuRight},
};

constexpr GadgetDef kGadgets[] = {
    {GadgetKind::Command, kCmFileOpen, ":/buttons/101.svg", false, 0},
    {GadgetKind::Separator, 0, "", false, 6},
    {GadgetKind::Exclusive, kCm16Bit, ":/buttons/112.svg", false, 0},
    {GadgetKind::Exclusive, kCm32Bit, ":/buttons/111.svg", true, 0},
    {GadgetKind::Exclusive, kCmHexDump, ":/buttons/113.svg", false, 0},
    {GadgetKind::Separator, 0, "", false, 6},
    {GadgetKind::Exclusive, kCmFileOffsets, ":/buttons/115.svg", true, 0},
    {GadgetKind::Exclusive, kCmProgramOffsets, ":/buttons/116.svg", false, 0},
    {GadgetKind::Separator, 0, "", false, 6},
    {GadgetKind::NonExclusive, kCmAutoStringSearch, ":/buttons/114.svg", false, 0},
    {GadgetKind::Separator, 0, "", false, 6},
    {GadgetKind::Command, kCmGotoEP, ":/buttons/121.svg", false, 0},
};

struct Hint {
  int id;
  const char* text;
};
constexpr Hint kHints[] = {
    {kCmFileOpen, "Open a file to disassemble"},
    {kCmExit, "Run away and leave me alone ;("},
    {kCm32Bit, "View file in 32-bit assembler mode"},
    {kCm16Bit, "View file in 16-bit assembler mode"},
    {kCmHexDump, "View file as a hex dump"},
    {kCmAutoStringSearch, "Automatically search for strings in the assembler code"},
    {kCmFileOffsets, "Show the offsets as offsets in file"},
    {kCmProgramOffsets, "Show the offsets as offsets in programm memory"},
    {kCmGoto, "Go to a address"},
    {kCmGotoEP, "Go to programm entry point"},
    {kCmImageProps, "Show the PE's image properties"},
    {kCmExports, "Show the PE's exported functions"},
    {kCmImports, "Show the PE's imported functions"},
    {kCmReturn, "Return to the last call you clicked"},
    {kCmJmpReturn, "Return to the last jxxx you clicked"},
    {kCmAbout, "Have a look at information about this programm"},
};

}  // namespace

std::span<const MenuItemDef> MainMenu() { return kMainMenu; }
std::span<const GadgetDef> ControlBarGadgets() { return kGadgets; }

const char* HintText(int id) {
  for (const Hint& h : kHints)
    if (h.id == id) return h.text;
  return "";
}

}  // namespace x86dasm
