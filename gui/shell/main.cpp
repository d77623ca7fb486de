// x86dasm: the desktop program.
#include <QApplication>
#include <string>
#include <vector>

#include "gui/shell/application.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Qt sees no arguments: a file named like one of its options is still the file to show.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("x86dasm"));
  QApplication::setDesktopFileName(QStringLiteral("x86dasm"));
  return x86dasm::RunApplication(args);
}
