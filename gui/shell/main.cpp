// x86dasm: the desktop program.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/shell/application.h"
#include "x86dasm_version.h"

namespace {

// Text for stdout; exit code 1 when it cannot be written.
int Print(const std::string& text) {
  const bool ok = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  switch (x86dasm::ReadCommandLine(args)) {
    case x86dasm::CommandLineAnswer::Version:
      return Print(std::string("x86dasm ") + x86dasm::kVersion + "\n");
    case x86dasm::CommandLineAnswer::Help:
      return Print(x86dasm::kDesktopUsage);
    case x86dasm::CommandLineAnswer::Run:
      break;
  }
  // Qt sees no arguments: a file named like one of its options is still the file to show.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("x86dasm"));
  QApplication::setApplicationVersion(QString::fromLatin1(x86dasm::kVersion));
  QApplication::setDesktopFileName(QString::fromLatin1(x86dasm::kAppId));
  return x86dasm::RunApplication(args);
}
