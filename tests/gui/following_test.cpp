// Following references with the mouse: highlight, preview and pinned dump windows, calls and
// jumps with their return commands.
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "gui/listing/dump_window.h"
#include "gui/shell/commands.h"
#include "platform/scroll_bar.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

// Fixture for following references: its helpers open hello.exe at the entry point and drive the
// listing's viewport with mouse events, and the tests read the mouse controller's highlight, its
// preview and pinned dump windows, and the model's return stacks.
class Following : public GuiTest {
 protected:
  // Opens hello.exe with a 600-pixel client area, runs Goto entry point and repaints. Find and
  // Centre read CurrentScreen's reference table, so they need this repaint first.
  ListingWindow* OpenAtEntryPoint() {
    ListingWindow* w = Open(Fixture("hello.exe"), 600);
    Command(kCmGotoEP);
    Repaint(w);
    return w;
  }
  // repaint() paints at once; processEvents then delivers whatever was posted meanwhile, so the
  // state is settled before a test reads it.
  void Repaint(ListingWindow* w) {
    w->viewport()->repaint();
    QApplication::processEvents();
  }
  int Find(ListingWindow* w, int kind) { return FindReference(w, kind); }
  // A point inside the reference: its horizontal middle, 7 pixels below its top edge. For example,
  // left 100, width 40 and top 50 give (120, 57).
  QPoint Centre(ListingWindow* w, int i) {
    const Reference& r = w->CurrentScreen().references.refs[i];
    return QPoint(r.left + r.width / 2, r.top + 7);
  }
  // A mouse move as the window system sends it (from a nearby point, since a move to where the
  // cursor already is sends nothing), then a click.
  void Move(ListingWindow* w, QPoint p) {
    QTest::mouseMove(w->viewport(), p + QPoint(2, 2));
    QTest::mouseMove(w->viewport(), p);
  }
  void Click(ListingWindow* w, QPoint p) { QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, p); }
};

// Hovering a data reference highlights it and opens an unpinned preview at its position. A click
// turns the preview into a pinned window titled "Dump Window", and the repaint after that clears
// the highlight.
TEST_F(Following, DataReferencePreviewAndPin) {
  ListingWindow* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  // Copied by value, so the expected offset stays fixed while later clicks and repaints act on the
  // screen.
  const Reference ref = w->CurrentScreen().references.refs[data];
  Move(w, Centre(w, data));
  EXPECT_EQ(w->Mouse()->Highlighted(), data);
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow()->Offset(), ref.position);
  EXPECT_FALSE(w->Mouse()->PreviewDumpWindow()->Pinned());

  Click(w, Centre(w, data));
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow(), nullptr);
  ASSERT_NE(w->Mouse()->PinnedDumpWindow(), nullptr);
  EXPECT_EQ(w->Mouse()->PinnedDumpWindow()->Offset(), ref.position);
  EXPECT_EQ(w->Mouse()->PinnedDumpWindow()->windowTitle(), "Dump Window");
  Repaint(w);
  EXPECT_EQ(w->Mouse()->Highlighted(), -1);

  // The pinned window shows this target: no preview for it.
  Move(w, Centre(w, data) + QPoint(1, 0));
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow(), nullptr);

  // The user closes the pinned window; loading another file closes everything.
  w->Mouse()->PinnedDumpWindow()->close();
  EXPECT_EQ(w->Mouse()->PinnedDumpWindow(), nullptr);
  // Leaving for the corner and coming back enters the reference anew, so a preview can open again
  // now that the pinned window is closed.
  Move(w, QPoint(0, 0));
  Move(w, Centre(w, data));
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  // The open-file hook answers the dialog with dosprog.exe; that load must close the preview.
  OpenWithDialog(Fixture("dosprog.exe"));
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow(), nullptr);
  EXPECT_EQ(w->Mouse()->PinnedDumpWindow(), nullptr);
  // Drains events posted by the load before TearDown resets the main window.
  QApplication::processEvents();
}

// Activating the window (the first click into it) and Qt's repaints keep the highlight: only a
// change of what the screen shows clears it.
TEST_F(Following, ActivationKeepsTheHighlight) {
  ListingWindow* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  Move(w, Centre(w, data));
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  // Deactivate, then activate, sent to both the window and its viewport, followed by a focus-in
  // with the active-window reason: the events that come with the first click into an inactive
  // window.
  for (QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
    QEvent e(type);
    QApplication::sendEvent(w, &e);
    QApplication::sendEvent(w->viewport(), &e);
  }
  QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(w, &focus);
  w->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(w->Mouse()->Highlighted(), data);
  EXPECT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  // The click still pins, because the highlight survived those events.
  Click(w, Centre(w, data));
  EXPECT_NE(w->Mouse()->PinnedDumpWindow(), nullptr);
}

TEST_F(Following, LeavingTheWindowClearsTheHighlight) {
  ListingWindow* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  Move(w, Centre(w, data));
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  // One Leave event on the viewport, as the cursor exits, clears the highlight and the preview
  // together.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w->viewport(), &leave);
  EXPECT_EQ(w->Mouse()->Highlighted(), -1);
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow(), nullptr);
}

TEST_F(Following, CallsAndJumpsWithTheirReturns) {
  ListingWindow* w = OpenAtEntryPoint();
  const int32_t start = w->Model()->State().view.top;
  const int call = Find(w, kCallRef);
  ASSERT_GE(call, 0);
  const Reference ref = w->CurrentScreen().references.refs[call];

  // Right after a repaint nothing is highlighted: a click without a move does nothing.
  Click(w, Centre(w, call));
  EXPECT_EQ(w->Model()->State().view.top, start);

  Move(w, Centre(w, call));
  Click(w, Centre(w, call));
  // In hello.exe the call's target is used directly as the new top line. One return is pushed, and
  // Return joins the menu bar.
  EXPECT_EQ(w->Model()->State().view.top, int32_t(ref.target));
  EXPECT_EQ(w->Model()->State().callReturns.Depth(), 1);
  EXPECT_TRUE(InBar(kCmReturn));
  const std::vector<int> bar = app->BarIds();
  // BarIdsOf always puts About last, so Return stands second to last.
  EXPECT_EQ(bar[bar.size() - 2], kCmReturn);  // just before "&About"

  Command(kCmReturn);
  // Return lands on the line of the call itself, ref.position, not on the screen's former top.
  EXPECT_EQ(w->Model()->State().view.top, ref.position);
  EXPECT_FALSE(InBar(kCmReturn));
  // Return with an empty stack still runs through its action, and the message-box hook records its
  // complaint.
  Command(kCmReturn);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "How did you get here ?)");
  EXPECT_EQ(messages[0].title, "TDWin::CmReturn() says \"PFUI!\"");
}

TEST_F(Following, ReturnStackKeepsTheLastTwenty) {
  ListingWindow* w = OpenAtEntryPoint();
  const int32_t start = w->Model()->State().view.top;
  const int call = Find(w, kCallRef);
  ASSERT_GE(call, 0);
  // Twenty-one calls from the same start. Each pass resets the view and repaints so the call's
  // index stays valid, then moves away and back so the highlight is set again.
  for (int n = 0; n < 21; ++n) {
    w->Model()->GotoOffset(start);
    Repaint(w);
    Move(w, QPoint(0, 0));
    Move(w, Centre(w, call));
    Click(w, Centre(w, call));
  }
  // The stack is capped at 20, so the twenty-first call drops one entry.
  EXPECT_EQ(w->Model()->State().callReturns.Depth(), 20);
  // Exactly twenty returns empty the stack: Return leaves the bar and no message box appears.
  for (int n = 0; n < 20; ++n) Command(kCmReturn);
  EXPECT_FALSE(InBar(kCmReturn));
  EXPECT_TRUE(messages.empty());
}

// The return stacks hold places of the file they were made in: a load empties them, as it does
// back and forward.
TEST_F(Following, LoadingAnotherFileEmptiesTheReturnStacks) {
  ListingWindow* w = OpenAtEntryPoint();
  // One call and one jump. After each click, Goto entry point and a repaint restore the first
  // screen, so the next Find searches the same references.
  for (int kind : {kCallRef, kJumpRef}) {
    const int i = Find(w, kind);
    ASSERT_GE(i, 0) << kind;
    Move(w, Centre(w, i));
    Click(w, Centre(w, i));
    Command(kCmGotoEP);
    Repaint(w);
  }
  ASSERT_EQ(w->Model()->State().callReturns.Depth(), 1);
  ASSERT_EQ(w->Model()->State().jumpReturns.Depth(), 1);
  ASSERT_TRUE(InBar(kCmReturn) && InBar(kCmJmpReturn));
  // Two nop bytes are enough to make a load happen.
  OpenWithDialog(WriteFile("two_bytes.bin", "\x90\x90"));
  EXPECT_EQ(w->Model()->State().callReturns.Depth(), 0);
  EXPECT_EQ(w->Model()->State().jumpReturns.Depth(), 0);
  EXPECT_FALSE(InBar(kCmReturn));
  EXPECT_FALSE(InBar(kCmJmpReturn));
  EXPECT_TRUE(messages.empty());
}

// A DOS program: near targets count from the load module, far ones from segment:offset.
TEST_F(Following, TargetsOfADosProgram) {
  ListingWindow* w = Open(Fixture("dosprog.exe"), 600);
  Command(kCmGotoEP);
  EXPECT_EQ(w->Model()->State().view.top, 512 + 15);  // header + cs * 16 + ip
  Repaint(w);
  int32_t jumpLine = -1;
  // Each kind starts again from the entry point. The near call and the far call each push a call
  // return, giving a depth of 2; the jump pushes the one jump return.
  for (int kind : {kCallRef, kFarCallRef, kJumpRef}) {
    SCOPED_TRACE(kind);
    w->Model()->GotoOffset(512 + 15);
    Repaint(w);
    const int i = Find(w, kind);
    ASSERT_GE(i, 0);
    const Reference r = w->CurrentScreen().references.refs[i];
    // A far target holds the segment in its high 16 bits and the offset in its low 16 bits;
    // 0x00010004 gives 512 + 16 + 4 = 532. A near target is an offset into the load module, giving
    // 512 + target.
    const int32_t expected = kind == kFarCallRef
                                 ? int32_t(512 + (r.target >> 16) * 16 + (r.target & 0xFFFF))
                                 : int32_t(512 + r.target);
    // The jump's own line is where Jump return has to land.
    if (kind == kJumpRef) jumpLine = r.position;
    Move(w, Centre(w, i));
    Click(w, Centre(w, i));
    EXPECT_EQ(w->Model()->State().view.top, expected);
  }
  EXPECT_EQ(w->Model()->State().callReturns.Depth(), 2);
  EXPECT_EQ(w->Model()->State().jumpReturns.Depth(), 1);
  const std::vector<int> bar = app->BarIds();
  // "&Return" came first, "&Jump return" stands nearer to "&About".
  EXPECT_EQ(std::vector<int>(bar.end() - 3, bar.end()),
            (std::vector<int>{kCmReturn, kCmJmpReturn, kCmAbout}));
  // Jump return pops the only jump entry and leaves the call returns untouched.
  Command(kCmJmpReturn);
  EXPECT_EQ(w->Model()->State().view.top, jumpLine);
  EXPECT_TRUE(InBar(kCmReturn));
  EXPECT_FALSE(InBar(kCmJmpReturn));
}

TEST_F(Following, PinnedDumpWindowScrollsAndTakesTheWheel) {
  ListingWindow* w = OpenAtEntryPoint();
  const int data = Find(w, kDataRef);
  ASSERT_GE(data, 0);
  Move(w, Centre(w, data));
  Click(w, Centre(w, data));
  DumpWindow* pinned = w->Mouse()->PinnedDumpWindow();
  ASSERT_NE(pinned, nullptr);
  // The width is the larger of kWidth and the text area for the listing's font, plus the scroll
  // bar's width. The height has no scroll-bar term.
  EXPECT_EQ(pinned->width(), std::max(DumpWindow::kWidth, DumpWindow::TextArea(w->Font()).width()) +
                                pinned->VScrollBar()->Bar()->width());
  EXPECT_EQ(pinned->height(), std::max(DumpWindow::kPinnedHeight, DumpWindow::TextArea(w->Font()).height()));
  EXPECT_EQ(pinned->palette().color(QPalette::Window), QColor(255, 255, 223));
  const int32_t start = pinned->Offset();
  // One single step moves the dump by one line of 8 bytes.
  pinned->VScrollBar()->Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(pinned->Offset(), start + 8);
  // A delta of -120 is one notch downward, sent to the pinned window itself: three lines of 8
  // bytes, so 8 + 24 = 32 from the start.
  QWheelEvent wheel(QPointF(5, 5), pinned->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(pinned, &wheel);
  EXPECT_EQ(pinned->Offset(), start + 32);  // three lines a notch
  // Paints onto an offscreen image prefilled with the window's background; it only checks that
  // painting runs and makes no assertions.
  QImage image(pinned->size(), QImage::Format_RGB32);
  image.fill(DumpWindow::Background(pinned->palette()));
  QPainter p(&image);
  pinned->Paint(p);
}

}  // namespace
}  // namespace x86dasm::test
