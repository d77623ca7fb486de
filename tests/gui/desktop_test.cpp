// The comforts of a desktop program: recent files, drag and drop, zoom and the desktop's palette.
#include <QAction>
#include <QDropEvent>
#include <QImage>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "gui/dialogs/dialog_support.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/listing/dump_window.h"
#include "gui/shell/commands.h"
#include "gui/shell/image_dialogs.h"
#include "gui/shell/settings.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

class Desktop : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    for (const QString& f : Settings::RecentFiles()) Settings::RemoveRecentFile(f);
  }
  QStringList RecentTexts() {
    QStringList texts;
    for (QAction* a : app->RecentFileActions()) texts << a->text();
    return texts;
  }
  // Drops urls on the main window as the window system delivers a drop.
  void Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(200, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app.get(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted()) QApplication::sendEvent(app.get(), &drop);
    QApplication::processEvents();
  }
  QString Name(const std::string& path) { return QString::fromStdString(path); }
};

TEST_F(Desktop, RecentFilesNewestFirstAndKeptAcrossRuns) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i)
    files.push_back(WriteFile("recent" + std::to_string(i) + ".bin", std::string(64, '\x90')));
  Open(files[0]);
  for (int i = 1; i < 10; ++i) OpenWithDialog(files[size_t(i)]);
  QStringList expected;
  for (int i = 9; i >= 2; --i) expected << QStringLiteral("&%1 %2").arg(10 - i).arg(Name(files[size_t(i)]));
  EXPECT_EQ(RecentTexts(), expected);  // the last eight, the newest first

  // Opening one again moves it to the top; a new main window sees the same list.
  app->RecentFileActions()[3]->trigger();
  EXPECT_EQ(app->Listing()->Model()->FileName(), files[6]);
  EXPECT_EQ(RecentTexts().front(), QStringLiteral("&1 %1").arg(Name(files[6])));
  app = std::make_unique<MainWindow>(files[0]);
  EXPECT_EQ(RecentTexts().front(), QStringLiteral("&1 %1").arg(Name(files[6])));
  EXPECT_EQ(RecentTexts().size(), 8);
}

TEST_F(Desktop, RecentFileThatIsGoneIsTakenOffTheList) {
  const std::string gone = WriteFile("gone.bin", std::string(64, '\x90'));
  const std::string kept = WriteFile("kept.bin", std::string(64, '\x90'));
  Open(gone);
  OpenWithDialog(kept);
  ASSERT_EQ(RecentTexts().size(), 2);
  std::remove(gone.c_str());
  app->RecentFileActions()[1]->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Recent files");
  EXPECT_NE(messages[0].text.find(gone), std::string::npos);
  EXPECT_EQ(RecentTexts(), QStringList{QStringLiteral("&1 %1").arg(Name(kept))});
  EXPECT_EQ(app->Listing()->Model()->FileName(), kept);  // nothing was loaded
}

TEST_F(Desktop, DroppedFilesOpenAsOpenDoes) {
  const std::string first = WriteFile("drop1.bin", std::string(100, '\x90'));
  const std::string second = WriteFile("drop2.bin", std::string(200, '\x90'));
  ListingWindow* w = Open(Fixture("hello.exe"));
  Drop({QUrl::fromLocalFile(Name(first)), QUrl::fromLocalFile(Name(second))});
  EXPECT_EQ(w->Model()->FileName(), first);
  EXPECT_EQ(w->Model()->State().view.fileSize, 100);
  EXPECT_EQ(app->windowTitle(), MainWindow::Title(first));
  // Something that is not a local file does nothing.
  Drop({QUrl(QStringLiteral("https://example.org/a.exe"))});
  Drop({});
  EXPECT_EQ(w->Model()->FileName(), first);
  EXPECT_TRUE(messages.empty());
  // A file that cannot be loaded gets Open's message.
  Drop({QUrl::fromLocalFile(QStringLiteral("/nonexistent/dropped"))});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Couldn't open file!");
}

TEST_F(Desktop, ZoomScalesTheListingAndIsKept) {
  ListingWindow* w = Open(Fixture("hello.exe"), 600);
  Command(kCmGotoEP);
  const int lines = w->LinesPerPage();
  const ListingFont normal = w->Font();
  ASSERT_EQ(normal.pixels, 14);
  const ReferenceTable before = w->CurrentScreen().references;
  ASSERT_GT(before.count, 0);

  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  QTest::keyClick(w, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(w->Font().pixels, 16);
  EXPECT_GT(w->Font().lineHeight, normal.lineHeight);
  EXPECT_LT(w->LinesPerPage(), lines);
  EXPECT_EQ(w->ScrollState().clientHeight % w->Font().lineHeight, 0);
  // References fall on the same character cells, in the bigger cells.
  const ReferenceTable& after = w->CurrentScreen().references;
  ASSERT_GT(after.count, 0);
  EXPECT_EQ(after.refs[0].left / w->Font().charWidth, before.refs[0].left / normal.charWidth);
  EXPECT_EQ(after.refs[0].top / w->Font().lineHeight, before.refs[0].top / normal.lineHeight);
  EXPECT_EQ(Settings::FontPixels(0), 16);

  for (int i = 0; i < 30; ++i) QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(w->Font().pixels, 8);
  EXPECT_FALSE(Enabled(kCmZoomOut));
  for (int i = 0; i < 30; ++i) Command(kCmZoomIn);
  EXPECT_EQ(w->Font().pixels, 40);
  EXPECT_FALSE(Enabled(kCmZoomIn));
  QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(w->Font().pixels, 14);
  EXPECT_EQ(w->LinesPerPage(), lines);
  EXPECT_EQ(Settings::FontPixels(0), 14);
}

TEST_F(Desktop, DumpWindowsFollowTheZoom) {
  ListingWindow* w = Open(Fixture("hello.exe"), 600);
  Command(kCmGotoEP);
  Command(kCmZoomIn);
  Command(kCmZoomIn);
  const int data = FindReference(w, kDataRef);
  ASSERT_GE(data, 0);
  const Reference& r = w->CurrentScreen().references.refs[data];
  const QPoint at(r.left + r.width / 2, r.top + 5);
  QTest::mouseMove(w->viewport(), at + QPoint(2, 2));
  QTest::mouseMove(w->viewport(), at);
  ASSERT_NE(w->Mouse()->PreviewDumpWindow(), nullptr);
  EXPECT_EQ(w->Mouse()->PreviewDumpWindow()->width(),
            std::max(DumpWindow::kWidth, DumpWindow::TextArea(w->Font()).width()));
  EXPECT_GE(DumpWindow::TextArea(w->Font()).height(), 4 * w->Font().lineHeight);
}

// The listing on a dark palette: light text on the dark background, each reference colour of its
// own hue and readable; on the default palette the listing's own colours.
TEST_F(Desktop, DarkPalette) {
  const QPalette saved = QApplication::palette();
  ListingWindow* w = Open(Fixture("hello.exe"), 480);
  Command(kCmGotoEP);
  const ListingColours light = w->Colours();
  EXPECT_EQ(light.text, QColor(0, 0, 0));
  EXPECT_EQ(light.references[kDataRef], QColor(0, 0, 255));
  EXPECT_EQ(light.references[kCallRef], QColor(32, 160, 32));
  EXPECT_EQ(light.references[kJumpRef], QColor(35, 175, 175));

  // A dark colour scheme, as a desktop's dark theme gives it.
  QPalette dark = saved;
  const std::pair<QPalette::ColorRole, QColor> roles[] = {
      {QPalette::Window, QColor(0x2A, 0x2A, 0x2A)},      {QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE)},
      {QPalette::Base, QColor(0x1C, 0x1C, 0x1C)},        {QPalette::AlternateBase, QColor(0x26, 0x26, 0x26)},
      {QPalette::Text, QColor(0xEE, 0xEE, 0xEE)},        {QPalette::Button, QColor(0x33, 0x33, 0x33)},
      {QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE)},  {QPalette::ToolTipBase, QColor(0x30, 0x30, 0x28)},
      {QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE)}, {QPalette::Highlight, QColor(0x3D, 0x6E, 0xA8)},
      {QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF)}, {QPalette::Light, QColor(0x48, 0x48, 0x48)},
      {QPalette::Midlight, QColor(0x3A, 0x3A, 0x3A)},    {QPalette::Mid, QColor(0x24, 0x24, 0x24)},
      {QPalette::Dark, QColor(0x18, 0x18, 0x18)},        {QPalette::Shadow, QColor(0x0A, 0x0A, 0x0A)},
  };
  for (const auto& [role, colour] : roles) dark.setColor(role, colour);
  QApplication::setPalette(dark);
  QApplication::processEvents();
  const ListingColours c = w->Colours();
  EXPECT_EQ(c.background, QColor(0x1C, 0x1C, 0x1C));
  EXPECT_EQ(c.text, QColor(0xEE, 0xEE, 0xEE));
  for (int kind : {kDataRef, kCallRef, kJumpRef}) {
    EXPECT_GE(ContrastRatio(c.references[kind], c.background), 4.5) << kind;
    const int hue = ToQColor(ReferenceColour(kind)).hslHue();
    EXPECT_NEAR(c.references[kind].hslHue(), hue, 3) << kind;
  }
  // What reaches the pixels: the background and the references' colours.
  QImage image(w->viewport()->size(), QImage::Format_RGB32);
  w->viewport()->render(&image);
  EXPECT_EQ(image.pixelColor(w->viewport()->width() - 2, w->viewport()->height() - 2),
            c.background);
  const Reference& r = w->CurrentScreen().references.refs[0];
  bool found = false;
  for (int y = r.top; y < r.top + w->Font().lineHeight && !found; ++y)
    for (int x = r.left; x < r.left + r.width && !found; ++x)
      found = image.pixelColor(x, y) == c.references[r.kind];
  EXPECT_TRUE(found);
  QApplication::setPalette(saved);
  QApplication::processEvents();
  EXPECT_EQ(w->Colours().text, QColor(0, 0, 0));
  // The README's picture of a dark desktop, when asked for.
  if (const QByteArray dir = qgetenv("X86DASM_SHOT_DIR"); !dir.isEmpty()) {
    QApplication::setPalette(dark);
    Open(Fixture("hello.exe"), 480);  // started on the dark desktop
    Command(kCmGotoEP);
    app->grab().toImage().convertToFormat(QImage::Format_RGB32).save(
        QString::fromLocal8Bit(dir) + QStringLiteral("/dark-palette.png"));
    QApplication::setPalette(saved);
  }
}

// A 64-bit image opens in the 64-bit view and is named for what it is in the title and the image
// properties; the status bar shows its 64-bit memory addresses, and says so when a 16-bit or
// 32-bit view decodes its code; its memory addresses take 64 bits in the goto dialog. A .NET
// assembly is named.
TEST_F(Desktop, SixtyFourBitAndDotNetImages) {
  ListingWindow* w = Open(Corpus("normal64.exe"));
  EXPECT_EQ(w->Model()->View(), ListingView::Asm64);
  EXPECT_TRUE(app->windowTitle().endsWith(" (PE32+ image: x86-64 code)"))
      << app->windowTitle().toStdString();
  EXPECT_EQ(app->Status()->LocationText().toStdString(),
            "Offset 00000000   RVA 00000000   address 00400000   headers");
  Command(kCm32Bit);
  EXPECT_EQ(app->Status()->LocationText().toStdString(),
            "64-bit code shown as 32-bit   Offset 00000000   RVA 00000000   address 00400000   "
            "headers");
  Command(kCm16Bit);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("64-bit code shown as 16-bit   Offset"));
  Command(kCmHexDump);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Offset"));
  Command(kCm64Bit);
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Offset"));
  Command(kCmImageProps);
  ASSERT_NE(app->Dialogs()->ImageProperties(), nullptr);
  bool named = false;
  for (QLabel* label : app->Dialogs()->ImageProperties()->findChildren<QLabel*>()) {
    named |= label->isVisible() && label->text() == "PE32+ image: x86-64 code";
    EXPECT_FALSE(label->text().contains("shown as")) << label->text().toStdString();
  }
  EXPECT_TRUE(named);
  // An image based above 4 GiB: its entry point by memory address.
  OpenWithDialog(Corpus("ibknoreloc64.exe"));
  Command(kCmGoto);
  ASSERT_NE(app->Dialogs()->Goto(), nullptr);
  QTest::mouseClick(app->Dialogs()->Goto()->findChild<QRadioButton*>(ControlName(503)),
                    Qt::LeftButton);
  auto* edit = app->Dialogs()->Goto()->findChild<QLineEdit*>();
  QTest::keyClicks(edit, "FFFFFFFFFFFF1000");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(w->Model()->State().view.top, 0x200);

  EXPECT_EQ(w->Model()->View(), ListingView::Asm64);
  EXPECT_TRUE(app->Status()->LocationText().contains("RVA 00001000   address FFFFFFFFFFFF1000"))
      << app->Status()->LocationText().toStdString();

  OpenWithDialog(Corpus("dotnet20.exe"));
  EXPECT_EQ(w->Model()->View(), ListingView::Asm32);
  EXPECT_TRUE(app->Status()->LocationText().startsWith(".NET assembly: its code is CIL, not x86"));
  OpenWithDialog(Fixture("hello.exe"));
  EXPECT_EQ(app->windowTitle(), MainWindow::Title(Fixture("hello.exe")));
  EXPECT_TRUE(app->Status()->LocationText().startsWith("Offset "));
}

}  // namespace
}  // namespace x86dasm::test
