/*
 * A hex-dump window over the file image, in two kinds: a preview shown as a tool-tip window that
 * takes no focus, and a pinned tool window with a vertical scroll bar. Scroll and wheel input go
 * to DumpVScroll and DumpWheel, which receive this window as their scroll-bar port and move
 * d_.offset. Painting locks the image and builds up to kDumpLines lines from the offset. Destroy
 * only hides the window and, at most once, calls the closing notice of a pinned window; deleting
 * the object is left to the owner.
 */
#include "gui/listing/dump_win.h"

#include <QCloseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "gui/listing/listing_painter.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"

namespace x86dasm {

namespace {
constexpr char kDumpCaption[] = "Dump Window";
constexpr char kLockMessage[] = "Unable to lock memory!!!";
constexpr char kLockTitle[] = "TDumpWin::Paint() : Memory error";
}  // namespace

// This function-local static is shared by every dump window, so all of them add to and read the
// same value.
int16_t& TDumpWin::WheelAccumulator() {
  static int16_t accumulator = 0;
  return accumulator;
}

TDumpWin::TDumpWin(int32_t offset, FileImage& image, bool pinned, QPoint screenPos, QWidget* owner,
                   std::function<void()> closed)
    : QWidget(owner, pinned ? Qt::Tool : Qt::ToolTip),
      image_(image),
      pinned_(pinned),
      closed_(std::move(closed)) {
  d_.offset = offset;
  d_.size = int32_t(image.Size());
  setWindowTitle(QString::fromLatin1(kDumpCaption));
  setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Background());
  setPalette(pal);
  setAutoFillBackground(true);
  const QSize text = TextArea();
  // The fixed sizes are minimums; a larger font widens or heightens the window to fit TextArea.
  int width = std::max(kWidth, text.width());
  int height = std::max(pinned_ ? kPinnedHeight : kPreviewHeight, text.height());
  if (pinned_) {
    // The bar is placed just right of the text area, at x = width, and the window is then widened
    // by the bar's width.
    auto* sb = new QScrollBar(Qt::Vertical, this);
    sb->setGeometry(width, 0, sb->sizeHint().width(), height);
    width += sb->sizeHint().width();
    bar_ = new platform::ScrollBar(sb, this, [this](int code, uint16_t t) { EvVScroll(code, t); });
  } else {
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  }
  setFixedSize(width, height);
  move(screenPos);
}

namespace {
const ListingFont& DumpFont() {
  // The font is made once, on first use, and every dump window paints with it.
  static const ListingFont font = ListingFont::Make();
  return font;
}
}  // namespace

// Four lines of 40 characters inside a one-pixel border.
QSize TDumpWin::TextArea() {
  const ListingFont& f = DumpFont();
  // For example, with 8-pixel characters and 16-pixel lines, four lines give 322 by 66 pixels.
  return QSize(40 * f.charWidth + 2, kDumpLines * f.lineHeight + 2);
}

TDumpWin::~TDumpWin() = default;

void TDumpWin::SetupWindow() {
  if (pinned_) {
    const ScrollRange r = DumpScrollRange(d_.size);
    bar_->SetRange(r.min, r.max, false);
    // The bar's position counts 8-byte steps: offset 100h puts the thumb at 20h.
    bar_->SetPos(d_.offset >> 3, true);
  }
  show();
}

void TDumpWin::Destroy(int) {
  // This keeps a second call, such as a close event after an explicit Destroy, from sending the
  // notice twice.
  if (destroyed_) return;
  destroyed_ = true;
  hide();
  if (pinned_ && closed_) closed_();  // may schedule this object's deletion; nothing follows
}

void TDumpWin::closeEvent(QCloseEvent* event) {
  event->accept();
  Destroy(0);
}

void TDumpWin::Paint(QPainter& p) {
  ImageLock lock(image_);
  // When the lock fails, the message box is shown and nothing is drawn.
  if (!lock) {
    platform::MessageBox(this, kLockMessage, kLockTitle, platform::kMbOk);
    return;
  }
  const ListingFont& font = DumpFont();
  p.setFont(font.font);
  DumpLine line;
  int32_t o = d_.offset;
  // The loop stops after kDumpLines lines, when BuildDumpLine makes no line, or after the line it
  // marks last.
  for (int n = 0; n < kDumpLines && BuildDumpLine(lock.View(), o, line); ++n) {
    DrawListingText(p, font, line.View(), 1, 1 + n * font.lineHeight, Qt::black);
    if (line.last) break;
    // Each line covers kDumpLineBytes bytes, so the next line starts that far on.
    o += int32_t(kDumpLineBytes);
  }
}

void TDumpWin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!pinned_) {
    // The preview's thin border; a pinned window has the window system's frame.
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  Paint(p);
}

void TDumpWin::EvVScroll(int code, uint16_t thumb) { DumpVScroll(d_, *this, code, thumb); }

int TDumpWin::EvMouseWheel(uint32_t param) {
  DumpWheel(d_, *this, WheelAccumulator(), param);
  return 0;
}

void TDumpWin::wheelEvent(QWheelEvent* event) {
  // One Qt wheel event may give several parameters, and each is handled in turn.
  for (uint32_t param : platform::WheelParams(*event)) EvMouseWheel(param);
  event->accept();
}

// A preview has no bar, so these port methods do nothing there and ScrollPos gives 0.
void TDumpWin::SetScrollRange(int32_t min, int32_t max, bool redraw) {
  if (bar_) bar_->SetRange(min, max, redraw);
}
void TDumpWin::SetScrollPos(int32_t pos, bool redraw) {
  if (bar_) bar_->SetPos(pos, redraw);
}
int32_t TDumpWin::ScrollPos() const { return bar_ ? bar_->Pos() : 0; }

}  // namespace x86dasm
