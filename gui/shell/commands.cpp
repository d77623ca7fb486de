/*
 * Maps command ids to the hint texts the status bar shows, by a linear search over a fixed table.
 */
#include "gui/shell/commands.h"

namespace x86dasm {

namespace {

struct Hint {
  int id;
  const char* text;
};
// Not sorted and not checked for duplicates; HintText returns the first entry whose id matches.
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
    {kCmZoomIn, "Make the listing's text larger"},
    {kCmZoomOut, "Make the listing's text smaller"},
    {kCmZoomNormal, "Show the listing's text at its normal size"},
    {kCmSelectAll, "Select every line of the file"},
    {kCmClearSelection, "Select no line"},
    {kCmCopyLines, "Copy the selected lines as the printer prints them"},
    {kCmCopyBytes, "Copy the bytes of the selected lines as hexadecimal pairs"},
    {kCmFind, "Find bytes, text or listing text"},
    {kCmFindNext, "Find the next match after the top line"},
    {kCmFindPrevious, "Find the last match before the top line"},
    {kCmBack, "Go back to the place before the last jump"},
    {kCmForward, "Go forward again to the place you came back from"},
    {kCmCrossReferences, "List the instructions that refer to the selected or top line"},
    {kCm64Bit, "View file in 64-bit assembler mode"},
    {kCmFullIsa, "Decode the full instruction set in the 16-bit and 32-bit assembler views"},
    {kCmNamesAsStored, "Show the C++ names of an ELF file's symbols as stored, not demangled"},
    {kCmLabelLines, "Show the names of a PE image's exported functions on label lines"},
    {kCmName, "Name the selected or top line"},
    {kCmComment, "Write a comment on the selected or top line"},
    {kCmUndo, "Undo the last change of a name or comment"},
    {kCmRedo, "Redo the last change undone"},
};

}  // namespace

// The search is linear over the table's entries, and the table is small.
const char* HintText(int id) {
  for (const Hint& h : kHints)
    if (h.id == id) return h.text;
  // Any id missing from the table, including 0, gets "", which ShowHint shows as an empty hint.
  return "";
}

}  // namespace x86dasm
