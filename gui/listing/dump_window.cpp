/*
 * A hex-dump window over the file image, either a preview shown as a focusless tool-tip window or
 * a pinned window with a scroll bar; either kind deletes itself when closed. It paints with its
 * own copy of the listing font and with colours taken from the owner's palette: light yellow and
 * black on a light desktop, the palette's tool tip colours on a dark one. Scroll-bar actions and
 * wheel turns go to DumpVScroll and DumpWheel, which receive this window as the ScrollBarPort
 * through which they move the bar. Painting locks the image and builds up to kDumpLines lines from
 * d_.offset.
 */
#include "gui/listing/dump_window.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "gui/style/listing_style.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"
#include "platform/wheel.h"

namespace x86dasm {

namespace {
constexpr char kDumpCaption[] = "Dump Window";
constexpr char kLockMessage[] = "Unable to lock memory!!!";
constexpr char kLockTitle[] = "TDumpWin::Paint() : Memory error";
}  // namespace

int16_t& DumpWindow::WheelAccumulator() {
  static int16_t accumulator = 0;
  return accumulator;
}

// The desktop counts as dark when the palette's Base colour IsDark.
QColor DumpWindow::Background(const QPalette& palette) {
  return IsDark(palette.color(QPalette::Base)) ? palette.color(QPalette::ToolTipBase)
                                               : QColor(255, 255, 223);
}

QColor DumpWindow::Text(const QPalette& palette) {
  return IsDark(palette.color(QPalette::Base)) ? palette.color(QPalette::ToolTipText)
                                               : QColor(Qt::black);
}

DumpWindow::DumpWindow(int32_t offset, FileImage& image, bool pinned, QPoint screenPos,
                       QWidget* owner, const ListingFont& font)
    : QWidget(owner, pinned ? Qt::Tool : Qt::ToolTip),
      image_(image),
      font_(font),
      pinned_(pinned) {
  d_.offset = offset;
  d_.size = int32_t(image.Size());
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kDumpCaption));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  // The palette is applied before sizing, and again on every later palette change.
  ApplyPalette();
  const QSize text = TextArea(font_);
  int width = std::max(kWidth, text.width());
  int height = std::max(pinned_ ? kPinnedHeight : kPreviewHeight, text.height());
  if (pinned_) {
    auto* sb = new QScrollBar(Qt::Vertical, this);
    sb->setGeometry(width, 0, sb->sizeHint().width(), height);
    width += sb->sizeHint().width();
    bar_ = new platform::ScrollBar(sb, this, [this](ScrollAction a, uint16_t t) { Scroll(a, t); });
  } else {
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  }
  setFixedSize(width, height);
  move(screenPos);
}

// Four lines of 40 characters inside a one-pixel border.
QSize DumpWindow::TextArea(const ListingFont& f) {
  return QSize(40 * f.charWidth + 2, kDumpLines * f.lineHeight + 2);
}

void DumpWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // ApplyPalette's own setPalette raises a PaletteChange too; the flag keeps that event from
  // calling ApplyPalette again without end.
  if (event->type() == QEvent::PaletteChange && !settingPalette_) ApplyPalette();
}

// The owner's palette, with the window's own background.
void DumpWindow::ApplyPalette() {
  // A window without a parent starts from its own current palette.
  QPalette pal = parentWidget() ? parentWidget()->palette() : palette();
  pal.setColor(QPalette::Window, Background(pal));
  settingPalette_ = true;
  setPalette(pal);
  settingPalette_ = false;
}

DumpWindow::~DumpWindow() = default;

void DumpWindow::SetupWindow() {
  if (pinned_) {
    const ScrollRange r = DumpScrollRange(d_.size);
    bar_->SetRange(r.min, r.max, false);
    // The thumb position counts 8-byte steps: offset 1000h puts it at 200h.
    bar_->SetPos(d_.offset >> 3, true);
  }
  show();
}

void DumpWindow::SetOffset(int32_t offset) {
  d_.offset = offset;
  // The dump is drawn only in paintEvent, so a repaint is scheduled for the new offset to show.
  update();
}

void DumpWindow::Paint(QPainter& p) {
  ImageLock lock(image_);
  if (!lock) {
    // When the lock fails, the message box is shown and nothing is drawn.
    platform::MessageBox(this, kLockMessage, kLockTitle);
    return;
  }
  const ListingFont& font = font_;
  p.setFont(font.font);
  DumpLine line;
  int32_t o = d_.offset;
  // The loop stops after kDumpLines lines, when BuildDumpLine makes no line, or after the line it
  // marks last; each line advances kDumpLineBytes bytes.
  for (int n = 0; n < kDumpLines && BuildDumpLine(lock.View(), o, line); ++n) {
    // The text colour is taken from the current palette for every line drawn.
    DrawListingText(p, font, line.View(), 1, 1 + n * font.lineHeight, Text(palette()));
    if (line.last) break;
    o += int32_t(kDumpLineBytes);
  }
}

void DumpWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!pinned_) {
    // The preview's thin border; a pinned window has the window system's frame.
    p.setPen(Text(palette()));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  Paint(p);
}

void DumpWindow::Scroll(ScrollAction action, uint16_t thumb) { DumpVScroll(d_, *this, action, thumb); }

// Every dump window passes the same shared accumulator.
void DumpWindow::Wheel(const WheelTurn& turn) { DumpWheel(d_, *this, WheelAccumulator(), turn); }

void DumpWindow::wheelEvent(QWheelEvent* event) {
  // One QWheelEvent may give several turns, and each is passed on in order.
  for (const WheelTurn& turn : platform::WheelTurns(*event)) Wheel(turn);
  event->accept();
}

// In a preview bar_ is null, so these port methods do nothing and ScrollPos gives 0.
void DumpWindow::SetScrollRange(int32_t min, int32_t max, bool redraw) {
  if (bar_) bar_->SetRange(min, max, redraw);
}
void DumpWindow::SetScrollPos(int32_t pos, bool redraw) {
  if (bar_) bar_->SetPos(pos, redraw);
}
int32_t DumpWindow::ScrollPos() const { return bar_ ? bar_->Pos() : 0; }

}  // namespace x86dasm
