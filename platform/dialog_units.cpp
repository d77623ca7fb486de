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
  return DialogBaseUnits{(letters + 51) / 52, fm.height()};
}

QRect DialogRect(const DialogBaseUnits& u, int x, int y, int width, int height) {
  auto px = [&](int v) { return (v * u.x + 2) / 4; };
  auto py = [&](int v) { return (v * u.y + 4) / 8; };
  return QRect(px(x), py(y), px(width), py(height));
}

QRect FitToText(const QWidget& control, QRect r, bool rightAligned) {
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

int ComboWidthFor(const QComboBox& combo, int textWidth) {
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = combo.isEditable();
  option.frame = combo.hasFrame();
  // The style draws the text a pixel in from each side of its field.
  const QSize contents(textWidth + 2, combo.fontMetrics().height());
  return combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, &combo).width();
}

}  // namespace x86dasm::platform
