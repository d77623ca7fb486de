// ELF files in the window: the view they open in, their name in the title, the status bar's
// virtual address and section, the entry point, the goto dialog's virtual addresses, the full set
// of i386 code (without changing the set kept for other files) and names at calls.
#include <QLineEdit>
#include <QRadioButton>

#include "elf/elf_index.h"
#include "gui/dialogs/dialog_support.h"
#include "gui/dialogs/goto_dlg.h"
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
  EXPECT_EQ(w->View(), ListingView::Asm64);
  EXPECT_NE(Title().find(" (ELF64 x86-64 position-independent executable)"), std::string::npos)
      << Title();
  EXPECT_EQ(Location(), "Offset 00000000   address 00000000");
  ASSERT_TRUE(Enabled(kCmGotoEP));
  Command(kCmGotoEP);
  QApplication::processEvents();
  {
    ImageLock lock(app->Model()->Image());
    const ElfFile& elf = app->Model()->Image().Elf()->File();
    uint64_t entry = 0;
    ASSERT_TRUE(elf.FileOffsetOf(elf.Entry(), &entry));
    EXPECT_EQ(uint64_t(w->State().view.top), entry);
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
  EXPECT_EQ(w->View(), ListingView::Asm32);
  EXPECT_TRUE(Checked(kCmFullIsa));
  EXPECT_EQ(w->DecodedSet(), InstructionSet::Full);
  EXPECT_NE(Title().find(" (ELF32 i386 executable)"), std::string::npos) << Title();
  OpenWithDialog(Fixture("hello.exe"));
  EXPECT_FALSE(Checked(kCmFullIsa));
  EXPECT_EQ(w->DecodedSet(), InstructionSet::Classic);
  EXPECT_FALSE(Settings::FullInstructionSet());
}

TEST_F(ElfWindow, OtherMachinesOpenInTheHexDump) {
  ElfBuilder b;
  b.machine = 183;  // AArch64
  b.AddSection(".text", kShtProgbits, 6, std::vector<uint8_t>(64, 0xD5));
  const std::vector<uint8_t> file = b.Build();
  ListingWindow* w = Open(WriteFile("arm64.elf", std::string(file.begin(), file.end())));
  EXPECT_EQ(w->View(), ListingView::Hex);
  EXPECT_NE(Title().find(" (ELF64 AArch64: not x86 code)"), std::string::npos) << Title();
  OpenWithDialog(Fixture("elf64-nopie"));
  EXPECT_EQ(w->View(), ListingView::Asm64);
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
  EXPECT_EQ(uint64_t(app->Listing()->State().view.top), offset);
  // An address no segment maps.
  edit->clear();
  QTest::keyClicks(edit, "10");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace x86dasm::test
