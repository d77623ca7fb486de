// The platform layer: text of the file, wheel turns, dialog units, message boxes, and the scroll
// bar's actions.
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QScrollBar>
#include <QWheelEvent>
#include <vector>

#include "listing/scroll.h"
#include "platform/dialog_units.h"
#include "platform/message_box.h"
#include "platform/wheel.h"
#include "platform/scroll_bar.h"
#include "platform/text.h"
#include "tests/gui/gui_support.h"

namespace x86dasm::test {
namespace {

TEST(PlatformText, BytesAndTabs) {
  EXPECT_EQ(platform::AnsiChar(0x41), QChar(u'A'));
  EXPECT_EQ(platform::AnsiChar(0xE4), QChar(u'\u00E4'));
  EXPECT_EQ(platform::AnsiChar(0x80), QChar(u'\u20AC'));
  for (unsigned char b : {0x00, 0x0A, 0x0D, 0x1F, 0x7F, 0x81, 0x8D, 0x9D})
    EXPECT_EQ(platform::AnsiChar(b), QChar(u'.')) << int(b);
  QString s;
  EXPECT_EQ(platform::AppendExpanded(s, "ab\tc\t", 0), 16);
  EXPECT_EQ(s, QString("ab      c       "));
  s.clear();
  EXPECT_EQ(platform::AppendExpanded(s, "\t<b>", 5), 11);  // markup is just text
  EXPECT_EQ(s, QString("   <b>"));
}

TEST(PlatformInput, WheelTurns) {
  QWheelEvent e(QPointF(), QPointF(), QPoint(), QPoint(0, -240), Qt::RightButton, {},
                Qt::NoScrollPhase, false);
  const std::vector<WheelTurn> turns = platform::WheelTurns(e);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].delta, -240);
  EXPECT_FALSE(turns[0].leftButton);
  EXPECT_TRUE(turns[0].rightButton);
  // A delta that does not fit 16 bits arrives in parts that add up to it.
  QWheelEvent big(QPointF(), QPointF(), QPoint(), QPoint(0, -100000), Qt::NoButton, {},
                  Qt::NoScrollPhase, false);
  int sum = 0;
  for (const WheelTurn& t : platform::WheelTurns(big)) sum += t.delta;
  EXPECT_EQ(sum, -100000);
  QWheelEvent sideways(QPointF(), QPointF(), QPoint(), QPoint(120, 0), Qt::NoButton, {},
                       Qt::NoScrollPhase, false);
  EXPECT_TRUE(platform::WheelTurns(sideways).empty());
}

TEST(PlatformDialogUnits, QuarterWidthEighthHeight) {
  const platform::DialogBaseUnits u{6, 13};
  EXPECT_EQ(platform::DialogRect(u, 4, 8, 40, 16), QRect(6, 13, 60, 26));
  EXPECT_EQ(platform::DialogRect(u, 0, 0, 1, 1), QRect(0, 0, 2, 2));  // rounded
  // A text wider than its box widens the box instead of being cut.
  QLabel label(QStringLiteral("A label wider than its box"));
  const int need = label.sizeHint().width();
  EXPECT_EQ(platform::FitToText(label, QRect(10, 0, 20, 12)).width(), need);
  EXPECT_EQ(platform::FitToText(label, QRect(100, 0, 20, 12), true).right(), 119);
  EXPECT_EQ(platform::FitToText(label, QRect(10, 0, need + 5, 12)).width(), need + 5);
}

// A message box whose text is shorter than its caption is as wide as the caption needs under a
// window manager: the caption in the bold application font, with room for icon and buttons.
TEST(PlatformMessageBox, WideEnoughForItsCaption) {
  const QString title =
      QStringLiteral("A caption of a message box that is much longer than its text");
  int width = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    width = box->width();
    box->accept();
  });
  platform::MessageBox(nullptr, "Short.", title.toStdString());
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  EXPECT_GE(width, fm.horizontalAdvance(title) + 4 * fm.height());
}

// The scroll bar reports what the user does and keeps its thumb where the program puts it.
TEST(PlatformScrollBar, ActionsAsCodes) {
  QScrollBar qbar(Qt::Vertical);
  qbar.resize(16, 300);
  std::vector<std::pair<int, int>> got;
  platform::ScrollBar bar(&qbar, nullptr, [&](ScrollAction code, uint16_t thumb) {
    got.emplace_back(code, thumb);
  });
  bar.SetRange(0, 1000, true);
  bar.SetPos(500, true);
  const std::pair<QAbstractSlider::SliderAction, int> actions[] = {
      {QAbstractSlider::SliderSingleStepSub, kScrollLineUp},
      {QAbstractSlider::SliderSingleStepAdd, kScrollLineDown},
      {QAbstractSlider::SliderPageStepSub, kScrollPageUp},
      {QAbstractSlider::SliderPageStepAdd, kScrollPageDown},
      {QAbstractSlider::SliderToMinimum, kScrollTop},
      {QAbstractSlider::SliderToMaximum, kScrollBottom},
  };
  for (const auto& [action, code] : actions) {
    got.clear();
    qbar.triggerAction(action);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, code);
    EXPECT_EQ(qbar.value(), 500);  // nobody moved it
  }
  bar.SetRange(0, 0, true);
  EXPECT_FALSE(qbar.isEnabled());
}

// A drag whose bar is disabled on the way (Tab into a short hex dump) still ends.
TEST(PlatformScrollBar, DisabledDuringADragEndsTheDrag) {
  QScrollBar qbar(Qt::Vertical);
  qbar.resize(16, 300);
  qbar.show();
  std::vector<int> codes;
  platform::ScrollBar* bar = nullptr;
  bar = new platform::ScrollBar(&qbar, nullptr, [&](int code, uint16_t) {
    codes.push_back(code);
    if (code == kScrollThumbTrack) bar->SetRange(0, 0, true);
  });
  bar->SetRange(0, 1000, true);
  QTest::mousePress(&qbar, Qt::LeftButton, {}, QPoint(8, 30));
  QTest::mouseMove(&qbar, QPoint(8, 150));
  QApplication::processEvents();
  EXPECT_FALSE(qbar.isSliderDown());
  EXPECT_EQ(codes, (std::vector<int>{kScrollThumbTrack, kScrollThumbPosition, kScrollEnd}));
}

}  // namespace
}  // namespace x86dasm::test
