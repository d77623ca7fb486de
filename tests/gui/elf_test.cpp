// ELF files in the window: the view they open in, their name in the title, the status bar's
// virtual address and section, the entry point, the goto dialog's virtual addresses, the full set
// of i386 code (without changing the set kept for other files) and names at calls.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "elf/elf_index.h"
#include "gui/dialogs/dialog_support.h"
#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/shell/image_dialogs.h"
#include "gui/shell/commands.h"
#include "gui/shell/settings.h"
#include "tests/gui/gui_support.h"
#include "tests/support/elf_builder.h"

namespace x86dasm::test {
namespace {

class ElfWindow : public GuiTest {
 protected:
  std::string Location() { return app->Status()->LocationText().toStdString(); }
  std::string Title() { return app->windowTitle().toStdString(); }
};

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

}  // namespace
}  // namespace x86dasm::test
