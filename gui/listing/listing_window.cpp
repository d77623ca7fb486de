#include "gui/listing/listing_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <optional>

#include "gui/listing/dump_window.h"
#include "gui/listing/find_controller.h"
#include "gui/listing/long_work.h"
#include "gui/listing/xrefs_controller.h"
#include "listing/entry_point.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"
#include "platform/wheel.h"
#include "platform/owned_window.h"

namespace x86dasm {

using platform::MessageBox;

namespace {

constexpr char kFollowLockErrorTitle[] = "TDWin::EvLButtonUp() : memory error!";

// The keys of the listing; Shift+Tab is Tab. With Ctrl, only Home and End are the listing's (the
// start and the end, as in an editor); with Alt or Meta none is: such a key is a command's
// shortcut, and one whose command is disabled does nothing here.
std::optional<ListingKey> ListingKeyOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  if (mods & (Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
  if (mods & Qt::ControlModifier) {
    if (event.key() == Qt::Key_Home) return ListingKey::Home;
    if (event.key() == Qt::Key_End) return ListingKey::End;
    return std::nullopt;
  }
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return ListingKey::Tab;
    case Qt::Key_PageUp: return ListingKey::PageUp;
    case Qt::Key_PageDown: return ListingKey::PageDown;
    case Qt::Key_End: return ListingKey::End;
    case Qt::Key_Home: return ListingKey::Home;
    case Qt::Key_Left: return ListingKey::Left;
    case Qt::Key_Up: return ListingKey::Up;
    case Qt::Key_Right: return ListingKey::Right;
    case Qt::Key_Down: return ListingKey::Down;
    default: return std::nullopt;
  }
}

}  // namespace

ListingWindow::ListingWindow(ListingModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
  model_->Attach(this, this);
  selection_ = new SelectionController(*model_, *this);
  find_ = new FindController(*model_, *selection_, *this);
  xrefs_ = new XrefsController(*model_, *selection_, *this);
  connect(selection_, &SelectionController::selectionChanged, this, [this] {
    viewport()->update();
    emit selectionChanged();
  });
  connect(model_, &ListingModel::loadStarting, this, &ListingWindow::CloseOwnedWindows);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  colours_ = ListingColours::For(palette());
  scrollBar_ = new platform::ScrollBar(
      verticalScrollBar(), viewport(),
      [this](ScrollAction a, uint16_t thumb) { model_->Scroll(a, thumb); });
  autoScroll_.setInterval(50);
  connect(&autoScroll_, &QTimer::timeout, this, &ListingWindow::AutoScroll);
}

ListingWindow::~ListingWindow() {
  // The owned windows read the file image: they go before it.
  delete preview_.data();
  delete pinned_.data();
}

void ListingWindow::SetFontPixels(int pixels) {
  font_ = ListingFont::Make(pixels);
  model_->ScrollState().lineHeight = font_.lineHeight;
  ResizeListing(model_->ScrollState(), *this, viewport()->height());
  platform::CloseWindow(pinned_);
  emit fontChanged();
}

bool ListingWindow::SetupWindow() {
  font_ = ListingFont::Make(font_.pixels);
  model_->ScrollState().lineHeight = font_.lineHeight;
  model_->ScrollState().clientHeight = 360;
  resize(600, 360);
  return model_->LoadFirst();
}

FindDialog* ListingWindow::FindDlg() const { return find_->Dialog(); }
XrefsDialog* ListingWindow::XrefsDlg() const { return xrefs_->Dialog(); }
DumpWindow* ListingWindow::PreviewDumpWindow() const { return platform::OpenWindow(preview_); }
DumpWindow* ListingWindow::PinnedDumpWindow() const { return platform::OpenWindow(pinned_); }

void ListingWindow::CloseOwnedWindows() {
  platform::CloseWindow(pinned_);
  platform::CloseWindow(preview_);
}

void ListingWindow::SetScrollRange(int32_t min, int32_t max, bool redraw) {
  scrollBar_->SetRange(min, max, redraw);
}
void ListingWindow::SetScrollPos(int32_t pos, bool redraw) { scrollBar_->SetPos(pos, redraw); }
int32_t ListingWindow::ScrollPos() const { return scrollBar_->Pos(); }

// What the screen shows has changed: a new model, no highlight, no preview.
void ListingWindow::Repaint() {
  screenValid_ = false;
  highlighted_ = -1;
  ClosePreview();
  viewport()->update();
  emit screenChanged();
}

void ListingWindow::ClosePreview() { platform::CloseWindow(preview_); }

// The screen model -------------------------------------------------------------------------

const Screen& ListingWindow::CurrentScreen() {
  if (screenValid_) return screen_;
  screenValid_ = true;
  ImageLock lock(model_->Image());
  if (!model_->Image().Allocated() || !lock) {
    screen_.lines.clear();
    screen_.references.Clear();
    return screen_;
  }
  ScreenRequest request;
  request.settings = model_->Settings(lock.View());
  request.references = model_->References(lock.View());
  request.top = uint32_t(model_->ScrollState().top);
  request.linesPerPage = model_->ScrollState().LinesPerPage();
  request.lineHeight = font_.lineHeight;
  request.hexMode = model_->ScrollState().hexMode;
  BuildScreen(request, font_.Measure(), screen_);
  return screen_;
}

void ListingWindow::Paint(QPainter& painter) {
  const Screen& screen = CurrentScreen();
  LineRange selected;
  if (selection_->HasSelection()) selected = {selection_->Begin(), selection_->End()};
  PaintScreen(painter, font_, colours_, screen, highlighted_, selected);
}

// Qt events --------------------------------------------------------------------------------

bool ListingWindow::event(QEvent* event) {
  // Tab belongs to the listing (it toggles the view), not to the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void ListingWindow::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), colours_.background);
  Paint(painter);
}

void ListingWindow::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    colours_ = ListingColours::For(palette());
    viewport()->update();
  }
}

void ListingWindow::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  ResizeListing(model_->ScrollState(), *this, viewport()->height());
}

void ListingWindow::keyPressEvent(QKeyEvent* event) {
  RunGuarded(this, [&] { KeyInput(event); });
}

void ListingWindow::KeyInput(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && selection_->HasSelection()) {
    selection_->Clear();
    return;
  }
  if ((event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                             Qt::MetaModifier)) == Qt::ShiftModifier) {
    // Shift with the vertical keys extends the selection by lines.
    const int page = std::max(1, model_->LinesPerPage() - 1);
    int lines = 0;
    switch (event->key()) {
      case Qt::Key_Up: lines = -1; break;
      case Qt::Key_Down: lines = 1; break;
      case Qt::Key_PageUp: lines = -page; break;
      case Qt::Key_PageDown: lines = page; break;
      default: break;
    }
    if (lines != 0) {
      selection_->Extend(lines);
      return;
    }
  }
  const std::optional<ListingKey> key = ListingKeyOf(*event);
  if (!key) {
    event->ignore();
    return;
  }
  model_->Key(*key);
}

void ListingWindow::wheelEvent(QWheelEvent* event) {
  RunGuarded(this, [&] {
    for (const WheelTurn& turn : platform::WheelTurns(*event)) model_->Wheel(turn);
  });
  event->accept();
}

bool ListingWindow::viewportEvent(QEvent* event) {
  bool taken = true;
  RunGuarded(this, [&] { taken = MouseInput(event); });
  return taken || QAbstractScrollArea::viewportEvent(event);
}

// The mouse on the listing: true when the event was taken.
bool ListingWindow::MouseInput(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = mouse->position().toPoint();
      if (mouse->button() == Qt::BackButton) model_->Back();
      if (mouse->button() == Qt::ForwardButton) model_->Forward();
      if (mouse->button() != Qt::LeftButton) return true;
      // A press on a line outside the references selects it; a reference is followed on release.
      const Screen& screen = CurrentScreen();
      if (x86dasm::HitTest(screen.references, p.x(), p.y()) < screen.references.count) return true;
      const int line = screen.LineAt(p.y(), font_.lineHeight);
      if (line < 0) return true;
      selection_->SelectLine(screen.lines[size_t(line)].offset, mouse->modifiers() & Qt::ShiftModifier);
      dragging_ = true;
      dragY_ = p.y();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = mouse->position().toPoint();
      if (dragging_ && (mouse->buttons() & Qt::LeftButton)) {
        dragY_ = p.y();
        // Above or below the lines the listing scrolls while the mouse stays there.
        if (p.y() < 0 || p.y() >= model_->ScrollState().clientHeight) {
          if (!autoScroll_.isActive()) autoScroll_.start();
        } else {
          autoScroll_.stop();
          const Screen& screen = CurrentScreen();
          const int line = screen.LineAt(p.y(), font_.lineHeight);
          if (line >= 0) selection_->SelectLine(screen.lines[size_t(line)].offset, true);
        }
      }
      MouseMove(p);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const bool selecting = dragging_;
        dragging_ = false;
        autoScroll_.stop();
        if (!selecting) LeftButtonUp(static_cast<QMouseEvent*>(event)->position().toPoint());
      }
      return true;
    case QEvent::Leave:
      // The mouse left the window: clear the highlight and close the preview.
      MouseMove(QPoint(-1, -1));
      break;
    default: break;
  }
  return false;
}

// Reference following -----------------------------------------------------------------------

void ListingWindow::RedrawReference(int index) {
  const Reference& r = screen_.references.refs[index];
  viewport()->update(QRect(r.left, r.top, std::max<int>(r.width, 1), font_.lineHeight));
}

void ListingWindow::SetHighlight(int index) {
  if (index == highlighted_) return;
  const int old = highlighted_;
  highlighted_ = index;
  if (old >= 0) RedrawReference(old);
  if (index >= 0) RedrawReference(index);
}

void ListingWindow::MouseMove(QPoint p) {
  if (p == lastMouse_) return;
  lastMouse_ = p;
  const ReferenceTable& refs = CurrentScreen().references;
  const int i = x86dasm::HitTest(refs, p.x(), p.y());
  const bool hit = i < refs.count;
  DumpWindow* pinned = PinnedDumpWindow();
  const bool shown = hit && pinned && pinned->Offset() == refs.refs[i].position;
  const bool open = highlighted_ != i && hit && refs.refs[i].kind == kDataRef && !shown;
  if (highlighted_ != -1 && highlighted_ < refs.count && highlighted_ != i) {
    SetHighlight(-1);
    if (!hit || shown || refs.refs[i].kind != kDataRef) ClosePreview();
  }
  if (!hit) return;
  SetHighlight(i);
  if (!open) return;
  const Reference& r = refs.refs[i];
  if (DumpWindow* preview = PreviewDumpWindow()) {
    preview->SetOffset(r.position);
    return;
  }
  QPoint at = viewport()->mapToGlobal(QPoint(r.left + 70, r.top + 25));
  auto* preview = new DumpWindow(r.position, model_->Image(), false, at, this, font_);
  // Kept inside the screen.
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    if (at.x() + preview->width() > area.right() + 1) at.setX(area.right() + 1 - preview->width());
    if (at.y() + preview->height() > area.bottom() + 1)
      at.setY(area.bottom() + 1 - preview->height());
    preview->move(at);
  }
  preview->SetupWindow();
  preview_ = preview;
}

void ListingWindow::LeftButtonUp(QPoint p) {
  const ReferenceTable& refs = CurrentScreen().references;
  const int i = x86dasm::HitTest(refs, p.x(), p.y());
  if (i != highlighted_ || i < 0 || i >= refs.count) return;
  const Reference r = refs.refs[i];
  if (r.kind == kDataRef) {
    DumpWindow* preview = PreviewDumpWindow();
    if (!preview) return;
    QRect rect = preview->frameGeometry();
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    rect.moveTop(rect.top() - std::min(caption, rect.top()) + 1);
    rect.setRight(rect.right() + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (const QScreen* screen = this->screen()) {
      const int excess = rect.right() - screen->availableGeometry().right();
      if (excess > 0) rect.moveLeft(rect.left() - excess);
    }
    ClosePreview();
    platform::CloseWindow(pinned_);
    auto* pinned = new DumpWindow(r.position, model_->Image(), true, rect.topLeft(), this, font_);
    pinned->SetupWindow();
    pinned_ = pinned;
    Repaint();
    return;
  }
  const bool call = r.kind == kCallRef || r.kind == kFarCallRef;
  model_->PushReturn(call, uint32_t(r.position));
  ImageLock lock(model_->Image());
  if (!lock) {
    MessageBox(this, kEpLockErrorMessage, kFollowLockErrorTitle);
    return;
  }
  const ReferenceContext context = model_->References(lock.View());
  model_->GotoOffset(int32_t(FollowedFileOffset(r, context)));
}

void ListingWindow::AutoScroll() {
  if (!dragging_) {
    autoScroll_.stop();
    return;
  }
  model_->Scroll(dragY_ < 0 ? kScrollLineUp : kScrollLineDown, 0);
  const Screen& screen = CurrentScreen();
  if (screen.lines.empty()) return;
  selection_->SelectLine(dragY_ < 0 ? screen.lines.front().offset : screen.lines.back().offset, true);
}

// The controllers' commands ----------------------------------------------------------------

void ListingWindow::Find(const FindRequest& request, bool forward) { find_->Find(request, forward); }
void ListingWindow::FindAgain(bool forward) { find_->FindAgain(forward); }
void ListingWindow::ShowFindDialog() { find_->ShowFindDialog(); }
const FindRequest& ListingWindow::LastFind() const { return find_->LastFind(); }
void ListingWindow::ShowCrossReferences() { xrefs_->ShowCrossReferences(); }

}  // namespace x86dasm
