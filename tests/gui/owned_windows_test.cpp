// The windows of the loaded file: at most one of each dialog, closing by the user, and
// loading another file closing everything before it reads the file.
#include <QLineEdit>
#include <QPointer>
#include <vector>

#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/find_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/listing/dump_window.h"
#include "gui/shell/commands.h"
#include "gui/shell/image_dialogs.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

using OwnedWindows = GuiTest;

TEST_F(OwnedWindows, DialogsOpenOnceAndCloseWithALoad) {
  Open(Fixture("exports.dll"));
  for (int command : {kCmGoto, kCmImageProps, kCmImports, kCmExports}) Command(command);
  ASSERT_NE(app->Dialogs()->Goto(), nullptr);
  ASSERT_NE(app->Dialogs()->ImageProperties(), nullptr);
  ASSERT_NE(app->Dialogs()->Exports(), nullptr);
  // exports.dll imports from the C runtime.
  ASSERT_NE(app->Dialogs()->Imports(), nullptr);
  QPointer<QDialog> gotoDlg = app->Dialogs()->Goto();
  Command(kCmGoto);
  EXPECT_EQ(app->Dialogs()->Goto(), gotoDlg.data());
  EXPECT_TRUE(gotoDlg->isVisible());

  // The user closes one: it is gone for the listing at once, and deleted later.
  gotoDlg->close();
  EXPECT_EQ(app->Dialogs()->Goto(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gotoDlg.isNull());

  QPointer<QDialog> props = app->Dialogs()->ImageProperties();
  OpenWithDialog("/nonexistent/file");  // a failed load closes them all the same
  EXPECT_EQ(app->Dialogs()->ImageProperties(), nullptr);
  EXPECT_EQ(app->Dialogs()->Imports(), nullptr);
  EXPECT_EQ(app->Dialogs()->Exports(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(props.isNull());
}

TEST_F(OwnedWindows, CommandsOfAFileThatIsNoPe) {
  Open(Fixture("dosprog.exe"));
  struct Case {
    int command;
    const char* title;
  };
  const Case cases[] = {{kCmImageProps, "There are no image properties!"},
                        {kCmImports, "Can't show imported functions!"},
                        {kCmExports, "Can't show exported function!"}};
  for (const Case& c : cases) {
    messages.clear();
    Command(c.command);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The viewed file is no portable executable!");
    EXPECT_EQ(messages[0].title, c.title);
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Information);
  }
  EXPECT_EQ(app->Dialogs()->ImageProperties(), nullptr);
}

TEST_F(OwnedWindows, GotoDialogMovesTheListingFromTheKeyboard) {
  ListingWindow* w = Open(Fixture("hello.exe"));
  Command(kCmGoto);
  ASSERT_NE(app->Dialogs()->Goto(), nullptr);
  auto* edit = app->Dialogs()->Goto()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(app->Dialogs()->Goto()->focusWidget(), edit);  // it opens ready for typing
  QTest::keyClicks(edit, "400");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(w->Model()->State().view.top, 0x400);
  QTest::keyClick(app->Dialogs()->Goto(), Qt::Key_Escape);
  EXPECT_EQ(app->Dialogs()->Goto(), nullptr);
}

TEST_F(OwnedWindows, ClosingTheProgramWithOpenWindows) {
  const QWidgetList before = QApplication::topLevelWidgets();
  ListingWindow* w = Open(Fixture("hello.exe"), 600);
  for (int command : {kCmGoto, kCmImageProps, kCmImports, kCmExports, kCmFind}) Command(command);
  // A pinned dump window of a data reference at the entry point.
  Command(kCmGotoEP);
  const int data = FindReference(w, kDataRef);
  ASSERT_GE(data, 0);
  const Reference& r = w->CurrentScreen().references.refs[data];
  const QPoint at(r.left + r.width / 2, r.top + 1);
  w->Mouse()->MouseMove(at);
  w->Mouse()->LeftButtonUp(at);

  const std::vector<QPointer<QWidget>> owned = {
      app->Dialogs()->Goto(), app->Dialogs()->ImageProperties(), app->Dialogs()->Imports(),
      w->Finder()->Dialog(), w->Mouse()->PinnedDumpWindow()};
  for (const QPointer<QWidget>& window : owned) {
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible()) << window->windowTitle().toStdString();
  }
  const QPointer<QWidget> frame = app.get(), listing = w;

  Command(kCmExit);
  EXPECT_FALSE(frame->isVisible());
  app.reset();
  // The frame takes the listing and every window it owns with it at once, not later.
  EXPECT_TRUE(listing.isNull());
  for (const QPointer<QWidget>& window : owned) EXPECT_TRUE(window.isNull());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // No top-level window is left over.
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_TRUE(before.contains(window))
        << window->metaObject()->className() << " " << window->windowTitle().toStdString();
}

}  // namespace
}  // namespace x86dasm::test
