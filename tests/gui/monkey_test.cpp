// A monkey test of the desktop program: random keys, wheel turns, scroll-bar actions, resizes,
// view commands and loads, selections, copies, searches, back and forward, cross-references and
// zoom, through real Qt input and through the handlers, on small, large, malformed and missing
// files and a file of 100,000 calls to one line. After every step the listing's state must be
// consistent.
//
// X86DASM_MONKEY_STEPS sets the number of steps (default 3000), X86DASM_MONKEY_SEED the seed;
// X86DASM_MONKEY_TRACE=1 prints every step before it runs (to find the step of a crash).
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/find_dlg.h"
#include "gui/dialogs/xrefs_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/listing/dump_window.h"
#include "gui/shell/commands.h"
#include "gui/shell/image_dialogs.h"
#include "listing/scroll.h"
#include "platform/scroll_bar.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

// Defaults used when the X86DASM_MONKEY_* variables are unset.
constexpr uint32_t kDefaultSeed = 20240517;
constexpr uint32_t kDefaultSteps = 3000;

// strtoull with base 0 accepts decimal, 0x-prefixed hex and 0-prefixed octal: "0x10" gives 16,
// while "12abc" has trailing text and an unset or empty variable gives the fallback; larger values
// are cut to 32 bits.
uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  return *end == '\0' ? uint32_t(value) : fallback;
}

// Binary mode keeps bytes unchanged; the temporary stream is closed at the end of the statement,
// so the file is complete before its path is returned.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file the program is given: its size, or -1 when loading it fails.
struct Sample {
  std::string name;
  std::string path;
  // -1 marks a sample whose load must fail; Start and Load then expect a file size of 0.
  int64_t size = -1;
  // Set only for samples whose load must report a PE image.
  bool pe = false;
};

// The error_code overloads keep missing paths from throwing; anything that is not a regular file,
// such as the directory sample, gets -1.
Sample MakeSample(const std::string& name, const std::string& path, bool pe = false) {
  std::error_code ec;
  const bool file = std::filesystem::is_regular_file(path, ec);
  return {name, path, file ? int64_t(std::filesystem::file_size(path, ec)) : -1, pe};
}

std::vector<Sample> Samples() {
  std::string large;
  // The large PE repeats hello.exe until it reaches at least 1 MiB, so it begins with a PE image;
  // the empty check keeps the loop from spinning forever when the fixture reads as empty.
  const std::string hello = ReadFile(Fixture("hello.exe"));
  while (!hello.empty() && large.size() < (1u << 20)) large += hello;
  std::vector<Sample> s = {
      MakeSample("empty", WriteFile("monkey_empty.bin", "")),
      MakeSample("1 byte", WriteFile("monkey_1.bin", "\xE8")),
      MakeSample("2 bytes", WriteFile("monkey_2.bin", "\x0F\x0F")),
      MakeSample("17 bytes", WriteFile("monkey_17.bin", "\x66\x67\xF0\x0F\x38\x00\xC1\xE8\x00"
                                                        "\x00\x00\x00\xEB\xFE\xCD\x21\xC3")),
      MakeSample("hello.exe", Fixture("hello.exe"), true),
      MakeSample("hello64.exe", Fixture("hello64.exe"), true),
      MakeSample("exports.dll", Fixture("exports.dll"), true),
      MakeSample("dosprog.exe", Fixture("dosprog.exe")),
      MakeSample("large PE", WriteFile("monkey_large.exe", large), true),
      MakeSample("many callers", WriteFile("monkey_callers.bin", ManyCallers(100000))),
      MakeSample("missing", "/nonexistent/monkey/file"),
      MakeSample("directory", ::testing::TempDir()),
  };
  // Corpus files are added with pe false, so loading them checks their size but not that they are
  // PE images.
  for (const char* name :
       {"65535sects.exe", "tinyXP.exe", "d_tiny.dll", "dosZMXP.exe", "foldedhdr.exe",
        "duphead.exe", "truncsectbl.exe", "bigSoRD.exe", "nullSOH-XP.exe", "virtsectblXP.exe",
        "appendedsecttbl.exe", "nosectionXP.exe", "manyimportsW7.exe", "normal64.exe",
        "ibknoreloc64.exe"})
    s.push_back(MakeSample(name, Corpus(name)));
  return s;
}

class Monkey : public GuiTest {
 protected:
  // A number in [lo, hi]; an empty range (a window of no width) gives lo.
  int Uniform(int lo, int hi) {
    // uniform_int_distribution needs lo <= hi, so an inverted range such as Uniform(0, -1) returns
    // lo, 0.
    return hi < lo ? lo : std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  // Uniform(0, 99) has 100 outcomes, so fewer than percent of them are below percent.
  bool Chance(int percent) { return Uniform(0, 99) < percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[size_t(Uniform(0, int(N) - 1))];
  }

  // Reached through app on each call, so it follows whichever program Start built last.
  ListingWindow* W() const { return app->Listing(); }
  QScrollBar* Bar() const { return W()->verticalScrollBar(); }

  // Builds the program around a sample.
  void Start(const Sample& s) {
    // A thumb drag still held belongs to the old bar and is released before the program is
    // rebuilt.
    ReleaseMouse();
    // The second argument of Open varies from 0 to 655.
    Open(s.path, Uniform(0, 40) * 16 + Uniform(0, 15));
    expectedSize_ = s.size < 0 ? 0 : s.size;
    sizeSynced_ = true;
  }

  // Runs "&Open..." with the dialog answering a sample's path, or cancelled.
  void Load(const Sample* s) {
    // An empty path stands for a cancelled dialog, after which nothing is checked and the expected
    // size is unchanged.
    const size_t before = messages.size();
    OpenWithDialog(s ? s->path : "");
    if (!s) return;
    expectedSize_ = s->size < 0 ? 0 : s->size;
    // A failing sample must add exactly one "Couldn't open file!" message; a good one adds none,
    // puts the top at 0 and, for PE samples, reports a PE image.
    if (s->size < 0) {
      EXPECT_EQ(messages.size(), before + 1) << what_;
      if (messages.size() > before) {
        EXPECT_EQ(messages.back().text, "Couldn't open file!") << what_;
      }
      EXPECT_FALSE(W()->Model()->State().isPe) << what_;
    } else {
      EXPECT_EQ(messages.size(), before) << what_;
      EXPECT_EQ(W()->Model()->State().view.top, 0) << what_;
      if (s->pe) {
        EXPECT_TRUE(W()->Model()->State().isPe) << what_;
      }
    }
  }

  void ReleaseMouse() {
    // Only a drag started by Step is released, and only while a program exists.
    if (!mouseHeld_) return;
    mouseHeld_ = false;
    if (app) QTest::mouseRelease(Bar(), Qt::LeftButton, {}, mouseAt_);
  }

  void SendWheel(QWidget* target, QPoint angle, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers) {
    // A random point inside the target; the max with 0 keeps the range valid for a widget of zero
    // width or height.
    const QPointF at(Uniform(0, std::max(target->width() - 1, 0)),
                     Uniform(0, std::max(target->height() - 1, 0)));
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, buttons, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
  }

  int WheelDelta() {
    // Mostly whole notches up to five, touchpad fractions and quarter notches, plus values up to
    // 120000 that no real wheel sends.
    switch (Uniform(0, 5)) {
      case 0:
      case 1: return Uniform(-5, 5) * 120;
      case 2: return Uniform(-40, 40);  // a touchpad's fractions
      case 3: return Uniform(-1, 1) * 30;
      case 4: return Uniform(-400, 400);
      default: return Uniform(-120000, 120000);
    }
  }

  uint16_t Thumb() {
    // Thumb positions at the ends of the drag scale, the largest 16-bit value, and random values
    // in both ranges.
    switch (Uniform(0, 5)) {
      case 0: return 0;
      case 1: return uint16_t(kDragScale);
      case 2: return 0xFFFF;
      case 3: return uint16_t(Uniform(0, 0xFFFF));
      default: return uint16_t(Uniform(0, kDragScale));
    }
  }

  int32_t GotoTarget() {
    // Favours boundaries: the first byte, the last byte, one past the end, negatives and any
    // 32-bit value; for an empty file size - 1 is -1.
    const int32_t size = W()->Model()->State().view.fileSize;
    switch (Uniform(0, 6)) {
      case 0: return 0;
      case 1: return size - 1;
      case 2: return size;
      case 3: return -Uniform(1, 1000);
      case 4: return Uniform(INT32_MIN, INT32_MAX);
      default: return size > 0 ? Uniform(0, size - 1) : 0;
    }
  }

  void PaintImage() {
    const QSize vs = W()->viewport()->size();
    // At least 1x1, since a zero-sized QImage is null and cannot be painted on.
    QImage image(std::max(vs.width(), 1), std::max(vs.height(), 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    W()->Paint(p);
  }

  // Records the action about to run, printed first when tracing.
  void Note(std::string what) {
    // Stored before the action runs so failures can name it, and printed first so a crash shows
    // its step.
    what_ = std::move(what);
    if (trace_) std::fprintf(stderr, "step %u: %s\n", step_, what_.c_str());
  }

  // One random action; what_ describes it.
  void Step(const std::vector<Sample>& samples);
  // Mouse moves and clicks on the listing, the dialogs, the dump windows and the return commands.
  void MouseOrWindowStep(int kind);
  ::testing::AssertionResult Consistent() const;

  // Seeded once per test run, so a seed repeats the same sequence of actions.
  std::mt19937 rng_;
  std::string what_;
  bool trace_ = false;
  uint32_t step_ = 0;
  // The file size Consistent expects: the last sample started or loaded, 0 for a failed one.
  int64_t expectedSize_ = 0;
  bool sizeSynced_ = true;  // the client height follows the viewport (no direct EvSize since)
  // A thumb drag spans several steps; mouseAt_ is where the mouse was last pressed or moved on the
  // bar.
  bool mouseHeld_ = false;
  QPoint mouseAt_;
};

void Monkey::Step(const std::vector<Sample>& samples) {
  std::ostringstream what;
  ListingWindow* w = W();
  QScrollBar* bar = Bar();
  // Of 151 outcomes, 100 to 150 go to MouseOrWindowStep as 0 to 50; the rest are shared out by the
  // ranges below.
  const int kind = Uniform(0, 150);
  if (kind >= 100) {
    MouseOrWindowStep(kind - 100);
    return;
  }
  if (kind < 18) {
    static constexpr Qt::Key kKeys[] = {Qt::Key_Tab,  Qt::Key_Backtab, Qt::Key_PageUp,
                                        Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
                                        Qt::Key_Up,   Qt::Key_Down,    Qt::Key_Left,
                                        Qt::Key_Right, Qt::Key_Down,   Qt::Key_PageDown,
                                        Qt::Key_A,    Qt::Key_Escape,  Qt::Key_Insert};
    const Qt::Key key = Pick(kKeys);
    // Backtab always carries Shift; other keys get Ctrl 10% of the time, then Alt for 5% of the
    // rest.
    const Qt::KeyboardModifiers mods =
        key == Qt::Key_Backtab ? Qt::ShiftModifier
        : Chance(10)           ? Qt::ControlModifier
        : Chance(5)            ? Qt::AltModifier
                               : Qt::NoModifier;
    what << "key click " << QKeySequence(QKeyCombination(mods, key)).toString().toStdString();
    Note(what.str());
    QTest::keyClick(w, key, mods);
  } else if (kind < 24) {
    static constexpr ListingKey kListingKeys[] = {
        ListingKey::Tab,  ListingKey::PageUp, ListingKey::PageDown, ListingKey::End,
        ListingKey::Home, ListingKey::Left,   ListingKey::Up,       ListingKey::Right,
        ListingKey::Down};
    // Key calls the listing's handler directly, without a Qt key event.
    const ListingKey key = Pick(kListingKeys);
    what << "Key(" << int(key) << ")";
    Note(what.str());
    w->Key(key);
  } else if (kind < 36) {
    // The wheel goes to the viewport 70% of the time, else evenly to the bar or the listing widget
    // itself.
    QWidget* target = Chance(70) ? static_cast<QWidget*>(w->viewport())
                                 : Chance(50) ? static_cast<QWidget*>(bar) : w;
    static constexpr Qt::MouseButtons kButtons[] = {
        Qt::NoButton, Qt::NoButton, Qt::LeftButton, Qt::RightButton,
        Qt::LeftButton | Qt::RightButton, Qt::MiddleButton};
    const Qt::MouseButtons buttons = Pick(kButtons);
    const Qt::KeyboardModifiers mods = Chance(10) ? Qt::ShiftModifier : Qt::NoModifier;
    // 5% of turns are horizontal; the others carry a small horizontal part.
    const QPoint angle = Chance(5) ? QPoint(WheelDelta(), 0) : QPoint(Uniform(-3, 3), WheelDelta());
    what << "wheel " << angle.x() << "," << angle.y() << " buttons " << buttons.toInt() << " on "
         << (target == bar ? "bar" : target == w ? "listing" : "viewport");
    Note(what.str());
    SendWheel(target, angle, buttons, mods);
  } else if (kind < 42) {
    // Mostly a random delta reduced into the 16-bit range by % 32768; 10% of the time one of the
    // extremes.
    const int delta = Chance(10) ? Pick({-32768, 32767, -30720, 30720}) : WheelDelta() % 32768;
    const WheelTurn turn{int16_t(delta), Chance(30), Chance(30)};
    what << "Wheel(" << turn.delta << ", " << turn.leftButton << turn.rightButton << ")";
    Note(what.str());
    w->Wheel(turn);
  } else if (kind < 50) {
    // Values 0 to 7 cover QAbstractSlider's actions, from SliderNoAction to SliderMove.
    const auto action = QAbstractSlider::SliderAction(Uniform(0, 7));
    what << "triggerAction(" << action << ")";
    Note(what.str());
    bar->triggerAction(action);
  } else if (kind < 58) {
    // A drag of the thumb with the mouse, one press, move or release a step.
    if (!mouseHeld_) {
      const QRect thumb = ThumbRect(bar);
      if (bar->isEnabled() && thumb.isValid()) {
        mouseAt_ = thumb.center();
        mouseHeld_ = true;
        what << "mouse press on thumb at " << mouseAt_.y();
        Note(what.str());
        QTest::mousePress(bar, Qt::LeftButton, {}, mouseAt_);
      } else {
        Note("mouse press skipped (no thumb)");
      }
    } else if (Chance(60) && bar->isEnabled()) {
      mouseAt_ = QPoint(Chance(90) ? mouseAt_.x() : Uniform(-200, 200),
                        Uniform(-30, bar->height() + 30));
      what << "mouse move to " << mouseAt_.x() << "," << mouseAt_.y();
      Note(what.str());
      QTest::mouseMove(bar, mouseAt_);
    } else {
      what << "mouse release at " << mouseAt_.y();
      Note(what.str());
      ReleaseMouse();
    }
  } else if (kind < 60) {
    // A click on the arrows or the trough: press and release at once, before any repeat.
    if (mouseHeld_) {
      Note("mouse release at " + std::to_string(mouseAt_.y()));
      ReleaseMouse();
    } else if (bar->isEnabled() && bar->height() > 0) {
      const QPoint at(bar->width() / 2, Uniform(0, bar->height() - 1));
      what << "mouse click on bar at " << at.y();
      Note(what.str());
      QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    } else {
      Note("mouse click skipped");
    }
  } else if (kind < 72) {
    // Thumb tracking 10% of the time, end 13.5%, otherwise a code from 0 to 8.
    const int code = Chance(10) ? kScrollThumbTrack : Chance(15) ? kScrollEnd : Uniform(0, 8);
    const uint16_t thumb = Thumb();
    what << "Scroll(" << code << ", " << thumb << ")";
    Note(what.str());
    w->Scroll(ScrollAction(code), thumb);
  } else if (kind < 76) {
    // The frame is sized so that the viewport gets a chosen number of whole lines plus a fraction,
    // 40% of the time only 0 to 2 lines.
    const int lh = w->Font().lineHeight;
    const int lines = Chance(40) ? Uniform(0, 2) : Uniform(3, 60);
    QMainWindow* frame = app.get();
    const QSize before = w->viewport()->size();
    const int height =
        frame->height() - w->viewport()->height() + lines * lh + Uniform(0, lh - 1);
    const int width = Uniform(100, 1400);
    what << "frame resize to " << width << "x" << height << " (" << lines << " lines)";
    Note(what.str());
    frame->resize(width, std::max(height, 1));
    QApplication::processEvents();
    // Only a real change of the viewport size brings the client height back in step with it.
    if (w->viewport()->size() != before) sizeSynced_ = true;
  } else if (kind < 78) {
    const int height = Chance(80) ? Uniform(0, 3 * w->Font().lineHeight) : Uniform(-100, 2000);
    what << "listing resize to height " << height;
    Note(what.str());
    // Resizing the listing directly can leave the viewport size unchanged, so the lines-per-page
    // check is off until a frame resize changes the viewport.
    w->resize(Uniform(0, 2000), std::max(height, 0));
    sizeSynced_ = false;
  } else if (kind < 88) {
    static constexpr int kCommands[] = {kCm32Bit,          kCm16Bit,       kCm64Bit,
                                        kCmHexDump,        kCmFullIsa,     kCmAutoStringSearch,
                                        kCmFileOffsets,    kCmProgramOffsets, kCmGotoEP};
    const int id = Pick(kCommands);
    what << "Command(" << id << ")";
    Note(what.str());
    Command(id);
  } else if (kind < 94) {
    const int32_t offset = GotoTarget();
    what << "GotoOffset(" << offset << ")";
    Note(what.str());
    const int32_t top = w->Model()->State().view.top;
    const size_t before = messages.size();
    w->Model()->GotoOffset(offset);
    // An offset outside the file leaves the listing where it was, with a message.
    const bool inside = offset >= 0 && offset < w->Model()->State().view.fileSize;
    EXPECT_EQ(w->Model()->State().view.top, inside ? offset : top) << what_;
    EXPECT_EQ(messages.size(), before + (inside ? 0 : 1)) << what_;
  } else if (kind < 96) {
    // 10% of loads stand for a cancelled dialog.
    const Sample* s = Chance(90) ? &samples[size_t(Uniform(0, int(samples.size()) - 1))] : nullptr;
    what << "load " << (s ? s->name : "(cancelled)");
    Note(what.str());
    Load(s);
  } else if (kind < 98) {
    Note("paint");
    PaintImage();
  } else {
    Note("grab");
    // grab renders through Qt's paint path, unlike PaintImage, which calls Paint directly.
    w->viewport()->grab();
  }
}

void Monkey::MouseOrWindowStep(int kind) {
  std::ostringstream what;
  ListingWindow* w = W();
  QWidget* view = w->viewport();
  // Read before the action, so a point on a reference uses the screen painted last.
  const ReferenceTable& refs = w->CurrentScreen().references;
  // Kinds 21 to 24 match no branch below and fall to the last one, the dump-window scroll.
  if (kind < 10) {
    // Onto a reference (half the time), or anywhere, inside or outside the window.
    QPoint at(Uniform(-20, view->width() + 20), Uniform(-20, view->height() + 20));
    if (refs.count > 0 && Chance(50)) {
      const Reference& r = refs.refs[Uniform(0, refs.count - 1)];
      at = QPoint(r.left + Uniform(0, r.width), r.top + Uniform(0, 14));
    }
    const bool click = Chance(30);
    what << (click ? "click at " : "mouse move to ") << at.x() << "," << at.y();
    Note(what.str());
    // Points outside the viewport go straight to the mouse handler.
    if (view->rect().contains(at)) QTest::mouseMove(view, at);
    else w->Mouse()->MouseMove(at);
    if (click) QTest::mouseClick(view, Qt::LeftButton, {}, at);
  } else if (kind < 12) {
    Note("mouse leaves");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
  } else if (kind < 18) {
    static constexpr int kCommands[] = {kCmGoto, kCmImageProps, kCmImports, kCmExports,
                                        kCmReturn, kCmJmpReturn};
    const int id = Pick(kCommands);
    what << "Command(" << id << ")";
    Note(what.str());
    Command(id);
  } else if (kind < 21) {
    // Close one of the open windows: a dialog with Escape or its close box, the pinned dump.
    const ImageDialogs* d = app->Dialogs();
    // Windows that are not open are null; picking one makes the step a no-op.
    QWidget* windows[] = {d->Goto(),
                          d->ImageProperties(),
                          d->Imports(),
                          d->Exports(),
                          w->Mouse()->PinnedDumpWindow(),
                          w->Finder()->Dialog(),
                          w->CrossReferences()->Dialog()};
    QWidget* target = Pick(windows);
    what << "close window " << (target ? target->windowTitle().toStdString() : "(none)");
    Note(what.str());
    if (!target) return;
    // Half the closes use Escape, the others the close box.
    if (Chance(50)) QTest::keyClick(target, Qt::Key_Escape);
    else target->close();
    QApplication::processEvents();
  } else if (kind >= 25 && kind < 30) {
    static constexpr int kCommands[] = {
        kCmSelectAll, kCmClearSelection, kCmCopyLines, kCmCopyBytes,  kCmFindNext,
        kCmFindPrevious, kCmBack,       kCmForward,   kCmCrossReferences, kCmZoomIn,
        kCmZoomOut,   kCmZoomNormal};
    const int id = Pick(kCommands);
    what << "Command(" << id << ")";
    Note(what.str());
    Command(id);
  } else if (kind >= 30 && kind < 35) {
    // Lines selected: a click, a Shift+click, a drag, or Shift with a vertical key.
    const QPoint at(Uniform(0, std::max(0, view->width() - 1)), Uniform(-30, view->height() + 30));
    const int how = Uniform(0, 3);
    what << "select " << how << " at " << at.x() << "," << at.y();
    Note(what.str());
    // Press and click use a point clamped into the viewport, while the drag's move uses the raw
    // point, which may lie above or below it.
    const QPoint inside(at.x(), std::clamp(at.y(), 0, std::max(0, view->height() - 1)));
    if (how == 0) QTest::mouseClick(view, Qt::LeftButton, {}, inside);
    if (how == 1) QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, inside);
    if (how == 2) {
      QTest::mousePress(view, Qt::LeftButton, {}, inside);
      QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view, &move);
      // Waits 0, 60 or 120 ms with the button held so timers can run during the drag.
      QTest::qWait(Uniform(0, 2) * 60);
      QTest::mouseRelease(view, Qt::LeftButton, {}, inside);
    }
    if (how == 3) {
      static constexpr Qt::Key kKeys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp,
                                          Qt::Key_PageDown};
      QTest::keyClick(w, Pick(kKeys), Qt::ShiftModifier);
    }
  } else if (kind >= 35 && kind < 40) {
    // A search of any kind, with good and bad patterns.
    static const char* const kPatterns[] = {"E8 ?? ?? ?? ??", "90", "??", "FF 25", "zz",
                                            "E8 ?",           "mov", "call", "Hello", ""};
    FindRequest r;
    r.kind = FindKind(Uniform(0, 2));
    r.text = Pick(kPatterns);
    r.utf16le = Chance(30);
    r.matchCase = Chance(50);
    const bool forward = Chance(60);
    what << "Find(" << int(r.kind) << ", '" << r.text << "', " << forward << ")";
    Note(what.str());
    w->Finder()->Find(r, forward);
  } else if (kind >= 40 && kind < 45) {
    // Enter in the cross-reference list goes to its row.
    XrefsDialog* xrefs = w->CrossReferences()->Dialog();
    Note(xrefs ? "cross-reference list: Enter" : "cross-reference list (none)");
    if (!xrefs) return;
    QTest::keyClick(static_cast<QWidget*>(xrefs->List()), Chance(50) ? Qt::Key_Down : Qt::Key_Return);
  } else if (kind >= 45 && kind < 48) {
    // Cross-references of a line with many callers (offset 0 of the generated file), then keys in
    // the list: to its end, a page, Enter.
    const bool top = Chance(70);
    what << "cross-references" << (top ? " at 0" : "") << ", list keys";
    Note(what.str());
    // Offset 0 is refused in an empty file, so the goto is skipped there; in the many-callers file
    // that line has 100,000 callers.
    if (top && w->Model()->State().view.fileSize > 0) {
      w->Model()->GotoOffset(0);
      Command(kCmClearSelection);
    }
    Command(kCmCrossReferences);
    if (XrefsDialog* xrefs = w->CrossReferences()->Dialog()) {
      static constexpr Qt::Key kKeys[] = {Qt::Key_End, Qt::Key_PageDown, Qt::Key_PageUp,
                                          Qt::Key_Home, Qt::Key_Return};
      // One to four keys, each with Ctrl half the time.
      for (int n = Uniform(1, 4); n > 0; --n)
        QTest::keyClick(static_cast<QWidget*>(xrefs->List()), Pick(kKeys),
                        Chance(50) ? Qt::ControlModifier : Qt::NoModifier);
      xrefs->List()->viewport()->grab();
    }
  } else if (kind >= 48 && kind < 51) {
    // The whole file copied, now and then with a limit it passes.
    const uint64_t limit = SelectionController::MaxCopyText();
    const bool low = Chance(30);
    if (low) SelectionController::MaxCopyText() = uint64_t(Uniform(0, 100000));
    const bool bytes = Chance(40);
    what << "select all, copy " << (bytes ? "bytes" : "lines") << (low ? " over a low limit" : "");
    Note(what.str());
    Command(kCmSelectAll);
    Command(bytes ? kCmCopyBytes : kCmCopyLines);
    SelectionController::MaxCopyText() = limit;
  } else {
    // Scroll or turn the wheel in the pinned dump window.
    DumpWindow* dump = w->Mouse()->PinnedDumpWindow();
    Note(dump ? "dump window scroll" : "dump window scroll (none)");
    if (!dump) return;
    if (Chance(50)) {
      dump->Scroll(ScrollAction(Uniform(0, 8)), Thumb());
    } else {
      dump->Wheel(WheelTurn{int16_t(WheelDelta() % 32768), Chance(30), Chance(30)});
    }
    // Whatever the scroll or turn, the dump window's offset must never go negative.
    EXPECT_GE(dump->Offset(), 0) << what_;
  }
}

::testing::AssertionResult Monkey::Consistent() const {
  const ListingWindow* w = W();
  const ListingState& s = w->Model()->State();
  const ScrollView v = w->ScrollState();
  const platform::ScrollBar* sb = w->VScrollBar();
  const QScrollBar* bar = sb->Bar();
  // Every failure starts with the whole scroll state, of both the wrapper bar and Qt's bar.
  auto fail = [&] {
    return ::testing::AssertionFailure()
           << "top " << v.top << ", size " << v.fileSize << ", lines " << v.LinesPerPage()
           << ", hex " << v.hexMode << ", tracking " << v.tracking << ", bar " << sb->Min()
           << ".." << sb->Max() << " at " << sb->Pos() << " (Qt " << bar->minimum() << ".."
           << bar->maximum() << " at " << bar->value() << "): ";
  };
  if (v.fileSize != expectedSize_) return fail() << "file size, expected " << expectedSize_;
  // The top lies in [0, size - 1], or is 0 for an empty file.
  if (v.top < 0 || v.top > std::max(v.fileSize - 1, 0)) return fail() << "top outside the file";
  if (sb->Pos() < sb->Min() || sb->Pos() > sb->Max()) return fail() << "bar position out of range";
  // The Qt bar must mirror the wrapper's range and position exactly.
  if (bar->minimum() != sb->Min() || bar->maximum() != sb->Max() || bar->value() != sb->Pos())
    return fail() << "Qt's bar differs";
  // The bar is enabled only when its range has more than one position.
  if (bar->isEnabled() != (sb->Max() > sb->Min())) return fail() << "bar enabled state";
  // In disassembly with no drag running, the bar sits on the top clamped to its range; hex mode
  // and thumb tracking are not checked here.
  if (!v.hexMode && !v.tracking && sb->Pos() != std::clamp(v.top, sb->Min(), sb->Max()))
    return fail() << "bar position differs from the top offset";
  // CurrentScreen is not const, hence the cast.
  const ReferenceTable& refs = const_cast<ListingWindow*>(w)->CurrentScreen().references;
  if (refs.count < 0 || refs.count > kMaxReferences)
    return fail() << "reference count " << refs.count;
  // -1 means nothing is highlighted; any other value must index a reference of the current screen.
  if (w->Mouse()->Highlighted() < -1 || w->Mouse()->Highlighted() >= std::max(refs.count, 0))
    return fail() << "highlighted " << w->Mouse()->Highlighted();
  // After each step no lock on the file memory may be left held.
  if (s.fileMemory.LockCount() != 0) return fail() << "file memory left locked";
  // A selection must be a non-empty range ending at most one hex line past the end of the file.
  if (w->Selection()->HasSelection() &&
      (w->Selection()->Begin() >= w->Selection()->End() ||
       w->Selection()->End() > uint32_t(std::max(v.fileSize, 0)) + kHexLineBytes))
    return fail() << "selection " << w->Selection()->Begin() << ".." << w->Selection()->End();
  // The view items mirror the view and the instruction set.
  const bool sixtyFour = w->Model()->View() == ListingView::Asm64;
  // The 64-bit item is checked only in the 64-bit view, where the full-ISA item is disabled and
  // checked; elsewhere it is checked only when the full set is chosen.
  if (Checked(kCm64Bit) != sixtyFour || Enabled(kCmFullIsa) == sixtyFour ||
      Checked(kCmFullIsa) != (sixtyFour || w->Model()->ChosenSet() == InstructionSet::Full))
    return fail() << "view items, mode " << v.mode << ", set " << int(w->Model()->ChosenSet());
  // The client height is whole lines, never negative.
  if (v.clientHeight < 0 || v.clientHeight % v.lineHeight != 0)
    return fail() << "client height " << v.clientHeight;
  const int viewportLines = w->viewport()->height() / v.lineHeight;
  // Only while sizeSynced_ holds must the page match the whole lines of the viewport.
  if (sizeSynced_ && v.LinesPerPage() != viewportLines)
    return fail() << "lines per page, viewport has " << viewportLines;
  return ::testing::AssertionSuccess();
}

TEST_F(Monkey, RandomInputKeepsTheListingConsistent) {
  // The seed and step count are printed and traced, so a failing run can be repeated exactly.
  const uint32_t seed = EnvNumber("X86DASM_MONKEY_SEED", kDefaultSeed);
  const uint32_t steps = EnvNumber("X86DASM_MONKEY_STEPS", kDefaultSteps);
  trace_ = EnvNumber("X86DASM_MONKEY_TRACE", 0) != 0;
  SCOPED_TRACE("X86DASM_MONKEY_SEED=" + std::to_string(seed) +
               " X86DASM_MONKEY_STEPS=" + std::to_string(steps));
  std::printf("monkey: seed %u, %u steps\n", seed, steps);
  std::fflush(stdout);
  rng_.seed(seed);

  const std::vector<Sample> samples = Samples();
  // Every sample but the missing path and the directory must exist as a regular file.
  for (const Sample& s : samples)
    if (s.name != "missing" && s.name != "directory") {
      ASSERT_GE(s.size, 0) << s.path;
    }
  // Each sample in turn starts the program; loads of random samples follow within each run.
  const uint32_t runLength = std::clamp<uint32_t>(steps / uint32_t(samples.size()), 50, 500);
  size_t next = 0;
  for (uint32_t step = 0; step < steps; ++step) {
    step_ = step;
    if (step % runLength == 0) {
      const Sample& s = samples[next++ % samples.size()];
      Note("start with " + s.name);
      Start(s);
      ASSERT_TRUE(Consistent()) << "step " << step << ": " << what_;
    }
    Step(samples);
    if (trace_) {
      const ScrollView v = W()->ScrollState();
      std::fprintf(stderr, "  top %d, size %d, lines %d, hex %d, tracking %d, bar %d..%d at %d\n",
                   v.top, v.fileSize, v.LinesPerPage(), v.hexMode, v.tracking,
                   W()->VScrollBar()->Min(), W()->VScrollBar()->Max(), W()->VScrollBar()->Pos());
    }
    ASSERT_TRUE(Consistent()) << "step " << step << ": " << what_;
    // Paints every fourth step, processes pending events every eighth, and every 64th grabs the
    // viewport and clears the recorded messages and open requests so they do not keep growing.
    if (step % 4 == 3) PaintImage();
    if (step % 8 == 7) QApplication::processEvents();
    if (step % 64 == 63) {
      W()->viewport()->grab();
      messages.clear();
      openRequests.clear();
    }
    ASSERT_TRUE(Consistent()) << "step " << step << ": " << what_ << ", then painted";
    // EXPECT failures inside a step do not stop the loop, so it ends at the first one.
    if (HasFailure()) return;
  }
  // A drag left held at the end is released.
  ReleaseMouse();
}

}  // namespace
}  // namespace x86dasm::test
