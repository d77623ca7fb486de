// The PE dialogs and the About box: their texts and values for real programs, the jumps they ask
// for, their messages, self-closing, keyboard, read-only check boxes, and hostile files.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QAbstractItemView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolTip>

#include <fstream>
#include <iterator>

#include "gui/dialogs/about_dlg.h"
#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/dialogs/name_list_model.h"
#include "pe/exports.h"
#include "tests/gui/gui_support.h"
#include "tests/support/pe_builder.h"

namespace x86dasm::test {
namespace {

// Reads the whole file as raw bytes. If the file cannot be opened, the stream starts at its end
// and the result is an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Selects which of the four modeless dialogs Make builds. The tests that cover every dialog loop
// over all four values.
enum class Kind { ImageProps, Imports, Exports, Goto };

// A dialog of a test: it deletes itself when closed, and the holder deletes it at the end.
template <class D>
class Held {
 public:
  // Takes a dialog that is already built. The default null makes an empty holder.
  explicit Held(D* d = nullptr) : d_(d) {}
  // Moving hands the dialog over and empties the source, so only one holder ever deletes it.
  Held(Held&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
  // When the dialog has already deleted itself on close, the QPointer has gone null. The delete is
  // then of null and does nothing.
  ~Held() { delete d_.data(); }
  D* get() const { return d_.data(); }
  // Gives up the dialog without deleting it. Open uses this to move Make's dialog into a holder of
  // the derived type.
  D* release() {
    D* d = d_.data();
    d_ = nullptr;
    return d;
  }
  D* operator->() const { return d_.data(); }
  // False once the dialog is deleted. Tests use this to check that closing really deleted it.
  explicit operator bool() const { return !d_.isNull(); }

 private:
  // A guarded pointer, so it follows the dialog's own deletion and the holder never deletes twice.
  QPointer<D> d_;
};

// Runs the deletions that closed dialogs asked for.
void DeleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Builds dialogs directly on a FileImage, with no listing window. Jump requests are recorded in
// gotos and deletions are counted in closedCount.
class Dialogs : public GuiTest {
 protected:
  // An ASSERT inside a helper returns only from Load. After a failed load, the calling test
  // records the failure and goes on with the old image.
  void Load(const std::string& path) { ASSERT_TRUE(LoadFile(image, path.c_str()).Ok()) << path; }

  // Every dialog gets a null parent and the fixture's image. The go callback appends each
  // requested offset to gotos. Only the Exports and Goto dialogs receive it, since only they ask
  // for jumps.
  Held<ModelessDialog> Make(Kind kind) {
    auto go = [this](int32_t offset) { gotos.push_back(offset); };
    ModelessDialog* d = nullptr;
    switch (kind) {
      case Kind::ImageProps: d = new ImagePropertiesDialog(nullptr, image); break;
      case Kind::Imports: d = new ImportsDialog(nullptr, image); break;
      case Kind::Exports: d = new ExportsDialog(nullptr, image, go); break;
      case Kind::Goto: d = new GotoDialog(nullptr, image, go); break;
    }
    // Counts each destruction, whether it came from Held's destructor or from a deferred delete
    // after close.
    QObject::connect(d, &QObject::destroyed, [this] { ++closedCount; });
    return Held<ModelessDialog>(d);
  }
  // A dialog opened as the listing window opens it; it must stay open.
  template <class D>
  Held<D> Open(Kind kind) {
    // Make returns a holder of the base type; release moves the pointer into a Held<D>. The
    // static_cast holds only when D matches the kind, for example
    // Open<ExportsDialog>(Kind::Exports). Open<ModelessDialog> fits any kind.
    Held<D> d(static_cast<D*>(Make(kind).release()));
    // Create must succeed and the window must be exposed. Tests of dialogs that close themselves
    // call Make and Create directly instead.
    EXPECT_TRUE(d->Create());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    return d;
  }

  // Finds a child by the object name ControlName gives for the id. A missing control fails the
  // test, and null is returned.
  template <class W>
  static W* Control(QWidget* d, int id) {
    W* w = d->findChild<W*>(ControlName(id));
    EXPECT_TRUE(w) << id;
    return w;
  }
  // The label's text as shown, used for the values each dialog fills in.
  static QString Text(QWidget* d, int id) { return Control<QLabel>(d, id)->text(); }
  // Lists the items in order, so whole lists can be compared with one EXPECT.
  static QStringList Items(QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
  }
  // Chooses an item with the keyboard, as a user does.
  static void Choose(QComboBox* c, int index) {
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(c, Qt::Key_Down);
    // Checks that the keys landed on the wanted item and skipped none.
    ASSERT_EQ(c->currentIndex(), index);
  }
  // findText's default flags match the whole text with case, so ".text" never picks a longer name.
  static void Choose(QComboBox* c, const QString& text) {
    const int index = c->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    Choose(c, index);
  }

  // The image that every dialog of the test reads. Load reloads it. LockCount afterwards checks
  // that every lock a dialog took was released.
  FileImage image;
  // Offsets passed to the go callback, in the order they were asked for.
  std::vector<int32_t> gotos;
  // Number of Make's dialogs destroyed. Some tests reset it before each case.
  int closedCount = 0;
};

// ---- Image properties ----

TEST_F(Dialogs, ImagePropsShowHeaderAndSectionsOfAProgram) {
  Load(Fixture("hello.exe"));
  auto d = Open<ImagePropertiesDialog>(Kind::ImageProps);
  EXPECT_EQ(d->windowTitle(), "Image properties");
  QComboBox* sections = Control<QComboBox>(d.get(), 56);
  EXPECT_EQ(d->focusWidget(), sections);
  // The label for the number of sections must agree with the number of items in the sections box.
  EXPECT_EQ(Text(d.get(), 50), QString::number(sections->count()));
  // An uppercase hex number with no leading zero and never zero itself.
  EXPECT_TRUE(QRegularExpression("^[1-9A-F][0-9A-F]*$").match(Text(d.get(), 51)).hasMatch());
  EXPECT_EQ(Text(d.get(), 52), "400000");
  EXPECT_EQ(Text(d.get(), 53), "1000");
  EXPECT_EQ(Text(d.get(), 54), "200");
  EXPECT_EQ(Text(d.get(), 55), "10");
  EXPECT_EQ(sections->currentText(), ".text");
  EXPECT_EQ(Text(d.get(), 58), "1000");
  for (const char* name : {".text", ".data", ".rdata", ".bss", ".idata"})
    EXPECT_TRUE(Items(sections).contains(name)) << name;

  // The flag boxes expected for one section. An initData of -1 skips that box.
  struct Case {
    const char* section;
    bool code, executable, readable, writeable, uninitData;
    int initData;  // -1: either
  };
  const Case cases[] = {
      {".data", false, false, true, true, false, 1},
      {".text", true, true, true, false, false, -1},
      {".rdata", false, false, true, false, false, 1},
      {".bss", false, false, true, true, true, 0},
  };
  // Each case picks its section with the keyboard and then reads the six flag boxes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Choose(sections, c.section);
    // Reads a box's state by id, after the dialog has refilled the boxes for the chosen section.
    auto checked = [&](int id) { return Control<QCheckBox>(d.get(), id)->isChecked(); };
    EXPECT_EQ(checked(66), c.code);
    EXPECT_EQ(checked(61), c.executable);
    EXPECT_EQ(checked(63), c.readable);
    EXPECT_EQ(checked(65), c.writeable);
    EXPECT_EQ(checked(64), c.uninitData);
    if (c.initData >= 0) {
      EXPECT_EQ(checked(62), c.initData == 1);
    }
    // Every address and size label of the chosen section shows plain uppercase hex.
    for (int id : {57, 58, 59, 60})
      EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(Text(d.get(), id)).hasMatch()) << id;
  }
  // .bss, uninitialised data: nothing in the file.
  EXPECT_EQ(Text(d.get(), 59), "0");
  // These two labels read 0 because the loop ended on .bss, the last case.
  EXPECT_EQ(Text(d.get(), 60), "0");
  EXPECT_TRUE(messages.empty());
}

// A mouse click, Space and click() must each leave the state as it was. The boxes stay enabled and
// take no focus.
TEST_F(Dialogs, CheckBoxesIgnoreClicksAndKeys) {
  Load(Fixture("hello.exe"));
  auto d = Open<ImagePropertiesDialog>(Kind::ImageProps);
  // Ids 61 to 66 are the six flag boxes the previous test reads.
  for (int id = 61; id <= 66; ++id) {
    QCheckBox* box = Control<QCheckBox>(d.get(), id);
    const bool before = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Space);
    box->click();
    EXPECT_EQ(box->isChecked(), before) << id;
    EXPECT_TRUE(box->isEnabled()) << id;
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus) << id;
  }
}

// Both files must fail the dialog's PE header check without any message box.
TEST_F(Dialogs, HeaderCheckFailuresKeepTheTemplateTexts) {
  // A DOS program, and a PE image whose header lies too close to the end of the file for this
  // dialog's check.
  for (const std::string& path : {Fixture("dosprog.exe"), Corpus("tinyXP.exe")}) {
    SCOPED_TRACE(path);
    Load(path);
    auto d = Open<ImagePropertiesDialog>(Kind::ImageProps);
    EXPECT_EQ(d->windowTitle(), "Not a portable executable!");
    // These are the template's own texts, left unchanged because the set-up stopped at the failed
    // check.
    EXPECT_EQ(Text(d.get(), 50), "0x");
    EXPECT_EQ(Text(d.get(), 51), "00401000x");
    EXPECT_EQ(Text(d.get(), 57), "1000x");
    EXPECT_EQ(Control<QComboBox>(d.get(), 56)->count(), 0);
  }
  Load(Fixture("dosprog.exe"));
  // The Imports and Exports dialogs of the DOS program get the same caption instead of a message.
  for (Kind kind : {Kind::Imports, Kind::Exports}) {
    auto d = Open<ModelessDialog>(kind);
    EXPECT_EQ(d->windowTitle(), "Not a portable executable!");
  }
  EXPECT_TRUE(messages.empty());
}

// FailNextLocks(1) makes the next lock fail. Resetting it to 0 right after Open keeps later locks
// working. LockCount 0 checks that no lock stays taken after a failure.
TEST_F(Dialogs, LockFailureShowsInTheCaption) {
  Load(Fixture("hello.exe"));
  for (Kind kind : {Kind::ImageProps, Kind::Imports, Kind::Exports, Kind::Goto}) {
    FileImage::FailNextLocks(1);
    auto d = Open<ModelessDialog>(kind);
    FileImage::FailNextLocks(0);
    EXPECT_EQ(d->windowTitle(), "Error: Unable to lock memory!!!");
  }
  EXPECT_EQ(image.LockCount(), 0u);
  EXPECT_TRUE(messages.empty());
}

// ---- Imported and exported functions ----

TEST_F(Dialogs, ImportsListModulesAndTheirFunctions) {
  Load(Fixture("hello.exe"));
  auto d = Open<ImportsDialog>(Kind::Imports);
  EXPECT_EQ(d->windowTitle(), "Imported functions");
  QComboBox* modules = Control<QComboBox>(d.get(), 301);
  QComboBox* functions = Control<QComboBox>(d.get(), 302);
  // The modules box has focus when the dialog opens, so keys go to it first.
  EXPECT_EQ(d->focusWidget(), modules);
  EXPECT_EQ(modules->currentIndex(), 0);
  EXPECT_EQ(functions->currentIndex(), 0);
  struct Case {
    const char* module;
    const char* function;
  };
  // Choosing a module refills the functions box and selects its first function.
  for (Case c : {Case{"USER32.dll", "MessageBoxA"}, Case{"KERNEL32.dll", "GetVersion"},
                 Case{"msvcrt.dll", "malloc"}}) {
    Choose(modules, c.module);
    EXPECT_TRUE(Items(functions).contains(c.function)) << c.module;
    EXPECT_EQ(functions->currentIndex(), 0);
  }
  // After the loop the last module chosen is msvcrt.dll. USER32's function is gone, so the list is
  // replaced rather than appended to.
  EXPECT_FALSE(Items(functions).contains("MessageBoxA"));
  EXPECT_EQ(image.LockCount(), 0u);
}

TEST_F(Dialogs, ExportsGoToTheFileOffsetOfTheChosenName) {
  Load(Fixture("exports.dll"));
  const std::string bytes = ReadBytes(Fixture("exports.dll"));
  auto d = Open<ExportsDialog>(Kind::Exports);
  EXPECT_EQ(d->windowTitle(), "Exported functions");
  QComboBox* names = Control<QComboBox>(d.get(), 401);
  EXPECT_EQ(d->focusWidget(), names);
  EXPECT_EQ(Items(names), (QStringList{"fixture_add", "fixture_counter", "fixture_name"}));
  EXPECT_EQ(Control<QPushButton>(d.get(), 403)->text(), "Go there!");
  std::vector<int32_t> expected;
  for (int i = 0; i < names->count(); ++i) {
    Choose(names, i);
    bool ok = false;
    // The address label must be exactly eight hex digits. The test parses it in base 16 as a file
    // offset.
    const uint32_t shown = Text(d.get(), 402).toUInt(&ok, 16);
    ASSERT_TRUE(ok && Text(d.get(), 402).size() == 8) << Text(d.get(), 402).toStdString();
    // The offset plus four must lie inside the file, so substr reads four real bytes.
    ASSERT_LT(shown + 4, bytes.size());
    expected.push_back(int32_t(shown));
    // The second name, fixture_counter, is a variable. Its bytes are 42 stored little-endian: 2A
    // 00 00 00.
    if (i == 1) {  // the exported variable holds 42
      EXPECT_EQ(bytes.substr(shown, 4), std::string("\x2A\0\0\0", 4));
    }
    // Clicking after each choice records that name's offset, so gotos must equal the shown offsets
    // in order.
    QTest::mouseClick(Control<QPushButton>(d.get(), 403), Qt::LeftButton);
  }
  EXPECT_EQ(gotos, expected);
  // Enter presses "Go there!", which leaves the dialog open.
  QTest::keyClick(names, Qt::Key_Return);
  EXPECT_EQ(gotos.size(), expected.size() + 1);
  EXPECT_EQ(gotos.back(), expected.back());
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(closedCount, 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Dialogs, ExportsWithoutNamesAndWithNamesCutByTheEndOfTheFile) {
  std::string bytes = ReadBytes(Fixture("exports.dll"));
  uint32_t directory;
  {
    Load(Fixture("exports.dll"));
    ImageLock lock(image);
    // Used as a position in bytes, so it is a file offset into the export directory.
    directory = ReadExports(lock.View()).directory;
  }
  ASSERT_NE(directory, 0u);

  // The file ends inside the last name: the name stops there.
  const size_t name = bytes.find(std::string("fixture_name\0", 13));
  ASSERT_NE(name, std::string::npos);
  // The name lies past the directory, so cutting the file at the name leaves the directory whole.
  ASSERT_GT(name, directory);
  // Keeps name + 3 bytes. With the name at 0x600, for example, the file is 0x603 bytes long and
  // the last name reads "fix".
  Load(WriteFile("cut.dll", bytes.substr(0, name + 3)));
  {
    auto d = Open<ExportsDialog>(Kind::Exports);
    EXPECT_EQ(Items(Control<QComboBox>(d.get(), 401)),
              (QStringList{"fixture_add", "fixture_counter", "fix"}));
  }

  // No names: an empty list, no address, and "Go there!" asks for a choice.
  std::string none = bytes;
  // Zeroes the four bytes at offset 24 of the export directory, which the PE format uses for the
  // number of names.
  none.replace(directory + 24, 4, std::string(4, '\0'));
  Load(WriteFile("nonames.dll", none));
  auto d = Open<ExportsDialog>(Kind::Exports);
  EXPECT_EQ(d->windowTitle(), "Exported functions");
  EXPECT_EQ(Control<QComboBox>(d.get(), 401)->count(), 0);
  EXPECT_EQ(Text(d.get(), 402), "");
  QTest::mouseClick(Control<QPushButton>(d.get(), 403), Qt::LeftButton);
  // Pressing Go there! with nothing chosen shows one message, owned by the dialog, and asks for no
  // jump.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Please select an item first!");
  EXPECT_EQ(messages[0].title, "No funcion selected!");
  EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);
  EXPECT_EQ(messages[0].owner, d.get());
  EXPECT_TRUE(gotos.empty());
}

// Tables of many items sharing one long name: the lists hold every item, read when shown.
TEST_F(Dialogs, ListsOfManyItemsSharingOneLongName) {
  const QString name = QString::fromStdString(SharedName(1024));
  // 20000 exports that all use one 1024-character name.
  auto exports = MakeSharedNameExports(20000, 1024);
  Load(WriteFile("names.dll", std::string(exports.begin(), exports.end())));
  {
    auto d = Open<ExportsDialog>(Kind::Exports);
    QComboBox* names = Control<QComboBox>(d.get(), 401);
    ASSERT_EQ(names->count(), 20000);
    EXPECT_EQ(names->currentIndex(), 0);
    EXPECT_EQ(names->itemText(0), name);
    EXPECT_EQ(Text(d.get(), 402), "00000200");
    // End goes to the last of the 20000 rows, and the button then jumps to that row's offset.
    QTest::keyClick(names, Qt::Key_End);
    EXPECT_EQ(names->currentIndex(), 19999);
    EXPECT_EQ(names->currentText(), name);
    QTest::mouseClick(Control<QPushButton>(d.get(), 403), Qt::LeftButton);
    EXPECT_EQ(gotos, std::vector<int32_t>{0x200});
    // The list drops down below the box, not as a pop-up sized to every row; it shows the rows
    // without reading them all.
    EXPECT_EQ(names->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, names), 0);
    names->showPopup();
    EXPECT_TRUE(names->view()->isVisible());
    names->hidePopup();
  }
  // 5000 modules that share the long name, each importing three functions.
  auto imports = MakeSharedModuleImports(5000, 1024, 3);
  Load(WriteFile("modules.exe", std::string(imports.begin(), imports.end())));
  auto d = Open<ImportsDialog>(Kind::Imports);
  QComboBox* modules = Control<QComboBox>(d.get(), 301);
  QComboBox* functions = Control<QComboBox>(d.get(), 302);
  ASSERT_EQ(modules->count(), 5000);
  EXPECT_EQ(modules->itemText(4999), name);
  QTest::keyClick(modules, Qt::Key_End);
  EXPECT_EQ(modules->currentIndex(), 4999);
  // Choosing the last module fills its functions box with its three names.
  EXPECT_EQ(Items(functions), (QStringList{"F0", "F1", "F2"}));
  EXPECT_EQ(image.LockCount(), 0u);
  EXPECT_TRUE(messages.empty());
}

// The type-ahead search reads only the first characters of each row, and finds what the model's
// usual search finds.
TEST_F(Dialogs, NameListSearchFindsWhatTheUsualSearchFinds) {
  // The rows include an empty row and names that differ only in case, so both the case flags and
  // empty keys are tested.
  const QStringList rows{"alpha", "Beta", "", "alphabet", "gamma", "beta"};
  NameListModel model(nullptr);
  int longest = 0;
  // Reset takes the row count and a reader. A negative maxChars asks for the full text; otherwise
  // only the first maxChars characters are returned. longest records the largest partial read.
  model.Reset(uint32_t(rows.size()), [&](int row, int maxChars) {
    if (maxChars < 0) return rows[row];
    longest = std::max(longest, maxChars);
    return rows[row].left(maxChars);
  });
  // The keys include one that matches nothing and the empty key, which every row starts with.
  for (const QString key : {"a", "al", "alphab", "b", "B", "z", ""}) {
    for (int start = 0; start < int(rows.size()); ++start) {
      for (Qt::MatchFlags flags : {Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap),
                                   Qt::MatchFlags(Qt::MatchStartsWith),
                                   Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchCaseSensitive)}) {
        for (int hits : {1, -1}) {
          const QModelIndex from = model.index(start);
          // The override must return the same indexes as the base QAbstractItemModel::match, for
          // every start row and flag set, with hits 1 and -1 (all).
          EXPECT_EQ(model.match(from, Qt::DisplayRole, key, hits, flags),
                    model.QAbstractItemModel::match(from, Qt::DisplayRole, key, hits, flags))
              << key.toStdString() << " " << start;
        }
      }
    }
  }
  // The longest key, "alphab", has six characters, so no row was read past six.
  EXPECT_EQ(longest, 6);  // no more than the longest key was read of any row
}

TEST_F(Dialogs, WideImageImportsAndExports) {
  PeBuilder b;
  // Builds a PE32+ image, the 64-bit format.
  b.SetPe32Plus();
  const int text = b.AddSection(".text", kCode, std::vector<uint8_t>(0x40, 0x90));
  // One import by name and one by ordinal, so the functions box shows both forms.
  b.AddImport("KERNEL32.dll", {Import::Name("ExitProcess"), Import::Ordinal(0x1A)});
  b.AddExport("wide", Ref{text, 0x20});
  auto bytes = b.Build();
  Load(WriteFile("wide.exe", std::string(bytes.begin(), bytes.end())));
  {
    auto d = Open<ImagePropertiesDialog>(Kind::ImageProps);
    // The 64-bit image base is shown in full, with nine hex digits.
    EXPECT_EQ(Text(d.get(), 52), "140000000");
    EXPECT_EQ(Text(d.get(), 55), "10");
  }
  {
    auto d = Open<ImportsDialog>(Kind::Imports);
    EXPECT_EQ(Items(Control<QComboBox>(d.get(), 301)), QStringList{"KERNEL32.dll"});
    QComboBox* functions = Control<QComboBox>(d.get(), 302);
    // The ordinal import is listed by its ordinal as four hex digits.
    EXPECT_EQ(Items(functions), (QStringList{"ExitProcess", "OZ: 001A"}));
    // A short list keeps the style's drop-down.
    EXPECT_EQ(functions->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, functions),
              QApplication::style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, functions));
  }
  auto d = Open<ExportsDialog>(Kind::Exports);
  EXPECT_EQ(Items(Control<QComboBox>(d.get(), 401)), QStringList{"wide"});
  // The export's offset is its section's file offset plus 0x20, formatted as the dialog formats
  // it.
  EXPECT_EQ(Text(d.get(), 402), QString::fromStdString(FormatOffset(b.SectionFileOffset(text) + 0x20)));
}

TEST_F(Dialogs, NoDirectoryClosesTheDialogAfterItsMessage) {
  struct Case {
    Kind kind;
    std::string file;
    const char* message;
    const char* title;
  };
  const Case cases[] = {
      {Kind::Exports, Fixture("hello.exe"), "This programm doesn't export any functions!",
       "Unable to show exported functions!"},
      {Kind::Imports, Corpus("dllfw.dll"), "This programm doesn't import any functions!?!",
       "Unable to show imported functions!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Load(c.file);
    closedCount = 0;
    // Each message box is recorded together with its owner's caption at the moment it is shown.
    std::vector<std::pair<platform::MessageBoxCall, QString>> shown;
    platform::SetMessageBoxHook([&](const platform::MessageBoxCall& call) {
      shown.emplace_back(call, call.owner ? call.owner->windowTitle() : QString());
    });
    Held<ModelessDialog> d = Make(c.kind);
    // The raw pointer is kept because the holder turns null once the dialog deletes itself.
    ModelessDialog* const dialog = d.get();
    // Create shows the message and closes the dialog, so it reports failure and nothing is shown.
    EXPECT_FALSE(d->Create());
    EXPECT_FALSE(d->isVisible());
    // The deferred delete runs only here. After it the holder is null and the count is one.
    DeleteClosed();
    EXPECT_FALSE(d);
    EXPECT_EQ(closedCount, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first.text, c.message);
    EXPECT_EQ(shown[0].first.title, c.title);
    EXPECT_EQ(shown[0].first.icon, platform::MessageIcon::Information);
    EXPECT_EQ(shown[0].first.owner, dialog);
    // The dialog's caption is already set when its message appears.
    EXPECT_EQ(shown[0].second, "Wrong directory entry!");
    EXPECT_EQ(image.LockCount(), 0u);
  }
}

// ---- Goto ----

TEST_F(Dialogs, GotoTakesFileOffsetsRvasAndMemoryAddresses) {
  Load(Fixture("hello.exe"));
  auto d = Open<GotoDialog>(Kind::Goto);
  EXPECT_EQ(d->windowTitle(), "Goto... (hex addresses)");
  QLineEdit* edit = Control<QLineEdit>(d.get(), 504);
  EXPECT_EQ(d->focusWidget(), edit);
  EXPECT_EQ(edit->text(), "");
  // The first radio button, for file offsets, is checked on opening.
  EXPECT_TRUE(Control<QRadioButton>(d.get(), 501)->isChecked());
  EXPECT_EQ(Control<QPushButton>(d.get(), 505)->text(), "Go there !");

  struct Case {
    int radio;
    const char* text;
    int32_t offset;     // when title is null
    const char* title;  // the message's title
  };
  // Worked cases. Text is hex, and a 0x prefix, an h suffix or trailing text after a space are all
  // accepted. With image base 400000, memory address 401000 becomes RVA 1000, which becomes file
  // offset 0x400. An address below the base, or an empty RVA, gives a message and no jump.
  const Case cases[] = {
      {501, "", 0, nullptr},
      {501, "1f0", 0x1F0, nullptr},
      {501, "0x1F0", 0x1F0, nullptr},
      {501, "1F0h", 0x1F0, nullptr},
      {501, "1F0 2", 0x1F0, nullptr},
      {501, "FFFFFFFF", -1, nullptr},  // the listing refuses it with its own message
      {502, "1000", 0x400, nullptr},
      {502, "1004", 0x404, nullptr},
      {503, "401000", 0x400, nullptr},
      {502, "", 0, "Invalid RVA address!"},
      {503, "1000", 0, "Invalid memory address!"},
      {503, "0", 0, "Invalid memory address!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.radio) + " " + c.text);
    // Each case starts with no recorded jumps or messages.
    gotos.clear();
    messages.clear();
    // The radio button is chosen first, then the text is typed, and Return presses the button.
    QTest::mouseClick(Control<QRadioButton>(d.get(), c.radio), Qt::LeftButton);
    edit->clear();
    QTest::keyClicks(edit, c.text);
    QTest::keyClick(edit, Qt::Key_Return);
    if (c.title) {
      EXPECT_TRUE(gotos.empty());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, "Sorry, address is not in file!");
      EXPECT_EQ(messages[0].title, c.title);
      EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);
      EXPECT_EQ(messages[0].owner, d.get());
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(gotos, std::vector<int32_t>{c.offset});
    }
    // The dialog stays as it was.
    EXPECT_TRUE(d->isVisible());
    // After either outcome the dialog keeps its text and its radio choice.
    EXPECT_EQ(edit->text(), c.text);
    EXPECT_TRUE(Control<QRadioButton>(d.get(), c.radio)->isChecked());
  }

  messages.clear();
  QTest::mouseClick(Control<QRadioButton>(d.get(), 502), Qt::LeftButton);
  // Only the button press's lock fails. The dialog reports it itself and stays open.
  FileImage::FailNextLocks(1);
  QTest::mouseClick(Control<QPushButton>(d.get(), 505), Qt::LeftButton);
  FileImage::FailNextLocks(0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Unable to lock memory!!!");
  EXPECT_EQ(messages[0].title, "Memory error");
  EXPECT_EQ(image.LockCount(), 0u);
  // A failed lock neither closes nor deletes the dialog.
  EXPECT_EQ(closedCount, 0);
}

TEST_F(Dialogs, GotoOfAFileThatIsNoPeImageTakesOnlyFileOffsets) {
  Load(Fixture("dosprog.exe"));
  auto d = Open<GotoDialog>(Kind::Goto);
  // Without a PE image the RVA and memory-address choices are disabled.
  EXPECT_FALSE(Control<QRadioButton>(d.get(), 502)->isEnabled());
  EXPECT_FALSE(Control<QRadioButton>(d.get(), 503)->isEnabled());
  // Clicking a disabled button changes nothing, so the text "10" is taken as file offset 0x10.
  QTest::mouseClick(Control<QRadioButton>(d.get(), 502), Qt::LeftButton);
  EXPECT_TRUE(Control<QRadioButton>(d.get(), 501)->isChecked());
  QTest::keyClicks(Control<QLineEdit>(d.get(), 504), "10");
  QTest::mouseClick(Control<QPushButton>(d.get(), 505), Qt::LeftButton);
  EXPECT_EQ(gotos, std::vector<int32_t>{0x10});
  EXPECT_TRUE(messages.empty());
}

// ---- All four ----

TEST_F(Dialogs, EscapeAndTheCloseBoxDeleteTheDialog) {
  Load(Fixture("exports.dll"));
  for (Kind kind : {Kind::ImageProps, Kind::Imports, Kind::Exports, Kind::Goto}) {
    // Each kind is closed once with Escape in its focused control and once with close().
    for (bool escape : {true, false}) {
      closedCount = 0;
      auto d = Open<ModelessDialog>(kind);
      if (escape)
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
      else
        d->close();
      EXPECT_FALSE(d->isVisible());
      DeleteClosed();
      // Closing alone does not delete the dialog. After DeleteClosed the holder is null and
      // exactly one destruction was counted.
      EXPECT_FALSE(d) << int(kind) << escape;
      EXPECT_EQ(closedCount, 1);
      EXPECT_TRUE(gotos.empty());
    }
  }
}

TEST_F(Dialogs, LabelsShowPlainText) {
  Load(Fixture("hello.exe"));
  for (Kind kind : {Kind::ImageProps, Kind::Imports, Kind::Exports, Kind::Goto}) {
    Held<ModelessDialog> d = Make(kind);
    // The result is not checked, so the labels are read even when set-up failed.
    d->Create();
    for (QLabel* label : d->findChildren<QLabel*>())
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

// Every hostile file of the corpus drives all four dialogs, its last section, module and name
// chosen, without a crash or a read outside the file.
TEST_F(Dialogs, HostileFiles) {
  // Corpus files in name order. The test demands more than 200 of them.
  const QStringList files = QDir(CORPUS_DIR).entryList(QDir::Files, QDir::Name);
  ASSERT_GT(files.size(), 200);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    Load(Corpus(file.toUtf8().constData()));
    for (Kind kind : {Kind::ImageProps, Kind::Imports, Kind::Exports, Kind::Goto}) {
      Held<ModelessDialog> d = Make(kind);
      // Skips dialogs that refuse the file after their message.
      if (!d->Create()) continue;
      for (QComboBox* c : d->findChildren<QComboBox*>()) {
        // End chooses the last section, module or name. Boxes with one item or none, and the box
        // with id 302, are not driven.
        if (c->count() > 1 && c->objectName() != ControlName(302)) QTest::keyClick(c, Qt::Key_End);
        for (int i = 0; i < c->count(); ++i)
          ASSERT_LE(c->itemText(i).size(), qsizetype(kMaxListNameLength));
      }
      // Pressing the button makes the Exports dialog read the offset of the chosen export.
      if (kind == Kind::Exports) QTest::mouseClick(Control<QPushButton>(d.get(), 403), Qt::LeftButton);
    }
    // After each file, every lock taken by the four dialogs has been released.
    EXPECT_EQ(image.LockCount(), 0u);
  }
}

// ---- Dialogs that fit their text ----

// Room for a caption under a window manager, with the platform's font metrics: the caption in
// the bold application font and at least a line's width for the icon and each of three buttons.
int TitleRoom(const QString& caption) {
  // Example: a caption 200 pixels wide with a line height of 16 needs 200 + 4 × 16 = 264 pixels.
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics fm(font);
  return fm.horizontalAdvance(caption) + 4 * fm.height();
}

// The width of a combo box's text field, where its current item is drawn.
int FieldWidth(QComboBox* c) {
  // Asks the combo's own style for the edit-field rectangle, with the frame flag set as on the
  // box.
  QStyleOptionComboBox option;
  option.initFrom(c);
  option.frame = c->hasFrame();
  return c->style()
      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c)
      .width();
}

// The tool tip that resting the mouse on a widget shows, empty when none.
QString ToolTipOf(QWidget* w) {
  // Waits for any earlier tip to disappear, so a stale tip is not mistaken for this widget's tip.
  QToolTip::hideText();  // hides after a moment
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
  // A tool-tip help event at the widget's centre, with both local and global positions.
  QHelpEvent event(QEvent::ToolTip, w->rect().center(), w->mapToGlobal(w->rect().center()));
  QApplication::sendEvent(w, &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Each dialog is at least as wide as its template, its caption needs under a window manager and
// its boxes' longest names need, up to a limit past which the box shows the whole name in a tool
// tip; the controls at the right keep to the right edge.
TEST_F(Dialogs, DialogsFitTheirCaptionAndLongestItem) {
  // The huge module name is 304 characters and the huge export 200, both past the limit. The long
  // names stay under it.
  const std::string longModule = "API-MS-Win-Core-Localization-L1-1-0.dll";
  const std::string hugeModule = std::string(300, 'M') + ".dll";
  const std::string longFunction = "InitializeCriticalSectionAndSpinCountWithSomeMore";
  const std::string hugeExport = std::string(200, 'E');
  PeBuilder b;
  const int text = b.AddSection(".text", kCode, std::vector<uint8_t>(0x40, 0x90));
  b.AddImport("A.dll", {Import::Name("F")});
  b.AddImport(longModule, {Import::Name(longFunction), Import::Name("G")});
  b.AddImport(hugeModule, {Import::Name("H")});
  b.AddExport("e", Ref{text, 0});
  b.AddExport(longFunction, Ref{text, 0x10});
  b.AddExport(hugeExport, Ref{text, 0x20});
  auto bytes = b.Build();
  Load(WriteFile("names.exe", std::string(bytes.begin(), bytes.end())));

  // Dialog units from the dialog font. DialogRect converts the template widths into pixels with
  // them.
  const platform::DialogBaseUnits units = platform::BaseUnitsOf(DialogFont());
  struct Case {
    Kind kind;
    int templateWidth;  // in dialog units
  };
  for (Case c : {Case{Kind::ImageProps, 116}, Case{Kind::Imports, 101}, Case{Kind::Exports, 101},
                 Case{Kind::Goto, 121}}) {
    SCOPED_TRACE(int(c.kind));
    auto d = Open<ModelessDialog>(c.kind);
    EXPECT_GE(d->width(), platform::DialogRect(units, 0, 0, c.templateWidth, 0).width());
    EXPECT_GE(d->width(), TitleRoom(d->windowTitle())) << d->windowTitle().toStdString();
    for (QComboBox* combo : d->findChildren<QComboBox*>()) {
      const QFontMetrics fm = combo->fontMetrics();
      // Names wider than this limit are cut in the field and shown whole in a tool tip.
      const int limit = platform::kMaxListTextChars * fm.averageCharWidth();
      for (int i = 0; i < combo->count(); ++i) {
        const QString item = combo->itemText(i);
        SCOPED_TRACE(item.left(60).toStdString());
        const int width = fm.horizontalAdvance(item);
        // The field fits each item, up to the limit, with two pixels to spare.
        EXPECT_GE(FieldWidth(combo), std::min(width, limit) + 2);
        combo->setCurrentIndex(i);
        // A tip appears exactly when the item plus two pixels exceeds the field, and it holds the
        // whole name.
        EXPECT_EQ(ToolTipOf(combo), width + 2 > FieldWidth(combo) ? item : QString());
      }
      // Huge names do not widen the box past the width the limit allows.
      EXPECT_LE(combo->width(), platform::ComboWidthFor(*combo, limit));
    }
  }
  {
    auto d = Open<ImportsDialog>(Kind::Imports);
    QComboBox* modules = Control<QComboBox>(d.get(), 301);
    QComboBox* functions = Control<QComboBox>(d.get(), 302);
    // The long module name fits, the huge one is cut at the limit; the box of the functions of
    // the module chosen later fits them too.
    const auto textWidth = [](QComboBox* c, const std::string& text) {
      return c->fontMetrics().horizontalAdvance(QString::fromStdString(text));
    };
    EXPECT_GE(FieldWidth(modules), textWidth(modules, longModule) + 2);
    const int before = d->width();
    // Choosing the long module refills the functions box. The dialog may grow but never shrinks.
    Choose(modules, QString::fromStdString(longModule));
    EXPECT_GE(FieldWidth(functions), textWidth(functions, longFunction) + 2);
    EXPECT_GE(d->width(), before);
    // Both boxes end at the same right edge.
    EXPECT_EQ(functions->geometry().right(), modules->geometry().right());
  }
  {
    auto d = Open<ExportsDialog>(Kind::Exports);
    QComboBox* names = Control<QComboBox>(d.get(), 401);
    const QString longName = QString::fromStdString(longFunction);
    const int longWidth = names->fontMetrics().horizontalAdvance(longName);
    EXPECT_GE(FieldWidth(names), longWidth + 2);
    // As in the template, up to the rounding of dialog units.
    const int right = names->geometry().right();
    // The button and the address label keep to the names box's right edge, within one pixel of
    // rounding.
    EXPECT_NEAR(Control<QPushButton>(d.get(), 403)->geometry().right(), right, 1);
    EXPECT_NEAR(Control<QLabel>(d.get(), 402)->geometry().right(), right, 1);
  }
  // A caption set by the set-up, here for a file that is no PE image, fits too.
  Load(Fixture("dosprog.exe"));
  // The Goto dialog is left out: for this file it opens with its normal caption.
  for (Kind kind : {Kind::ImageProps, Kind::Imports, Kind::Exports}) {
    auto d = Open<ModelessDialog>(kind);
    EXPECT_EQ(d->windowTitle(), "Not a portable executable!");
    EXPECT_GE(d->width(), TitleRoom(d->windowTitle()));
  }
}

// ---- About ----

TEST(About, CentredWithBannerAndCloses) {
  AboutDialog d(nullptr);
  EXPECT_EQ(d.windowTitle(), "About the 32/16-bit disassembler...");
  // The dialog is modal, and exec runs it.
  EXPECT_TRUE(d.isModal());
  for (QLabel* label : d.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  QPushButton* ok = d.findChild<QPushButton*>();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  // Wide enough for its caption, the contents in the middle as in the template.
  EXPECT_GE(d.width(), TitleRoom(d.windowTitle()));
  // The OK button's centre lies within two pixels of the dialog's middle.
  EXPECT_LE(std::abs(ok->geometry().center().x() - d.width() / 2), 2);

  // Enter presses OK; Escape closes too.
  for (auto [key, result] : {std::pair{Qt::Key_Return, int(QDialog::Accepted)},
                             std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
    QRect frame, available;
    QImage banner;
    // A zero timer fires once exec's loop runs. It measures the shown dialog, grabs its banner,
    // then presses the key that ends exec.
    QTimer::singleShot(0, &d, [&, key = key] {
      frame = d.frameGeometry();
      available = d.screen()->availableGeometry();
      banner = d.grab(d.BannerRect()).toImage();
      QTest::keyClick(&d, key);
    });
    // Return must accept and Escape must reject.
    EXPECT_EQ(d.exec(), result);
    // The frame is centred on the screen's available area within one pixel in each direction.
    EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1);
    // More than three distinct colours in the banner show that it was drawn, not left as a flat
    // fill.
    QSet<QRgb> colours;
    for (int y = 0; y < banner.height(); ++y)
      for (int x = 0; x < banner.width(); ++x) colours.insert(banner.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "banner not drawn";
  }
}

}  // namespace
}  // namespace x86dasm::test
