// The program's run: which file to show, the main window around it, the event loop.
#pragma once

#include <string>
#include <vector>

namespace x86dasm {

// args[0] is the program, args[1] the file; further arguments are ignored. Without a file the
// open-file dialog asks for one, and a cancel ends the run with 0 and no window. Returns the exit
// code: 0, 1 when the file cannot be loaded, 2 when a file chosen later with Open cannot.
// A QApplication must exist.
int RunApplication(const std::vector<std::string>& args);

}  // namespace x86dasm
