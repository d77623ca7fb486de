// The desktop program's listing window painting into an image (offscreen platform unless
// QT_QPA_PLATFORM says otherwise): one repaint of a 1080 px screen of a PE listing with labels and
// references, one of a screen of 64-bit code with EVEX instructions (a PE32+ program of vector
// code), and one thumb-track step with its repaint while dragging across a 1 GiB file. The
// window is built around a file as at start-up and loads it through the core. Every iteration is
// timed alone, in wall-clock and in thread CPU time; the counters give the medians, the 90th
// percentile and the maximum of the wall-clock times, and the lines, references and labels per
// screen.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/big_file.h"
#include "decoder/decoder.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_window.h"
#include "gui/shell/main_window.h"
#include "listing/lines.h"

namespace {

using namespace x86dasm;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// The program built around a big file as at start-up (frame not shown), its listing window
// kScreenHeight pixels high. The file is removed once loaded.
struct Program {
  std::unique_ptr<MainWindow> app;
  ListingWindow* listing = nullptr;
  bench::BigFileInfo file;
  std::string error;
};

// The program built around an existing file, as OpenProgram builds it.
void Start(Program& p, const std::string& path) {
  p.app = std::make_unique<MainWindow>(path);
  p.listing = p.app->Listing();
  if (!p.app->Setup()) p.error = "loading failed";
  p.app->resize(kScreenWidth, kScreenHeight);
  p.app->show();
  QApplication::processEvents();
  p.app->resize(kScreenWidth, p.app->height() + kScreenHeight - p.listing->viewport()->height());
  QApplication::processEvents();
}

std::unique_ptr<Program> OpenProgram(uint64_t bytes) {
  auto p = std::make_unique<Program>();
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/gui_bench-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    p->error = "cannot create a temporary file";
    return p;
  }
  close(fd);
  if (bench::WriteBigFile(BENCH_CODE_LIBS, path, bytes, &p->file)) {
    Start(*p, path);  // the listing's client area kScreenHeight pixels high
  } else {
    p->error = "cannot write the file (or no code found)";
  }
  unlink(path.c_str());
  return p;
}

// Programs kept for the repetitions of a benchmark; dropped before the QApplication.
std::unique_ptr<Program> g_pe, g_big, g_evex;

Program* ProgramOrSkip(benchmark::State& state, std::unique_ptr<Program>& slot, uint64_t bytes) {
  if (!slot) slot = OpenProgram(bytes);
  if (slot->error.empty()) return slot.get();
  state.SkipWithError(slot->error.c_str());
  return nullptr;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall-clock and CPU time of a piece of work.
struct Timer {
  Clock::time_point wall = Clock::now();
  double cpu = ThreadCpuSeconds();
  double Wall() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double Cpu() const { return ThreadCpuSeconds() - cpu; }
};

// One repaint as the paint event does it: a painter on the device, the background, the screen
// (the model is built again after every move of the top offset).
void Paint(ListingWindow* w, QImage& image) {
  QPainter painter(&image);
  painter.fillRect(image.rect(), w->palette().color(QPalette::Base));
  w->Paint(painter);
}

QImage ScreenImage() {
  QImage image(kScreenWidth, kScreenHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

// Lines and labels ("->" in a line) of the window's screen.
struct ScreenCount {
  int lines = 0;
  int labels = 0;
};
ScreenCount CountScreen(ListingWindow* w) {
  ScreenCount c;
  for (const ScreenLine& line : w->CurrentScreen().lines) {
    ++c.lines;
    const std::string_view text = line.text;
    for (size_t at = text.find("->"); at != std::string_view::npos; at = text.find("->", at + 2))
      ++c.labels;
  }
  return c;
}

// Median, 90th percentile and maximum of the iteration times, and the screens' contents.
struct Samples {
  std::vector<double> seconds, cpu, part;
  double lines = 0, references = 0, labels = 0;

  void Add(double s, double c, ListingWindow* w, const ScreenCount& screen) {
    seconds.push_back(s);
    cpu.push_back(c);
    lines += screen.lines;
    labels += screen.labels;
    references += w->CurrentScreen().references.count;
  }
  void Report(benchmark::State& state) {
    if (seconds.empty()) return;
    const double n = double(seconds.size());
    auto at = [&](std::vector<double>& v, double q) {
      std::sort(v.begin(), v.end());
      return v[size_t(q * double(v.size() - 1) + 0.5)] * 1e3;
    };
    state.counters["median_ms"] = at(seconds, 0.5);
    state.counters["p90_ms"] = at(seconds, 0.9);
    state.counters["max_ms"] = seconds.back() * 1e3;
    state.counters["cpu_median_ms"] = at(cpu, 0.5);
    if (!part.empty()) state.counters["scroll_median_ms"] = at(part, 0.5);
    state.counters["lines/screen"] = lines / n;
    state.counters["refs/screen"] = references / n;
    state.counters["labels/screen"] = labels / n;
  }
};

// Timed repaints of the screens at tops in turn, with their counts, reported on state.
void RepaintInTurn(benchmark::State& state, ListingWindow* w, QImage& image,
                   const std::vector<int32_t>& tops, const std::vector<ScreenCount>& counts) {
  Samples samples;
  size_t i = 0;
  for (auto _ : state) {
    w->Model()->GotoOffset(tops[i]);
    const Timer t;
    Paint(w, image);
    const double s = t.Wall();
    state.SetIterationTime(s);
    samples.Add(s, t.Cpu(), w, counts[i]);
    i = (i + 1) % tops.size();
  }
  samples.Report(state);
}

// Repaints of screens of the image's code that hold at least one label and one reference; the
// top offset moves to the next such screen between the timed repaints.
void BM_RepaintScreen(benchmark::State& state) {
  Program* p = ProgramOrSkip(state, g_pe, 0);
  if (!p) return;
  ListingWindow* w = p->listing;
  QImage image = ScreenImage();

  // Screens walked from the start of the code, a screenful of lines each.
  std::vector<int32_t> tops;
  std::vector<ScreenCount> counts;
  int walked = 0;
  {
    uint32_t offset = p->file.codeOffset;
    const uint32_t end = p->file.codeOffset + p->file.codeSize;
    while (tops.size() < 256 && offset < end) {
      w->Model()->GotoOffset(int32_t(offset));
      const ScreenCount c = CountScreen(w);
      ++walked;
      if (c.labels > 0 && w->CurrentScreen().references.count > 0) {
        tops.push_back(int32_t(offset));
        counts.push_back(c);
      }
      const Screen& screen = w->CurrentScreen();
      if (screen.lines.empty() || screen.lines.back().kind != LineKind::Instruction) break;
      offset = screen.lines.back().next;
    }
  }
  if (tops.empty()) {
    state.SkipWithError("no screen with labels and references");
    return;
  }

  RepaintInTurn(state, w, image, tops, counts);
  state.counters["screens"] = double(tops.size());
  state.counters["share_kept"] = double(tops.size()) / walked;
}
BENCHMARK(BM_RepaintScreen)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

#ifdef BENCH_EVEX64_FILE
// EVEX instructions of a screen: lines of 64-bit code whose bytes start with 62.
int EvexLines(ListingWindow* w) {
  int n = 0;
  for (const ScreenLine& line : w->CurrentScreen().lines)
    if (line.kind == LineKind::Instruction && line.text.compare(kHexColumn, 2, "62") == 0) ++n;
  return n;
}

// Repaints of screens of a PE32+ program's vector code in the 64-bit view (its view on opening)
// that hold at least four EVEX instructions and a reference.
void BM_RepaintScreen64Evex(benchmark::State& state) {
  if (!g_evex) {
    g_evex = std::make_unique<Program>();
    Start(*g_evex, BENCH_EVEX64_FILE);
  }
  Program* p = g_evex.get();
  if (!p->error.empty() || p->listing->Model()->View() != ListingView::Asm64) {
    state.SkipWithError(p->error.empty() ? "not opened in the 64-bit view" : p->error.c_str());
    return;
  }
  ListingWindow* w = p->listing;
  QImage image = ScreenImage();
  std::vector<int32_t> tops;
  std::vector<ScreenCount> counts;
  double evex = 0;
  const uint32_t size = uint32_t(w->Model()->State().view.fileSize);
  for (uint32_t offset = 0; tops.size() < 256 && offset < size;) {
    w->Model()->GotoOffset(int32_t(offset));
    const Screen& screen = w->CurrentScreen();
    if (screen.lines.empty() || screen.lines.back().next <= offset) break;
    const int e = EvexLines(w);
    if (e >= 4 && screen.references.count > 0) {
      tops.push_back(int32_t(offset));
      counts.push_back(CountScreen(w));
      evex += e;
    }
    offset = screen.lines.back().next;
  }
  if (tops.empty()) {
    state.SkipWithError("no screen with EVEX instructions and references");
    return;
  }
  RepaintInTurn(state, w, image, tops, counts);
  state.counters["screens"] = double(tops.size());
  state.counters["evex/screen"] = evex / double(tops.size());
}
BENCHMARK(BM_RepaintScreen64Evex)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
#endif

// A drag of the thumb from the top of a 1 GiB file downwards (wrapping at the bottom): each
// iteration is one thumb-track message, which moves the top offset, and the repaint of the
// screen there.
void BM_ThumbTrackStep(benchmark::State& state) {
  Program* p = ProgramOrSkip(state, g_big, uint64_t(state.range(0)) << 20);
  if (!p) return;
  ListingWindow* w = p->listing;
  QImage image = ScreenImage();
  w->Model()->GotoOffset(0);
  w->Scroll(kScrollThumbTrack, 0);  // starts the drag
  if (!w->ScrollState().tracking) {
    state.SkipWithError("the drag did not start");
    return;
  }
  Samples samples;
  int thumb = 0;
  for (auto _ : state) {
    thumb = (thumb + 13) % (kDragScale + 1);
    const Timer t;
    w->Scroll(kScrollThumbTrack, uint16_t(thumb));
    const double scroll = t.Wall();
    Paint(w, image);
    const double s = t.Wall();
    state.SetIterationTime(s);
    samples.Add(s, t.Cpu(), w, CountScreen(w));
    samples.part.push_back(scroll);
  }
  w->Scroll(kScrollEnd, uint16_t(thumb));
  samples.Report(state);
  state.counters["file_MiB"] = double(p->file.size) / (1 << 20);
}
BENCHMARK(BM_ThumbTrackStep)
    ->Arg(1024)
    ->ArgName("MiB")
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_pe.reset();
  g_big.reset();
  g_evex.reset();
  return 0;
}
