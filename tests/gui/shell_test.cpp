// The main frame: menu bar, control bar, title, status bar, hints, start-up and exit codes.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "gui/shell/commands.h"
#include "gui/shell/owl_main.h"
#include "gui/shell/status_bar.h"
#include "platform/control_bar.h"
#include "platform/menu.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

class Shell : public GuiTest {
 protected:
  platform::MenuBar& Menu() { return *app->Menu(); }
  platform::ControlBar& Bar() { return *app->Bar(); }
  std::vector<int> DownButtons() {
    std::vector<int> down;
    for (int id : Bar().ButtonIds())
      if (Bar().IsDown(id)) down.push_back(id);
    return down;
  }
};

TEST_F(Shell, MenuAndControlBarOfAFileOfNoKnownKind) {
  Open(WriteFile("plain.bin", std::string(100, '\x90')));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Menu().BarTexts(), (std::vector<QString>{"&File", "&View", "&Goto", "&About"}));
  EXPECT_TRUE(Menu().IsPopupChecked({1, 0}));
  for (int id : {kCm32Bit, kCmFileOffsets}) EXPECT_TRUE(Menu().IsChecked(id)) << id;
  for (int id : {kCm16Bit, kCmHexDump, kCmProgramOffsets, kCmAutoStringSearch})
    EXPECT_FALSE(Menu().IsChecked(id)) << id;
  EXPECT_FALSE(Menu().IsEnabled(kCmProgramOffsets));

  EXPECT_EQ(Bar().ButtonIds(), (std::vector<int>{101, 112, 111, 113, 115, 116, 114, 121}));
  EXPECT_EQ(DownButtons(), (std::vector<int>{111, 115}));
  for (int id : Bar().ButtonIds())
    EXPECT_EQ(Bar().IsEnabled(id), id != kCmProgramOffsets && id != kCmGotoEP) << id;

  EXPECT_EQ(app->Frame()->windowTitle(),
            QString::fromStdString("32/16-bit disassembler v1.0 ALPHA - [" +
                                   ::testing::TempDir() + "plain.bin]"));
  EXPECT_EQ(app->StatusBar()->SizeText(), "100 bytes");
  EXPECT_FALSE(app->StatusBar()->Hint());
}

TEST_F(Shell, PeCommandsComeAndGoWithTheFile) {
  const std::vector<int> withPe{0, 0, kCmGoto, kCmImageProps, kCmExports, kCmImports, kCmAbout};
  const std::vector<int> without{0, 0, kCmGoto, kCmAbout};
  Open(Fixture("hello.exe"));
  EXPECT_EQ(Menu().BarIds(), withPe);
  EXPECT_EQ(Menu().BarTexts()[3], "Show image &properties");
  EXPECT_EQ(Menu().BarTexts()[4], "Show &exports");
  EXPECT_EQ(Menu().BarTexts()[5], "Show &imports");
  EXPECT_TRUE(Bar().IsEnabled(kCmGotoEP));
  EXPECT_FALSE(Bar().IsEnabled(kCmProgramOffsets));

  OpenWithDialog(Fixture("dosprog.exe"));
  EXPECT_EQ(Menu().BarIds(), without);
  EXPECT_TRUE(Menu().IsEnabled(kCmProgramOffsets));
  EXPECT_TRUE(Bar().IsEnabled(kCmProgramOffsets));
  EXPECT_TRUE(Bar().IsEnabled(kCmGotoEP));
  EXPECT_EQ(DownButtons(), (std::vector<int>{112, 115}));

  OpenWithDialog(Fixture("hello.exe"));
  EXPECT_EQ(Menu().BarIds(), withPe);
  EXPECT_EQ(DownButtons(), (std::vector<int>{111, 115}));
  EXPECT_FALSE(Bar().IsEnabled(kCmProgramOffsets));

  // A cancelled dialog changes nothing.
  OpenWithDialog("");
  EXPECT_EQ(Menu().BarIds(), withPe);
  ASSERT_EQ(openRequests.size(), 3u);
  EXPECT_EQ(openRequests[2].title, "Open file to disassemble...");
  EXPECT_EQ(openRequests[2].filterName, "All files(*.*)");
  EXPECT_EQ(openRequests[2].filterPattern, "*.*");
  EXPECT_EQ(openRequests[2].initialPath, Fixture("hello.exe"));
  EXPECT_TRUE(messages.empty());
}

// After each command: the checked view items, the "&Assemble" check, the pressed view button.
TEST_F(Shell, ViewCommandsSetCheckMarksButtonsAndScrollRanges) {
  TDWin* w = Open(WriteFile("view.bin", std::string(4096, '\x90')));
  const int lpp = w->LinesPerPage();
  struct Step {
    int command;
    std::vector<int> checked;  // of 111, 112, 113
    bool assemble;
    int button;
    bool hex;
    int mode;
    int rangeMax;
  };
  const Step steps[] = {
      {kCmHexDump, {kCmHexDump}, false, kCmHexDump, true, 32, 4096 / 16 - lpp + 2},
      {kCm16Bit, {kCm16Bit}, true, kCm16Bit, false, 16, 4095},
      {kCmHexDump, {kCmHexDump}, false, kCmHexDump, true, 16, 4096 / 16 - lpp + 2},
      {kCm32Bit, {kCm32Bit}, true, kCm32Bit, false, 32, 4095},
      {kCm16Bit, {kCm16Bit}, true, kCm16Bit, false, 16, 4095},
      {kCm32Bit, {kCm32Bit}, true, kCm32Bit, false, 32, 4095},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    w->Command(s.command);
    std::vector<int> checked;
    for (int id : {kCm32Bit, kCm16Bit, kCmHexDump})
      if (Menu().IsChecked(id)) checked.push_back(id);
    EXPECT_EQ(checked, s.checked);
    EXPECT_EQ(Menu().IsPopupChecked({1, 0}), s.assemble);
    EXPECT_EQ(DownButtons(), (std::vector<int>{s.button, kCmFileOffsets}));
    EXPECT_EQ(w->State().view.hexMode, s.hex);
    EXPECT_EQ(DecodingMode(), s.mode);
    EXPECT_EQ(w->VScrollBar()->Max(), s.rangeMax);
  }
}

TEST_F(Shell, RepeatedViewCommandOnlyPressesItsButton) {
  TDWin* w = Open(WriteFile("again.bin", std::string(300, '\x90')));
  w->GotoOffset(200);
  // The button was popped up by hand; the command presses it again and changes nothing else.
  Bar().SetDown(kCm16Bit, true);
  w->Command(kCm32Bit);
  EXPECT_TRUE(Bar().IsDown(kCm32Bit));
  EXPECT_FALSE(Bar().IsDown(kCm16Bit));
  EXPECT_TRUE(Menu().IsChecked(kCm32Bit));
  EXPECT_EQ(w->State().view.top, 200);
}

TEST_F(Shell, ButtonsPostTheirCommands) {
  TDWin* w = Open(WriteFile("buttons.bin", std::string(300, '\x90')));
  QTest::mouseClick(Bar().Button(kCmHexDump), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(w->State().view.hexMode);
  EXPECT_TRUE(Menu().IsChecked(kCmHexDump));
  EXPECT_EQ(DownButtons(), (std::vector<int>{kCmHexDump, kCmFileOffsets}));
  // An exclusive button clicked while down stays down.
  QTest::mouseClick(Bar().Button(kCmHexDump), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(Bar().IsDown(kCmHexDump));
  // The string search button toggles with its flag and menu item.
  QTest::mouseClick(Bar().Button(kCmAutoStringSearch), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(w->State().autoStringSearch);
  EXPECT_TRUE(Menu().IsChecked(kCmAutoStringSearch));
  EXPECT_TRUE(Bar().IsDown(kCmAutoStringSearch));
  Menu().Action(kCmAutoStringSearch)->trigger();
  EXPECT_FALSE(w->State().autoStringSearch);
  EXPECT_FALSE(Menu().IsChecked(kCmAutoStringSearch));
  EXPECT_FALSE(Bar().IsDown(kCmAutoStringSearch));
  // A disabled button does nothing.
  QTest::mouseClick(Bar().Button(kCmProgramOffsets), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(w->State().programOffsetsShown);
}

TEST_F(Shell, MenuItemsReadTheirCheckMarkBeforeQtTogglesIt) {
  TDWin* w = Open(WriteFile("toggle.bin", std::string(300, '\x90')));
  Menu().Action(kCm32Bit)->trigger();  // checked already: nothing to do, stays checked
  EXPECT_TRUE(Menu().IsChecked(kCm32Bit));
  Menu().Action(kCmHexDump)->trigger();
  EXPECT_TRUE(Menu().IsChecked(kCmHexDump));
  EXPECT_FALSE(Menu().IsChecked(kCm32Bit));
  EXPECT_TRUE(w->State().view.hexMode);
}

TEST_F(Shell, ProgramOffsetsOfADosProgram) {
  TDWin* w = Open(Fixture("dosprog.exe"));
  EXPECT_EQ(DecodingMode(), 16);
  Menu().Action(kCmProgramOffsets)->trigger();
  EXPECT_TRUE(w->State().programOffsetsShown);
  EXPECT_TRUE(Menu().IsChecked(kCmProgramOffsets));
  EXPECT_FALSE(Menu().IsChecked(kCmFileOffsets));
  EXPECT_EQ(DownButtons(), (std::vector<int>{kCm16Bit, kCmProgramOffsets}));
  // Loading a file without program offsets keeps the choice but shows file offsets.
  OpenWithDialog(WriteFile("other.bin", std::string(100, '\x90')));
  EXPECT_TRUE(w->State().programOffsetsShown);
  EXPECT_FALSE(w->State().programOffsetsAvailable);
  EXPECT_FALSE(Menu().IsEnabled(kCmProgramOffsets));
  Menu().Action(kCmFileOffsets)->trigger();
  EXPECT_FALSE(w->State().programOffsetsShown);
  EXPECT_TRUE(Menu().IsChecked(kCmFileOffsets));
  EXPECT_EQ(DownButtons(), (std::vector<int>{kCm16Bit, kCmFileOffsets}));
}

TEST_F(Shell, HintsOfMenuItemsAndButtons) {
  Open(Fixture("hello.exe"));
  TDStatusBar* status = app->StatusBar();
  QMenuBar* bar = Menu().Bar();
  QMenu* file = bar->actions()[0]->menu();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions()[0]).center());
  QApplication::processEvents();
  EXPECT_TRUE(file->isVisible());
  ASSERT_TRUE(status->Hint());
  EXPECT_EQ(*status->Hint(), "");
  QTest::mouseMove(file, file->actionGeometry(Menu().Action(kCmExit)).center());
  ASSERT_TRUE(status->Hint());
  EXPECT_EQ(*status->Hint(), "Run away and leave me alone ;(");
  QTest::mouseMove(app->Listing()->viewport(), QPoint(50, 100));
  file->hide();
  QApplication::processEvents();
  EXPECT_FALSE(status->Hint());
  EXPECT_EQ(status->SizeText(), QString("%1 bytes").arg(app->Listing()->State().view.fileSize));

  QToolButton* ep = Bar().Button(kCmGotoEP);
  QEnterEvent enter(QPointF(2, 2), ep->mapToGlobal(QPointF(2, 2)), ep->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(ep, &enter);
  ASSERT_TRUE(status->Hint());
  EXPECT_EQ(*status->Hint(), "Go to programm entry point");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(ep, &leave);
  EXPECT_FALSE(status->Hint());
}

TEST_F(Shell, KeyboardReachesTheRightHandItemAndChosenItemsEndTheirHint) {
  Open(Fixture("hello.exe"));
  auto* about = qobject_cast<QToolButton*>(Menu().Bar()->cornerWidget());
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About");
  EXPECT_EQ(about->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));

  QMenuBar* bar = Menu().Bar();
  QAction* gotoItem = Menu().Action(kCmGoto);
  emit bar->hovered(gotoItem);  // highlighted, by the mouse or from the keyboard
  ASSERT_TRUE(app->StatusBar()->Hint());
  EXPECT_EQ(*app->StatusBar()->Hint(), "Go to a address");
  gotoItem->trigger();
  EXPECT_FALSE(app->StatusBar()->Hint());
}

TEST_F(Shell, TitleShowsTheWholeNameLiterally) {
  EXPECT_EQ(TDApp::Title("a[*]b"), "32/16-bit disassembler v1.0 ALPHA - [a[*][*]b]");
  std::string dir = ::testing::TempDir();
  for (char c : {'a', 'b', 'c'}) {
    dir += std::string(120, c);
    ASSERT_TRUE(::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
    dir += '/';
  }
  dir.pop_back();
  const std::string path = dir + "/" + std::string(200, 'f');
  std::ofstream(path, std::ios::binary) << std::string(70, '\x90');
  TDWin* w = Open(path);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(w->State().fileName, path);
  EXPECT_TRUE(app->Frame()->windowTitle().contains(QString::fromStdString(path)));
}

// OwlMain as the program runs it: exit codes and messages.
TEST_F(Shell, StartWithoutFileAndCancel) {
  EXPECT_EQ(OwlMain({"x86dasm"}), 0);
  ASSERT_EQ(openRequests.size(), 1u);
  EXPECT_EQ(openRequests[0].title, "Open file to disassemble...");
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(),
                           QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }));
}

TEST_F(Shell, StartWithAFileThatCannotBeLoaded) {
  EXPECT_EQ(OwlMain({"x86dasm", "/nonexistent/file", "ignored"}), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Couldn't open file!");
  EXPECT_EQ(messages[0].title, "File error");
  EXPECT_EQ(messages[0].type, platform::kMbOk | platform::kMbIconExclamation);
}

TEST_F(Shell, FileChosenInTheDialogAtStart) {
  nextOpen = WriteFile("chosen.bin", std::string(80, '\x90'));
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<TDFrame*>(w)) frame->close();
  });
  EXPECT_EQ(OwlMain({"x86dasm"}), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Shell, OpenThatFailsEndsWithCode2AndExitWith0) {
  const std::string good = WriteFile("good.bin", std::string(80, '\x90'));
  auto openBad = [this] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<TDFrame*>(w)) {
        nextOpen = "/nonexistent/other";
        static_cast<TDWin*>(frame->centralWidget())->Command(kCmFileOpen);
      }
  };
  QTimer::singleShot(0, openBad);
  EXPECT_EQ(OwlMain({"x86dasm", good}), 2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Couldn't open file!");

  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<TDFrame*>(w))
        static_cast<TDWin*>(frame->centralWidget())->Command(kCmExit);
  });
  EXPECT_EQ(OwlMain({"x86dasm", good}), 0);
}

}  // namespace
}  // namespace x86dasm::test
