// The desktop program's commands on huge results, one per process so that the peak memory
// (VmHWM) is the command's own, on the offscreen platform unless QT_QPA_PLATFORM says otherwise:
//   huge_work_bench xrefs FILE [CALLS]  writes FILE, CALLS (default 1,677,721) calls that all
//       target offset 0, opens it and times X on the top line until the list is shown and painted,
//       then the list scrolled to its end and back, then X again with the index kept;
//   huge_work_bench copy FILE [TEXT_MIB]  writes FILE, nop bytes whose listing text is just under
//       TEXT_MIB (default: the copy limit, 256), selects the whole file and copies it, then asks
//       for the clipboard's text as bytes (the UTF-8 form another program is given) and as a
//       string (as QClipboard::text() does).
// Prints key=value lines: times in milliseconds, memory in KiB (VmRSS before, VmHWM since).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/process_stats.h"
#include "gui/dialogs/xrefs_dlg.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_window.h"
#include "gui/listing/xrefs_controller.h"
#include "gui/shell/commands.h"
#include "gui/shell/main_window.h"

namespace {

using x86dasm::bench::Clock;
using x86dasm::bench::MsSince;
using x86dasm::bench::StatusKib;

// The peak resident memory counts from here on (VmHWM starts again at VmRSS).
void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

bool WriteCalls(const std::string& path, uint32_t calls) {
  std::string bytes(size_t(calls) * 5, '\0');
  for (uint32_t i = 0; i < calls; ++i) {
    const uint32_t rel = uint32_t(-int64_t(i) * 5 - 5);
    bytes[size_t(i) * 5] = char(0xE8);
    for (int b = 0; b < 4; ++b) bytes[size_t(i) * 5 + 1 + size_t(b)] = char(rel >> (8 * b));
  }
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

// A nop's line is " XXXXXXXX 90  ...  nop" and a line feed: 36 bytes of text per byte of the file.
constexpr uint64_t kNopLineBytes = 36;

bool WriteNops(const std::string& path, uint64_t textBytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size_t(textBytes / kNopLineBytes), '\x90');
  return bool(out);
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

int Xrefs(x86dasm::MainWindow& app) {
  x86dasm::ListingWindow* w = app.Listing();
  const long before = StatusKib("VmRSS");
  ResetPeak();
  const auto start = Clock::now();
  app.Action(x86dasm::kCmCrossReferences)->trigger();
  x86dasm::XrefsDialog* list = w->CrossReferences()->Dialog();
  if (!list) {
    std::fprintf(stderr, "huge_work_bench: no list\n");
    return 1;
  }
  Settle();
  list->List()->viewport()->grab();  // the rows on the screen, painted
  const double ms = MsSince(start);
  const x86dasm::XrefsModel* model = list->Model();
  std::printf("rows=%d\nfirst=%s\nlast=%s\n", model->rowCount(),
              model->index(0, 1).data(x86dasm::XrefsModel::kPrintedRole).toString().toStdString().c_str(),
              model->index(model->rowCount() - 1, 1)
                  .data(x86dasm::XrefsModel::kPrintedRole)
                  .toString()
                  .toStdString()
                  .c_str());
  std::printf("xrefs_ms=%.1f\nrss_before_kib=%ld\npeak_kib=%ld\n", ms, before,
              StatusKib("VmHWM"));
  // Scrolled to the end and back: only the rows shown are read.
  const auto scroll = Clock::now();
  list->List()->scrollToBottom();
  list->List()->viewport()->grab();
  list->List()->scrollToTop();
  list->List()->viewport()->grab();
  std::printf("scroll_ms=%.1f\npeak_after_scroll_kib=%ld\n", MsSince(scroll), StatusKib("VmHWM"));
  // X again: the index is kept, so this is the list's own opening.
  const auto again = Clock::now();
  app.Action(x86dasm::kCmCrossReferences)->trigger();
  Settle();
  w->CrossReferences()->Dialog()->List()->viewport()->grab();
  std::printf("reopen_ms=%.1f\n", MsSince(again));
  return 0;
}

int Copy(x86dasm::MainWindow& app) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const long before = StatusKib("VmRSS");
  ResetPeak();
  const auto start = Clock::now();
  app.Action(x86dasm::kCmSelectAll)->trigger();
  app.Action(x86dasm::kCmCopyLines)->trigger();
  Settle();
  const double ms = MsSince(start);
  const QMimeData* data = clipboard->mimeData();
  if (!data || !data->hasText()) {
    std::fprintf(stderr, "huge_work_bench: nothing copied\n");
    return 1;
  }
  const long copyPeak = StatusKib("VmHWM");
  ResetPeak();
  const long beforeBytes = StatusKib("VmRSS");
  qsizetype text = 0;
  {
    const QByteArray bytes = data->data(QStringLiteral("text/plain"));
    text = bytes.size();
  }
  const long bytesPeak = StatusKib("VmHWM");
  ResetPeak();
  const long beforeString = StatusKib("VmRSS");
  const auto asString = Clock::now();
  qsizetype chars = 0;
  {
    const QString s = clipboard->text();
    chars = s.size();
  }
  const double stringMs = MsSince(asString);
  const long stringPeak = StatusKib("VmHWM");
  std::printf("text_bytes=%lld\ntext_chars=%lld\ncopy_ms=%.1f\n", static_cast<long long>(text),
              static_cast<long long>(chars), ms);
  std::printf("rss_before_kib=%ld\ncopy_peak_kib=%ld\n", before, copyPeak);
  std::printf("bytes_rss_before_kib=%ld\nbytes_peak_kib=%ld\n", beforeBytes, bytesPeak);
  std::printf("string_rss_before_kib=%ld\nstring_peak_kib=%ld\nstring_ms=%.1f\n", beforeString,
              stringPeak, stringMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) != "xrefs" && std::string(argv[1]) != "copy")) {
    std::fprintf(stderr, "usage: huge_work_bench xrefs FILE [CALLS] | copy FILE [TEXT_MIB]\n");
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  const bool xrefs = mode == "xrefs";
  const bool written =
      xrefs ? WriteCalls(path, argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1677721)
            : WriteNops(path, (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 256) << 20);
  if (!written) {
    std::fprintf(stderr, "huge_work_bench: cannot write %s\n", path.c_str());
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication qapp(qtArgc, qtArgv);
  int result = 1;
  {
    x86dasm::MainWindow app(path);
    if (!app.Setup()) return 1;
    app.resize(1000, 700);
    app.show();
    Settle();
    std::printf("file_bytes=%lld\nrss_open_kib=%ld\n",
                static_cast<long long>(app.Model()->State().view.fileSize), StatusKib("VmRSS"));
    result = xrefs ? Xrefs(app) : Copy(app);
  }
  return result;
}
