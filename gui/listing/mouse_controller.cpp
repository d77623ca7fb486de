/*
 * Handles the mouse over the listing in two layers. Press, Move, Release and Leave choose between
 * selecting lines and following references, and MouseMove and LeftButtonUp drive the reference
 * highlight, the preview dump window and the pinned one. Every position is looked up in the
 * ListingScreen's current screen model, so highlighted_ is an index valid only until ScreenChanged
 * resets it. Both dump windows are held through QPointer, so a window closed elsewhere reads as
 * absent. A drag beyond the lines starts a timer that scrolls one line at a time and extends the
 * selection to the line brought into view.
 */
#include "gui/listing/mouse_controller.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "gui/listing/dump_window.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_screen.h"
#include "gui/listing/selection_controller.h"
#include "listing/entry_point.h"
#include "listing/screen.h"
#include "platform/message_box.h"
#include "platform/owned_window.h"

namespace x86dasm {

namespace {
constexpr char kFollowLockErrorTitle[] = "TDWin::EvLButtonUp() : memory error!";
}  // namespace

MouseController::MouseController(ListingModel& model, SelectionController& selection,
                                 ListingScreen& screen)
    : QObject(screen.Owner()), model_(model), selection_(selection), screen_(screen) {
  // While a drag stays above or below the lines, AutoScroll runs every 50 ms.
  autoScroll_.setInterval(50);
  connect(&autoScroll_, &QTimer::timeout, this, &MouseController::AutoScroll);
  // Both dump windows are closed before a load starts.
  connect(&model, &ListingModel::loadStarting, this, &MouseController::CloseOwnedWindows);
}

// The dump windows read the file image: they go before it.
MouseController::~MouseController() {
  // data() is null for a window that is already closed, and deleting null does nothing.
  delete preview_.data();
  delete pinned_.data();
}

DumpWindow* MouseController::PreviewDumpWindow() const { return platform::OpenWindow(preview_); }
DumpWindow* MouseController::PinnedDumpWindow() const { return platform::OpenWindow(pinned_); }

void MouseController::CloseOwnedWindows() {
  platform::CloseWindow(pinned_);
  platform::CloseWindow(preview_);
}

void MouseController::ClosePinned() { platform::CloseWindow(pinned_); }
void MouseController::ClosePreview() { platform::CloseWindow(preview_); }

void MouseController::ScreenChanged() {
  highlighted_ = -1;
  ClosePreview();
}

// Mouse selection -----------------------------------------------------------------------------

void MouseController::Press(QPoint p, bool shift) {
  // A press on a line outside the references selects it; a reference is followed on release.
  const Screen& screen = screen_.CurrentScreen();
  // HitTest returns count when no reference is hit. A press on a reference starts no drag, so its
  // release reaches LeftButtonUp.
  if (x86dasm::HitTest(screen.references, p.x(), p.y()) < screen.references.count) return;
  const int line = screen.LineAt(p.y(), screen_.Font().lineHeight);
  // LineAt is negative for points below the last line.
  if (line < 0) return;
  selection_.SelectLine(screen.lines[size_t(line)].offset, shift);
  dragging_ = true;
  dragY_ = p.y();
}

void MouseController::Move(QPoint p, bool leftHeld) {
  if (dragging_ && leftHeld) {
    dragY_ = p.y();
    // Above or below the lines the listing scrolls while the mouse stays there.
    if (p.y() < 0 || p.y() >= screen_.ClientHeight()) {
      // The timer is not restarted while it is active, so its interval stays steady.
      if (!autoScroll_.isActive()) autoScroll_.start();
    } else {
      autoScroll_.stop();
      const Screen& screen = screen_.CurrentScreen();
      const int line = screen.LineAt(p.y(), screen_.Font().lineHeight);
      if (line >= 0) selection_.SelectLine(screen.lines[size_t(line)].offset, true);
    }
  }
  // The highlight is updated during a drag as well.
  MouseMove(p);
}

void MouseController::Release(QPoint p) {
  const bool selecting = dragging_;
  dragging_ = false;
  autoScroll_.stop();
  // A release that ends a drag never follows a reference.
  if (!selecting) LeftButtonUp(p);
}

// The mouse left the window: clear the highlight and close the preview.
void MouseController::Leave() { MouseMove(QPoint(-1, -1)); }

void MouseController::AutoScroll() {
  // When the drag has ended, the timer stops itself.
  if (!dragging_) {
    autoScroll_.stop();
    return;
  }
  // The sign of dragY_ picks the direction. For a dragY_ of -5 the listing moves a line up and the
  // selection extends to the new first line.
  screen_.Scroll(dragY_ < 0 ? kScrollLineUp : kScrollLineDown, 0);
  const Screen& screen = screen_.CurrentScreen();
  if (screen.lines.empty()) return;
  selection_.SelectLine(dragY_ < 0 ? screen.lines.front().offset : screen.lines.back().offset,
                        true);
}

// Reference following -----------------------------------------------------------------------

void MouseController::RedrawReference(int index) {
  const Reference& r = screen_.CurrentScreen().references.refs[index];
  // The width is at least 1, so a zero-width reference still gets a rectangle to redraw.
  screen_.Update(QRect(r.left, r.top, std::max<int>(r.width, 1), screen_.Font().lineHeight));
}

void MouseController::SetHighlight(int index) {
  if (index == highlighted_) return;
  const int old = highlighted_;
  highlighted_ = index;
  if (old >= 0) RedrawReference(old);
  if (index >= 0) RedrawReference(index);
}

void MouseController::MouseMove(QPoint p) {
  // Repeated points are ignored, for example a second Leave.
  if (p == lastMouse_) return;
  lastMouse_ = p;
  const ReferenceTable& refs = screen_.CurrentScreen().references;
  const int i = x86dasm::HitTest(refs, p.x(), p.y());
  const bool hit = i < refs.count;
  DumpWindow* pinned = PinnedDumpWindow();
  // The preview is not opened when the pinned window already shows this reference's position.
  const bool shown = hit && pinned && pinned->Offset() == refs.refs[i].position;
  const bool open = highlighted_ != i && hit && refs.refs[i].kind == kDataRef && !shown;
  if (highlighted_ != -1 && highlighted_ < refs.count && highlighted_ != i) {
    SetHighlight(-1);
    // The preview stays open only when the mouse moves onto another data reference that is not
    // pinned; that preview is then reused.
    if (!hit || shown || refs.refs[i].kind != kDataRef) ClosePreview();
  }
  if (!hit) return;
  SetHighlight(i);
  if (!open) return;
  const Reference& r = refs.refs[i];
  // An open preview is moved to the new position rather than recreated.
  if (DumpWindow* preview = PreviewDumpWindow()) {
    preview->SetOffset(r.position);
    return;
  }
  QWidget* owner = screen_.Owner();
  QPoint at = screen_.ToGlobal(QPoint(r.left + 70, r.top + 25));
  auto* preview = new DumpWindow(r.position, model_.Image(), false, at, owner, screen_.Font());
  // Kept inside the screen.
  if (const QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    // The window is clamped to the screen's right edge. With area.right() 1919, a width of 400 and
    // an x of 1700, 2100 > 1920, so x becomes 1520.
    if (at.x() + preview->width() > area.right() + 1) at.setX(area.right() + 1 - preview->width());
    if (at.y() + preview->height() > area.bottom() + 1)
      at.setY(area.bottom() + 1 - preview->height());
    preview->move(at);
  }
  preview->SetupWindow();
  // The pointer is stored only after SetupWindow has run.
  preview_ = preview;
}

void MouseController::LeftButtonUp(QPoint p) {
  const ReferenceTable& refs = screen_.CurrentScreen().references;
  const int i = x86dasm::HitTest(refs, p.x(), p.y());
  // A click acts only on the reference that the moves highlighted.
  if (i != highlighted_ || i < 0 || i >= refs.count) return;
  const Reference r = refs.refs[i];
  QWidget* owner = screen_.Owner();
  if (r.kind == kDataRef) {
    DumpWindow* preview = PreviewDumpWindow();
    if (!preview) return;
    QRect rect = preview->frameGeometry();
    const int caption = owner->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The frame moves up by the title bar height, but never above the screen top. With a caption
    // of 30 and a top of 20, min gives 20 and the top becomes 1.
    rect.moveTop(rect.top() - std::min(caption, rect.top()) + 1);
    // The frame is widened by one scroll bar width and shifted left if it passes the screen's
    // right edge.
    rect.setRight(rect.right() + owner->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (const QScreen* screen = owner->screen()) {
      const int excess = rect.right() - screen->availableGeometry().right();
      if (excess > 0) rect.moveLeft(rect.left() - excess);
    }
    ClosePreview();
    // At most one pinned window exists: the previous one is closed first.
    platform::CloseWindow(pinned_);
    auto* pinned =
        new DumpWindow(r.position, model_.Image(), true, rect.topLeft(), owner, screen_.Font());
    pinned->SetupWindow();
    pinned_ = pinned;
    // The repaint clears the highlight and closes any preview through ScreenChanged.
    screen_.Repaint();
    return;
  }
  const bool call = r.kind == kCallRef || r.kind == kFarCallRef;
  // The return point is pushed before the jump; the flag tells call references from other code
  // references.
  model_.PushReturn(call, uint32_t(r.position));
  ImageLock lock(model_.Image());
  if (!lock) {
    platform::MessageBox(owner, kEpLockErrorMessage, kFollowLockErrorTitle);
    return;
  }
  const ReferenceContext context = model_.References(lock.View());
  // FollowedFileOffset turns the reference into a file offset using the context read under the
  // lock.
  model_.GotoOffset(int32_t(FollowedFileOffset(r, context)));
}

}  // namespace x86dasm
