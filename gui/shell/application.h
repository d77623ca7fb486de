// The program's run: which file to show, the main window around it, the event loop.
#pragma once

#include <string>
#include <vector>

namespace x86dasm {

// The desktop program's usage, as --help prints it.
extern const char kDesktopUsage[];

// What the command line asks for before any window exists.
enum class CommandLineAnswer { Run, Version, Help };

// --version or --help as the first argument are answered without a window (and without a
// display). A first argument "--" is dropped, so that a file named like an option can be shown.
CommandLineAnswer ReadCommandLine(std::vector<std::string>& args);

// args[0] is the program, args[1] the file; further arguments are ignored. Without a file the
// open-file dialog asks for one, and a cancel ends the run with 0 and no window. Returns the exit
// code: 0, 1 when the file cannot be loaded, 2 when a file chosen later with Open cannot.
// A QApplication must exist.
int RunApplication(const std::vector<std::string>& args);

}  // namespace x86dasm
