// The main frame: menu bar, control bar, title, status bar, hints, start-up and exit codes.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "gui/shell/commands.h"
#include "gui/shell/application.h"
#include "gui/shell/status_bar.h"
#include "tests/gui/gui_support.h"
#include "x86dasm_version.h"

namespace x86dasm::test {
namespace {

// Fixture for the main frame. Its helpers read the control bar's buttons and map each one back to
// a command id by comparing its default action with `app->Action`.
class Shell : public GuiTest {
 protected:
  // The control bar's buttons, left to right, by command id.
  std::vector<QToolButton*> Buttons() {
    std::vector<QToolButton*> buttons;
    QToolBar* bar = app->ControlBar();
    // Only actions whose widget is a `QToolButton` with a default action are kept, so any other
    // widget on the bar drops out.
    for (QAction* a : bar->actions())
      if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)); b && b->defaultAction())
        buttons.push_back(b);
    return buttons;
  }
  std::vector<int> ButtonIds() {
    std::vector<int> ids;
    for (QToolButton* b : Buttons()) ids.push_back(IdOf(b));
    return ids;
  }
  QToolButton* Button(int id) {
    for (QToolButton* b : Buttons())
      if (IdOf(b) == id) return b;
    return nullptr;
  }
  int IdOf(QToolButton* b) {
    // The nine ids the bar is expected to carry. A button whose action is none of these maps to 0,
    // which would then show up in `ButtonIds` and `DownButtons`.
    for (int id : {101, 111, 112, 113, 114, 115, 116, 121, 241})
      if (b->defaultAction() == app->Action(id)) return id;
    return 0;
  }
  // Precondition: a button with this id is on the bar, because `Button` returns `nullptr`
  // otherwise and this dereferences it.
  bool IsDown(int id) { return Button(id)->isChecked(); }
  std::vector<int> DownButtons() {
    std::vector<int> down;
    for (QToolButton* b : Buttons())
      if (b->isChecked()) down.push_back(IdOf(b));
    return down;
  }
  bool AssembleChecked() {
    // Relies on View being the second popup of the menu bar and "&Assemble" being its first item.
    QMenu* view = app->menuBar()->actions()[1]->menu();
    return view->actions()[0]->isChecked();
  }
};

// A file of no known kind: 100 NOP bytes with no header, so no PE or DOS commands apply.
TEST_F(Shell, MenuAndControlBarOfAFileOfNoKnownKind) {
  Open(WriteFile("plain.bin", std::string(100, '\x90')));
  ASSERT_TRUE(loaded);
  const std::vector<QString> texts = app->BarTexts();
  // The added popups sit between Goto and About. That is why the check below takes the first three
  // texts and the last one.
  ASSERT_EQ(texts.size(), 4u + kAddedPopups);
  EXPECT_EQ((std::vector<QString>{texts[0], texts[1], texts[2], texts.back()}),
            (std::vector<QString>{"&File", "&View", "&Goto", "&About"}));
  EXPECT_TRUE(AssembleChecked());
  // Such a file opens in the 32-bit view with file offsets shown. Of the listed options, no others
  // are checked.
  for (int id : {kCm32Bit, kCmFileOffsets}) EXPECT_TRUE(Checked(id)) << id;
  for (int id : {kCm16Bit, kCm64Bit, kCmHexDump, kCmProgramOffsets, kCmAutoStringSearch,
                 kCmFullIsa})
    EXPECT_FALSE(Checked(id)) << id;
  EXPECT_FALSE(Enabled(kCmProgramOffsets));
  EXPECT_TRUE(Enabled(kCmFullIsa));

  // The left-to-right button order, which is not the numeric order of the ids.
  EXPECT_EQ(ButtonIds(), (std::vector<int>{101, 112, 111, 241, 113, 115, 116, 114, 121}));
  EXPECT_EQ(DownButtons(), (std::vector<int>{111, 115}));
  // A plain file has neither program offsets nor an entry point, so exactly those two buttons are
  // greyed out.
  for (int id : ButtonIds())
    EXPECT_EQ(Button(id)->isEnabled(), id != kCmProgramOffsets && id != kCmGotoEP) << id;

  // The title is the fixed prefix followed by the file's full path in square brackets.
  EXPECT_EQ(app.get()->windowTitle(),
            QString::fromStdString("32/16-bit disassembler v1.0 ALPHA - [" +
                                   ::testing::TempDir() + "plain.bin]"));
  EXPECT_EQ(app->Status()->SizeText(), "100 bytes");
  EXPECT_FALSE(app->Status()->Hint());
}

TEST_F(Shell, PeCommandsComeAndGoWithTheFile) {
  // `BarIdsOf` gives the menu bar ids expected with and without the PE items. They are taken
  // before any file is opened.
  const std::vector<int> withPe = BarIdsOf(true);
  const std::vector<int> without = BarIdsOf(false);
  Open(Fixture("hello.exe"));
  EXPECT_EQ(app->BarIds(), withPe);
  // The three PE items follow File, View, Goto and the added popups.
  EXPECT_EQ(app->BarTexts()[3 + kAddedPopups], "Show image &properties");
  EXPECT_EQ(app->BarTexts()[4 + kAddedPopups], "Show &exports");
  EXPECT_EQ(app->BarTexts()[5 + kAddedPopups], "Show &imports");
  EXPECT_TRUE(Enabled(kCmGotoEP));
  EXPECT_FALSE(Enabled(kCmProgramOffsets));

  // A DOS program drops the PE items and enables program offsets and the entry point. It also
  // switches the view button to 16-bit (112).
  OpenWithDialog(Fixture("dosprog.exe"));
  EXPECT_EQ(app->BarIds(), without);
  EXPECT_TRUE(Enabled(kCmProgramOffsets));
  EXPECT_TRUE(Enabled(kCmProgramOffsets));
  EXPECT_TRUE(Enabled(kCmGotoEP));
  EXPECT_EQ(DownButtons(), (std::vector<int>{112, 115}));

  OpenWithDialog(Fixture("hello.exe"));
  EXPECT_EQ(app->BarIds(), withPe);
  // Going back to the PE file restores the 32-bit button (111) and file offsets, and greys out
  // program offsets again.
  EXPECT_EQ(DownButtons(), (std::vector<int>{111, 115}));
  EXPECT_FALSE(Enabled(kCmProgramOffsets));

  // A cancelled dialog changes nothing.
  OpenWithDialog("");
  EXPECT_EQ(app->BarIds(), withPe);
  // Three dialog requests: the two file loads above and the cancelled one. The first `Open` did
  // not go through the dialog.
  ASSERT_EQ(openRequests.size(), 3u);
  EXPECT_EQ(openRequests[2].title, "Open file to disassemble...");
  EXPECT_EQ(openRequests[2].filterName, "All files(*.*)");
  EXPECT_EQ(openRequests[2].filterPattern, "*.*");
  // The dialog starts at the file loaded last.
  EXPECT_EQ(openRequests[2].initialPath, Fixture("hello.exe"));
  EXPECT_TRUE(messages.empty());
}

// After each command: the checked view items, the "&Assemble" check, the pressed view button.
TEST_F(Shell, ViewCommandsSetCheckMarksButtonsAndScrollRanges) {
  ListingWindow* w = Open(WriteFile("view.bin", std::string(4096, '\x90')));
  // The hex ranges depend on how many lines fit on a page. The 16 is the row width of the hex dump
  // in bytes.
  const int lpp = w->LinesPerPage();
  struct Step {
    int command;
    std::vector<int> checked;  // of 111, 112, 113, 241
    bool assemble;
    int button;
    bool hex;
    int mode;
    int rangeMax;
  };
  // In the hex dump the decoding mode keeps the last assembler view's bits, e.g. 32 at first and
  // 16 after the 16-bit step. The hex range is page-dependent: with 20 lines per page it is 256 -
  // 20 + 2 = 238. The assembler views scroll over every byte offset, 0 to 4095.
  const Step steps[] = {
      {kCmHexDump, {kCmHexDump}, false, kCmHexDump, true, 32, 4096 / 16 - lpp + 2},
      {kCm16Bit, {kCm16Bit}, true, kCm16Bit, false, 16, 4095},
      {kCmHexDump, {kCmHexDump}, false, kCmHexDump, true, 16, 4096 / 16 - lpp + 2},
      {kCm32Bit, {kCm32Bit}, true, kCm32Bit, false, 32, 4095},
      {kCm16Bit, {kCm16Bit}, true, kCm16Bit, false, 16, 4095},
      {kCm32Bit, {kCm32Bit}, true, kCm32Bit, false, 32, 4095},
      {kCm64Bit, {kCm64Bit}, true, kCm64Bit, false, 64, 4095},
      {kCmHexDump, {kCmHexDump}, false, kCmHexDump, true, 64, 4096 / 16 - lpp + 2},
      {kCm64Bit, {kCm64Bit}, true, kCm64Bit, false, 64, 4095},
      {kCm16Bit, {kCm16Bit}, true, kCm16Bit, false, 16, 4095},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    Command(s.command);
    std::vector<int> checked;
    // Exactly one of the four view items may be checked after each command.
    for (int id : {kCm32Bit, kCm16Bit, kCmHexDump, kCm64Bit})
      if (Checked(id)) checked.push_back(id);
    EXPECT_EQ(checked, s.checked);
    EXPECT_EQ(AssembleChecked(), s.assemble);
    // The file-offsets button stays down through every view change.
    EXPECT_EQ(DownButtons(), (std::vector<int>{s.button, kCmFileOffsets}));
    EXPECT_EQ(w->Model()->State().view.hexMode, s.hex);
    EXPECT_EQ(w->Model()->DecodingMode(), s.mode);
    EXPECT_EQ(w->VScrollBar()->Max(), s.rangeMax);
  }
}

TEST_F(Shell, RepeatedViewCommandChangesNothing) {
  // Moving to offset 200 first makes it visible whether re-choosing the current view resets the
  // position.
  ListingWindow* w = Open(WriteFile("again.bin", std::string(300, '\x90')));
  w->Model()->GotoOffset(200);
  // Clicking the already pressed 32-bit button keeps it down, keeps the check mark and leaves the
  // top line at 200.
  QTest::mouseClick(Button(kCm32Bit), Qt::LeftButton);
  EXPECT_TRUE(Button(kCm32Bit)->isChecked());
  EXPECT_FALSE(Button(kCm16Bit)->isChecked());
  EXPECT_TRUE(Checked(kCm32Bit));
  EXPECT_EQ(w->Model()->State().view.top, 200);
}

TEST_F(Shell, ButtonsPostTheirCommands) {
  ListingWindow* w = Open(WriteFile("buttons.bin", std::string(300, '\x90')));
  QTest::mouseClick(Button(kCmHexDump), Qt::LeftButton);
  // Button clicks post their commands, so their effect shows only once pending events are
  // processed.
  QApplication::processEvents();
  EXPECT_TRUE(w->Model()->State().view.hexMode);
  EXPECT_TRUE(Checked(kCmHexDump));
  EXPECT_EQ(DownButtons(), (std::vector<int>{kCmHexDump, kCmFileOffsets}));
  // An exclusive button clicked while down stays down.
  QTest::mouseClick(Button(kCmHexDump), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(IsDown(kCmHexDump));
  // The string search button toggles with its flag and menu item.
  QTest::mouseClick(Button(kCmAutoStringSearch), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(w->Model()->State().autoStringSearch);
  EXPECT_TRUE(Checked(kCmAutoStringSearch));
  EXPECT_TRUE(IsDown(kCmAutoStringSearch));
  // Triggering the action itself acts at once: the flag, the menu check and the button all turn
  // off together without processing events.
  app->Action(kCmAutoStringSearch)->trigger();
  EXPECT_FALSE(w->Model()->State().autoStringSearch);
  EXPECT_FALSE(Checked(kCmAutoStringSearch));
  EXPECT_FALSE(IsDown(kCmAutoStringSearch));
  // A disabled button does nothing.
  QTest::mouseClick(Button(kCmProgramOffsets), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(w->Model()->State().programOffsetsShown);
}

TEST_F(Shell, CheckMarksFollowTheListingsState) {
  ListingWindow* w = Open(WriteFile("toggle.bin", std::string(300, '\x90')));
  // Re-triggering the checked 32-bit item must not uncheck it.
  app->Action(kCm32Bit)->trigger();  // checked already: nothing to do, stays checked
  EXPECT_TRUE(Checked(kCm32Bit));
  app->Action(kCmHexDump)->trigger();
  EXPECT_TRUE(Checked(kCmHexDump));
  EXPECT_FALSE(Checked(kCm32Bit));
  EXPECT_TRUE(w->Model()->State().view.hexMode);
}

TEST_F(Shell, ProgramOffsetsOfADosProgram) {
  ListingWindow* w = Open(Fixture("dosprog.exe"));
  EXPECT_EQ(w->Model()->DecodingMode(), 16);
  app->Action(kCmProgramOffsets)->trigger();
  EXPECT_TRUE(w->Model()->State().programOffsetsShown);
  EXPECT_TRUE(Checked(kCmProgramOffsets));
  EXPECT_FALSE(Checked(kCmFileOffsets));
  EXPECT_EQ(DownButtons(), (std::vector<int>{kCm16Bit, kCmProgramOffsets}));
  // Loading a file without program offsets keeps the choice but shows file offsets.
  OpenWithDialog(WriteFile("other.bin", std::string(100, '\x90')));
  EXPECT_TRUE(w->Model()->State().programOffsetsShown);
  EXPECT_FALSE(w->Model()->State().programOffsetsAvailable);
  EXPECT_FALSE(Enabled(kCmProgramOffsets));
  // Choosing file offsets explicitly is what clears the kept choice.
  app->Action(kCmFileOffsets)->trigger();
  EXPECT_FALSE(w->Model()->State().programOffsetsShown);
  EXPECT_TRUE(Checked(kCmFileOffsets));
  EXPECT_EQ(DownButtons(), (std::vector<int>{kCm16Bit, kCmFileOffsets}));
}

TEST_F(Shell, HintsOfMenuItemsAndButtons) {
  Open(Fixture("hello.exe"));
  StatusBar* status = app->Status();
  QMenuBar* bar = app->menuBar();
  QMenu* file = bar->actions()[0]->menu();
  // Clicking the bar opens the File popup. An open menu shows an empty hint rather than no hint.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions()[0]).center());
  QApplication::processEvents();
  EXPECT_TRUE(file->isVisible());
  ASSERT_TRUE(status->Hint());
  EXPECT_EQ(*status->Hint(), "");
  // Hovering the Exit item replaces the empty hint with that item's text.
  QTest::mouseMove(file, file->actionGeometry(app->Action(kCmExit)).center());
  ASSERT_TRUE(status->Hint());
  EXPECT_EQ(*status->Hint(), "Run away and leave me alone ;(");
  // Once the menu closes, the hint goes away and the size text is shown again.
  QTest::mouseMove(app->Listing()->viewport(), QPoint(50, 100));
  file->hide();
  QApplication::processEvents();
  EXPECT_FALSE(status->Hint());
  EXPECT_EQ(status->SizeText(), QString("%1 bytes").arg(app->Model()->State().view.fileSize));

  QToolButton* ep = Button(kCmGotoEP);
  // Enter and Leave are sent straight to the entry-point button, so hints can be tested without
  // real mouse motion.
  QEnterEvent enter(QPointF(2, 2), ep->mapToGlobal(QPointF(2, 2)), ep->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(ep, &enter);
  ASSERT_TRUE(status->Hint());
  EXPECT_EQ(*status->Hint(), "Go to programm entry point");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(ep, &leave);
  EXPECT_FALSE(status->Hint());
}

// "&About" is an item of the menu bar, at its right end, reached with Alt+A and the arrow keys.
TEST_F(Shell, KeyboardReachesTheRightHandItemAndChosenItemsEndTheirHint) {
  Open(Fixture("hello.exe"));
  QMenuBar* bar = app->menuBar();
  QAction* about = app->Action(kCmAbout);
  ASSERT_TRUE(bar->actions().contains(about));
  EXPECT_EQ(bar->actions().back(), about);
  const QRect aboutRect = bar->actionGeometry(about);
  // About stands apart at the right end: more than 20 pixels past the last PE item and within 12
  // pixels of the bar's right edge.
  EXPECT_GT(aboutRect.left(), bar->actionGeometry(app->Action(kCmImports)).right() + 20);
  EXPECT_GE(aboutRect.right(), bar->width() - 12);
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  QString shown;
  // The About box is modal, so `keyClick` would block. This queued call runs inside the dialog's
  // own event loop, records its title and closes it.
  QTimer::singleShot(0, [&shown] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = modal->windowTitle();
      modal->close();
    }
  });
  QTest::keyClick(app.get(), Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(shown, "About the 32/16-bit disassembler...");

  QAction* gotoItem = app->Action(kCmGoto);
  // Emitting `hovered` stands for a highlight by mouse or keyboard. Triggering the item afterwards
  // must clear its hint.
  emit bar->hovered(gotoItem);  // highlighted, by the mouse or from the keyboard
  ASSERT_TRUE(app->Status()->Hint());
  EXPECT_EQ(*app->Status()->Hint(), "Go to a address");
  gotoItem->trigger();
  EXPECT_FALSE(app->Status()->Hint());
}

// Items added beside the first design's take none of its mnemonic letters, and every new command
// shows its shortcut.
TEST_F(Shell, AddedItemsKeepClearOfTheFirstDesignsMnemonics) {
  Open(Fixture("hello.exe"));
  // The upper-cased letter after the first '&', or a null character when there is none or the '&'
  // is last. For example, "&64-bit" gives '6'.
  auto mnemonic = [](const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text[at + 1].toUpper() : QChar();
  };
  // The mnemonic letters of the first design's menu bar and PE items, which added entries must not
  // reuse.
  const QString taken = QStringLiteral("FVGPEIARJ");
  const std::vector<QString> bar = app->BarTexts();
  // Added popup titles are the bar texts from index 3 for `kAddedPopups` entries. The loop below
  // appends each of their items' texts.
  std::vector<QString> added(bar.begin() + 3, bar.begin() + 3 + kAddedPopups);
  for (QAction* a : app->menuBar()->actions())
    if (a->menu() && std::find(added.begin(), added.end(), a->text()) != added.end())
      for (QAction* item : a->menu()->actions()) added.push_back(item->text());
  // At least 13 added items besides the popup titles themselves.
  EXPECT_GE(added.size(), size_t(kAddedPopups) + 13);
  for (const QString& text : added)
    EXPECT_FALSE(taken.contains(mnemonic(text))) << text.toStdString();
  // The View menu's added items keep clear of its letters and of those of "&Assemble".
  const QString viewTaken = QStringLiteral("AHFPS31");
  for (int id : {kCm64Bit, kCmFullIsa}) {
    const QString text = app->Action(id)->text();
    EXPECT_FALSE(viewTaken.contains(mnemonic(text))) << text.toStdString();
    // Each of the two added View items must still have a mnemonic of its own.
    EXPECT_FALSE(mnemonic(text).isNull()) << text.toStdString();
  }
  EXPECT_EQ(app->Action(kCm64Bit)->text(), "&64-bit");
  for (int id : {kCmSelectAll, kCmCopyLines, kCmCopyBytes, kCmFind, kCmFindNext, kCmFindPrevious,
                 kCmBack, kCmForward, kCmCrossReferences, kCmZoomIn, kCmZoomOut, kCmZoomNormal})
    EXPECT_FALSE(app->Action(id)->shortcut().isEmpty()) << id;
}

TEST_F(Shell, TitleShowsTheWholeNameLiterally) {
  // The "[*]" in the name comes back doubled in the expected title, so the name shows literally.
  EXPECT_EQ(MainWindow::Title("a[*]b"), "32/16-bit disassembler v1.0 ALPHA - [a[*][*]b]");
  std::string dir = ::testing::TempDir();
  // Three nested directories of 120 characters each plus a 200-character file name make a path
  // well over 500 characters.
  for (char c : {'a', 'b', 'c'}) {
    dir += std::string(120, c);
    // `EEXIST` is accepted, so a repeated run reuses the directories.
    ASSERT_TRUE(::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
    dir += '/';
  }
  // Drops the trailing slash so the file name can be joined with exactly one.
  dir.pop_back();
  const std::string path = dir + "/" + std::string(200, 'f');
  std::ofstream(path, std::ios::binary) << std::string(70, '\x90');
  ListingWindow* w = Open(path);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(w->Model()->State().fileName, path);
  // The title contains the whole path, not a shortened one.
  EXPECT_TRUE(app.get()->windowTitle().contains(QString::fromStdString(path)));
}

// --version and --help are answered before any window; "--" lets a file named like them be shown.
TEST(CommandLine, VersionHelpAndEndOfOptions) {
  using Args = std::vector<std::string>;
  // `after` is what `args` must hold once `ReadCommandLine` has read it. A leading "--" is
  // removed, and every other argument stays.
  struct Case {
    Args args;
    CommandLineAnswer answer;
    Args after;
  } cases[] = {
      {{"x86dasm"}, CommandLineAnswer::Run, {"x86dasm"}},
      {{"x86dasm", "--version"}, CommandLineAnswer::Version, {"x86dasm", "--version"}},
      {{"x86dasm", "--help", "f"}, CommandLineAnswer::Help, {"x86dasm", "--help", "f"}},
      {{"x86dasm", "f", "--version"}, CommandLineAnswer::Run, {"x86dasm", "f", "--version"}},
      {{"x86dasm", "--", "--version"}, CommandLineAnswer::Run, {"x86dasm", "--version"}},
      {{"x86dasm", "--"}, CommandLineAnswer::Run, {"x86dasm"}},
      {{"x86dasm", "-v"}, CommandLineAnswer::Run, {"x86dasm", "-v"}},
  };
  // Only the argument right after the program name is read as an option. So "f --version" runs,
  // "-v" is not an option, and "-- --version" runs with a file named "--version".
  for (Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(ReadCommandLine(c.args), c.answer);
    EXPECT_EQ(c.args, c.after);
  }
  EXPECT_NE(std::string(kDesktopUsage).find("--version"), std::string::npos);
  // The title takes the project's version.
  EXPECT_TRUE(MainWindow::Title("f").startsWith(
      QStringLiteral("32/16-bit disassembler v%1.%2 ALPHA").arg(kVersionMajor).arg(kVersionMinor)));
}

// The program's run: exit codes and messages.
TEST_F(Shell, StartWithoutFileAndCancel) {
  // With no file, the open dialog is shown. Its cancel ends the run with code 0 and leaves no
  // visible window.
  EXPECT_EQ(RunApplication({"x86dasm"}), 0);
  ASSERT_EQ(openRequests.size(), 1u);
  EXPECT_EQ(openRequests[0].title, "Open file to disassemble...");
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(),
                           QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }));
}

TEST_F(Shell, StartWithAFileThatCannotBeLoaded) {
  // A file that cannot be loaded ends the run with code 1 after one warning. The extra argument is
  // not reported.
  EXPECT_EQ(RunApplication({"x86dasm", "/nonexistent/file", "ignored"}), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Couldn't open file!");
  EXPECT_EQ(messages[0].title, "File error");
  EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
}

TEST_F(Shell, FileChosenInTheDialogAtStart) {
  // `nextOpen` is the answer the open dialog gives.
  nextOpen = WriteFile("chosen.bin", std::string(80, '\x90'));
  // Queued so it runs once the event loop has started; closing the frame then ends the run with
  // code 0.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<MainWindow*>(w)) frame->close();
  });
  EXPECT_EQ(RunApplication({"x86dasm"}), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Shell, OpenThatFailsEndsWithCode2AndExitWith0) {
  const std::string good = WriteFile("good.bin", std::string(80, '\x90'));
  // Sets the next dialog answer to a missing file and triggers File Open on every main frame
  // found.
  auto openBad = [this] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<MainWindow*>(w)) {
        nextOpen = "/nonexistent/other";
        frame->Action(kCmFileOpen)->trigger();
      }
  };
  QTimer::singleShot(0, openBad);
  // A File Open that fails during the run ends it with code 2, after the same file-error message
  // as at start-up.
  EXPECT_EQ(RunApplication({"x86dasm", good}), 2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Couldn't open file!");

  // A second run, ended through the Exit command, returns 0.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<MainWindow*>(w))
        frame->Action(kCmExit)->trigger();
  });
  EXPECT_EQ(RunApplication({"x86dasm", good}), 0);
}

}  // namespace
}  // namespace x86dasm::test
