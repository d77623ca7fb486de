/*
 * Implements the listing widget: Qt events become ListingInput values, and Input() sends them to
 * scrolling, the selection or the mouse controller. All scrolling goes through Scrolling(). It
 * runs scroll arithmetic on a ScrollView built from the model's view state and the widget's
 * geometry, then gives the new top offset to the model. Repaints asked for during that call are
 * held back by scrolling_ and repaintPending_, so the screen is rebuilt once, after the model has
 * the new top. CurrentScreen() builds the screen model lazily and keeps it until Repaint() marks
 * it stale.
 */
#include "gui/listing/listing_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "gui/listing/find_controller.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_painter.h"
#include "gui/listing/long_work.h"
#include "gui/listing/mouse_controller.h"
#include "gui/listing/notes_controller.h"
#include "gui/listing/selection_controller.h"
#include "gui/listing/xrefs_controller.h"
#include "platform/scroll_bar.h"

namespace x86dasm {

ListingWindow::ListingWindow(ListingModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
  // Selection comes first because the find, xrefs, mouse and notes controllers all take it by
  // reference; each controller sees this widget as its ListingScreen.
  selection_ = new SelectionController(*model_, *this);
  find_ = new FindController(*model_, *selection_, *this);
  xrefs_ = new XrefsController(*model_, *selection_, *this);
  mouse_ = new MouseController(*model_, *selection_, *this);
  notes_ = new NotesController(*model_, *this, *selection_);
  // A selection change does not alter the lines shown, so only the viewport is redrawn and the
  // cached screen model stays valid.
  connect(selection_, &SelectionController::selectionChanged, this, [this] {
    viewport()->update();
    emit selectionChanged();
  });
  // topChanged only moves the thumb; viewChanged and fileLoaded also reset the scroll range.
  connect(model_, &ListingModel::topChanged, this, &ListingWindow::FollowTop);
  connect(model_, &ListingModel::viewChanged, this, &ListingWindow::FollowView);
  connect(model_, &ListingModel::fileLoaded, this, &ListingWindow::FollowView);
  connect(model_, &ListingModel::contentChanged, this, &ListingWindow::Repaint);
  // Qt calls slots of one signal in connection order, so on fileLoaded the scroll range is set by
  // FollowView before the notes are opened.
  connect(model_, &ListingModel::fileLoaded, notes_, &NotesController::OpenNotes);
  connect(model_, &ListingModel::notesChanged, this, &ListingWindow::Repaint);
  // scrollContentsBy is a no-op, so the viewport is never shifted by the base class; every scroll
  // redraws from the model.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  // Tracking delivers moves with no button held, which the mouse controller needs to highlight
  // references under the cursor.
  viewport()->setMouseTracking(true);
  colours_ = ListingColours::For(palette());
  // Scroll bar actions take the same Input() path as keys and the wheel, as Kind::ScrollBar.
  scrollBar_ = new platform::ScrollBar(verticalScrollBar(), viewport(),
                                       [this](ScrollAction action, uint16_t thumb) {
                                         ListingInput in;
                                         in.kind = ListingInput::Kind::ScrollBar;
                                         in.action = action;
                                         in.thumb = thumb;
                                         Input(in);
                                       });
}

// The controllers' windows read the model's file image: they go before it.
ListingWindow::~ListingWindow() {
  delete notes_;
  delete mouse_;
  delete xrefs_;
  delete find_;
  // Selection goes last because the other controllers hold references to it.
  delete selection_;
}

void ListingWindow::SetFontPixels(int pixels) {
  font_ = ListingFont::Make(pixels);
  geometry_.lineHeight = font_.lineHeight;
  // Re-running the resize arithmetic with the new line height recomputes the lines per page for
  // the current viewport height.
  Scrolling([this](ScrollView& v) { ResizeListing(v, *this, viewport()->height()); });
  // The pinned dump window was created with the previous font, so it is closed.
  mouse_->ClosePinned();
  emit fontChanged();
}

bool ListingWindow::SetupWindow() {
  font_ = ListingFont::Make(font_.pixels);
  geometry_.lineHeight = font_.lineHeight;
  // The client height is set directly to match the resize, so the geometry is right even before
  // any resizeEvent arrives.
  geometry_.clientHeight = 360;
  resize(600, 360);
  return model_->LoadFirst();
}

int16_t& ListingWindow::WheelAccumulator() {
  // A function-local static is shared by every ListingWindow, so a partial wheel delta carries
  // over from one turn to the next.
  static int16_t accumulator = 0;
  return accumulator;
}

ScrollView ListingWindow::ScrollState() const {
  return ScrollView(model_->State().view, geometry_);
}

// Scrolling ----------------------------------------------------------------------------------

template <class Arithmetic>
void ListingWindow::Scrolling(Arithmetic arithmetic) {
  ScrollView v = ScrollState();
  scrolling_ = true;
  arithmetic(v);
  // Only the geometry part of the result (line and client height, drag state) is kept by the
  // widget; the top offset goes to the model.
  geometry_ = v;
  // ShowOffset can emit topChanged and contentChanged at once. FollowTop returns early because
  // scrolling_ is set, and Repaint only sets repaintPending_, so the repaint runs once on the line
  // below.
  model_->ShowOffset(v.top);
  scrolling_ = false;
  if (repaintPending_) Repaint();
}

void ListingWindow::Scroll(ScrollAction action, uint16_t thumb) {
  // The lock is held across the whole arithmetic so that the image view it reads stays valid.
  ImageLock lock(model_->Image());
  Scrolling([&](ScrollView& v) { VScroll(v, *this, action, thumb, lock.View()); });
}

void ListingWindow::Key(ListingKey key) {
  if (key == ListingKey::Tab) {
    // Tab does not scroll; the view change comes back through viewChanged and FollowView.
    model_->ToggleHexView();
    return;
  }
  if (key == ListingKey::Left || key == ListingKey::Right) {
    Scrolling([&](ScrollView& v) { StepByte(v, *this, key == ListingKey::Left ? -1 : 1); });
    return;
  }
  // Keys with no scroll action map to a negative value and are ignored. Only thumb actions use the
  // thumb argument, so it is 0 here.
  const int action = ScrollActionForKey(key);
  if (action >= 0) Scroll(ScrollAction(action), 0);
}

void ListingWindow::Wheel(const WheelTurn& turn) {
  ImageLock lock(model_->Image());
  Scrolling([&](ScrollView& v) { WheelScroll(v, *this, WheelAccumulator(), turn, lock.View()); });
}

// The top offset moved by the model: the thumb follows it.
void ListingWindow::FollowTop() {
  // During the widget's own scrolling the arithmetic has already moved the thumb through the
  // ScrollBarPort.
  if (scrolling_) return;
  const ScrollView v = ScrollState();
  // During a thumb drag the thumb position is derived from the top offset.
  scrollBar_->SetPos(v.tracking ? ThumbFromTop(v) : ListingScrollPos(v), true);
  Repaint();
}

// Another view or file: the scroll range and position of the view.
void ListingWindow::FollowView() {
  const ScrollView v = ScrollState();
  const ScrollRange range = ListingScrollRange(v, false);
  scrollBar_->SetRange(range.min, range.max, true);
  scrollBar_->SetPos(ListingScrollPos(v), true);
  Repaint();
}

void ListingWindow::SetScrollRange(int32_t min, int32_t max, bool redraw) {
  scrollBar_->SetRange(min, max, redraw);
}
void ListingWindow::SetScrollPos(int32_t pos, bool redraw) { scrollBar_->SetPos(pos, redraw); }
int32_t ListingWindow::ScrollPos() const { return scrollBar_->Pos(); }

// What the screen shows has changed: a new model, no highlight, no preview. While the widget's
// scroll arithmetic runs, once the model has its new top offset.
void ListingWindow::Repaint() {
  // While Scrolling() runs, the model may not have its new top yet, so the rebuild is deferred
  // until Scrolling() calls Repaint again.
  if (scrolling_) {
    repaintPending_ = true;
    return;
  }
  repaintPending_ = false;
  screenValid_ = false;
  // Reference indices belong to the old screen, so the mouse controller drops its highlight and
  // preview.
  mouse_->ScreenChanged();
  viewport()->update();
  emit screenChanged();
}

QPoint ListingWindow::ToGlobal(QPoint p) const { return viewport()->mapToGlobal(p); }
void ListingWindow::Update(const QRect& area) { viewport()->update(area); }

// The screen model -------------------------------------------------------------------------

const Screen& ListingWindow::CurrentScreen() {
  if (screenValid_) return screen_;
  // The flag is set before the lock check, so an empty screen is also kept until the next Repaint.
  screenValid_ = true;
  ImageLock lock(model_->Image());
  // With no image, or with the lock not taken, the screen has no lines and no references.
  if (!model_->Image().Allocated() || !lock) {
    screen_.lines.clear();
    screen_.references.Clear();
    return screen_;
  }
  const ViewState& view = model_->State().view;
  ScreenRequest request;
  request.settings = model_->Settings(lock.View());
  request.references = model_->References(lock.View());
  request.top = uint32_t(view.top);
  request.linesPerPage = geometry_.LinesPerPage();
  request.lineHeight = font_.lineHeight;
  request.hexMode = view.hexMode;
  // BuildScreen fills screen_ in place, reusing its storage.
  BuildScreen(request, font_.Measure(), screen_);
  return screen_;
}

void ListingWindow::Paint(QPainter& painter) {
  const Screen& screen = CurrentScreen();
  LineRange selected;
  // With no selection, the default LineRange is passed.
  if (selection_->HasSelection()) selected = {selection_->Begin(), selection_->End()};
  PaintScreen(painter, font_, colours_, screen, mouse_->Highlighted(), selected);
}

// Input --------------------------------------------------------------------------------------

bool ListingWindow::Input(const ListingInput& in) {
  using Kind = ListingInput::Kind;
  switch (in.kind) {
    case Kind::None: return false;
    case Kind::Key: Key(in.key); return true;
    case Kind::ExtendSelection: {
      // A page step keeps one line of overlap and is at least 1. With 20 lines per page it extends
      // by 19; with 1 line, max(1, 0) gives 1.
      const int page = std::max(1, LinesPerPage() - 1);
      const bool up = in.key == ListingKey::Up || in.key == ListingKey::PageUp;
      const int lines = in.key == ListingKey::Up || in.key == ListingKey::Down ? 1 : page;
      selection_->Extend(up ? -lines : lines);
      return true;
    }
    case Kind::Escape:
      // Escape is taken only when it clears a selection; otherwise the key event is ignored and
      // goes on.
      if (!selection_->HasSelection()) return false;
      selection_->Clear();
      return true;
    case Kind::ScrollBar: Scroll(in.action, in.thumb); return true;
    case Kind::Wheel: Wheel(in.turn); return true;
    case Kind::Press: mouse_->Press(in.point, in.shift); return true;
    case Kind::Move: mouse_->Move(in.point, in.leftHeld); return true;
    case Kind::Release: mouse_->Release(in.point); return true;
    // Other buttons are consumed and do nothing.
    case Kind::OtherButton: return true;
    case Kind::Back: model_->Back(); return true;
    case Kind::Forward: model_->Forward(); return true;
    // Leave returns false, so viewportEvent also passes the event to the base class.
    case Kind::Leave: mouse_->Leave(); return false;
  }
  return false;
}

bool ListingWindow::event(QEvent* event) {
  // Tab belongs to the listing (it toggles the view), not to the focus chain.
  if (event->type() == QEvent::KeyPress && IsListingTab(*static_cast<QKeyEvent*>(event))) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void ListingWindow::keyPressEvent(QKeyEvent* event) {
  bool taken = true;
  // taken starts as true, so when RunGuarded catches an allocation failure the key still counts as
  // handled.
  RunGuarded(this, [&] { taken = Input(KeyInput(*event)); });
  if (!taken) event->ignore();
}

void ListingWindow::wheelEvent(QWheelEvent* event) {
  RunGuarded(this, [&] {
    // One wheel event can yield several inputs, and it is always accepted.
    for (const ListingInput& in : WheelInput(*event)) Input(in);
  });
  event->accept();
}

bool ListingWindow::viewportEvent(QEvent* event) {
  bool taken = true;
  RunGuarded(this, [&] { taken = Input(MouseInput(*event)); });
  // Whatever Input declines goes on to the base class, which delivers the viewport's paint and
  // resize events to paintEvent and resizeEvent.
  return taken || QAbstractScrollArea::viewportEvent(event);
}

void ListingWindow::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // The viewport does not fill its own background, so each paint starts by filling it with the
  // listing colour.
  painter.fillRect(viewport()->rect(), colours_.background);
  Paint(painter);
}

void ListingWindow::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    // The colours are derived from the palette, so they are recomputed when the palette changes.
    colours_ = ListingColours::For(palette());
    viewport()->update();
  }
}

void ListingWindow::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Scrolling([this](ScrollView& v) { ResizeListing(v, *this, viewport()->height()); });
}

}  // namespace x86dasm
