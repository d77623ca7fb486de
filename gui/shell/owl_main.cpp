/*
 * Picks the file to disassemble, either from the second argument or from an open-file dialog, and
 * runs the application on it; cancelling the dialog ends the run with exit code 0.
 */
#include "gui/shell/owl_main.h"

#include "gui/shell/commands.h"
#include "gui/shell/tdapp.h"
#include "platform/file_dialog.h"

namespace x86dasm {

int OwlMain(const std::vector<std::string>& args) {
  std::string fileName;
  if (args.size() < 2) {
    platform::OpenFileRequest request;
    request.title = kOpenFileTitle;
    request.filterName = kOpenFileFilterName;
    request.filterPattern = kOpenFileFilterPattern;
    if (!platform::GetOpenFileName(request, fileName)) return 0;
  } else {
    fileName = args[1];
  }
  TDApp app(fileName);
  return app.Run();
}

}  // namespace x86dasm
