/*
 * Reads the command line and runs the desktop program. It takes the file from the arguments or an
 * open-file dialog, builds the main window with the saved font size and geometry, and then enters
 * Qt's event loop.
 */
#include "gui/shell/application.h"

#include <QApplication>
#include <QScreen>

#include "gui/listing/listing_window.h"
#include "gui/shell/main_window.h"
#include "gui/shell/settings.h"

namespace x86dasm {

const char kDesktopUsage[] =
    "Usage: x86dasm [--] [FILE]\n"
    "       x86dasm --version | --help\n"
    "\n"
    "Shows FILE as an x86 assembler listing or a hex dump, with the headers, imports and\n"
    "exports of a PE image. Without FILE an open-file dialog asks for one.\n"
    "\n"
    "  --version  the program's name and version\n"
    "  --help     this text\n";

CommandLineAnswer ReadCommandLine(std::vector<std::string>& args) {
  if (args.size() < 2) return CommandLineAnswer::Run;
  if (args[1] == "--version") return CommandLineAnswer::Version;
  if (args[1] == "--help") return CommandLineAnswer::Help;
  // After "--" is removed, args[1] is the file even if its name starts with "--".
  if (args[1] == "--") args.erase(args.begin() + 1);
  return CommandLineAnswer::Run;
}

int RunApplication(const std::vector<std::string>& args) {
  std::string fileName;
  if (args.size() < 2) {
    // A cancelled dialog ends the run with 0 before any window is built.
    if (!MainWindow::AskForFile(fileName)) return 0;
  } else {
    fileName = args[1];
  }
  MainWindow window(fileName);
  window.Listing()->SetFontPixels(Settings::FontPixels(kDefaultFontPixels));
  // When Setup fails the window is never shown, but the event loop still runs, so the exit code
  // comes from whatever ends it.
  if (window.Setup()) {
    // Room for a whole listing line and a screenful of lines, or the size it had last time.
    if (!window.restoreGeometry(Settings::MainWindowGeometry()))
      window.resize(QSize(860, 640).boundedTo(window.screen()->availableSize()));
    window.show();
    window.Listing()->setFocus();
  }
  return QApplication::exec();
}

}  // namespace x86dasm
