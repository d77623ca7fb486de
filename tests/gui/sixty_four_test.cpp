// The 64-bit view and the full instruction set of the 16-bit and 32-bit views, on a real x86-64
// program: the view of each kind of file, the setting kept, references and their colours,
// following and returning, copies against the printer, finding and cross-references.
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QToolBar>
#include <sstream>

#include "gui/dialogs/xrefs_dlg.h"
#include "gui/listing/dump_window.h"
#include "gui/shell/commands.h"
#include "gui/shell/settings.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

class SixtyFour : public GuiTest {
 protected:
  void Repaint(ListingWindow* w) {
    w->viewport()->repaint();
    QApplication::processEvents();
  }
  QPoint Centre(ListingWindow* w, int i) {
    const Reference& r = w->CurrentScreen().references.refs[i];
    return QPoint(r.left + r.width / 2, r.top + w->Font().lineHeight / 2);
  }
  void Move(ListingWindow* w, QPoint p) {
    QTest::mouseMove(w->viewport(), p + QPoint(2, 2));
    QTest::mouseMove(w->viewport(), p);
  }
  void Click(ListingWindow* w, QPoint p) { QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, p); }
  QPoint LineAt(ListingWindow* w, int line) {
    return QPoint(4, line * w->Font().lineHeight + w->Font().lineHeight / 2);
  }
  const std::string& LineText(ListingWindow* w, int line) {
    return w->CurrentScreen().lines.at(size_t(line)).text;
  }
  std::string Clipboard() { return QGuiApplication::clipboard()->text().toLatin1().toStdString(); }
  QImage Painted(ListingWindow* w) {
    QImage image(w->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    w->Paint(p);
    return image;
  }
  // The first reference of a kind on the screen's line, -1 when there is none.
  int ReferenceOnLine(ListingWindow* w, int line, int kind) {
    const Screen& screen = w->CurrentScreen();
    const ReferenceTable& refs = screen.references;
    for (int i = 0; i < refs.count; ++i)
      if (refs.refs[i].kind == kind && refs.refs[i].top == screen.lines.at(size_t(line)).y)
        return i;
    return -1;
  }
  // The listing text found forward from the top line: the top line is the hit.
  void FindText(ListingWindow* w, const char* text) {
    w->Finder()->Find(FindRequest{FindKind::ListingText, text, false, false}, true);
  }
  // Selects the first lines lines of the screen and copies them.
  void CopyTopLines(ListingWindow* w, int lines) {
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, LineAt(w, 0));
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ShiftModifier, LineAt(w, lines - 1));
    Command(kCmCopyLines);
  }
};

// The view each kind of file opens in, the one an unknown file keeps, and Tab between the hex
// dump and the assembler view shown last. The full-set item is checked and greyed out in the
// 64-bit view only.
TEST_F(SixtyFour, ViewsByFileKindAndTab) {
  const std::string raw = WriteFile("raw64.bin", std::string(300, '\x90'));
  ListingWindow* w = Open(raw);
  struct Step {
    const char* what;
    std::string open;  // a file to open, or
    int command;       // a command (its button when button), or
    Qt::Key key;       // a key
    ListingView view;
    bool button = false;
  };
  const Step steps[] = {
      {"64-bit button", "", kCm64Bit, Qt::Key_unknown, ListingView::Asm64, true},
      {"unknown file keeps it", raw, 0, Qt::Key_unknown, ListingView::Asm64},
      {"Tab", "", 0, Qt::Key_Tab, ListingView::Hex},
      {"Tab back", "", 0, Qt::Key_Tab, ListingView::Asm64},
      {"PE32", Fixture("hello.exe"), 0, Qt::Key_unknown, ListingView::Asm32},
      {"PE32+", Fixture("hello64.exe"), 0, Qt::Key_unknown, ListingView::Asm64},
      {"DOS program", Fixture("dosprog.exe"), 0, Qt::Key_unknown, ListingView::Asm16},
      {"Tab", "", 0, Qt::Key_Tab, ListingView::Hex},
      {"Tab back", "", 0, Qt::Key_Tab, ListingView::Asm16},
      {"64-bit item", "", kCm64Bit, Qt::Key_unknown, ListingView::Asm64},
      {"hex dump", "", kCmHexDump, Qt::Key_unknown, ListingView::Hex},
      {"PE32+ from the hex dump", Fixture("hello64.exe"), 0, Qt::Key_unknown, ListingView::Asm64},
      {"32-bit", "", kCm32Bit, Qt::Key_unknown, ListingView::Asm32},
      {"Tab", "", 0, Qt::Key_Tab, ListingView::Hex},
      {"Tab back", "", 0, Qt::Key_Tab, ListingView::Asm32},
  };
  auto* button = app->ControlBar()->widgetForAction(app->Action(kCm64Bit));
  ASSERT_NE(button, nullptr);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.open.empty()) OpenWithDialog(s.open);
    else if (s.button) QTest::mouseClick(button, Qt::LeftButton);
    else if (s.command) Command(s.command);
    else QTest::keyClick(w, s.key);
    QApplication::processEvents();
    EXPECT_EQ(w->Model()->View(), s.view);
    const bool sixtyFour = s.view == ListingView::Asm64;
    EXPECT_EQ(Checked(kCm64Bit), sixtyFour);
    EXPECT_EQ(Checked(kCm32Bit), s.view == ListingView::Asm32);
    EXPECT_EQ(Checked(kCmHexDump), s.view == ListingView::Hex);
    EXPECT_EQ(Checked(kCmFullIsa), sixtyFour);
    EXPECT_EQ(Enabled(kCmFullIsa), !sixtyFour);
  }
  EXPECT_TRUE(messages.empty());
}

// The item decodes the 16-bit and 32-bit views with the full set: the top line stays where it
// is, the lines are decoded again, and the choice is kept for the next run.
TEST_F(SixtyFour, FullSetItemRepaintsInPlaceAndIsKept) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += "\x0F\x58\xC1";  // addps xmm0,xmm1
  const std::string file = WriteFile("sse.bin", bytes);
  ListingWindow* w = Open(file);
  EXPECT_EQ(w->Model()->ChosenSet(), InstructionSet::Classic);
  w->Model()->GotoOffset(30);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, LineAt(w, 2));
  ASSERT_TRUE(w->Selection()->HasSelection());
  EXPECT_EQ(LineText(w, 0).find("addps"), std::string::npos);
  const QImage before = Painted(w);

  Command(kCmFullIsa);
  EXPECT_EQ(w->Model()->ChosenSet(), InstructionSet::Full);
  EXPECT_TRUE(Checked(kCmFullIsa));
  EXPECT_TRUE(Settings::FullInstructionSet());
  EXPECT_EQ(w->Model()->State().view.top, 30);
  EXPECT_FALSE(w->Selection()->HasSelection());  // its lines fell elsewhere
  EXPECT_NE(LineText(w, 0).find("addps\txmm0,xmm1"), std::string::npos);
  EXPECT_NE(Painted(w), before);
  CopyTopLines(w, 6);
  EXPECT_EQ(Clipboard(), Printed("--isa full --from 0000001E --lines 6 " + file));
  // Lines up over the full set.
  QTest::keyClick(w, Qt::Key_Up);
  EXPECT_EQ(w->Model()->State().view.top, 27);

  // The next run starts with the full set.
  Open(file);
  w = app->Listing();
  EXPECT_EQ(w->Model()->ChosenSet(), InstructionSet::Full);
  EXPECT_TRUE(Checked(kCmFullIsa));
  EXPECT_NE(LineText(w, 0).find("addps"), std::string::npos);
  // In the 64-bit view the item is checked and greyed out, and its command does nothing.
  Command(kCm64Bit);
  EXPECT_TRUE(Checked(kCmFullIsa));
  EXPECT_FALSE(Enabled(kCmFullIsa));
  Command(kCmFullIsa);
  EXPECT_EQ(w->Model()->ChosenSet(), InstructionSet::Full);
  Command(kCm16Bit);
  EXPECT_TRUE(Enabled(kCmFullIsa));
  EXPECT_TRUE(Checked(kCmFullIsa));
  w->Model()->GotoOffset(3);
  Command(kCmFullIsa);
  EXPECT_EQ(w->Model()->ChosenSet(), InstructionSet::Classic);
  EXPECT_FALSE(Checked(kCmFullIsa));
  EXPECT_FALSE(Settings::FullInstructionSet());
  EXPECT_EQ(w->Model()->State().view.top, 3);
  EXPECT_EQ(LineText(w, 0).find("addps"), std::string::npos);
  // The hex dump shows the choice and lets it change.
  Command(kCmHexDump);
  EXPECT_TRUE(Enabled(kCmFullIsa));
  EXPECT_FALSE(Checked(kCmFullIsa));
  EXPECT_TRUE(messages.empty());
}

// A call, a call through an import slot, a RIP-relative data reference and AVX-512 code: painted
// in their colours, previewed, followed, returned from, copied and found as the printer prints
// them.
TEST_F(SixtyFour, ReferencesOfAnX8664Program) {
  const std::string file = Fixture("hello64.exe");
  ListingWindow* w = Open(file, 600);
  ASSERT_EQ(w->Model()->View(), ListingView::Asm64);

  // The call through MessageBoxA's import slot: the slot is data, named by its import.
  FindText(w, "-> MessageBoxA");
  ASSERT_NE(LineText(w, 0).find("call\t[1400"), std::string::npos) << LineText(w, 0);
  const int slot = ReferenceOnLine(w, 0, kDataRef);
  ASSERT_GE(slot, 0);
  Repaint(w);
  Move(w, Centre(w, slot));
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  const Reference slotRef = w->CurrentScreen().references.refs[slot];
  EXPECT_EQ(slotRef.target >> 32, 1u);  // a 64-bit memory address
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow()->Offset(), slotRef.position);

  // Every reference of the screen in its colour.
  const QImage image = Painted(w);
  const ReferenceTable& refs = w->CurrentScreen().references;
  int kinds[5] = {};
  for (int i = 0; i < refs.count; ++i) {
    const Reference& r = refs.refs[i];
    ++kinds[r.kind];
    bool found = false;
    for (int y = r.top; y < r.top + w->Font().lineHeight && !found; ++y)
      for (int x = r.left; x < r.left + r.width && !found; ++x)
        found = image.pixelColor(x, y) == w->Colours().Of(ReferenceColour(r.kind));
    EXPECT_TRUE(found) << i;
  }
  EXPECT_GT(kinds[kCallRef], 0);
  EXPECT_GT(kinds[kDataRef], 1);

  // The call of GetVersion's jump stub, followed and returned from.
  FindText(w, "=> GetVersion");
  const uint32_t callLine = uint32_t(w->Model()->State().view.top);
  ASSERT_NE(LineText(w, 0).find("call\t"), std::string::npos) << LineText(w, 0);
  Command(kCmClearSelection);
  Repaint(w);
  const int call = ReferenceOnLine(w, 0, kCallRef);
  ASSERT_GE(call, 0);
  const Reference callRef = w->CurrentScreen().references.refs[call];
  Move(w, Centre(w, call));
  EXPECT_EQ(w->Mouse()->Highlighted(), call);
  Click(w, Centre(w, call));
  EXPECT_EQ(w->Model()->State().view.top, int32_t(callRef.target));
  EXPECT_NE(LineText(w, 0).find("jmp\t[1400"), std::string::npos) << LineText(w, 0);
  EXPECT_NE(LineText(w, 0).find("-> GetVersion"), std::string::npos) << LineText(w, 0);
  ASSERT_TRUE(InBar(kCmReturn));
  Command(kCmReturn);
  EXPECT_EQ(w->Model()->State().view.top, int32_t(callLine));
  Command(kCmBack);
  EXPECT_EQ(w->Model()->State().view.top, int32_t(callRef.target));
  Command(kCmForward);
  EXPECT_EQ(w->Model()->State().view.top, int32_t(callLine));
  EXPECT_EQ(w->Model()->View(), ListingView::Asm64);

  // A RIP-relative address of data: previewed and pinned.
  Repaint(w);
  int lea = -1;
  for (int line = 0; line < 8 && lea < 0; ++line)
    if (LineText(w, line).find("lea\trcx,qword ptr [1400") != std::string::npos)
      lea = ReferenceOnLine(w, line, kDataRef);
  ASSERT_GE(lea, 0);
  const Reference leaRef = w->CurrentScreen().references.refs[lea];
  Move(w, Centre(w, lea));
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow()->Offset(), leaRef.position);
  Click(w, Centre(w, lea));
  ASSERT_NE(w->Mouse()->PinnedDumpWindow(), nullptr);
  EXPECT_EQ(w->Mouse()->PinnedDumpWindow()->Offset(), leaRef.position);

  // Copies are the printer's text, in the default view of the image and named.
  CopyTopLines(w, 20);
  const std::string from = "--from " + Hex8(callLine) + " --lines 20 ";
  EXPECT_EQ(Clipboard(), Printed(from + file));
  EXPECT_EQ(Clipboard(), Printed("--view asm64 " + from + file));

  // AVX-512 code with masks: long lines, copied as printed.
  FindText(w, "{k1}{z}");
  ASSERT_NE(LineText(w, 0).find("zmm"), std::string::npos);
  Command(kCmAutoStringSearch);
  CopyTopLines(w, 30);
  EXPECT_EQ(Clipboard(),
            Printed("--strings --from " + Hex8(uint32_t(w->Model()->State().view.top)) +
                    " --lines 30 " + file));
  // Each piece of a line starts where the one before it ended.
  for (const ScreenLine& line : w->CurrentScreen().lines)
    for (size_t i = 1; i < line.pieces.size(); ++i)
      EXPECT_GE(line.pieces[i].x, line.pieces[i - 1].x) << line.text;
  EXPECT_TRUE(messages.empty());
}

// Down and Up over 64-bit code with VEX and EVEX instructions go from line to line as the printer
// prints them, at every zoom; a reference's box is as wide as its text.
TEST_F(SixtyFour, LinesUpAndDownOverEvexCodeAtEveryZoom) {
  const std::string file = Fixture("hello64.exe");
  ListingWindow* w = Open(file, 400);
  FindText(w, "vbroadcastss\tzmm2");
  Command(kCmClearSelection);
  const uint32_t from = uint32_t(w->Model()->State().view.top);
  std::vector<uint32_t> offsets;
  std::istringstream printed(Printed("--from " + Hex8(from) + " --lines 40 " + file));
  for (std::string line; std::getline(printed, line);)
    offsets.push_back(uint32_t(std::stoul(line.substr(1, 8), nullptr, 16)));
  ASSERT_EQ(offsets.size(), 40u);
  for (int pixels : {kDefaultFontPixels, kDefaultFontPixels + 8, kMinFontPixels}) {
    SCOPED_TRACE(pixels);
    while (w->Font().pixels < pixels) Command(kCmZoomIn);
    while (w->Font().pixels > pixels) Command(kCmZoomOut);
    for (size_t i = 1; i < offsets.size(); ++i) {
      QTest::keyClick(w, Qt::Key_Down);
      ASSERT_EQ(w->Model()->State().view.top, int32_t(offsets[i])) << i;
    }
    for (size_t i = offsets.size() - 1; i-- > 0;) {
      QTest::keyClick(w, Qt::Key_Up);
      ASSERT_EQ(w->Model()->State().view.top, int32_t(offsets[i])) << i;
    }
    const Screen& screen = w->CurrentScreen();
    ASSERT_GT(screen.references.count, 0);
    for (const Reference& r : screen.references.View())
      EXPECT_EQ(r.width, FormatTargetText(r, 64).View().size() * size_t(w->Font().charWidth));
  }
}

// The cross-references of a jump stub in the 64-bit view are the printer's; the index is made
// for the view and the instruction set shown.
TEST_F(SixtyFour, CrossReferencesForTheViewAndSetShown) {
  ListingWindow* w = Open(Fixture("hello64.exe"), 600);
  FindText(w, "=> GetVersion");
  Repaint(w);
  const int call = ReferenceOnLine(w, 0, kCallRef);
  ASSERT_GE(call, 0);
  const Reference r = w->CurrentScreen().references.refs[call];
  Command(kCmClearSelection);
  w->Model()->GotoOffset(int32_t(r.target));
  Command(kCmCrossReferences);
  ASSERT_NE(w->CrossReferences()->Dialog(), nullptr);
  const XrefsModel* model = w->CrossReferences()->Dialog()->Model();
  const std::string printed = Printed("--xrefs " + Hex8(uint32_t(r.target)) + " " +
                                      Fixture("hello64.exe"));
  ASSERT_FALSE(printed.empty());
  std::string listed;
  for (int row = 0; row < model->rowCount(); ++row)
    listed += model->index(row, 1).data(XrefsModel::kPrintedRole).toString().toStdString() + "\n";
  EXPECT_EQ(listed, printed);
  EXPECT_NE(listed.find("=> GetVersion"), std::string::npos);
  QTest::keyClick(w->CrossReferences()->Dialog()->List(), Qt::Key_Return);
  EXPECT_EQ(w->Model()->State().view.top, int32_t(model->Offset(0)));

  // A call that the classic set sees where the full set decodes an addps.
  const std::string file =
      WriteFile("xrefset.bin", std::string(16, '\x90') + "\x0F\x58\xE8\xE9\xFF\xFF\xFF" +
                                   std::string(9, '\x90'));
  OpenWithDialog(file);
  ASSERT_EQ(w->Model()->View(), ListingView::Asm64);  // a file of no known kind keeps the view
  Command(kCm32Bit);
  struct Step {
    int command;
    bool listed;
  };
  const Step steps[] = {{0, true}, {kCmFullIsa, false}, {kCmFullIsa, true},
                        {kCm64Bit, false}, {kCm32Bit, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    if (s.command) Command(s.command);
    w->Model()->GotoOffset(0);
    Command(kCmCrossReferences);
    if (s.listed) {
      ASSERT_NE(w->CrossReferences()->Dialog(), nullptr);
      EXPECT_EQ(w->CrossReferences()->Dialog()->Model()->rowCount(), 1);
      EXPECT_EQ(w->CrossReferences()->Dialog()->Model()->Offset(0), 0x12u);
      w->CrossReferences()->Dialog()->close();
    } else {
      EXPECT_TRUE(app->Status()->LocationText().startsWith("No cross-references to 00000000"))
          << app->Status()->LocationText().toStdString();
    }
  }
}

}  // namespace
}  // namespace x86dasm::test
