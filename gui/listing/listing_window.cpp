#include "gui/listing/listing_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <optional>

#include "decoder/hex.h"
#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/find_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/dialogs/xrefs_dlg.h"
#include "gui/listing/copied_text.h"
#include "gui/listing/dump_window.h"
#include "gui/listing/long_work.h"
#include "listing/entry_point.h"
#include "listing/print_text.h"
#include "pe/dialog_texts.h"
#include "pe/labels.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"
#include "platform/text.h"
#include "platform/wheel.h"

namespace x86dasm {

using platform::MessageBox;

namespace {

constexpr char kHowDidYouGetHere[] = "How did you get here ?)";
constexpr char kReturnPfuiTitle[] = "TDWin::CmReturn() says \"PFUI!\"";
constexpr char kJmpReturnPfuiTitle[] = "TDWin::CmJmpReturn() says \"PFUI!\"";
constexpr char kFollowLockErrorTitle[] = "TDWin::EvLButtonUp() : memory error!";
constexpr char kFindTitle[] = "Find";
constexpr char kCopyTitle[] = "Copy";
constexpr char kCopyTooLargeMessage[] =
    "The selection is too large to copy (its text would be more than 256 MiB).\n"
    "x86dasm-print writes listings of any size.";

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

// An owned window that is open: closing hides it at once and deletes it later.
template <class Window>
Window* Open(const QPointer<Window>& w) {
  return w && w->isVisible() ? w.data() : nullptr;
}

template <class Window>
void Close(QPointer<Window>& w) {
  if (w) w->close();
  w = nullptr;
}

}  // namespace

int16_t& ListingWindow::WheelAccumulator() {
  static int16_t accumulator = 0;
  return accumulator;
}

uint64_t& ListingWindow::MaxCopyText() {
  static uint64_t limit = kMaxCopyText;
  return limit;
}

ListingWindow::ListingWindow(std::string fileName, QWidget* parent) : QAbstractScrollArea(parent) {
  s_.fileName = std::move(fileName);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  colours_ = ListingColours::For(palette());
  scrollBar_ = new platform::ScrollBar(verticalScrollBar(), viewport(),
                                       [this](ScrollAction a, uint16_t thumb) { Scroll(a, thumb); });
  autoScroll_.setInterval(50);
  connect(&autoScroll_, &QTimer::timeout, this, &ListingWindow::AutoScroll);
}

ListingWindow::~ListingWindow() {
  // The owned windows read the file image: they go before it.
  delete preview_.data();
  delete pinned_.data();
  delete imagePropsDlg_.data();
  delete importsDlg_.data();
  delete exportsDlg_.data();
  delete gotoDlg_.data();
  delete findDlg_.data();
  delete xrefsDlg_.data();
}

void ListingWindow::SetFontPixels(int pixels) {
  font_ = ListingFont::Make(pixels);
  s_.view.lineHeight = font_.lineHeight;
  ResizeListing(s_.view, *this, viewport()->height());
  Close(pinned_);
  emit fontChanged();
}

bool ListingWindow::SetupWindow() {
  font_ = ListingFont::Make(font_.pixels);
  s_.view.lineHeight = font_.lineHeight;
  s_.view.clientHeight = 360;
  resize(600, 360);
  if (LoadFile() != 0) {
    emit quitRequested(1);
    return false;
  }
  return true;
}

namespace {
ListingView AsmView(int mode) {
  return mode == 16 ? ListingView::Asm16 : mode == 64 ? ListingView::Asm64 : ListingView::Asm32;
}
int ModeOf(ListingView view) {
  return view == ListingView::Asm16 ? 16 : view == ListingView::Asm64 ? 64 : 32;
}
}  // namespace

ListingView ListingWindow::View() const {
  return s_.view.hexMode ? ListingView::Hex : AsmView(s_.view.mode);
}

const char* ListingWindow::ViewNote() const {
  if (s_.dotNet) return kDotNetNote;
  if (!s_.pe32Plus || s_.view.hexMode) return nullptr;
  if (s_.view.mode == 32) return k64BitShownAs32Note;
  if (s_.view.mode == 16) return k64BitShownAs16Note;
  return nullptr;
}

bool ListingWindow::CanGotoEntryPoint() const {
  return EntryPointEnabled(s_.isPe, s_.programOffsetsAvailable);
}

ImagePropertiesDialog* ListingWindow::ImagePropertiesDlg() const { return Open(imagePropsDlg_); }
ImportsDialog* ListingWindow::ImportsDlg() const { return Open(importsDlg_); }
ExportsDialog* ListingWindow::ExportsDlg() const { return Open(exportsDlg_); }
GotoDialog* ListingWindow::GotoDlg() const { return Open(gotoDlg_); }
FindDialog* ListingWindow::FindDlg() const { return Open(findDlg_); }
XrefsDialog* ListingWindow::XrefsDlg() const { return Open(xrefsDlg_); }
DumpWindow* ListingWindow::PreviewDumpWindow() const { return Open(preview_); }
DumpWindow* ListingWindow::PinnedDumpWindow() const { return Open(pinned_); }

void ListingWindow::CloseOwnedWindows() {
  Close(imagePropsDlg_);
  Close(importsDlg_);
  Close(exportsDlg_);
  Close(gotoDlg_);
  Close(xrefsDlg_);
  Close(pinned_);
  Close(preview_);
}

void ListingWindow::SetPe(bool on) {
  if (on == s_.isPe) return;
  s_.isPe = on;
  emit imageKindChanged();
}

void ListingWindow::SetProgramOffsetsAvailable(bool on) {
  if (on == s_.programOffsetsAvailable) return;
  s_.programOffsetsAvailable = on;
  emit imageKindChanged();
}

int ListingWindow::LoadFile() {
  if (s_.fileMemory.Allocated()) {
    s_.fileMemory.Free();
    s_.view.fileSize = 0;
    s_.view.top = 0;
    SetPe(false);
    SetProgramOffsetsAvailable(false);
    scrollBar_->SetPos(0, true);
    Repaint();
  }
  CloseOwnedWindows();
  ClearSelection();
  xrefs_.reset();
  history_.Clear();
  findHit_.reset();
  emit historyChanged();
  // The return stacks hold places of the file they were made in.
  if (s_.callReturns.Depth() > 0 || s_.jumpReturns.Depth() > 0) {
    s_.callReturns = ReturnStack();
    s_.jumpReturns = ReturnStack();
    emit returnsChanged();
  }

  const LoadResult r = x86dasm::LoadFile(s_.fileMemory, s_.fileName.c_str());
  if (!r.Ok()) {
    const MessageText m = LoadErrorText(r.error);
    MessageBox(this, m.message, m.title, platform::MessageIcon::Warning);
    codeNote_ = nullptr;
    s_.pe32Plus = s_.dotNet = false;
    return int(r.error);
  }
  s_.view.fileSize = int32_t(r.size);
  s_.kind = r.kind;
  codeNote_ = r.CodeNote();
  s_.pe32Plus = r.pe32Plus;
  s_.dotNet = r.dotNet;
  Repaint();
  if (r.kind == ImageKind::PeImage) {
    SetPe(true);
    SetView(r.pe32Plus ? ListingView::Asm64 : ListingView::Asm32);
  } else if (r.kind == ImageKind::DosProgram) {
    if (r.programOffsetsAvailable) SetProgramOffsetsAvailable(true);
    SetView(ListingView::Asm16);
  }
  emit fileLoaded();
  return 0;
}

void ListingWindow::OpenFile() {
  platform::OpenFileRequest request;
  request.title = kOpenFileTitle;
  request.filterName = kOpenFileFilterName;
  request.filterPattern = kOpenFileFilterPattern;
  request.initialPath = s_.fileName;
  std::string chosen = s_.fileName;
  if (!platform::GetOpenFileName(request, chosen)) return;
  OpenNamedFile(chosen);
}

void ListingWindow::OpenNamedFile(const std::string& path) {
  s_.fileName = path;
  if (LoadFile() != 0) {
    emit quitRequested(2);
    return;
  }
  const ScrollRange range = ListingScrollRange(s_.view, false);
  scrollBar_->SetRange(range.min, range.max, true);
  scrollBar_->SetPos(0, true);
  Repaint();
}

// The scroll range and position of the view the commands switch to.
void ListingWindow::SetViewScrollBar() {
  const ScrollRange range = ListingScrollRange(s_.view, false);
  scrollBar_->SetRange(range.min, range.max, true);
  scrollBar_->SetPos(ListingScrollPos(s_.view), true);
}

void ListingWindow::SetView(ListingView view) {
  if (view == View()) return;
  ClearSelection();
  if (view == ListingView::Hex) {
    s_.view.hexMode = true;
  } else {
    s_.view.hexMode = false;
    s_.view.mode = ModeOf(view);
  }
  SetViewScrollBar();
  Repaint();
  emit viewChanged();
}

void ListingWindow::ToggleHexView() {
  if (!s_.view.hexMode) SetView(ListingView::Hex);
  else SetView(AsmView(s_.view.mode));
}

void ListingWindow::SetInstructionSet(InstructionSet isa) {
  if (isa == s_.view.isa) return;
  const InstructionSet decoded = DecodedSet();
  s_.view.isa = isa;
  if (!s_.view.hexMode && DecodedSet() != decoded) {
    // Lines fall elsewhere: the top line stays, the selection of whole lines goes.
    ClearSelection();
    Repaint();
  }
  emit instructionSetChanged();
}

void ListingWindow::ShowFileOffsets() {
  if (!s_.programOffsetsShown) return;
  ClearSelection();
  s_.programOffsetsShown = false;
  Repaint();
  emit offsetsModeChanged();
}

void ListingWindow::ShowProgramOffsets() {
  if (s_.programOffsetsShown || !s_.programOffsetsAvailable) return;
  ClearSelection();
  s_.programOffsetsShown = true;
  Repaint();
  emit offsetsModeChanged();
}

void ListingWindow::SetAutoStringSearch(bool on) {
  if (on == s_.autoStringSearch) return;
  s_.autoStringSearch = on;
  Repaint();
  emit autoStringSearchChanged();
}

void ListingWindow::ShowGotoDialog() {
  if (GotoDialog* open = GotoDlg()) {
    open->raise();
    open->activateWindow();
    return;
  }
  auto* dialog = new GotoDialog(this, s_.fileMemory, [this](int32_t o) { GotoOffset(o); });
  if (dialog->Create()) gotoDlg_ = dialog;
}

// A PE dialog: for a PE image the one dialog of its kind, otherwise the message of its title.
template <class Dialog, class Make>
void ListingWindow::OpenPeDialog(QPointer<Dialog>& dialog, const char* noPeTitle, Make make) {
  if (!s_.isPe) {
    MessageBox(this, kNoPeMessage, noPeTitle, platform::MessageIcon::Information);
    return;
  }
  if (Dialog* open = Open(dialog)) {
    open->raise();
    open->activateWindow();
    return;
  }
  try {
    Dialog* made = make();
    if (made->Create()) dialog = made;  // a dialog that closes itself at once is deleted
  } catch (const std::bad_alloc&) {
    MessageBox(this, kNotEnoughMemoryMessage, kNotEnoughMemoryTitle);
  }
}

void ListingWindow::ShowImageProperties() {
  OpenPeDialog(imagePropsDlg_, kNoImagePropsTitle,
               [this] { return new ImagePropertiesDialog(this, s_.fileMemory); });
}

void ListingWindow::ShowImports() {
  OpenPeDialog(importsDlg_, kCantShowImportsTitle,
               [this] { return new ImportsDialog(this, s_.fileMemory); });
}

void ListingWindow::ShowExports() {
  OpenPeDialog(exportsDlg_, kCantShowExportsTitle, [this] {
    return new ExportsDialog(this, s_.fileMemory, [this](int32_t o) { GotoOffset(o); });
  });
}

void ListingWindow::GotoEntryPoint() {
  if (!CanGotoEntryPoint()) return;
  ImageLock lock(s_.fileMemory);
  if (!lock) {
    MessageBox(this, kEpLockErrorMessage, kEpLockErrorTitle);
    return;
  }
  const EntryPoint ep = FindEntryPoint(lock.View(), s_.isPe, s_.programOffsetsAvailable);
  if (ep.status == EntryPoint::Status::Message) MessageBox(this, ep.message, ep.title);
  else if (ep.status == EntryPoint::Status::Found) GotoOffset(int32_t(ep.offset));
}

void ListingWindow::CallReturn() { Return(s_.callReturns, kReturnPfuiTitle); }
void ListingWindow::JumpReturn() { Return(s_.jumpReturns, kJmpReturnPfuiTitle); }

// Goes back to the newest line of a return stack.
void ListingWindow::Return(ReturnStack& stack, const char* emptyTitle) {
  uint32_t offset = 0;
  if (!stack.Pop(offset)) {
    MessageBox(this, kHowDidYouGetHere, emptyTitle);
    return;
  }
  GotoOffset(int32_t(offset));
  emit returnsChanged();
}

// Scrolling --------------------------------------------------------------------------------

void ListingWindow::GotoOffset(int32_t offset) {
  const Place here = Here();
  if (x86dasm::GotoOffset(s_.view, *this, offset)) {
    history_.Jump(here, Here());
    emit historyChanged();
    return;
  }
  MessageBox(this, FormatHex8(uint32_t(offset)).View(), kInvalidGotoTitle);
}

void ListingWindow::MoveTo(const Place& place) {
  SetView(place.view);
  x86dasm::GotoOffset(s_.view, *this, int32_t(place.offset));
}

void ListingWindow::Back() {
  Place to;
  if (!history_.Back(Here(), to)) return;
  MoveTo(to);
  emit historyChanged();
}

void ListingWindow::Forward() {
  Place to;
  if (!history_.Forward(Here(), to)) return;
  MoveTo(to);
  emit historyChanged();
}

void ListingWindow::Scroll(ScrollAction action, uint16_t thumb) {
  ImageLock lock(s_.fileMemory);
  VScroll(s_.view, *this, action, thumb, lock.View());
}

void ListingWindow::Key(ListingKey key) {
  if (key == ListingKey::Tab) {
    ToggleHexView();
    return;
  }
  if (key == ListingKey::Left || key == ListingKey::Right) {
    StepByte(s_.view, *this, key == ListingKey::Left ? -1 : 1);
    return;
  }
  const int action = ScrollActionForKey(key);
  if (action >= 0) Scroll(ScrollAction(action), 0);
}

void ListingWindow::Wheel(const WheelTurn& turn) {
  ImageLock lock(s_.fileMemory);
  WheelScroll(s_.view, *this, WheelAccumulator(), turn, lock.View());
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

void ListingWindow::ClosePreview() { Close(preview_); }

// The screen model -------------------------------------------------------------------------

const Screen& ListingWindow::CurrentScreen() {
  if (screenValid_) return screen_;
  screenValid_ = true;
  ImageLock lock(s_.fileMemory);
  if (!s_.fileMemory.Allocated() || !lock) {
    screen_.lines.clear();
    screen_.references.Clear();
    return screen_;
  }
  ScreenRequest request;
  request.settings = Settings(lock.View());
  request.references =
      MakeReferenceContext(lock.View(), s_.view.mode, s_.isPe, s_.programOffsetsAvailable);
  request.top = uint32_t(s_.view.top);
  request.linesPerPage = s_.view.LinesPerPage();
  request.lineHeight = font_.lineHeight;
  request.hexMode = s_.view.hexMode;
  BuildScreen(request, font_.Measure(), screen_);
  return screen_;
}

ListingSettings ListingWindow::Settings(ImageView image) const {
  return MakeListingSettings(image, s_.view.mode, PeLabels(s_.fileMemory.Labels(), s_.view.mode),
                             s_.autoStringSearch, s_.programOffsetsShown,
                             s_.programOffsetsAvailable, s_.view.isa);
}

void ListingWindow::Paint(QPainter& painter) {
  const Screen& screen = CurrentScreen();
  LineRange selected;
  if (selection_) selected = {SelectionBegin(), SelectionEnd()};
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
  ResizeListing(s_.view, *this, viewport()->height());
}

void ListingWindow::keyPressEvent(QKeyEvent* event) {
  RunGuarded(this, [&] { KeyInput(event); });
}

void ListingWindow::KeyInput(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && selection_) {
    ClearSelection();
    return;
  }
  if ((event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                             Qt::MetaModifier)) == Qt::ShiftModifier) {
    // Shift with the vertical keys extends the selection by lines.
    const int page = std::max(1, LinesPerPage() - 1);
    int lines = 0;
    switch (event->key()) {
      case Qt::Key_Up: lines = -1; break;
      case Qt::Key_Down: lines = 1; break;
      case Qt::Key_PageUp: lines = -page; break;
      case Qt::Key_PageDown: lines = page; break;
      default: break;
    }
    if (lines != 0) {
      ExtendSelection(lines);
      return;
    }
  }
  const std::optional<ListingKey> key = ListingKeyOf(*event);
  if (!key) {
    event->ignore();
    return;
  }
  Key(*key);
}

void ListingWindow::wheelEvent(QWheelEvent* event) {
  RunGuarded(this, [&] {
    for (const WheelTurn& turn : platform::WheelTurns(*event)) Wheel(turn);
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
      if (mouse->button() == Qt::BackButton) Back();
      if (mouse->button() == Qt::ForwardButton) Forward();
      if (mouse->button() != Qt::LeftButton) return true;
      // A press on a line outside the references selects it; a reference is followed on release.
      const Screen& screen = CurrentScreen();
      if (x86dasm::HitTest(screen.references, p.x(), p.y()) < screen.references.count) return true;
      const int line = screen.LineAt(p.y(), font_.lineHeight);
      if (line < 0) return true;
      SelectLine(screen.lines[size_t(line)].offset, mouse->modifiers() & Qt::ShiftModifier);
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
        if (p.y() < 0 || p.y() >= s_.view.clientHeight) {
          if (!autoScroll_.isActive()) autoScroll_.start();
        } else {
          autoScroll_.stop();
          const Screen& screen = CurrentScreen();
          const int line = screen.LineAt(p.y(), font_.lineHeight);
          if (line >= 0) SelectLine(screen.lines[size_t(line)].offset, true);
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
  auto* preview = new DumpWindow(r.position, s_.fileMemory, false, at, this, font_);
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
    Close(pinned_);
    auto* pinned = new DumpWindow(r.position, s_.fileMemory, true, rect.topLeft(), this, font_);
    pinned->SetupWindow();
    pinned_ = pinned;
    Repaint();
    return;
  }
  const bool call = r.kind == kCallRef || r.kind == kFarCallRef;
  (call ? s_.callReturns : s_.jumpReturns).Push(uint32_t(r.position));
  emit returnsChanged();
  ImageLock lock(s_.fileMemory);
  if (!lock) {
    MessageBox(this, kEpLockErrorMessage, kFollowLockErrorTitle);
    return;
  }
  const ReferenceContext context =
      MakeReferenceContext(lock.View(), s_.view.mode, s_.isPe, s_.programOffsetsAvailable);
  GotoOffset(int32_t(FollowedFileOffset(r, context)));
}

// Selection ---------------------------------------------------------------------------------

uint32_t ListingWindow::SelectionBegin() const {
  return selection_ ? std::min(selection_->first, selection_->second) : 0;
}

uint32_t ListingWindow::SelectionEnd() const {
  if (!selection_) return 0;
  const uint32_t last = std::max(selection_->first, selection_->second);
  if (last == uint32_t(s_.view.fileSize) && last > 0) return last;  // the whole file
  ImageLock lock(const_cast<FileImage&>(s_.fileMemory));
  if (!lock) return last;
  return std::max(last + 1, LineEndOffset(Settings(lock.View()), s_.view.hexMode, last));
}

void ListingWindow::SetSelection(std::optional<std::pair<uint32_t, uint32_t>> selection) {
  if (selection == selection_) return;
  selection_ = selection;
  viewport()->update();
  emit selectionChanged();
}

void ListingWindow::SelectLine(uint32_t lineOffset, bool extend) {
  if (extend && selection_) SetSelection(std::make_pair(selection_->first, lineOffset));
  else SetSelection(std::make_pair(lineOffset, lineOffset));
}

void ListingWindow::SelectAll() {
  if (s_.view.fileSize <= 0) return;
  // From the first line to the end of the file, however its lines fall.
  SetSelection(std::make_pair(0u, uint32_t(s_.view.fileSize)));
}

void ListingWindow::ClearSelection() { SetSelection(std::nullopt); }

void ListingWindow::ExtendSelection(int lines) {
  if (s_.view.fileSize <= 0) return;
  ImageLock lock(s_.fileMemory);
  if (!lock) return;
  const ListingSettings settings = Settings(lock.View());
  const uint32_t size = uint32_t(s_.view.fileSize);
  std::pair<uint32_t, uint32_t> sel =
      selection_ ? *selection_ : std::make_pair(uint32_t(s_.view.top), uint32_t(s_.view.top));
  uint32_t active = std::min(sel.second, size - 1);
  for (int n = 0; n < std::abs(lines); ++n) {
    if (lines > 0) {
      const uint32_t next = LineEndOffset(settings, s_.view.hexMode, active);
      if (next >= size || next <= active) break;
      active = next;
    } else if (s_.view.hexMode) {
      if (active < kHexLineBytes) break;
      active -= kHexLineBytes;
    } else {
      ScrollView v = s_.view;
      v.top = int32_t(active);
      const int32_t previous = x86dasm::StepBack(v, lock.View());
      if (previous >= int32_t(active)) break;
      active = uint32_t(previous);
    }
  }
  sel.second = active;
  SetSelection(sel);
  EnsureVisible(active);
}

// Scrolls the listing until the line at lineOffset is on the screen.
void ListingWindow::EnsureVisible(uint32_t lineOffset) {
  if (lineOffset < uint32_t(s_.view.top)) {
    x86dasm::GotoOffset(s_.view, *this, int32_t(lineOffset));
    return;
  }
  for (int guard = 0; guard < 4 * std::max(1, LinesPerPage()); ++guard) {
    const Screen& screen = CurrentScreen();
    if (screen.lines.empty() || lineOffset < screen.lines.back().next ||
        int(screen.lines.size()) < LinesPerPage())
      return;
    const int32_t top = s_.view.top;
    Scroll(kScrollLineDown, 0);
    if (s_.view.top == top) return;
  }
}

void ListingWindow::AutoScroll() {
  if (!dragging_) {
    autoScroll_.stop();
    return;
  }
  Scroll(dragY_ < 0 ? kScrollLineUp : kScrollLineDown, 0);
  const Screen& screen = CurrentScreen();
  if (screen.lines.empty()) return;
  SelectLine(dragY_ < 0 ? screen.lines.front().offset : screen.lines.back().offset, true);
}

void ListingWindow::CopyLines() {
  CopySelection(QStringLiteral("Copying lines..."),
                s_.view.hexMode ? SelectionText::HexLines : SelectionText::AsmLines);
}

void ListingWindow::CopyBytes() {
  CopySelection(QStringLiteral("Copying bytes..."), SelectionText::HexPairs);
}

// The text of the selected lines, to the clipboard and the primary selection.
void ListingWindow::CopySelection(const QString& label, SelectionText what) {
  if (!selection_) return;
  const uint32_t begin = SelectionBegin(), end = SelectionEnd();
  ImageLock lock(s_.fileMemory);
  if (!lock) return;
  const ListingSettings settings = Settings(lock.View());
  // Each byte as the character of the same code (the X11 STRING target carries the printer's
  // bytes unchanged).
  QByteArray text;
  bool ascii = true;
  SelectionTextWritten written;
  const uint64_t limit = MaxCopyText();
  const bool done = RunLongWork(this, label, [&](const WorkControl& w) {
    written = WriteSelectionText(settings, what, begin, end, limit,
                                 [&](std::string_view piece) {
                                   text.append(piece.data(), qsizetype(piece.size()));
                                   ascii = ascii && IsAscii(piece.data(), piece.size());
                                 },
                                 w);
    return !written.cancelled && !written.tooLarge;
  });
  if (written.tooLarge) {
    text = QByteArray();
    MessageBox(this, kCopyTooLargeMessage, kCopyTitle, platform::MessageIcon::Information);
    return;
  }
  if (!done) return;
  RunGuarded(this, [&] { PutOnClipboard(text, ascii, this); });
}

// Find ---------------------------------------------------------------------------------------

void ListingWindow::ShowFindDialog() {
  if (FindDialog* open = FindDlg()) {
    open->Reopen(lastFind_);
    return;
  }
  auto* dialog = new FindDialog(this, lastFind_);
  connect(dialog, &FindDialog::findRequested, this,
          [this](const FindRequest& request, bool forward) {
            RunGuarded(this, [&] { Find(request, forward); });
          });
  dialog->show();
  dialog->activateWindow();
  findDlg_ = dialog;
}

void ListingWindow::Find(const FindRequest& request, bool forward) {
  lastFind_ = request;
  hasLastFind_ = true;
  const PreparedFind find = PrepareFind(request);
  if (!find.ok) {
    MessageBox(FindDlg() ? static_cast<QWidget*>(FindDlg()) : this, find.error, kFindTitle);
    return;
  }
  if (s_.view.fileSize <= 0) {
    emit statusMessage(QStringLiteral("Not found"));
    return;
  }
  ImageLock lock(s_.fileMemory);
  if (!lock) return;
  const ListingSettings settings = Settings(lock.View());
  const bool hex = s_.view.hexMode;
  const uint32_t top = uint32_t(s_.view.top);
  // Like an editor's search from the cursor: the top line itself is searched, unless the last
  // hit put it there.
  const bool withTop = !(findHit_ && *findHit_ == Here());
  SearchHit hit;
  const bool done = RunLongWork(this, QStringLiteral("Searching..."), [&](const WorkControl& w) {
    hit = RunFind(find, settings, hex, top, forward, withTop, w);
    return !hit.cancelled;
  });
  if (!done) {
    emit statusMessage(QStringLiteral("Search cancelled"));
    return;
  }
  if (!hit.found) {
    emit statusMessage(QStringLiteral("Not found: %1").arg(platform::FromLocal(request.text)));
    return;
  }
  GotoOffset(int32_t(hit.offset));
  SelectLine(hit.offset, false);
  findHit_ = Here();
}

void ListingWindow::FindAgain(bool forward) {
  if (!hasLastFind_) {
    ShowFindDialog();
    return;
  }
  Find(lastFind_, forward);
}

// Cross-references ---------------------------------------------------------------------------

void ListingWindow::ShowCrossReferences() {
  if (s_.view.fileSize <= 0) return;
  const uint32_t target = selection_ ? SelectionBegin() : uint32_t(s_.view.top);
  if (!xrefs_ || xrefsMode_ != s_.view.mode || xrefsSet_ != DecodedSet() ||
      xrefsStrings_ != s_.autoStringSearch) {
    ImageLock lock(s_.fileMemory);
    if (!lock) return;
    // The code is listed in the assembler view's decoding mode.
    const ListingSettings settings = Settings(lock.View());
    const ReferenceContext context =
        MakeReferenceContext(lock.View(), s_.view.mode, s_.isPe, s_.programOffsetsAvailable);
    std::shared_ptr<XrefIndex> index;
    const bool done =
        RunLongWork(this, QStringLiteral("Finding cross-references..."), [&](const WorkControl& w) {
          const std::vector<CodeRange> ranges = FindCodeRanges(lock.View(), s_.kind);
          index = std::make_shared<XrefIndex>();
          return BuildXrefIndex(settings, context, ranges, *index, w);
        });
    if (!done) {
      emit statusMessage(QStringLiteral("Search cancelled"));
      return;
    }
    xrefs_ = std::move(index);
    xrefsMode_ = s_.view.mode;
    xrefsSet_ = DecodedSet();
    xrefsStrings_ = s_.autoStringSearch;
  }
  RunGuarded(this, [&] { OpenCrossReferences(target); });
}

// The list of the lines that refer to target, as a view into the index: each line is made from
// the file image when the list shows it, in the view the listing had when the list opened.
void ListingWindow::OpenCrossReferences(uint32_t target) {
  if (xrefs_->SourcesIn(target).empty()) {
    emit statusMessage(
        QStringLiteral("No cross-references to %1").arg(platform::Hex8(target)));
    return;
  }
  Close(xrefsDlg_);
  const int mode = s_.view.mode;
  const InstructionSet isa = s_.view.isa;
  const bool strings = s_.autoStringSearch, shown = s_.programOffsetsShown,
             available = s_.programOffsetsAvailable;
  auto lineText = [this, mode, isa, strings, shown, available](uint32_t offset) {
    std::string text;
    ImageLock lock(s_.fileMemory);
    if (!lock) return text;
    const ListingSettings settings =
        MakeListingSettings(lock.View(), mode, PeLabels(s_.fileMemory.Labels(), mode), strings,
                            shown, available, isa);
    AppendAsmText(settings, offset, uint64_t(offset) + 1, 1, text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  auto* dialog = new XrefsDialog(this, target, xrefs_, lineText, font_);
  connect(dialog, &XrefsDialog::goTo, this, [this](uint32_t offset) {
    RunGuarded(this, [&] {
      GotoOffset(int32_t(offset));
      SelectLine(offset, false);
    });
  });
  dialog->show();
  dialog->activateWindow();
  xrefsDlg_ = dialog;
}

}  // namespace x86dasm
