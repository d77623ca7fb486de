// PE images whose tables make a small file say a great deal: a DLL whose 1,000,000 export names
// all point to one 1 KiB name, and an image with 100,000 import descriptors that share one 1 KiB
// module name (and one lookup table of 12 functions). Built with the test PE builder and written
// to the temporary directory. For each file it reports, each step in a process of its own:
//   - x86dasm-print --info FILE > /dev/null: wall time and peak resident memory;
//   - the exports or imports dialog opened on the loaded file (offscreen platform unless
//     QT_QPA_PLATFORM is set): the time until it is shown, then until its list's popup is shown
//     and the last item chosen, then a type-ahead search that matches no name, and VmHWM before
//     the dialog and at the end.
// Usage: pe_tables_bench PRINTER [EXPORT_NAMES] [IMPORT_DESCRIPTORS]
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <vector>

#include "gui/dialogs/dialog_support.h"
#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "listing/file_image.h"
#include "bench/process_stats.h"
#include "tests/support/pe_builder.h"

namespace {

using x86dasm::bench::Clock;
using x86dasm::bench::MsSince;
using x86dasm::bench::StatusKib;



std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pe_tables_" +
                     std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The dialog step, in the child process.
int OpenDialog(int argc, char** argv, bool exports, const char* path) {
  QApplication app(argc, argv);
  x86dasm::FileImage image;
  if (!x86dasm::LoadFile(image, path).Ok()) return 1;
  const long before = StatusKib("VmHWM");
  const Clock::time_point start = Clock::now();
  std::unique_ptr<x86dasm::ModelessDialog> dialog;
  if (exports)
    dialog = std::make_unique<x86dasm::ExportsDialog>(nullptr, image, [](int32_t) {});
  else
    dialog = std::make_unique<x86dasm::ImportsDialog>(nullptr, image);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);  // held here
  if (!dialog->Create()) return 1;
  if (!QTest::qWaitForWindowExposed(dialog.get())) return 1;
  const double shownMs = MsSince(start);
  QComboBox* list = dialog->findChild<QComboBox*>(x86dasm::ControlName(exports ? 401 : 301));
  const Clock::time_point popup = Clock::now();
  list->showPopup();
  QApplication::processEvents();
  QTest::keyClick(list->view(), Qt::Key_End);
  QTest::keyClick(list->view(), Qt::Key_Return);
  QApplication::processEvents();
  const double popupMs = MsSince(popup);
  const int chosen = list->currentIndex();
  // Type-ahead with a letter that no name starts with reads every row's text once.
  const Clock::time_point search = Clock::now();
  QTest::keyClick(list, Qt::Key_Z);
  const double searchMs = MsSince(search);
  std::printf("  dialog: shown %.0f ms, popup + last item %.0f ms (%d items, chose %d), "
              "type-ahead without a match %.0f ms, VmHWM %.1f MB before, %.1f MB after\n",
              shownMs, popupMs, list->count(), chosen, searchMs, before / 1024.0,
              StatusKib("VmHWM") / 1024.0);
  return 0;
}

void RunPrinter(const char* printer, const std::string& path) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    execl(printer, printer, "--info", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("  x86dasm-print --info: %.2f s, peak RSS %.1f MB, exit %d\n", MsSince(start) / 1000,
              usage.ru_maxrss / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void RunDialog(char* self, bool exports, const std::string& path) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, exports ? "--exports-dialog" : "--imports-dialog", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--exports-dialog") == 0 ||
                    std::strcmp(argv[1], "--imports-dialog") == 0)) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return OpenDialog(argc, argv, argv[1][2] == 'e', argv[2]);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: pe_tables_bench PRINTER [EXPORT_NAMES] [IMPORT_DESCRIPTORS]\n");
    return 2;
  }
  const uint32_t names = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1000000;
  const uint32_t descriptors = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 100000;

  const std::string exports = Write("names.dll", x86dasm::test::MakeSharedNameExports(names, 1024));
  const std::string imports =
      Write("modules.exe", x86dasm::test::MakeSharedModuleImports(descriptors, 1024, 12));
  for (const auto& [path, isExports] : {std::pair{exports, true}, std::pair{imports, false}}) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::printf("%s: %u %s, %.1f MB\n", isExports ? "exports" : "imports",
                isExports ? names : descriptors, isExports ? "names" : "descriptors",
                double(in.tellg()) / 1e6);
    RunPrinter(argv[1], path);
    RunDialog(argv[0], isExports, path);
  }
  std::remove(exports.c_str());
  std::remove(imports.c_str());
  return 0;
}
