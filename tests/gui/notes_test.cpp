// The user's names and comments in the window: asked for by keys and menu items, kept in a real
// SQLite database, shown at their lines as the printer prints them, undone and redone.
#include <QClipboard>
#include <QGuiApplication>
#include <QPalette>
#include <deque>
#include <optional>

#include "gui/listing/long_work.h"
#include "gui/listing/notes_controller.h"
#include "gui/shell/commands.h"
#include "gui/style/listing_style.h"
#include "gui_support.h"
#include "platform/text_input.h"

namespace x86dasm::test {
namespace {

class Notes : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    database = ::testing::TempDir() + "notes-" + info->name() + ".sqlite";
    for (const char* end : {"", "-wal", "-shm"}) std::remove((database + end).c_str());
    NotesController::DatabasePath() = database;
    platform::SetTextInputHook([this](const platform::TextRequest& request, std::string& text) {
      requests.push_back(request);
      if (answers.empty() || !answers.front()) {
        if (!answers.empty()) answers.pop_front();
        return false;
      }
      text = *answers.front();
      answers.pop_front();
      return true;
    });
  }
  void TearDown() override {
    GuiTest::TearDown();
    platform::SetTextInputHook(nullptr);
    NotesController::DatabasePath().clear();
  }

  ListingWindow* OpenActive(const std::string& file) {
    ListingWindow* w = Open(file, 400);
    app->activateWindow();
    if (!QTest::qWaitForWindowActive(app.get())) ADD_FAILURE() << "window not active";
    return w;
  }
  // Selects the screen line and types key, answering its dialog with answer.
  void KeyOnLine(ListingWindow* w, uint32_t offset, Qt::Key key, std::string answer,
                 Qt::KeyboardModifiers modifiers = {}) {
    w->Selection()->SelectLine(offset, false);
    answers.push_back(std::move(answer));
    QTest::keyClick(w, key, modifiers);
  }
  // The index of the screen line of offset that is not a label line, -1 when none is shown.
  static int LineOf(ListingWindow* w, uint32_t offset) {
    const Screen& s = w->CurrentScreen();
    for (size_t i = 0; i < s.lines.size(); ++i)
      if (s.lines[i].offset == offset && !s.lines[i].label) return int(i);
    return -1;
  }
  const NoteIndex& Index() { return app->Model()->Notes()->Index(); }
  std::string Clipboard() { return QGuiApplication::clipboard()->text().toLatin1().toStdString(); }

  std::string database;
  std::deque<std::optional<std::string>> answers;  // nullopt: Cancel
  std::vector<platform::TextRequest> requests;
};

TEST_F(Notes, NameAndCommentByKeysShowAtTheirLinesAsThePrinterPrintsThem) {
  const std::string file = Fixture("hello.exe");
  ListingWindow* w = OpenActive(file);
  ASSERT_NE(app->Model()->Notes(), nullptr);
  Command(kCmGotoEP);
  const uint32_t first = w->CurrentScreen().lines[1].offset;
  const uint32_t named = w->CurrentScreen().lines[3].offset;
  const std::string before = w->CurrentScreen().lines[3].text;

  KeyOnLine(w, named, Qt::Key_N, "start_here");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Name");
  EXPECT_EQ(requests[0].label, "Name of the line at " + Hex8(named) + ":");
  EXPECT_EQ(requests[0].text, "");
  KeyOnLine(w, named, Qt::Key_Semicolon, "the program starts here");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].title, "Comment");
  EXPECT_TRUE(messages.empty());

  // The label line, then the line with its comment in a piece of the comment colour.
  const int at = LineOf(w, named);
  ASSERT_GE(at, 1);
  const ScreenLine& label = w->CurrentScreen().lines[size_t(at - 1)];
  EXPECT_TRUE(label.label);
  EXPECT_EQ(label.text, "start_here:");
  const ScreenLine& line = w->CurrentScreen().lines[size_t(at)];
  EXPECT_EQ(line.text, before + "  ; the program starts here");
  ASSERT_FALSE(line.pieces.empty());
  EXPECT_EQ(line.PieceTextOf(line.pieces.back()), "  ; the program starts here");
  EXPECT_EQ(line.pieces.back().colour, kCommentColour);
  EXPECT_EQ(line.pieces.back().x, w->Font().Measure().Width(before, 0));

  // The dialog starts with the line's name; a second edit replaces it.
  KeyOnLine(w, named, Qt::Key_N, "entry");
  EXPECT_EQ(requests.back().text, "start_here");
  EXPECT_EQ(Index().Get(NoteKind::Name, named), "entry");

  // A copy of the lines is the printer's text on the same database.
  w->Selection()->SelectLine(first, false);
  const uint32_t last = w->CurrentScreen().lines[12].offset;
  w->Selection()->SelectLine(last, true);
  Command(kCmCopyLines);
  int lines = 0;
  for (const ScreenLine& l : w->CurrentScreen().lines)
    if (!l.label && l.offset >= first && l.offset <= last) ++lines;
  const std::string expected = Printed("--notes-db " + database + " --from " + Hex8(first) +
                                       " --lines " + std::to_string(lines) + " " + file);
  ASSERT_NE(expected.find("entry:\n"), std::string::npos) << expected;
  ASSERT_NE(expected.find("  ; the program starts here\n"), std::string::npos) << expected;
  EXPECT_EQ(Clipboard(), expected);
}

TEST_F(Notes, MenuItemsAskForTheSelectedLineAndCancelChangesNothing) {
  ListingWindow* w = OpenActive(Fixture("hello.exe"));
  const uint32_t top = uint32_t(w->Model()->State().view.top);
  // Without a selection the top line; Cancel leaves the notes as they were.
  answers.push_back(std::nullopt);
  Command(kCmName);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].label, "Name of the line at " + Hex8(top) + ":");
  EXPECT_TRUE(Index().Empty());
  EXPECT_FALSE(Enabled(kCmUndo));
  answers.push_back(std::string("top_comment"));
  Command(kCmComment);
  EXPECT_EQ(Index().Get(NoteKind::Comment, top), "top_comment");
  EXPECT_TRUE(Enabled(kCmUndo));
  EXPECT_FALSE(Enabled(kCmRedo));
}

// Names that break the rules are refused with a message and change nothing; an empty name
// removes the name.
TEST_F(Notes, RefusedNamesAndCommentsChangeNothing) {
  ListingWindow* w = OpenActive(Fixture("hello.exe"));
  Command(kCmGotoEP);
  const uint32_t line = w->CurrentScreen().lines[2].offset;
  KeyOnLine(w, line, Qt::Key_N, "kept");
  const Screen shown = w->CurrentScreen();
  const struct {
    Qt::Key key;
    std::string text;
  } refused[] = {
      {Qt::Key_N, "two words"},          {Qt::Key_N, "tab\there"},
      {Qt::Key_N, std::string(256, 'a')}, {Qt::Key_N, "bell\x07"},
      {Qt::Key_N, "bad\xFFutf8"},         {Qt::Key_Semicolon, "line\nbreak"},
      {Qt::Key_Semicolon, std::string(1001, 'c')},
  };
  for (const auto& c : refused) {
    const size_t said = messages.size();
    KeyOnLine(w, line, c.key, c.text);
    ASSERT_EQ(messages.size(), said + 1) << c.text;
    EXPECT_EQ(messages.back().icon, platform::MessageIcon::Warning);
    EXPECT_FALSE(messages.back().text.empty());
    EXPECT_EQ(Index().Get(NoteKind::Name, line), "kept") << c.text;
    EXPECT_EQ(Index().Count(NoteKind::Comment), 0u) << c.text;
    EXPECT_EQ(w->CurrentScreen().lines.size(), shown.lines.size());
  }
  // The longest name and comment are taken.
  KeyOnLine(w, line, Qt::Key_N, std::string(255, 'n'));
  KeyOnLine(w, line, Qt::Key_Semicolon, std::string(1000, 'c'));
  EXPECT_EQ(Index().Get(NoteKind::Name, line).size(), 255u);
  EXPECT_EQ(Index().Get(NoteKind::Comment, line).size(), 1000u);
  // An empty name removes the label line.
  KeyOnLine(w, line, Qt::Key_N, "");
  EXPECT_EQ(Index().Count(NoteKind::Name), 0u);
  for (const ScreenLine& l : w->CurrentScreen().lines) EXPECT_FALSE(l.label);
}

TEST_F(Notes, UndoAndRedoEveryEditBackToTheStateAtOpening) {
  const std::string file = Fixture("hello.exe");
  ListingWindow* w = OpenActive(file);
  Command(kCmGotoEP);
  const uint32_t a = w->CurrentScreen().lines[1].offset, b = w->CurrentScreen().lines[4].offset;
  KeyOnLine(w, a, Qt::Key_N, "first");
  KeyOnLine(w, b, Qt::Key_Semicolon, "second");
  KeyOnLine(w, a, Qt::Key_N, "third");
  const std::string full = w->CurrentScreen().lines[size_t(LineOf(w, b))].text;

  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Index().Get(NoteKind::Name, a), "first");
  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Index().Get(NoteKind::Comment, b), "");
  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Index().Empty());
  EXPECT_FALSE(Enabled(kCmUndo));
  for (const ScreenLine& l : w->CurrentScreen().lines) {
    EXPECT_FALSE(l.label);
    EXPECT_EQ(l.text.find("; "), std::string::npos) << l.text;
  }
  // One more undo does nothing and says nothing.
  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(messages.empty());

  QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Index().Get(NoteKind::Name, a), "first");
  Command(kCmRedo);
  Command(kCmRedo);
  EXPECT_FALSE(Enabled(kCmRedo));
  EXPECT_EQ(Index().Get(NoteKind::Name, a), "third");
  EXPECT_EQ(w->CurrentScreen().lines[size_t(LineOf(w, b))].text, full);
  Command(kCmUndo);
  EXPECT_EQ(Index().Get(NoteKind::Name, a), "first");
  EXPECT_TRUE(messages.empty());

  // Each edit was saved as it was made: the printer reads what the window shows.
  const std::string printed =
      Printed("--notes-db " + database + " --from " + Hex8(a) + " --lines 6 " + file);
  EXPECT_NE(printed.find("first:\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  ; second\n"), std::string::npos) << printed;
}

// The notes are the file's content's: opened again, or a copy under another name, shows them;
// a file of other bytes shows none.
TEST_F(Notes, ReopeningTheFileOrACopyShowsTheEdits) {
  const std::string bytes(64, '\x90');
  const std::string file = WriteFile("noted.bin", bytes);
  ListingWindow* w = OpenActive(file);
  KeyOnLine(w, 3, Qt::Key_N, "three");
  KeyOnLine(w, 5, Qt::Key_Semicolon, "five");
  app.reset();

  for (const std::string& path : {file, WriteFile("copy.bin", bytes)}) {
    w = Open(path, 400);
    ASSERT_NE(app->Model()->Notes(), nullptr);
    EXPECT_EQ(Index().Get(NoteKind::Name, 3), "three");
    const int at = LineOf(w, 3);
    ASSERT_GE(at, 1);
    EXPECT_EQ(w->CurrentScreen().lines[size_t(at - 1)].text, "three:");
    EXPECT_NE(w->CurrentScreen().lines[size_t(LineOf(w, 5))].text.find("  ; five"),
              std::string::npos);
    // Undo has nothing of the last session's.
    EXPECT_FALSE(Enabled(kCmUndo));
  }
  OpenWithDialog(WriteFile("other.bin", bytes + "\x90"));
  ASSERT_NE(app->Model()->Notes(), nullptr);
  EXPECT_TRUE(Index().Empty());
  EXPECT_TRUE(messages.empty());
}

// A damaged database says so; the edits are shown and kept in memory.
TEST_F(Notes, ADamagedDatabaseKeepsTheEditsInMemory) {
  std::ofstream(database, std::ios::binary) << std::string(4096, 'x');
  ListingWindow* w = OpenActive(WriteFile("damaged.bin", std::string(32, '\x90')));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
  KeyOnLine(w, 2, Qt::Key_N, "kept");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].text.find(kEditKept), std::string::npos) << messages[1].text;
  EXPECT_EQ(app->Model()->Notes()->Pending(), 1u);
  const int at = LineOf(w, 2);
  ASSERT_GE(at, 1);
  EXPECT_EQ(w->CurrentScreen().lines[size_t(at - 1)].text, "kept:");
}

// A big file is hashed on the worker: Cancel leaves the file without notes (and the commands
// greyed out); otherwise its notes are read as for a small one.
TEST_F(Notes, ABigFileIsHashedOnTheWorkerAndCancelLeavesItWithoutNotes) {
  std::string bytes(size_t(kHashOnWorkerBytes), '\x90');
  bytes[12345] = '\xC3';
  const std::string file = WriteFile("big.bin", bytes);
  ListingWindow* w = OpenActive(file);
  KeyOnLine(w, 0, Qt::Key_N, "big_start");
  CancelLongWorkForTests(true);
  OpenWithDialog(file);
  CancelLongWorkForTests(false);
  EXPECT_EQ(app->Model()->Notes(), nullptr);
  EXPECT_FALSE(Enabled(kCmName));
  EXPECT_FALSE(Enabled(kCmComment));
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Names and comments not read"));
  for (const ScreenLine& l : w->CurrentScreen().lines) EXPECT_FALSE(l.label);
  OpenWithDialog(file);
  ASSERT_NE(app->Model()->Notes(), nullptr);
  EXPECT_TRUE(Enabled(kCmName));
  EXPECT_EQ(w->CurrentScreen().lines.at(0).text, "big_start:");
  EXPECT_TRUE(messages.empty());
  app.reset();
  std::remove(file.c_str());
}

// The comment colour is a hue of its own, readable on light and dark palettes.
TEST(NotesColours, CommentColourIsReadableOnEveryPalette) {
  for (const QColor base : {QColor(Qt::white), QColor(30, 30, 30), QColor(Qt::black)}) {
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, IsDark(base) ? QColor(Qt::white) : QColor(Qt::black));
    const ListingColours c = ListingColours::For(palette);
    EXPECT_GE(ContrastRatio(c.comment, c.background), 4.5) << base.name().toStdString();
    EXPECT_EQ(c.Of(kCommentColour), c.comment);
    EXPECT_NE(c.comment, c.text);
    for (const QColor& r : c.references) EXPECT_NE(c.comment, r);
  }
}

}  // namespace
}  // namespace x86dasm::test
