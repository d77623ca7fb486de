// Following references with the mouse: highlight, preview and pinned dump windows, calls and
// jumps with their return commands.
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "gui/listing/dump_win.h"
#include "gui/shell/commands.h"
#include "platform/menu.h"
#include "platform/scroll_bar.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

class Following : public GuiTest {
 protected:
  TDWin* OpenAtEntryPoint() {
    TDWin* w = Open(Fixture("hello.exe"), 600);
    w->Command(kCmGotoEP);
    Repaint(w);
    return w;
  }
  void Repaint(TDWin* w) {
    w->viewport()->repaint();
    QApplication::processEvents();
  }
  int Find(TDWin* w, int kind) {
    const ReferenceTable& refs = w->State().references;
    for (int i = 0; i < refs.count; ++i)
      if (refs.refs[i].kind == kind) return i;
    return -1;
  }
  QPoint Centre(TDWin* w, int i) {
    const Reference& r = w->State().references.refs[i];
    return QPoint(r.left + r.width / 2, r.top + 7);
  }
  // A mouse move as the window system sends it (from a nearby point, since a move to where the
  // cursor already is sends nothing), then a click.
  void Move(TDWin* w, QPoint p) {
    QTest::mouseMove(w->viewport(), p + QPoint(2, 2));
    QTest::mouseMove(w->viewport(), p);
  }
  void Click(TDWin* w, QPoint p) { QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, p); }
};

TEST_F(Following, DataReferencePreviewAndPin) {
  TDWin* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  const Reference ref = w->State().references.refs[data];
  Move(w, Centre(w, data));
  EXPECT_EQ(w->State().highlighted, data);
  ASSERT_NE(w->PreviewDumpWin(), nullptr);
  EXPECT_EQ(w->PreviewDumpWin()->Offset(), ref.position);
  EXPECT_FALSE(w->PreviewDumpWin()->Pinned());

  Click(w, Centre(w, data));
  EXPECT_EQ(w->PreviewDumpWin(), nullptr);
  ASSERT_NE(w->PinnedDumpWin(), nullptr);
  EXPECT_EQ(w->PinnedDumpWin()->Offset(), ref.position);
  EXPECT_EQ(w->PinnedDumpWin()->windowTitle(), "Dump Window");
  Repaint(w);
  EXPECT_EQ(w->State().highlighted, -1);

  // The pinned window shows this target: no preview for it.
  Move(w, Centre(w, data) + QPoint(1, 0));
  EXPECT_EQ(w->PreviewDumpWin(), nullptr);

  // The user closes the pinned window; loading another file closes everything.
  w->PinnedDumpWin()->close();
  EXPECT_EQ(w->PinnedDumpWin(), nullptr);
  Move(w, QPoint(0, 0));
  Move(w, Centre(w, data));
  ASSERT_NE(w->PreviewDumpWin(), nullptr);
  OpenWithDialog(Fixture("dosprog.exe"));
  EXPECT_EQ(w->PreviewDumpWin(), nullptr);
  EXPECT_EQ(w->PinnedDumpWin(), nullptr);
  QApplication::processEvents();
}

// Activating the window (the first click into it) repaints nothing and keeps the highlight.
TEST_F(Following, ActivationKeepsTheHighlight) {
  TDWin* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  Move(w, Centre(w, data));
  ASSERT_NE(w->PreviewDumpWin(), nullptr);
  for (QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
    QEvent e(type);
    QApplication::sendEvent(w, &e);
    QApplication::sendEvent(w->viewport(), &e);
  }
  QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(w, &focus);
  QApplication::processEvents();
  EXPECT_EQ(w->State().highlighted, data);
  EXPECT_NE(w->PreviewDumpWin(), nullptr);
  Click(w, Centre(w, data));
  EXPECT_NE(w->PinnedDumpWin(), nullptr);
}

TEST_F(Following, LeavingTheWindowClearsTheHighlight) {
  TDWin* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  Move(w, Centre(w, data));
  ASSERT_NE(w->PreviewDumpWin(), nullptr);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w->viewport(), &leave);
  EXPECT_EQ(w->State().highlighted, -1);
  EXPECT_EQ(w->PreviewDumpWin(), nullptr);
}

TEST_F(Following, CallsAndJumpsWithTheirReturns) {
  TDWin* w = OpenAtEntryPoint();
  const int32_t start = w->State().view.top;
  const int call = Find(w, kCallRef);
  ASSERT_GE(call, 0);
  const Reference ref = w->State().references.refs[call];

  // Right after a repaint nothing is highlighted: a click without a move does nothing.
  Click(w, Centre(w, call));
  EXPECT_EQ(w->State().view.top, start);

  Move(w, Centre(w, call));
  Click(w, Centre(w, call));
  EXPECT_EQ(w->State().view.top, int32_t(ref.target));
  EXPECT_EQ(w->State().callReturns.Depth(), 1);
  EXPECT_TRUE(app->Menu()->Exists(kCmReturn));
  const std::vector<int> bar = app->Menu()->BarIds();
  EXPECT_EQ(bar[bar.size() - 2], kCmReturn);  // just before "&About"

  w->Command(kCmReturn);
  EXPECT_EQ(w->State().view.top, ref.position);
  EXPECT_FALSE(app->Menu()->Exists(kCmReturn));
  w->Command(kCmReturn);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "How did you get here ?)");
  EXPECT_EQ(messages[0].title, "TDWin::CmReturn() says \"PFUI!\"");
}

TEST_F(Following, ReturnStackKeepsTheLastTwenty) {
  TDWin* w = OpenAtEntryPoint();
  const int32_t start = w->State().view.top;
  const int call = Find(w, kCallRef);
  ASSERT_GE(call, 0);
  for (int n = 0; n < 21; ++n) {
    w->GotoOffset(start);
    Repaint(w);
    Move(w, QPoint(0, 0));
    Move(w, Centre(w, call));
    Click(w, Centre(w, call));
  }
  EXPECT_EQ(w->State().callReturns.Depth(), 20);
  for (int n = 0; n < 20; ++n) w->Command(kCmReturn);
  EXPECT_FALSE(app->Menu()->Exists(kCmReturn));
  EXPECT_TRUE(messages.empty());
}

// A DOS program: near targets count from the load module, far ones from segment:offset.
TEST_F(Following, TargetsOfADosProgram) {
  TDWin* w = Open(Fixture("dosprog.exe"), 600);
  w->Command(kCmGotoEP);
  EXPECT_EQ(w->State().view.top, 512 + 15);  // header + cs * 16 + ip
  Repaint(w);
  int32_t jumpLine = -1;
  for (int kind : {kCallRef, kFarCallRef, kJumpRef}) {
    SCOPED_TRACE(kind);
    w->GotoOffset(512 + 15);
    Repaint(w);
    const int i = Find(w, kind);
    ASSERT_GE(i, 0);
    const Reference r = w->State().references.refs[i];
    const int32_t expected = kind == kFarCallRef
                                 ? int32_t(512 + (r.target >> 16) * 16 + (r.target & 0xFFFF))
                                 : int32_t(512 + r.target);
    if (kind == kJumpRef) jumpLine = r.position;
    Move(w, Centre(w, i));
    Click(w, Centre(w, i));
    EXPECT_EQ(w->State().view.top, expected);
  }
  EXPECT_EQ(w->State().callReturns.Depth(), 2);
  EXPECT_EQ(w->State().jumpReturns.Depth(), 1);
  const std::vector<int> bar = app->Menu()->BarIds();
  // "&Return" came first, "&Jump return" stands nearer to "&About".
  EXPECT_EQ(std::vector<int>(bar.end() - 3, bar.end()),
            (std::vector<int>{kCmReturn, kCmJmpReturn, kCmAbout}));
  w->Command(kCmJmpReturn);
  EXPECT_EQ(w->State().view.top, jumpLine);
  EXPECT_TRUE(app->Menu()->Exists(kCmReturn));
  EXPECT_FALSE(app->Menu()->Exists(kCmJmpReturn));
}

TEST_F(Following, PinnedDumpWindowScrollsAndTakesTheWheel) {
  TDWin* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  Move(w, Centre(w, data));
  Click(w, Centre(w, data));
  TDumpWin* pinned = w->PinnedDumpWin();
  ASSERT_NE(pinned, nullptr);
  EXPECT_EQ(pinned->width(), std::max(TDumpWin::kWidth, TDumpWin::TextArea().width()) +
                                pinned->VScrollBar()->Bar()->width());
  EXPECT_EQ(pinned->height(), std::max(TDumpWin::kPinnedHeight, TDumpWin::TextArea().height()));
  EXPECT_EQ(pinned->palette().color(QPalette::Window), QColor(255, 255, 223));
  const int32_t start = pinned->Offset();
  pinned->VScrollBar()->Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(pinned->Offset(), start + 8);
  QWheelEvent wheel(QPointF(5, 5), pinned->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(pinned, &wheel);
  EXPECT_EQ(pinned->Offset(), start + 32);  // three lines a notch
  QImage image(pinned->size(), QImage::Format_RGB32);
  image.fill(TDumpWin::Background());
  QPainter p(&image);
  pinned->Paint(p);
}

}  // namespace
}  // namespace x86dasm::test
