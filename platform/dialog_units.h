// Dialog units: a dialog's layout is given in units of a quarter of its font's average character
// width and an eighth of its height.
#pragma once

#include <QRect>

class QComboBox;
class QFont;
class QString;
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

// The width a top-level window needs to show its caption whole under a window manager, whose title
// font and buttons are not known to the program: the caption in the bold application font, with
// room for the window's icon, three title-bar buttons and the frame.
int CaptionWidth(const QString& caption);

// The width of a combo box whose closed box shows a text of textWidth pixels whole (frame and
// arrow included, as its style draws them), and the width of text that its closed box shows whole.
int ComboWidthFor(const QComboBox& combo, int textWidth);
int ComboTextRoom(const QComboBox& combo);

// The widest text a list box is widened for, in average characters of its font: longer items are
// cut in the box and elided in its list, with the whole text as a tool tip.
inline constexpr int kMaxListTextChars = 64;

}  // namespace x86dasm::platform
