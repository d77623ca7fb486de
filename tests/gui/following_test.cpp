// Following references with the mouse: highlight, preview and pinned dump windows, calls and
// jumps with their return commands.
#include <QImage>
#include <QPainter>

#include "gui/listing/dump_win.h"
#include "gui/shell/commands.h"
#include "platform/menu.h"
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

}  // namespace
}  // namespace x86dasm::test
