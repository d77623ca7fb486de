#include "gui/shell/status_bar.h"

#include <QPainter>
#include <QPaintEvent>

namespace x86dasm {

namespace {
constexpr int kBorder = 1;          // window-border width and height
constexpr int kGadgetChars = 18;    // room of the size gadget in average characters
constexpr int kGadgetPadding = 4;
}  // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
}

void StatusBar::SetSizeText(const QString& text) {
  sizeText_ = text;
  update();
}

void StatusBar::SetLocationText(const QString& text) {
  location_ = text;
  message_.clear();
  update();
}

void StatusBar::SetMessage(const QString& text) {
  message_ = text;
  update();
}

void StatusBar::SetHint(const QString& text) {
  hint_ = text;
  update();
}

void StatusBar::ClearHint() {
  hint_.reset();
  update();
}

QSize StatusBar::sizeHint() const {
  const QFontMetrics fm(font());
  return QSize(fm.averageCharWidth() * kGadgetChars, fm.height() + 2 * kGadgetPadding + 3);
}

void StatusBar::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  PaintGadgets(p, event->rect());
}

void StatusBar::PaintGadgets(QPainter& p, const QRect& rect) {
  const QPalette& pal = palette();
  const QColor highlight = pal.color(QPalette::Light);
  const QColor shadow = pal.color(QPalette::Dark);
  // The highlight line along the top edge.
  if (rect.top() == 0) p.fillRect(0, 0, rect.right() + 1, kBorder, highlight);
  p.setFont(font());
  p.setPen(pal.color(QPalette::ButtonText));
  const QFontMetrics fm(font());

  auto sunken = [&](int x, int y, int w, int h) {
    p.fillRect(x, y, w - kBorder, kBorder, shadow);              // top edge
    p.fillRect(x, y, kBorder, h - kBorder, shadow);              // left edge
    p.fillRect(x + kBorder, y + h - kBorder, w - kBorder, kBorder, highlight);  // bottom edge
    p.fillRect(x + w - kBorder, y + kBorder, kBorder, h - kBorder, highlight);  // right edge
  };

  if (!hint_) {
    // The size gadget: recessed, left-aligned text, room for 18 average characters.
    const int w = std::max(fm.averageCharWidth() * kGadgetChars,
                           fm.horizontalAdvance(sizeText_) + 2 * kGadgetPadding);
    const int h = height() - 4;
    sunken(2, 2, w, h);
    p.drawText(QRect(2 + kGadgetPadding, 2, w - 2 * kGadgetPadding, h),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, sizeText_);
    // Where the listing is, in a box of its own beside the size.
    const QString location = LocationText();
    if (!location.isEmpty()) {
      const int x = 2 + w + 4;
      const int lw = std::min(width() - x - 2, fm.horizontalAdvance(location) + 2 * kGadgetPadding);
      if (lw > 2 * kGadgetPadding) {
        sunken(x, 2, lw, h);
        p.drawText(QRect(x + kGadgetPadding, 2, lw - 2 * kGadgetPadding, h),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, location);
      }
    }
    return;
  }
  // The hint in a sunken box inset from both ends; the text is not clipped to the box.
  const int m = 6 * kBorder + 2;
  const QRect box = this->rect().adjusted(m, 2, -m, -1);
  const int w = box.width(), h = box.height();
  p.fillRect(m, 2, w - kBorder, kBorder, shadow);
  p.fillRect(m, 2, kBorder, h - kBorder, shadow);
  p.fillRect(m + kBorder, h + 2 - kBorder, w - kBorder, kBorder, highlight);
  p.fillRect(m + w - kBorder, 2 + kBorder, kBorder, h - kBorder, highlight);
  const int y = (box.bottom() + 1 - fm.height()) / 2 + 1;
  p.drawText(QPoint(m + 5, y + fm.ascent()), *hint_);
}

}  // namespace x86dasm
