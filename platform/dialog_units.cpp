#include "platform/dialog_units.h"

#include <QFontMetrics>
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

}  // namespace x86dasm::platform
