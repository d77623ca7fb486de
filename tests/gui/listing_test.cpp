// The listing window: painting with references, keys, wheel, scroll bar and loading.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <fstream>

#include "gui/shell/commands.h"
#include "listing/lines.h"
#include "listing/scroll.h"
#include "platform/scroll_bar.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

// Paints through the window's own Paint into an offscreen image the size of the viewport, so the
// pixels can be inspected without a real repaint; the white fill makes any drawn colour stand out.
QImage PaintToImage(ListingWindow* w) {
  QImage image(w->viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  w->Paint(p);
  return image;
}

// QRect's right() and bottom() are inclusive (left + width - 1), so the loops cover exactly the
// box; image.valid drops the pixels of a box that runs past the image edge, and the first exact
// match ends the scan.
bool HasColour(const QImage& image, const QRect& r, QColor colour) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.valid(x, y) && image.pixelColor(x, y) == colour) return true;
  return false;
}

// Sends a vertical-only wheel turn with no pixel delta, where 120 is one notch; sendEvent delivers
// it at once, so the listing's state can be checked on the next line.
void SendWheel(QWidget* w, int delta, Qt::MouseButtons buttons = Qt::NoButton) {
  const QPointF at(10, 10);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), buttons, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

using Listing = GuiTest;

// The references of a painted screen of a real program, in their colours.
TEST_F(Listing, ReferencesOfAPaintedProgram) {
  // Going to the entry point of a real PE image puts code with calls and data or jump operands on
  // the screen.
  ListingWindow* w = Open(Fixture("hello.exe"), 600);
  Command(kCmGotoEP);
  ASSERT_TRUE(messages.empty());
  const QImage image = PaintToImage(w);
  // Read after the paint, so the table describes the screen just drawn.
  const ReferenceTable& refs = w->CurrentScreen().references;
  ASSERT_GT(refs.count, 0);

  // Every reference of the screen model is drawn in its colour, inside the screen.
  int kinds[5] = {};
  for (int i = 0; i < refs.count; ++i) {
    const Reference& r = refs.refs[i];
    // LinesPerPage times the line height is the pixel height of the whole lines drawn, so every
    // reference must start above it.
    EXPECT_LT(r.top, w->LinesPerPage() * w->Font().lineHeight);
    ++kinds[r.kind];
    // The box spans the reference's width and one line from its top; the reference's colour must
    // appear somewhere inside it.
    const QRect box(r.left, r.top, r.width, w->Font().lineHeight);
    EXPECT_TRUE(HasColour(image, box, ToQColor(ReferenceColour(r.kind)))) << i;
  }
  // The entry-point screen must show at least one call and at least one data or jump reference.
  EXPECT_GT(kinds[kCallRef], 0);
  EXPECT_GT(kinds[kDataRef] + kinds[kJumpRef], 0);
  // Black text outside the references.
  EXPECT_TRUE(HasColour(image, QRect(0, 0, 10 * w->Font().charWidth, w->Font().lineHeight),
                        Qt::black));
}

TEST_F(Listing, KeysMoveTheListing) {
  // Every byte is a one-byte nop, so in disassembly each line is one byte and the top offset
  // equals the number of lines moved.
  ListingWindow* w = Open(WriteFile("keys.bin", std::string(4096, '\x90')));
  const int lpp = w->LinesPerPage();
  ASSERT_GT(lpp, 5);
  struct Key {
    Qt::Key key;
    int top;
    bool hex;
  };
  // Traced in order: PageDown moves lpp bytes, Down and Up one, End stops at 4095 (the last byte)
  // and Right cannot go past it, Tab switches to hex with top kept, Down in hex moves one 16-byte
  // row, End in hex gives for lpp 20 (4096 - 15 * 16) & ~0xF = 3856, and Shift+Tab back to
  // disassembly keeps that top.
  const Key keys[] = {
      {Qt::Key_PageDown, lpp, false},
      {Qt::Key_Down, lpp + 1, false},  // one nop
      {Qt::Key_Up, lpp, false},
      {Qt::Key_Right, lpp + 1, false},
      {Qt::Key_Left, lpp, false},
      {Qt::Key_End, 4095, false},
      {Qt::Key_Right, 4095, false},
      {Qt::Key_Home, 0, false},
      {Qt::Key_Left, 0, false},
      {Qt::Key_Tab, 0, true},
      {Qt::Key_Down, 16, true},
      {Qt::Key_End, (4096 - (lpp - 5) * 16) & ~0xF, true},
      {Qt::Key_Backtab, (4096 - (lpp - 5) * 16) & ~0xF, false},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    // Backtab arrives with Shift held, as a real Shift+Tab does.
    QTest::keyClick(w, k.key, k.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(w->Model()->State().view.top, k.top);
    EXPECT_EQ(w->Model()->State().view.hexMode, k.hex);
    // Tab and Shift+Tab must not move the focus out of the listing.
    EXPECT_TRUE(w->hasFocus());
  }
}

// A key with Ctrl or Alt is a command's shortcut, not a listing key: with its command disabled it
// does nothing (Alt+Right with nothing to go forward to stays put). Ctrl+Home and Ctrl+End go to
// the start and the end as in an editor.
TEST_F(Listing, KeysWithCtrlOrAltAreNotListingKeys) {
  ListingWindow* w = Open(WriteFile("mods.bin", std::string(4096, '\x90')));
  // Nothing has been visited yet, so Back and Forward are disabled and Alt+Left or Alt+Right has
  // no command to run.
  ASSERT_FALSE(Enabled(kCmForward));
  ASSERT_FALSE(Enabled(kCmBack));
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int top;
  };
  // Ctrl+End jumps to 4095 and Ctrl+Home back to 0; Meta is not taken as a listing key, but the
  // keypad flag is: keypad Right still moves one byte, to 1.
  const Key keys[] = {
      {Qt::Key_Right, Qt::AltModifier, 0},
      {Qt::Key_Right, Qt::AltModifier, 0},
      {Qt::Key_Left, Qt::AltModifier, 0},
      {Qt::Key_Down, Qt::ControlModifier, 0},
      {Qt::Key_PageDown, Qt::AltModifier, 0},
      {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {Qt::Key_Tab, Qt::ControlModifier, 0},
      {Qt::Key_End, Qt::ControlModifier, 4095},
      {Qt::Key_Right, Qt::MetaModifier, 4095},
      {Qt::Key_Home, Qt::ControlModifier, 0},
      {Qt::Key_Right, Qt::KeypadModifier, 1},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(::testing::Message() << k.key << " " << k.mods);
    QTest::keyClick(w, k.key, k.mods);
    EXPECT_EQ(w->Model()->State().view.top, k.top);
    EXPECT_FALSE(w->Model()->State().view.hexMode);
    // Even the combinations with Shift must leave no selection.
    EXPECT_FALSE(w->Selection()->HasSelection());
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(Listing, WheelTurnsScrollLinesOrBytes) {
  ListingWindow* w = Open(WriteFile("wheel.bin", std::string(4096, '\x90')));
  // One notch down moves four lines; four quarter notches then add up to another full notch, so
  // touchpad fractions are kept and summed, not dropped.
  SendWheel(w->viewport(), -120);
  EXPECT_EQ(w->Model()->State().view.top, 4);  // four lines of one nop
  for (int i = 0; i < 4; ++i) SendWheel(w->viewport(), -30);  // a touchpad's fractions
  EXPECT_EQ(w->Model()->State().view.top, 8);
  // With the left button held a notch moves one line, and with the right button an upward notch
  // moves one line back.
  SendWheel(w->viewport(), -120, Qt::LeftButton);
  EXPECT_EQ(w->Model()->State().view.top, 9);
  SendWheel(w->viewport(), 120, Qt::RightButton);
  EXPECT_EQ(w->Model()->State().view.top, 8);
  SendWheel(w->viewport(), -60, Qt::LeftButton);
  EXPECT_EQ(w->Model()->State().view.top, 8);
  // Half a notch with the left button moves nothing; the -60 stays in the class-wide accumulator.
  EXPECT_EQ(ListingWindow::WheelAccumulator(), -60);
  // Turns over the scroll bar reach the listing, not the bar.
  SendWheel(w->verticalScrollBar(), -60);
  EXPECT_EQ(w->Model()->State().view.top, 12);
  EXPECT_EQ(w->verticalScrollBar()->value(), 12);
}

TEST_F(Listing, ScrollBarActionsArriveAsScrollCodes) {
  // 100000 one-byte nops make a range large enough for the bar to need its drag scale.
  ListingWindow* w = Open(WriteFile("bar.bin", std::string(100000, '\x90')));
  QScrollBar* bar = w->verticalScrollBar();
  // A single step of the bar is one line, a page step LinesPerPage lines, and the extremes reach 0
  // and the last byte.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(w->Model()->State().view.top, 1);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(w->Model()->State().view.top, 1 + w->LinesPerPage());
  EXPECT_EQ(bar->value(), w->Model()->State().view.top);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(w->Model()->State().view.top, 99999);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(w->Model()->State().view.top, 0);

  // A drag of the thumb with the mouse: the bar runs on 0..50000 while it lasts.
  const QRect handle = ThumbRect(bar);
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, handle.center());
  // The first move of the pressed thumb starts tracking, during which the bar's maximum is
  // kDragScale rather than the file's last offset.
  QTest::mouseMove(bar, handle.center() + QPoint(0, bar->height() / 3));
  EXPECT_TRUE(w->ScrollState().tracking);
  EXPECT_EQ(bar->maximum(), kDragScale);
  QTest::mouseMove(bar, handle.center() + QPoint(0, bar->height() / 2));
  const int32_t dragged = w->Model()->State().view.top;
  EXPECT_GT(dragged, 0);
  // Releasing ends tracking and restores the 0..99999 range with the bar on the top offset;
  // converting between the two scales may move the top by a few lines, hence the tolerance of 3.
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier,
                      handle.center() + QPoint(0, bar->height() / 2));
  EXPECT_FALSE(w->ScrollState().tracking);
  EXPECT_EQ(bar->maximum(), 99999);
  EXPECT_EQ(bar->value(), w->Model()->State().view.top);
  EXPECT_NEAR(w->Model()->State().view.top, dragged, 3);
}

TEST_F(Listing, EmptyFileStaysAtZero) {
  // An empty file still counts as loaded, with a zero-size bar range; every movement key and ten
  // notches of wheel must keep the top at 0.
  ListingWindow* w = Open(WriteFile("empty.bin", ""));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(app->Status()->SizeText(), "0 bytes");
  EXPECT_EQ(w->VScrollBar()->Max(), 0);
  for (Qt::Key key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up,
                      Qt::Key_Tab, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right}) {
    QTest::keyClick(w, key);
    EXPECT_EQ(w->Model()->State().view.top, 0) << key;
  }
  SendWheel(w->viewport(), -1200);
  EXPECT_EQ(w->Model()->State().view.top, 0);
  PaintToImage(w);
  // An empty file paints no references.
  EXPECT_EQ(w->CurrentScreen().references.count, 0);
  // Offset 0 is not below a file size of 0, so it is refused; the message shows the offset as
  // eight hex digits.
  w->Model()->GotoOffset(0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "00000000");
  EXPECT_EQ(messages[0].title, "Invalid goto address:");
}

TEST_F(Listing, GotoOffsetRefusesOffsetsOutsideTheFile) {
  ListingWindow* w = Open(WriteFile("goto.bin", std::string(256, '\x90')));
  // 0x80 lies inside the 256 bytes and becomes the top; 256 is one past the end and -2 is
  // negative, so both are refused and the top stays at 0x80.
  w->Model()->GotoOffset(0x80);
  EXPECT_EQ(w->Model()->State().view.top, 0x80);
  w->Model()->GotoOffset(256);
  w->Model()->GotoOffset(-2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "00000100");
  // A negative offset is shown as its 32-bit two's complement: -2 gives FFFFFFFE.
  EXPECT_EQ(messages[1].text, "FFFFFFFE");
  EXPECT_EQ(messages[1].icon, platform::MessageIcon::None);
  EXPECT_EQ(w->Model()->State().view.top, 0x80);
}

// The model alone, with no widget: it shows nothing, its messages and moves go out as signals.
TEST_F(Listing, ModelWithoutAWidgetReportsBySignals) {
  // With no window, the model's messages, quit requests and moves are only observable through
  // these three signals.
  ListingModel model(WriteFile("model.bin", std::string(256, '\x90')));
  std::vector<ListingMessage> told;
  std::vector<int> quits;
  int tops = 0;
  QObject::connect(&model, &ListingModel::message,
                   [&](const ListingMessage& m) { told.push_back(m); });
  QObject::connect(&model, &ListingModel::quitRequested, [&](int code) { quits.push_back(code); });
  QObject::connect(&model, &ListingModel::topChanged, [&] { ++tops; });
  ASSERT_TRUE(model.LoadFirst());
  EXPECT_EQ(model.State().view.fileSize, 256);

  // A successful goto emits topChanged once and makes Back possible; the refused one that follows
  // emits an informational message and leaves the top where it was.
  model.GotoOffset(0x80);
  EXPECT_EQ(model.State().view.top, 0x80);
  EXPECT_EQ(tops, 1);
  EXPECT_TRUE(model.CanGoBack());
  model.GotoOffset(256);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, "00000100");
  EXPECT_EQ(told[0].title, "Invalid goto address:");
  EXPECT_FALSE(told[0].warning);
  EXPECT_EQ(model.State().view.top, 0x80);

  // A failed open emits a warning message, asks to quit with code 2 and resets the file size to 0,
  // but shows no message box.
  model.OpenNamedFile("/nonexistent/file");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].text, "Couldn't open file!");
  EXPECT_EQ(told[1].title, "File error");
  EXPECT_TRUE(told[1].warning);
  EXPECT_EQ(quits, std::vector<int>{2});
  EXPECT_EQ(model.State().view.fileSize, 0);
  EXPECT_TRUE(messages.empty());  // no message box
}

TEST_F(Listing, ResizeKeepsWholeLines) {
  ListingWindow* w = Open(WriteFile("resize.bin", std::string(4096, '\x90')), 400);
  const int lh = w->Font().lineHeight;
  // The client height is the viewport height rounded down to whole lines.
  EXPECT_EQ(w->ScrollState().clientHeight, (w->viewport()->height() / lh) * lh);
  // The frame is resized so that the viewport gets five and a half lines; processEvents delivers
  // the resize, and the half line must not count as a page line.
  app->resize(800, app->height() - w->viewport()->height() + 5 * lh + lh / 2);
  QApplication::processEvents();
  EXPECT_EQ(w->LinesPerPage(), 5);
}

TEST_F(Listing, LoadFailuresShowTheirMessages) {
  ListingWindow* w = Open(WriteFile("fail.bin", std::string(100, '\x90')));
  const std::string dir = ::testing::TempDir();
  // A FIFO without a writer must be refused at once, not wait for one.
  const std::string fifo = dir + "listing_fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* text;
  };
  // Missing paths and directories fail to open, while the FIFO, a character device and a proc file
  // open but are refused as not regular files.
  const Case cases[] = {
      {"/nonexistent/file", "Couldn't open file!"},
      {dir, "Couldn't open file!"},
      {fifo, "Not a regular file!"},
      {"/dev/zero", "Not a regular file!"},
      {"/proc/self/maps", "Not a regular file!"},
  };
  for (const Case& c : cases) {
    // Each case starts with no recorded messages, so exactly one box, owned by the listing window,
    // must come from it, and the view must be left empty and not PE.
    messages.clear();
    OpenWithDialog(c.path);
    ASSERT_EQ(messages.size(), 1u) << c.path;
    EXPECT_EQ(messages[0].text, c.text);
    EXPECT_EQ(messages[0].title, "File error");
    EXPECT_EQ(messages[0].owner, w);
    EXPECT_EQ(w->Model()->State().view.fileSize, 0);
    EXPECT_FALSE(w->Model()->State().isPe);
  }
  ::unlink(fifo.c_str());
}

TEST_F(Listing, LoadFailureAfterAPeImageTakesItsCommandsAway) {
  Open(Fixture("hello.exe"));
  // A PE image gets its own set of bar items; a failed load afterwards must bring back the set of
  // a non-PE file.
  EXPECT_EQ(app->BarIds(), BarIdsOf(true));
  OpenWithDialog("/nonexistent/file");
  EXPECT_EQ(app->BarIds(), BarIdsOf(false));
}

TEST_F(Listing, CorpusFilesPaintInEveryView) {
  for (const char* name : {"tls.exe", "manyimportsW7.exe", "tinyXP.exe", "dosZMXP.exe"}) {
    SCOPED_TRACE(name);
    ListingWindow* w = Open(Corpus(name));
    // Each file is painted in each view, with 32-bit repeated so that switching back after the
    // other views is painted too; the reference table must never exceed kMaxReferences.
    for (int command : {kCm32Bit, kCm16Bit, kCmHexDump, kCmAutoStringSearch, kCm32Bit}) {
      Command(command);
      PaintToImage(w);
      EXPECT_LE(w->CurrentScreen().references.count, kMaxReferences);
    }
  }
}

}  // namespace
}  // namespace x86dasm::test
