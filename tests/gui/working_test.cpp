// Working with the listing: selecting lines, copying them, finding, back and forward,
// cross-references and where the listing is.
#include <stdio.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>

#include "gui/dialogs/find_dlg.h"
#include "gui/dialogs/xrefs_dlg.h"
#include "gui/listing/copied_text.h"
#include "gui/listing/long_work.h"
#include "gui/shell/commands.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

// What x86dasm-print writes for a command line, as its line count and its first and last lines
// (for outputs too long to keep).
struct PrintedEnds {
  uint64_t lines = 0;
  std::string first, last;
};
PrintedEnds PrintedLineEnds(const std::string& args) {
  PrintedEnds r;
  FILE* pipe = ::popen((std::string(PRINTER) + " " + args).c_str(), "r");
  if (!pipe) return r;
  std::string line;
  char buf[1 << 16];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        line.push_back(buf[i]);
        continue;
      }
      if (r.lines++ == 0) r.first = line;
      r.last.swap(line);
      line.clear();
    }
  }
  ::pclose(pipe);
  return r;
}


class Working : public GuiTest {
 protected:
  QPoint LineAt(ListingWindow* w, int line) {
    return QPoint(4, line * w->Font().lineHeight + w->Font().lineHeight / 2);
  }
  uint32_t LineOffset(ListingWindow* w, int line) {
    return w->CurrentScreen().lines[size_t(line)].offset;
  }
  std::string Clipboard() { return QGuiApplication::clipboard()->text().toLatin1().toStdString(); }
};

TEST_F(Working, MouseAndKeysSelectLinesHeldAsOffsets) {
  ListingWindow* w = Open(Fixture("hello.exe"), 400);
  Command(kCmGotoEP);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, LineAt(w, 2));
  ASSERT_TRUE(w->Selection()->HasSelection());
  EXPECT_EQ(w->Selection()->Begin(), LineOffset(w, 2));
  EXPECT_EQ(w->Selection()->End(), LineOffset(w, 3));
  // A drag from line 2 to line 5 selects the lines between.
  QTest::mousePress(w->viewport(), Qt::LeftButton, {}, LineAt(w, 2));
  QTest::mouseMove(w->viewport(), LineAt(w, 5));
  QTest::mouseRelease(w->viewport(), Qt::LeftButton, {}, LineAt(w, 5));
  EXPECT_EQ(w->Selection()->Begin(), LineOffset(w, 2));
  EXPECT_EQ(w->Selection()->End(), LineOffset(w, 6));
  // Shift+click and Shift+Down extend it from where it started.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ShiftModifier, LineAt(w, 7));
  EXPECT_EQ(w->Selection()->End(), LineOffset(w, 8));
  QTest::keyClick(w, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(w->Selection()->End(), LineOffset(w, 9));
  const uint32_t begin = w->Selection()->Begin(), end = w->Selection()->End();
  // Scrolling and resizing keep it; the status bar shows it.
  QTest::keyClick(w, Qt::Key_PageDown);
  app->resize(app->width() + 50, app->height() - 40);
  QApplication::processEvents();
  EXPECT_EQ(w->Selection()->Begin(), begin);
  EXPECT_EQ(w->Selection()->End(), end);
  EXPECT_TRUE(app->Status()->LocationText().startsWith(
      QStringLiteral("Lines %1-%2 (%3 bytes)")
          .arg(QString::fromStdString(Hex8(begin)), QString::fromStdString(Hex8(end - 1)))
          .arg(end - begin)));
  // Escape clears it; a change of view clears it.
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->Selection()->HasSelection());
  Command(kCmSelectAll);
  EXPECT_EQ(w->Selection()->Begin(), 0u);
  EXPECT_EQ(w->Selection()->End(), uint32_t(w->Model()->State().view.fileSize));
  Command(kCmHexDump);
  EXPECT_FALSE(w->Selection()->HasSelection());
  Command(kCmSelectAll);
  OpenWithDialog(Fixture("dosprog.exe"));
  EXPECT_FALSE(w->Selection()->HasSelection());
}

TEST_F(Working, DragAboveTheListingScrollsAndSelects) {
  ListingWindow* w = Open(WriteFile("drag.bin", std::string(4096, '\x90')), 200);
  w->Model()->GotoOffset(1000);
  QTest::mousePress(w->viewport(), Qt::LeftButton, {}, LineAt(w, 3));
  QTest::mouseMove(w->viewport(), QPoint(4, -10));
  QTest::qWait(400);
  QTest::mouseRelease(w->viewport(), Qt::LeftButton, {}, QPoint(4, -10));
  EXPECT_LT(w->Model()->State().view.top, 1000);
  EXPECT_EQ(w->Selection()->Begin(), uint32_t(w->Model()->State().view.top));
  EXPECT_EQ(w->Selection()->End(), 1004u);
}

TEST_F(Working, ClickOnAReferenceFollowsAndNeverSelects) {
  ListingWindow* w = Open(Fixture("hello.exe"), 600);
  Command(kCmGotoEP);
  const int call = FindReference(w, kCallRef);
  ASSERT_GE(call, 0);
  const Reference r = w->CurrentScreen().references.refs[call];
  const QPoint at(r.left + r.width / 2, r.top + 5);
  QTest::mouseMove(w->viewport(), at + QPoint(2, 2));
  QTest::mouseMove(w->viewport(), at);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(w->Selection()->HasSelection());
  EXPECT_EQ(w->Model()->State().view.top, int32_t(r.target));
}

// A copy is the printer's text for the same lines, view, offsets and string search.
TEST_F(Working, CopyIsWhatThePrinterPrints) {
  const std::string file = Fixture("hello.exe");
  ListingWindow* w = Open(file, 400);
  Command(kCmGotoEP);
  Command(kCmAutoStringSearch);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, LineAt(w, 1));
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ShiftModifier, LineAt(w, 12));
  Command(kCmCopyLines);
  const std::string expected =
      Printed("--strings --from " + Hex8(LineOffset(w, 1)) + " --lines 12 " + file);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Clipboard(), expected);
  if (QGuiApplication::clipboard()->supportsSelection()) {
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toLatin1().toStdString(),
              expected);
  }
  // The bytes of the same lines.
  Command(kCmCopyBytes);
  const std::string bytes = Clipboard();
  EXPECT_EQ(bytes.size(), (w->Selection()->End() - w->Selection()->Begin()) * 3 - 1);

  // The last line of a file, in the hex view.
  Command(kCmHexDump);
  Command(kCmGotoEP);
  QTest::keyClick(w, Qt::Key_End);
  const Screen& screen = w->CurrentScreen();
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {},
                    LineAt(w, int(screen.lines.size()) - 1));
  Command(kCmCopyLines);
  EXPECT_EQ(Clipboard(), Printed("--view hex --from " + Hex8(screen.lines.back().offset) + " " + file));

  // With nothing selected the copy commands do nothing.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  QTest::keyClick(w, Qt::Key_Escape);
  Command(kCmCopyLines);
  Command(kCmCopyBytes);
  EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(Working, FindBytesTextAndListingText) {
  std::string bytes(4096, '\x90');
  bytes.replace(0x100, 5, std::string("\xE8\x01\x02\x03\x04", 5));
  bytes.replace(0x800, 5, std::string("\xE8\x11\x12\x13\x14", 5));
  bytes.replace(0xFFD, 3, "ab\xE8");  // a pattern that runs past the end
  ListingWindow* w = Open(WriteFile("find.bin", bytes));
  FindRequest r;
  r.text = "E8 ?? ?? ?? ??";
  w->Finder()->Find(r, true);
  EXPECT_EQ(w->Model()->State().view.top, 0x100);
  EXPECT_EQ(w->Selection()->Begin(), 0x100u);
  Command(kCmFindNext);
  EXPECT_EQ(w->Model()->State().view.top, 0x800);
  Command(kCmFindNext);  // nothing after it: the listing stays, the status bar says so
  EXPECT_EQ(w->Model()->State().view.top, 0x800);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Not found"));
  Command(kCmFindPrevious);
  EXPECT_EQ(w->Model()->State().view.top, 0x100);

  r.kind = FindKind::Text;
  r.text = "AB";
  w->Finder()->Find(r, true);
  EXPECT_EQ(w->Model()->State().view.top, 0xFFD);  // case-insensitive
  r.matchCase = true;
  w->Model()->GotoOffset(0);
  w->Finder()->Find(r, true);
  EXPECT_EQ(w->Model()->State().view.top, 0);

  r = FindRequest{FindKind::ListingText, "call", false, false};
  w->Model()->GotoOffset(0);
  w->Finder()->Find(r, true);
  EXPECT_EQ(w->Model()->State().view.top, 0x100);

  // A pattern longer than the file, a bad pattern, a cancelled search.
  r = FindRequest{FindKind::Bytes, std::string(3 * 5000, '9'), false, false};
  w->Finder()->Find(r, true);
  EXPECT_EQ(w->Model()->State().view.top, 0x100);
  messages.clear();
  w->Finder()->Find(FindRequest{FindKind::Bytes, "E8 ?", false, false}, true);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Find");
  CancelLongWorkForTests(true);
  w->Model()->GotoOffset(0);
  w->Finder()->Find(FindRequest{FindKind::Bytes, "E8", false, false}, true);
  CancelLongWorkForTests(false);
  EXPECT_EQ(w->Model()->State().view.top, 0);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Search cancelled"));
}

TEST_F(Working, FindBoxFromTheKeyboard) {
  ListingWindow* w = Open(WriteFile("box.bin", std::string(100, '\x90') + "\xCC\xCC"));
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
  FindDialog* box = w->Finder()->Dialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->focusWidget(), box->PatternField());
  QTest::keyClicks(box->PatternField(), "CC CC");
  QTest::keyClick(box->PatternField(), Qt::Key_Return);
  EXPECT_EQ(w->Model()->State().view.top, 100);
  QTest::keyClick(box->PatternField(), Qt::Key_Escape);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w->Finder()->Dialog(), nullptr);
  // Opened again: the last pattern, selected.
  Command(kCmFind);
  ASSERT_NE(w->Finder()->Dialog(), nullptr);
  EXPECT_EQ(w->Finder()->Dialog()->PatternField()->selectedText(), "CC CC");
}

TEST_F(Working, BackAndForwardOverJumps) {
  ListingWindow* w = Open(Fixture("hello.exe"));
  EXPECT_FALSE(Enabled(kCmBack));
  w->Model()->GotoOffset(0x400);
  Command(kCmGotoEP);
  const int32_t ep = w->Model()->State().view.top;
  w->Model()->GotoOffset(0x600);
  Command(kCmBack);
  EXPECT_EQ(w->Model()->State().view.top, ep);
  Command(kCmBack);
  EXPECT_EQ(w->Model()->State().view.top, 0x400);
  Command(kCmForward);
  EXPECT_EQ(w->Model()->State().view.top, ep);
  // A new jump drops the places ahead.
  w->Model()->GotoOffset(0x500);
  EXPECT_FALSE(Enabled(kCmForward));
  // The mouse's back button.
  QTest::mouseClick(w->viewport(), Qt::BackButton, {}, QPoint(5, 5));
  EXPECT_EQ(w->Model()->State().view.top, ep);
  // A place keeps its view.
  Command(kCmHexDump);
  w->Model()->GotoOffset(0x700);
  Command(kCmBack);
  EXPECT_EQ(w->Model()->View(), ListingView::Hex);
  Command(kCmBack);
  EXPECT_EQ(w->Model()->View(), ListingView::Asm32);
  // Loading another file starts a new history.
  OpenWithDialog(Fixture("dosprog.exe"));
  EXPECT_FALSE(Enabled(kCmBack));
  EXPECT_FALSE(Enabled(kCmForward));
}

TEST_F(Working, CrossReferencesOfACallTarget) {
  ListingWindow* w = Open(Fixture("hello.exe"), 600);
  Command(kCmGotoEP);
  const int call = FindReference(w, kCallRef);
  ASSERT_GE(call, 0);
  const Reference r = w->CurrentScreen().references.refs[call];
  w->Model()->GotoOffset(int32_t(r.target));
  Command(kCmCrossReferences);
  XrefsDialog* list = w->CrossReferences()->Dialog();
  ASSERT_NE(list, nullptr);
  const XrefsModel* model = list->Model();
  ASSERT_GE(model->rowCount(), 1);
  EXPECT_EQ(list->List()->currentIndex().row(), 0);
  bool found = false;
  for (int i = 0; i < model->rowCount(); ++i) found |= model->Offset(i) == uint32_t(r.position);
  EXPECT_TRUE(found);
  // The printer finds the same lines.
  const std::string printed =
      Printed("--xrefs " + Hex8(r.target) + " " + Fixture("hello.exe"));
  EXPECT_NE(printed.find(Hex8(uint32_t(r.position))), std::string::npos);
  // Enter goes to the selected row, a place of the history.
  QTest::keyClick(list->List(), Qt::Key_Return);
  EXPECT_EQ(w->Model()->State().view.top,
            int32_t(model->Offset(list->List()->currentIndex().row())));
  Command(kCmBack);
  EXPECT_EQ(w->Model()->State().view.top, int32_t(r.target));

  // A line nothing refers to says so in the status bar (the top line, with nothing selected).
  Command(kCmClearSelection);
  w->Model()->GotoOffset(1);
  Command(kCmCrossReferences);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("No cross-references to 00000001"))
      << app->Status()->LocationText().toStdString();
}

// 8 MiB of calls to offset 0: the list is a view into the index, its rows the printer's lines.
TEST_F(Working, CrossReferencesOfManyCallers) {
  constexpr uint32_t kCalls = 1677721;
  const std::string file = WriteFile("many_callers.bin", ManyCallers(kCalls));
  ListingWindow* w = Open(file);
  Command(kCmCrossReferences);
  ASSERT_TRUE(messages.empty());
  XrefsDialog* list = w->CrossReferences()->Dialog();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->windowTitle(), "Cross-references to 00000000");
  const XrefsModel* model = list->Model();
  const PrintedEnds printed = PrintedLineEnds("--xrefs 0 " + file);
  ASSERT_EQ(printed.lines, kCalls);
  ASSERT_EQ(model->rowCount(), int(kCalls));
  auto printedRow = [&](int row) {
    return model->index(row, 1).data(XrefsModel::kPrintedRole).toString().toLatin1().toStdString();
  };
  EXPECT_EQ(printedRow(0), printed.first);
  EXPECT_EQ(printedRow(int(kCalls) - 1), printed.last);
  EXPECT_EQ(model->index(int(kCalls) - 1, 0).data().toString(), "007FFFF8");
  // The shown line has its tabs expanded.
  EXPECT_EQ(model->index(1, 1).data().toString().toStdString(),
            " 00000005 E8F6FFFFFF           call     00000000");
  // End and Enter go to the last caller; the list stays open.
  list->activateWindow();
  QTest::keyClick(list->List(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(list->List()->currentIndex().row(), int(kCalls) - 1);
  QTest::keyClick(list->List(), Qt::Key_Return);
  EXPECT_EQ(w->Model()->State().view.top, 0x7FFFF8);
  EXPECT_EQ(w->Selection()->Begin(), 0x7FFFF8u);
  // X on another line keeps the index and opens the list again.
  w->Model()->GotoOffset(5);
  Command(kCmClearSelection);
  Command(kCmCrossReferences);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("No cross-references to 00000005"));
}

// A copy is refused when its text would pass the limit, whatever the size of the selection.
TEST_F(Working, CopyIsBoundedByItsText) {
  const std::string file = WriteFile("nops.bin", std::string(1000, '\x90'));
  Open(file);
  const std::string printed = Printed(file);
  ASSERT_EQ(printed.size(), 36000u);
  const uint64_t limit = SelectionController::MaxCopyText();
  Command(kCmSelectAll);
  SelectionController::MaxCopyText() = printed.size();
  Command(kCmCopyLines);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Clipboard(), printed);
  // One byte less: the copy says so and the clipboard keeps what it had.
  SelectionController::MaxCopyText() = printed.size() - 1;
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  Command(kCmCopyLines);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Copy");
  EXPECT_EQ(messages[0].text,
            "The selection is too large to copy (its text would be more than 256 MiB).\n"
            "x86dasm-print writes listings of any size.");
  EXPECT_EQ(Clipboard(), "kept");
  // The bytes as pairs: 2999 characters.
  SelectionController::MaxCopyText() = 2998;
  Command(kCmCopyBytes);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(Clipboard(), "kept");
  SelectionController::MaxCopyText() = 2999;
  Command(kCmCopyBytes);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(Clipboard().size(), 2999u);
  SelectionController::MaxCopyText() = limit;
  // A cancelled copy leaves the clipboard as it was.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  CancelLongWorkForTests(true);
  Command(kCmCopyLines);
  CancelLongWorkForTests(false);
  EXPECT_EQ(Clipboard(), "kept");
  EXPECT_EQ(messages.size(), 2u);
}

// The clipboard holds the printer's bytes once and gives them as text or as UTF-8 bytes.
TEST_F(Working, CopiedTextInEveryForm) {
  // With string search: a line with letters above 7Fh.
  const std::string file = WriteFile("letters.bin", "\x90\xC4\xD6\xDC\xE4" "and more\x90");
  Open(file);
  Command(kCmAutoStringSearch);
  Command(kCmSelectAll);
  Command(kCmCopyLines);
  const std::string printed = Printed("--strings " + file);
  ASSERT_NE(printed.find("\xC4\xD6\xDC\xE4" "and more"), std::string::npos);
  EXPECT_EQ(Clipboard(), printed);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasText());
  EXPECT_EQ(data->formats(), QStringList{"text/plain"});
  EXPECT_EQ(data->data("text/plain"), QString::fromLatin1(printed.data()).toUtf8());
  EXPECT_TRUE(data->data("text/html").isEmpty());
  // ASCII text: the bytes asked for are the copy's own block.
  Command(kCmCopyBytes);
  data = QGuiApplication::clipboard()->mimeData();
  const auto* copied = dynamic_cast<const CopiedText*>(data);
  ASSERT_NE(copied, nullptr);
  const QByteArray bytes = data->data("text/plain");
  EXPECT_EQ(bytes, "90 C4 D6 DC E4 61 6E 64 20 6D 6F 72 65 90");
  EXPECT_EQ(bytes.constData(), copied->Bytes().constData());
}

// Find starts at the top line itself, unless the last hit put it there.
TEST_F(Working, FindFromTheTopLine) {
  ListingWindow* w = Open(WriteFile("top.bin", "\xCC\x90\x90"));
  w->Finder()->Find(FindRequest{FindKind::Bytes, "CC", false, false}, true);
  EXPECT_EQ(w->Model()->State().view.top, 0);
  ASSERT_TRUE(w->Selection()->HasSelection());
  EXPECT_EQ(w->Selection()->Begin(), 0u);
  EXPECT_FALSE(app->Status()->LocationText().startsWith("Not found"));
  Command(kCmFindNext);  // after the hit: the next one
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Not found: CC"));
  // A file of one line: its listing text.
  OpenWithDialog(WriteFile("one.bin", "\x90"));
  w->Finder()->Find(FindRequest{FindKind::ListingText, "NOP", false, false}, true);
  EXPECT_EQ(w->Selection()->Begin(), 0u);
  EXPECT_FALSE(app->Status()->LocationText().startsWith("Not found"));
  // Moved away from the hit and back: the top line is searched again.
  OpenWithDialog(WriteFile("two.bin", "\x90\xCC\xCC\x90"));
  w->Finder()->Find(FindRequest{FindKind::Bytes, "CC", false, false}, true);
  EXPECT_EQ(w->Model()->State().view.top, 1);
  Command(kCmFindNext);
  EXPECT_EQ(w->Model()->State().view.top, 2);
  w->Model()->GotoOffset(1);
  Command(kCmFindNext);
  EXPECT_EQ(w->Model()->State().view.top, 1);
}

TEST_F(Working, StatusBarShowsWhereTheListingIs) {
  ListingWindow* w = Open(Fixture("hello.exe"));
  Command(kCmGotoEP);
  const QString text = app->Status()->LocationText();
  const uint32_t top = uint32_t(w->Model()->State().view.top);
  EXPECT_TRUE(text.startsWith(QStringLiteral("Offset %1").arg(QString::fromStdString(Hex8(top)))));
  EXPECT_TRUE(text.contains("RVA ")) << text.toStdString();
  EXPECT_TRUE(text.contains(".text")) << text.toStdString();
}

}  // namespace
}  // namespace x86dasm::test
