/*
 * Converts dialog units to pixels from a font's metrics, and sizes controls and combo boxes with
 * the widget style's own measurements so that their text is not cut.
 */
#include "platform/dialog_units.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace x86dasm::platform {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters = fm.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds the average letter width up: 52 letters 365 pixels wide give (365 + 51) / 52 = 8.
  return DialogBaseUnits{(letters + 51) / 52, fm.height()};
}

QRect DialogRect(const DialogBaseUnits& u, int x, int y, int width, int height) {
  // Rounds to the nearest pixel; with u.x 7, 10 units give (70 + 2) / 4 = 18 pixels.
  auto px = [&](int v) { return (v * u.x + 2) / 4; };
  auto py = [&](int v) { return (v * u.y + 4) / 8; };
  return QRect(px(x), py(y), px(width), py(height));
}

QRect FitToText(const QWidget& control, QRect r, bool rightAligned) {
  // Only grows: a control already wide enough keeps its rectangle.
  const int extra = control.sizeHint().width() - r.width();
  if (extra <= 0) return r;
  return rightAligned ? r.adjusted(-extra, 0, 0, 0) : r.adjusted(0, 0, extra, 0);
}

int CaptionWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics fm(font);
  // A title bar is about a line and a half high; its icon and each button take about as much.
  const int button = fm.height() * 3 / 2;
  return fm.horizontalAdvance(caption) + 4 * button + 2 * fm.height();
}

namespace {

QStyleOptionComboBox ComboOption(const QComboBox& combo) {
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = combo.isEditable();
  option.frame = combo.hasFrame();
  return option;
}

// The style draws a box's text a pixel in from each side of its field.
constexpr int kComboTextInset = 2;

}  // namespace

int ComboWidthFor(const QComboBox& combo, int textWidth) {
  const QStyleOptionComboBox option = ComboOption(combo);
  // The inset is added to the text width so that the style's size leaves room for the text's
  // margin.
  const QSize contents(textWidth + kComboTextInset, combo.fontMetrics().height());
  return combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, &combo).width();
}

// Edit-field width minus the same inset, so that ComboWidthFor of this result gives back the box's
// width.
int ComboTextRoom(const QComboBox& combo) {
  const QStyleOptionComboBox option = ComboOption(combo);
  return combo.style()
             ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo)
             .width() -
         kComboTextInset;
}

}  // namespace x86dasm::platform
