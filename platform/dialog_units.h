// Dialog units: a dialog's layout is given in units of a quarter of its font's average character
// width and an eighth of its height.
#pragma once

#include <QRect>

class QFont;
class QWidget;

namespace x86dasm::platform {

struct DialogBaseUnits {
  int x = 8;   // average character width in pixels
  int y = 16;  // character height in pixels
};

// The base units of a dialog font: the average width of the 52 letters, rounded up (fonts here
// run wider than the one the layouts were made for), and the height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units as pixels.
QRect DialogRect(const DialogBaseUnits& units, int x, int y, int width, int height);

// A control's rectangle widened to the width its text needs, so that a font wider than the one the
// layout was made for cuts no text; a right-aligned control grows to the left.
QRect FitToText(const QWidget& control, QRect r, bool rightAligned = false);

}  // namespace x86dasm::platform
