// ELF files in the window: the view they open in, their name in the title, the status bar's
// virtual address and section, the entry point, the goto dialog's virtual addresses, the full set
// of i386 code (without changing the set kept for other files), names at calls and label lines
// (and those of PE images, a View item).
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "elf/elf_index.h"
#include "gui/dialogs/dialog_support.h"
#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/listing/find_controller.h"
#include "gui/shell/image_dialogs.h"
#include "gui/shell/commands.h"
#include "gui/shell/settings.h"
#include "listing/line_names.h"
#include "listing/print_text.h"
#include "tests/gui/gui_support.h"
#include "tests/support/elf_builder.h"
#include "tests/support/text_lines.h"

namespace x86dasm::test {
namespace {

class ElfWindow : public GuiTest {
 protected:
  std::string Location() { return app->Status()->LocationText().toStdString(); }
  std::string Title() { return app->windowTitle().toStdString(); }
  std::string Clipboard() { return QGuiApplication::clipboard()->text().toLatin1().toStdString(); }
  QPoint LineAt(ListingWindow* w, int line) {
    return QPoint(4, line * w->Font().lineHeight + w->Font().lineHeight / 2);
  }
  // Selects the screen's lines 0 to last by the mouse and copies them; returns the listing lines
  // (not label lines) among them.
  int CopyScreenLines(ListingWindow* w, int last) {
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, LineAt(w, 0));
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ShiftModifier, LineAt(w, last));
    Command(kCmCopyLines);
    int lines = 0;
    for (int i = 0; i <= last; ++i) lines += !w->CurrentScreen().lines.at(size_t(i)).label;
    return lines;
  }
  // The screen's lines 0 to last as printed.
  static std::string ScreenText(ListingWindow* w, int last) {
    std::string text;
    for (int i = 0; i <= last; ++i)
      AppendPrintedLine(text, w->CurrentScreen().lines.at(size_t(i)).text);
    return text;
  }
};

// A screen line's text as the printer writes it, without its line feed.
std::string AsPrinted(const std::string& text) {
  std::string out;
  AppendPrintedLine(out, text);
  out.pop_back();
  return out;
}

TEST_F(ElfWindow, ViewTitleLocationAndEntryPoint) {
  ListingWindow* w = Open(Fixture("elf64-pie"));
  EXPECT_EQ(w->Model()->View(), ListingView::Asm64);
  EXPECT_NE(Title().find(" (ELF64 x86-64 position-independent executable)"), std::string::npos)
      << Title();
  EXPECT_EQ(Location(), "Offset 00000000   address 00000000");
  Command(kCm32Bit);
  EXPECT_EQ(Location(), "64-bit code shown as 32-bit   Offset 00000000   address 00000000");
  Command(kCm64Bit);
  ASSERT_TRUE(Enabled(kCmGotoEP));
  Command(kCmGotoEP);
  QApplication::processEvents();
  {
    ImageLock lock(app->Model()->Image());
    const ElfFile& elf = app->Model()->Image().Elf()->File();
    uint64_t entry = 0;
    ASSERT_TRUE(elf.FileOffsetOf(elf.Entry(), &entry));
    EXPECT_EQ(uint64_t(w->Model()->State().view.top), entry);
    EXPECT_EQ(Location(), "Offset " + Hex8(uint32_t(entry)) + "   address " + Hex8(uint32_t(elf.Entry())) +
                              "   .text");
  }
  EXPECT_TRUE(Enabled(kCmNamesAsStored));
}

TEST_F(ElfWindow, I386CodeDecodesTheFullSetAndTheKeptSetStays) {
  Settings::SetFullInstructionSet(false);
  ListingWindow* w = Open(Fixture("hello.exe"));
  EXPECT_FALSE(Checked(kCmFullIsa));
  OpenWithDialog(Fixture("elf32-nopie"));
  EXPECT_EQ(w->Model()->View(), ListingView::Asm32);
  EXPECT_TRUE(Checked(kCmFullIsa));
  EXPECT_EQ(w->Model()->DecodedSet(), InstructionSet::Full);
  EXPECT_NE(Title().find(" (ELF32 i386 executable)"), std::string::npos) << Title();
  OpenWithDialog(Fixture("hello.exe"));
  EXPECT_FALSE(Checked(kCmFullIsa));
  EXPECT_EQ(w->Model()->DecodedSet(), InstructionSet::Classic);
  EXPECT_FALSE(Settings::FullInstructionSet());
}

TEST_F(ElfWindow, OtherMachinesOpenInTheHexDump) {
  ElfBuilder b;
  b.machine = 183;  // AArch64
  b.AddSection(".text", kShtProgbits, 6, std::vector<uint8_t>(64, 0xD5));
  const std::vector<uint8_t> file = b.Build();
  ListingWindow* w = Open(WriteFile("arm64.elf", std::string(file.begin(), file.end())));
  EXPECT_EQ(w->Model()->View(), ListingView::Hex);
  EXPECT_NE(Title().find(" (ELF64 AArch64: not x86 code)"), std::string::npos) << Title();
  OpenWithDialog(Fixture("elf64-nopie"));
  EXPECT_EQ(w->Model()->View(), ListingView::Asm64);
}

TEST_F(ElfWindow, GotoTakesVirtualAddresses) {
  Open(Fixture("elf64-nopie"));
  uint64_t entry = 0, offset = 0;
  {
    ImageLock lock(app->Model()->Image());
    const ElfFile& elf = app->Model()->Image().Elf()->File();
    entry = elf.Entry();
    ASSERT_TRUE(elf.FileOffsetOf(entry, &offset));
  }
  Command(kCmGoto);
  GotoDialog* dialog = app->Dialogs()->Goto();
  ASSERT_NE(dialog, nullptr);
  auto* memory = dialog->findChild<QRadioButton*>(ControlName(503));
  EXPECT_TRUE(memory->isEnabled());
  EXPECT_FALSE(dialog->findChild<QRadioButton*>(ControlName(502))->isEnabled());
  QTest::mouseClick(memory, Qt::LeftButton);
  auto* edit = dialog->findChild<QLineEdit*>();
  QTest::keyClicks(edit, QString::number(entry, 16));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(uint64_t(app->Listing()->Model()->State().view.top), offset);
  // An address no segment maps.
  edit->clear();
  QTest::keyClicks(edit, "10");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(messages.size(), 1u);
}

// "Show imports" lists the needed libraries with the symbols bound to each by version; "Show
// exports" the defined dynamic symbols with their versions, and "Go there!" goes to one.
TEST_F(ElfWindow, ImportsAndExportsDialogs) {
  auto items = [](QComboBox* combo) {
    std::vector<std::string> texts;
    for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
    return texts;
  };
  Open(Fixture("elf64-pie"));
  EXPECT_TRUE(InBar(kCmImports));
  EXPECT_TRUE(InBar(kCmExports));
  EXPECT_FALSE(InBar(kCmImageProps));
  Command(kCmImports);
  ImportsDialog* imports = app->Dialogs()->Imports();
  ASSERT_NE(imports, nullptr);
  auto* modules = imports->findChild<QComboBox*>(ControlName(301));
  ASSERT_NE(modules, nullptr);
  const std::vector<std::string> libraries = items(modules);
  const auto libc = std::find(libraries.begin(), libraries.end(), "libc.so.6");
  ASSERT_NE(libc, libraries.end());
  modules->setCurrentIndex(int(libc - libraries.begin()));
  imports->EvModCBSelChange();
  const std::vector<std::string> functions = items(imports->findChild<QComboBox*>(ControlName(302)));
  EXPECT_NE(std::find(functions.begin(), functions.end(), "puts@GLIBC_2.2.5"), functions.end());

  OpenWithDialog(Fixture("libelftest.so"));
  Command(kCmExports);
  ExportsDialog* exports = app->Dialogs()->Exports();
  ASSERT_NE(exports, nullptr);
  auto* names = exports->findChild<QComboBox*>(ControlName(401));
  const std::vector<std::string> exported = items(names);
  const auto libNew = std::find(exported.begin(), exported.end(), "lib_new@LIBTEST_2.0");
  ASSERT_NE(libNew, exported.end());
  names->setCurrentIndex(int(libNew - exported.begin()));
  exports->EvFuncCBSelChange();
  exports->CmGoThere();
  QApplication::processEvents();
  ImageLock lock(app->Model()->Image());
  const ElfIndex* elf = app->Model()->Image().Elf();
  ASSERT_NE(elf, nullptr);
  uint64_t key = 0;
  ASSERT_TRUE(elf->KeyOfFileOffset(uint32_t(app->Listing()->Model()->State().view.top), &key));
  EXPECT_EQ(elf->NameAt(key, false), "lib_new");
}

// The window's lines are the printer's, label lines included: at every top line that Down and Up
// reach over a run of functions (a label line belongs to the line after it: it is on top with it,
// and a screen may end with it), after a goto to a named line, and in a copy of lines.
TEST_F(ElfWindow, LabelLinesAsPrintedWhileScrollingGotoAndCopy) {
  const std::string file = Fixture("elf64-pie");
  ListingWindow* w = Open(file, 400);
  uint32_t start = 0;
  {
    ImageLock lock(app->Model()->Image());
    const ElfFile& elf = app->Model()->Image().Elf()->File();
    uint64_t offset = 0;
    ASSERT_TRUE(elf.FileOffsetOf(elf.Entry(), &offset));
    start = uint32_t(offset);
  }
  const std::vector<std::string> printed =
      test::SplitLines(Printed("--from " + Hex8(start) + " --lines 150 " + file));
  // Each listing line: its offset and the printed line where its label lines begin.
  struct Group {
    uint32_t offset;
    size_t first;
  };
  std::vector<Group> groups;
  size_t labels = 0, waiting = 0;
  for (size_t i = 0; i < printed.size(); ++i) {
    if (printed[i][0] != ' ') {
      ++waiting;
      continue;
    }
    groups.push_back({uint32_t(std::stoul(printed[i].substr(1, 8), nullptr, 16)), i - waiting});
    if (groups.size() <= 80) labels += waiting;
    waiting = 0;
  }
  ASSERT_EQ(groups.size(), 150u);
  EXPECT_GE(labels, 6u);  // _start, deregister_tm_clones, ..., main
  const size_t page = size_t(w->LinesPerPage());
  ASSERT_GT(page, 10u);
  auto screenIsPrinted = [&](size_t g) {
    const Screen& screen = w->CurrentScreen();
    ASSERT_EQ(screen.lines.size(), page);
    for (size_t i = 0; i < page; ++i) {
      ASSERT_EQ(AsPrinted(screen.lines[i].text), printed.at(groups[g].first + i)) << g << " " << i;
      EXPECT_EQ(screen.lines[i].label, printed[groups[g].first + i][0] != ' ');
    }
  };
  w->Model()->GotoOffset(int32_t(start));
  EXPECT_EQ(w->CurrentScreen().lines.at(0).text, "_start:");
  screenIsPrinted(0);
  for (size_t g = 1; g < 80; ++g) {
    QTest::keyClick(w, Qt::Key_Down);
    ASSERT_EQ(w->Model()->State().view.top, int32_t(groups[g].offset)) << g;
    screenIsPrinted(g);
  }
  // Up takes the line that the step back finds, mostly the printer's line before; the screen is
  // the printer's from there in any case.
  for (int32_t top = w->Model()->State().view.top; top > int32_t(start);) {
    QTest::keyClick(w, Qt::Key_Up);
    const int32_t up = w->Model()->State().view.top;
    ASSERT_LT(up, top);
    top = up;
    const auto g = std::find_if(groups.begin(), groups.end(),
                                [&](const Group& group) { return int32_t(group.offset) == top; });
    if (g != groups.end()) {
      screenIsPrinted(size_t(g - groups.begin()));
      continue;
    }
    const std::vector<std::string> here = test::SplitLines(
        Printed("--from " + Hex8(uint32_t(top)) + " --lines " + std::to_string(page) + " " + file));
    for (size_t i = 0; i < page; ++i)
      ASSERT_EQ(AsPrinted(w->CurrentScreen().lines.at(i).text), here.at(i)) << top;
  }
  // Goto a function: its label line on top, then its first line.
  const auto main = std::find(printed.begin(), printed.end(), "main:");
  ASSERT_NE(main, printed.end());
  const uint32_t mainOffset = uint32_t(std::stoul(main[1].substr(1, 8), nullptr, 16));
  w->Model()->GotoOffset(int32_t(mainOffset));
  const Screen& screen = w->CurrentScreen();
  EXPECT_TRUE(screen.lines.at(0).label);
  EXPECT_EQ(screen.lines[0].text, "main:");
  EXPECT_EQ(screen.lines[0].offset, mainOffset);
  EXPECT_FALSE(screen.lines.at(1).label);
  EXPECT_EQ(screen.lines[1].offset, mainOffset);
  // A click on a label line selects its line; a copy is the printer's text.
  const int copied = CopyScreenLines(w, 9);
  EXPECT_EQ(w->Selection()->Begin(), mainOffset);
  EXPECT_EQ(Clipboard(), Printed("--from " + Hex8(mainOffset) + " --lines " +
                                 std::to_string(copied) + " " + file));
  EXPECT_EQ(Clipboard(), ScreenText(w, 9));
  // Find takes a label line's text for its line's: the line goes on top, under its label line.
  w->Model()->GotoOffset(int32_t(start));
  w->Finder()->Find(FindRequest{FindKind::ListingText, "MAIN:", false, false}, true);
  EXPECT_EQ(w->Model()->State().view.top, int32_t(mainOffset));
  EXPECT_EQ(w->CurrentScreen().lines.at(0).text, "main:");
  EXPECT_TRUE(messages.empty());
}

// A PE image's exported names stand on label lines when the View item asks for them, and the
// choice is kept; without it the lines are as before, as the printer's are without --label-lines.
TEST_F(ElfWindow, LabelLinesOfPeImagesByTheViewItem) {
  const std::string file = Fixture("exports.dll");
  ListingWindow* w = Open(file, 400);
  EXPECT_FALSE(Checked(kCmLabelLines));
  std::vector<LineName> exported;
  {
    ImageLock lock(app->Model()->Image());
    exported = ExportLineNames(lock.View());
  }
  ASSERT_FALSE(exported.empty());
  const uint32_t at = exported[0].offset;
  const std::string from = "--from " + Hex8(at) + " --lines 8 ";
  w->Model()->GotoOffset(int32_t(at));
  EXPECT_FALSE(w->CurrentScreen().lines.at(0).label);
  EXPECT_EQ(w->CurrentScreen().lines[0].offset, at);
  CopyScreenLines(w, 7);
  EXPECT_EQ(Clipboard(), Printed(from + file));

  Command(kCmLabelLines);
  EXPECT_TRUE(Checked(kCmLabelLines));
  EXPECT_TRUE(Settings::LabelLines());
  EXPECT_FALSE(w->Selection()->HasSelection());  // the lines changed
  EXPECT_EQ(w->CurrentScreen().lines.at(0).text, exported[0].text + ":");
  const int lines = CopyScreenLines(w, 8);
  EXPECT_EQ(lines, 7);  // and two label lines
  EXPECT_EQ(Clipboard(), Printed("--label-lines --from " + Hex8(at) + " --lines " +
                                 std::to_string(lines) + " " + file));
  EXPECT_EQ(Clipboard(), ScreenText(w, 8));
  EXPECT_EQ(Clipboard().find(exported[0].text + ":\n"), 0u);

  // Kept for the next start.
  app.reset();
  Open(file, 400);
  EXPECT_TRUE(Checked(kCmLabelLines));
  Command(kCmLabelLines);
  EXPECT_FALSE(Settings::LabelLines());
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace x86dasm::test
