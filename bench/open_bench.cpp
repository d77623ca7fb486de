// Opening a file in the desktop program until the listing's first paint, with the steps of its
// start-up (QApplication, the frame around the listing window, the load, the frame shown, the
// event loop), on the offscreen platform unless QT_QPA_PLATFORM says otherwise. After the first
// paint it drags the thumb across the whole file, repainting at every step, then prints
// key=value lines: the times, and the peak resident memory (VmHWM) at the first paint and after
// the drag, and for an ELF file the bytes of its symbol index.
// Usage: open_bench FILE [LAUNCH_US]; LAUNCH_US, the wall-clock time in microseconds since the
// epoch at which the process was launched, makes first_paint_ms count from the launch.
#include <QApplication>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/listing/listing_model.h"
#include "gui/listing/listing_window.h"
#include "gui/shell/main_window.h"
#include "bench/process_stats.h"

namespace {

using x86dasm::bench::Clock;
using x86dasm::bench::MsSince;
using x86dasm::bench::StatusKib;


int64_t WallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}


// Lets the first paint event of the watched widget through, notes when it has been handled and
// ends the event loop.
class FirstPaint : public QObject {
 public:
  bool done = false;
  Clock::time_point paintStart, paintEnd;
  int64_t paintEndWall = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (done || event->type() != QEvent::Paint) return false;
    done = true;
    watched->removeEventFilter(this);
    paintStart = Clock::now();
    QCoreApplication::sendEvent(watched, event);  // the listing paints
    paintEnd = Clock::now();
    paintEndWall = WallMicros();
    QCoreApplication::exit(0);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto mainStart = Clock::now();
  const int64_t mainStartWall = WallMicros();
  if (argc < 2) {
    std::fprintf(stderr, "usage: open_bench FILE [LAUNCH_US]\n");
    return 2;
  }
  const int64_t launch = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication qapp(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("x86dasm"));
  QApplication::setDesktopFileName(QStringLiteral("x86dasm"));
  const double appMs = MsSince(mainStart);

  const auto initStart = Clock::now();
  x86dasm::MainWindow app(argv[1]);
  const double initMs = MsSince(initStart);
  x86dasm::ListingWindow* listing = app.Listing();
  const auto loadStart = Clock::now();
  if (!app.Setup()) {
    std::fprintf(stderr, "open_bench: cannot load %s\n", argv[1]);
    return 1;
  }
  const double loadMs = MsSince(loadStart);
  FirstPaint first;
  listing->viewport()->installEventFilter(&first);
  app.resize(QSize(860, 640).boundedTo(app.screen()->availableSize()));
  app.show();
  listing->setFocus();
  QApplication::exec();
  if (!first.done) {
    std::fprintf(stderr, "open_bench: no paint\n");
    return 1;
  }
  const long hwmFirst = StatusKib("VmHWM");

  // Viewing: a drag from the top to the bottom of the file in 200 steps, each one repainted.
  const auto dragStart = Clock::now();
  listing->Scroll(x86dasm::kScrollThumbTrack, 0);
  constexpr int kSteps = 200;
  for (int i = 1; i <= kSteps; ++i) {
    listing->Scroll(x86dasm::kScrollThumbTrack, uint16_t(x86dasm::kDragScale * i / kSteps));
    listing->viewport()->repaint();
  }
  listing->Scroll(x86dasm::kScrollThumbPosition, uint16_t(x86dasm::kDragScale));
  listing->Scroll(x86dasm::kScrollEnd, uint16_t(x86dasm::kDragScale));
  QApplication::processEvents();
  const double dragStepMs = MsSince(dragStart) / kSteps;

  std::printf("platform=%s\n", qPrintable(QGuiApplication::platformName()));
  std::printf("file_bytes=%d\n", int(listing->Model()->State().view.fileSize));
  std::printf("client_height=%d\n", listing->viewport()->height());
  if (launch > 0) std::printf("launch_to_main_ms=%.1f\n", double(mainStartWall - launch) / 1e3);
  std::printf("qapplication_ms=%.1f\n", appMs);
  std::printf("init_ms=%.1f\n", initMs);
  std::printf("load_ms=%.1f\n", loadMs);
  std::printf("show_to_paint_ms=%.1f\n",
              std::chrono::duration<double, std::milli>(first.paintStart - loadStart).count() -
                  loadMs);
  std::printf("first_paint_itself_ms=%.2f\n",
              std::chrono::duration<double, std::milli>(first.paintEnd - first.paintStart).count());
  std::printf("main_to_first_paint_ms=%.1f\n",
              std::chrono::duration<double, std::milli>(first.paintEnd - mainStart).count());
  if (launch > 0) std::printf("first_paint_ms=%.1f\n", double(first.paintEndWall - launch) / 1e3);
  std::printf("vmhwm_first_paint_kib=%ld\n", hwmFirst);
  if (const x86dasm::ElfIndex* elf = listing->Model()->Image().Elf())
    std::printf("elf_index_bytes=%zu\nelf_symbols=%zu\n", elf->IndexBytes(), elf->SymbolCount());
  std::printf("drag_step_ms=%.2f\n", dragStepMs);
  std::printf("vmhwm_after_drag_kib=%ld\n", StatusKib("VmHWM"));
  return 0;
}
