/*
 * Runs the listing window: it loads the file into its image, keeps the view state in s_, and
 * passes scrolling, keys and wheel turns to the shared listing functions, acting itself as the
 * ScrollBarPort they drive back. Commands arrive through Command's table and keep the menu check
 * marks, toolbar buttons and s_ in step, with the PE-only menu items added or removed as the
 * loaded file changes kind. A paint redraws the whole screen and refills the reference table,
 * unless only highlights changed; then only those references are redrawn. Mouse moves highlight
 * references and open a preview dump window, and a click pins the preview or follows a jump or
 * call, pushing a return stack. The dialogs and dump windows it owns clear their pointers through
 * closing notices.
 */
#include "gui/listing/tdwin.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "decoder/decoder.h"
#include "decoder/hex.h"
#include "gui/dialogs/about_dlg.h"
#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/listing/dump_win.h"
#include "gui/shell/commands.h"
#include "gui/shell/tdapp.h"
#include "listing/entry_point.h"
#include "pe/dialog_texts.h"
#include "pe/labels.h"
#include "platform/file_dialog.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"

namespace x86dasm {

using platform::MessageBox;

namespace {

constexpr char kHowDidYouGetHere[] = "How did you get here ?)";
constexpr char kReturnPfuiTitle[] = "TDWin::CmReturn() says \"PFUI!\"";
constexpr char kJmpReturnPfuiTitle[] = "TDWin::CmJmpReturn() says \"PFUI!\"";

}  // namespace

// A function-local static shared by every listing window; WheelScroll gets it by reference on each
// wheel event, so its value carries from one event to the next.
int16_t& TDWin::WheelAccumulator() {
  static int16_t accumulator = 0;
  return accumulator;
}

TDWin::TDWin(std::string fileName, TDApp* app) : app_(app) {
  InstallLabelFunctions();
  s_.fileName = std::move(fileName);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the background itself on a full paint.
  viewport()->setAutoFillBackground(false);
  // Tracking delivers mouse moves without a pressed button, which the reference highlight needs.
  viewport()->setMouseTracking(true);
  // Scroll-bar actions come back as a code and thumb position to EvVScroll, the same entry the
  // scroll keys use.
  scrollBar_ = new platform::ScrollBar(verticalScrollBar(), viewport(),
                                       [this](int code, uint16_t thumb) { EvVScroll(code, thumb); });
}

TDWin::~TDWin() {
  // The file image frees itself; nothing reads it after the owned windows are gone.
  CloseOwnedWindows();
}

bool TDWin::SetupWindow() {
  font_ = ListingFont::Make();
  s_.view.lineHeight = font_.lineHeight;
  // A starting height to match the 600 x 360 size; resizeEvent then passes the viewport's real
  // height through EvSize.
  s_.view.clientHeight = 360;
  resize(600, 360);
  // A nonzero result means the load failed and its message has already been shown.
  if (LoadFile() != 0) {
    PostQuit(1);
    return false;
  }
  return true;
}

void TDWin::PostQuit(int code) {
  // Queued on the application, so the exit takes effect once the event loop runs, even when this
  // is called before the loop starts.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
      Qt::QueuedConnection);
}

// Closes and deletes the owned windows: the window is destroyed first (a pinned dump window's
// closing notice may already delete it), then the object is deleted if still held.
void TDWin::CloseOwnedWindows() {
  DestroyDialog(imPropDlg_);
  DestroyDialog(importsDlg_);
  DestroyDialog(exportsDlg_);
  DestroyDialog(gotoDlg_);
  DestroyDumpWin(pinned_);
  DestroyDumpWin(preview_);
}

template <class Dialog>
void TDWin::DestroyDialog(Dialog*& dialog) {
  if (!dialog) return;
  dialog->done(2);  // sends the closing notice, which clears the pointer
  // The notice reaches Closed, which clears this same pointer through the reference, so a pointer
  // that is still set means no notice came.
  if (dialog) {
    dialog->deleteLater();
    dialog = nullptr;
  }
}

template <class Dialog>
void TDWin::Closed(Dialog*& dialog) {
  if (!dialog) return;
  // Hidden at once, while the deletion waits for the event loop.
  dialog->hide();
  dialog->deleteLater();  // the dialog may still be in its own handler
  dialog = nullptr;
}

void TDWin::ImPropDlgClosed() { Closed(imPropDlg_); }
void TDWin::ImportsDlgClosed() { Closed(importsDlg_); }
void TDWin::ExportsDlgClosed() { Closed(exportsDlg_); }
void TDWin::GotoDlgClosed() { Closed(gotoDlg_); }

void TDWin::DestroyDumpWin(TDumpWin*& win) {
  if (!win) return;
  // For the pinned window, Destroy's notice goes to DumpWinClosed, which clears pinned_. The
  // preview is made without a notice, so it is always deleted here.
  win->Destroy(2);
  if (win) {
    win->deleteLater();
    win = nullptr;
  }
}

void TDWin::DumpWinClosed() {
  // Only the pinned window is created with this notice.
  if (!pinned_) return;
  pinned_->deleteLater();
  pinned_ = nullptr;
}

int TDWin::LoadFile() {
  // On a reload the old image is freed first and the size, top, PE menus, offsets mode and scroll
  // position are reset, so a failed load shows none of the old file.
  if (s_.fileMemory.Allocated()) {
    s_.fileMemory.Free();
    s_.view.fileSize = 0;
    s_.view.top = 0;
    ShowPEMenus(false);
    SetProgramOffsetsAvailable(false);
    scrollBar_->SetPos(0, true);
  }
  // The owned dialogs and dump windows were given s_.fileMemory, so they close before the image is
  // replaced; this also runs on the first load.
  CloseOwnedWindows();

  const LoadResult r = x86dasm::LoadFile(s_.fileMemory, s_.fileName.c_str());
  if (!r.Ok()) {
    const MessageText m = LoadErrorText(r.error);
    MessageBox(this, m.message, m.title, platform::kMbOk | platform::kMbIconExclamation);
    // The command UI is refreshed even on failure, so the buttons follow the emptied state.
    if (app_) app_->UpdateCommandUi();
    return int(r.error);
  }
  s_.view.fileSize = int32_t(r.size);
  if (app_) app_->ShowFileSize(int(r.size));
  // A PE image gets the PE menus and the 32-bit view. A DOS program gets the 16-bit view, with
  // program offsets only when the loader found them. Other kinds keep the current view.
  if (r.kind == ImageKind::PeImage) {
    ShowPEMenus(true);
    Cm32Bit();
  } else if (r.kind == ImageKind::DosProgram) {
    if (r.programOffsetsAvailable) SetProgramOffsetsAvailable(true);
    Cm16Bit();
  }
  if (app_) app_->UpdateCommandUi();
  return 0;
}

void TDWin::ShowPEMenus(bool on) {
  platform::MenuBar* menu = app_ ? app_->Menu() : nullptr;
  // The menu changes only when the PE state flips, so repeated calls never insert items twice;
  // s_.isPe is set even without a menu.
  if (on != s_.isPe && menu) {
    if (on) {
      // Each item goes before the previous one, giving Image properties, Exports, Imports, About.
      menu->InsertBefore(kCmAbout, kCmImports, kImportsItem);
      menu->InsertBefore(kCmImports, kCmExports, kExportsItem);
      menu->InsertBefore(kCmExports, kCmImageProps, kImagePropsItem);
    } else {
      menu->DeleteItem(kCmImageProps);
      menu->DeleteItem(kCmImports);
      menu->DeleteItem(kCmExports);
    }
    menu->DrawMenuBar();
  }
  s_.isPe = on;
}

bool TDWin::Command(int id) {
  using Handler = void (TDWin::*)();
  static constexpr struct {
    int id;
    Handler handler;
  } kTable[] = {
      {kCmFileOpen, &TDWin::CmFileOpen},
      {kCmExit, &TDWin::CmExit},
      {kCm32Bit, &TDWin::Cm32Bit},
      {kCm16Bit, &TDWin::Cm16Bit},
      {kCmHexDump, &TDWin::CmHexDump},
      {kCmFileOffsets, &TDWin::CmFileOffsets},
      {kCmProgramOffsets, &TDWin::CmProgramOffsets},
      {kCmAutoStringSearch, &TDWin::CmAutoStringSearch},
      {kCmGoto, &TDWin::CmGoto},
      {kCmGotoEP, &TDWin::CmGotoEP},
      {kCmImageProps, &TDWin::CmImageProps},
      {kCmExports, &TDWin::CmExports},
      {kCmImports, &TDWin::CmImports},
      {kCmReturn, &TDWin::CmReturn},
      {kCmJmpReturn, &TDWin::CmJmpReturn},
      {kCmAbout, &TDWin::CmAbout},
  };
  // The first entry with the id runs; ids not in the table fall through to false, leaving them to
  // the caller.
  for (const auto& entry : kTable) {
    if (entry.id != id) continue;
    // A disabled command does nothing, also when it arrives without its menu item or button.
    if ((id == kCmProgramOffsets && !CeProgramOffsets()) || (id == kCmGotoEP && !CeGotoEP()))
      return true;
    (this->*entry.handler)();
    // Refreshed after each handler, so enabled and checked states follow the new state.
    if (app_) app_->UpdateCommandUi();
    return true;
  }
  return false;
}

void TDWin::CmFileOpen() {
  platform::OpenFileRequest request;
  request.title = kOpenFileTitle;
  request.filterName = kOpenFileFilterName;
  request.filterPattern = kOpenFileFilterPattern;
  request.initialPath = s_.fileName;
  // Starts as the current name; a cancelled dialog returns here with nothing changed.
  std::string chosen = s_.fileName;
  if (!platform::GetOpenFileName(request, chosen)) return;
  s_.fileName = chosen;
  // A failed load of the chosen file ends the program with exit code 2, after the load's message.
  if (LoadFile() != 0) {
    PostQuit(2);
    return;
  }
  if (app_) app_->SetTitle(s_.fileName);
  // Set here because the view command inside LoadFile changes the range only when it switches
  // views.
  const ScrollRange range = ListingScrollRange(s_.view, false);
  scrollBar_->SetRange(range.min, range.max, true);
  scrollBar_->SetPos(0, true);
  Repaint();
}

void TDWin::CmExit() {
  if (app_) app_->CloseFrame();
}

// The scroll range and position of the view the commands switch to.
void TDWin::SetViewScrollBar() {
  const ScrollRange range = ListingScrollRange(s_.view, false);
  scrollBar_->SetRange(range.min, range.max, true);
  scrollBar_->SetPos(ListingScrollPos(s_.view), true);
}

void TDWin::Cm32Bit() { AssemblerView(32); }
void TDWin::Cm16Bit() { AssemblerView(16); }

// The 32-bit or 16-bit assembler view: the command presses its button, and changes the rest only
// when its item is not checked yet (the check marks record the view).
void TDWin::AssemblerView(int mode) {
  const int item = mode == 32 ? kCm32Bit : kCm16Bit;
  const int other = mode == 32 ? kCm16Bit : kCm32Bit;
  // The button is pressed even when the view does not change.
  if (app_) app_->SetViewModeButton(mode == 32 ? 1 : 0);
  platform::MenuBar* menu = app_ ? app_->Menu() : nullptr;
  if (!menu || menu->IsChecked(item)) return;
  menu->CheckItem(item, true);
  if (!menu->IsChecked(other)) menu->CheckItem(kCmHexDump, false);  // from the hex dump view
  else menu->CheckItem(other, false);
  menu->CheckPopup({kViewMenuPos, kAssembleMenuPos}, true);
  s_.view.hexMode = false;
  SetDecodingMode(mode);
  SetViewScrollBar();
  menu->DrawMenuBar();
  Repaint();
}

void TDWin::CmHexDump() {
  if (app_) app_->SetViewModeButton(2);
  platform::MenuBar* menu = app_ ? app_->Menu() : nullptr;
  // Already in hex dump: only the button changes.
  if (!menu || menu->IsChecked(kCmHexDump)) return;
  menu->CheckPopup({kViewMenuPos, kAssembleMenuPos}, false);
  menu->CheckItem(kCm16Bit, false);
  menu->CheckItem(kCm32Bit, false);
  menu->CheckItem(kCmHexDump, true);
  s_.view.hexMode = true;
  SetViewScrollBar();
  menu->DrawMenuBar();
  Repaint();
}

void TDWin::CmFileOffsets() {
  // Already showing file offsets: the button is not pressed either.
  if (!s_.programOffsetsShown) return;
  if (app_) app_->SetButtonDown(kCmFileOffsets, true);
  if (platform::MenuBar* menu = app_ ? app_->Menu() : nullptr) {
    menu->CheckItem(kCmFileOffsets, true);
    menu->CheckItem(kCmProgramOffsets, false);
    menu->DrawMenuBar();
  }
  s_.programOffsetsShown = false;
  Repaint();
}

void TDWin::CmProgramOffsets() {
  // Needs offsets found by the loader; Command also blocks this through CeProgramOffsets.
  if (s_.programOffsetsShown || !s_.programOffsetsAvailable) return;
  if (app_) app_->SetButtonDown(kCmProgramOffsets, true);
  if (platform::MenuBar* menu = app_ ? app_->Menu() : nullptr) {
    menu->CheckItem(kCmProgramOffsets, true);
    menu->CheckItem(kCmFileOffsets, false);
    menu->DrawMenuBar();
  }
  s_.programOffsetsShown = true;
  Repaint();
}

void TDWin::CmAutoStringSearch() {
  s_.autoStringSearch = !s_.autoStringSearch;
  if (app_) {
    if (app_->Menu()) app_->Menu()->CheckItem(kCmAutoStringSearch, s_.autoStringSearch);
    app_->SetButtonDown(kCmAutoStringSearch, s_.autoStringSearch);
  }
  Repaint();
}

// A modeless dialog exists at most once; its command raises an open one.
template <class Dialog>
static bool RaiseOpen(Dialog* dialog) {
  if (!dialog) return false;
  dialog->raise();
  dialog->activateWindow();
  return true;
}

void TDWin::CmGoto() {
  if (RaiseOpen(gotoDlg_)) return;
  // The dialog calls GotoOffset with the chosen offset, and calls GotoDlgClosed, which clears
  // gotoDlg_, when it closes.
  gotoDlg_ = new TGotoDlg(this, s_.fileMemory, [this](int32_t o) { GotoOffset(o); },
                          [this] { GotoDlgClosed(); });
  gotoDlg_->Create();
}

// A PE dialog: for a PE image the one dialog of its kind, otherwise the message of its title.
template <class Dialog, class Make>
void TDWin::OpenPeDialog(Dialog*& dialog, const char* noPeTitle, Make make) {
  if (!s_.isPe) {
    MessageBox(this, kNoPeMessage, noPeTitle, platform::kMbOk | platform::kMbIconAsterisk);
    return;
  }
  if (RaiseOpen(dialog)) return;
  // The pointer is stored before Create, so a closing notice sent during Create finds and clears
  // it.
  dialog = make();
  dialog->Create();  // may send its closing notice at once
}

void TDWin::CmImageProps() {
  OpenPeDialog(imPropDlg_, kNoImagePropsTitle, [this] {
    return new TImPropDlg(this, s_.fileMemory, [this] { ImPropDlgClosed(); });
  });
}

void TDWin::CmImports() {
  OpenPeDialog(importsDlg_, kCantShowImportsTitle, [this] {
    return new TImportsDlg(this, s_.fileMemory, [this] { ImportsDlgClosed(); });
  });
}

void TDWin::CmExports() {
  OpenPeDialog(exportsDlg_, kCantShowExportsTitle, [this] {
    return new TExportsDlg(this, s_.fileMemory, [this](int32_t o) { GotoOffset(o); },
                           [this] { ExportsDlgClosed(); });
  });
}

void TDWin::CmAbout() {
  // Modal and on the stack, so no pointer is kept.
  TAboutDlg dialog(this);
  dialog.exec();
}

bool TDWin::CeGotoEP() const { return EntryPointEnabled(s_.isPe, s_.programOffsetsAvailable); }

void TDWin::CmGotoEP() {
  ImageLock lock(s_.fileMemory);
  if (!lock) {
    MessageBox(this, kEpLockErrorMessage, kEpLockErrorTitle, platform::kMbOk);
    return;
  }
  const EntryPoint ep = FindEntryPoint(lock.View(), s_.isPe, s_.programOffsetsAvailable);
  // The Message status shows the finder's own text, and Found goes to the offset; other statuses
  // do nothing.
  if (ep.status == EntryPoint::Status::Message) MessageBox(this, ep.message, ep.title, platform::kMbOk);
  else if (ep.status == EntryPoint::Status::Found) GotoOffset(int32_t(ep.offset));
}

void TDWin::CmReturn() { Return(s_.callReturns, kCmReturn, kReturnPfuiTitle); }
void TDWin::CmJmpReturn() { Return(s_.jumpReturns, kCmJmpReturn, kJmpReturnPfuiTitle); }

// Goes back to the newest line of a return stack; its menu item goes with the last entry.
void TDWin::Return(ReturnStack& stack, int command, const char* emptyTitle) {
  uint32_t offset = 0;
  // Pop fails on an empty stack; then only the message is shown.
  if (!stack.Pop(offset)) {
    MessageBox(this, kHowDidYouGetHere, emptyTitle, platform::kMbOk);
    return;
  }
  GotoOffset(int32_t(offset));
  // The item goes with the last entry; PushReturn adds it back with the first one.
  if (stack.Depth() == 0 && app_ && app_->Menu()) {
    app_->Menu()->DeleteItem(command);
    app_->Menu()->DrawMenuBar();
  }
}

// Scrolling --------------------------------------------------------------------------------

void TDWin::GotoOffset(int32_t offset) {
  // When the shared GotoOffset declines the offset, the message shows it through FormatHex8.
  if (x86dasm::GotoOffset(s_.view, *this, offset)) return;
  MessageBox(this, FormatHex8(uint32_t(offset)).View(), kInvalidGotoTitle, platform::kMbOk);
}

int32_t TDWin::StepBack() {
  ImageLock lock(s_.fileMemory);
  return x86dasm::StepBack(s_.view, lock.View());
}

int32_t TDWin::StepForward() {
  ImageLock lock(s_.fileMemory);
  return x86dasm::StepForward(s_.view, lock.View());
}

// Only the new height matters to the listing.
void TDWin::EvSize(int, int, int height) { ResizeListing(s_.view, *this, height); }

void TDWin::EvVScroll(int code, uint16_t thumb) {
  ImageLock lock(s_.fileMemory);
  VScroll(s_.view, *this, code, thumb, lock.View());
}

void TDWin::EvKeyDown(int virtualKey, int, int) {
  // Tab switches between the assembler view and hex dump; leaving hex dump returns to the view of
  // the current decoding mode. The UI is refreshed here because this path bypasses Command.
  if (virtualKey == kVkTab) {
    if (!s_.view.hexMode) CmHexDump();
    else if (DecodingMode() == 32) Cm32Bit();
    else Cm16Bit();
    if (app_) app_->UpdateCommandUi();
    return;
  }
  if (virtualKey == kVkLeft || virtualKey == kVkRight) {
    StepByte(s_.view, *this, virtualKey == kVkLeft ? -1 : 1);
    return;
  }
  // Other keys map to a scroll code; a negative code means the key has no scroll action.
  const int code = ScrollCodeForKey(virtualKey);
  if (code >= 0) EvVScroll(code, 0);
}

int TDWin::EvMouseWheel(uint32_t param) {
  ImageLock lock(s_.fileMemory);
  WheelScroll(s_.view, *this, WheelAccumulator(), param, lock.View());
  return 0;
}

void TDWin::SetScrollRange(int32_t min, int32_t max, bool redraw) {
  scrollBar_->SetRange(min, max, redraw);
}
void TDWin::SetScrollPos(int32_t pos, bool redraw) { scrollBar_->SetPos(pos, redraw); }
int32_t TDWin::ScrollPos() const { return scrollBar_->Pos(); }
void TDWin::Repaint() {
  // Makes the next paintEvent draw everything, instead of only the queued reference redraws.
  fullRepaint_ = true;
  viewport()->update();
}

// Painting ---------------------------------------------------------------------------------

void TDWin::Paint(QPainter& painter) {
  if (!s_.fileMemory.Allocated()) return;
  ImageLock lock(s_.fileMemory);
  // Each full paint empties the reference table and the highlight for PaintScreen to refill from
  // this screen. The preview belongs to an old highlight, so it closes, even when the lock fails.
  s_.references.Clear();
  s_.highlighted = -1;
  DestroyDumpWin(preview_);
  if (!lock) return;
  ScreenRequest request;
  request.settings = MakeListingSettings(lock.View(), s_.autoStringSearch,
                                         s_.programOffsetsShown, s_.programOffsetsAvailable);
  request.references = MakeReferenceContext(lock.View(), s_.isPe, s_.programOffsetsAvailable);
  request.top = uint32_t(s_.view.top);
  request.linesPerPage = s_.view.LinesPerPage();
  request.hexMode = s_.view.hexMode;
  PaintScreen(painter, font_, request, s_.references);
}

// Qt events --------------------------------------------------------------------------------

bool TDWin::event(QEvent* event) {
  // Activation changes are swallowed, like the focus handlers, so activating the window causes no
  // repaint.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
    return true;
  // Tab belongs to the listing (it toggles the view), not to the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TDWin::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QColor window = palette().color(QPalette::Base);
  if (!fullRepaint_ && !redrawRefs_.empty()) {
    // Only references whose highlight changed: the rest of the screen stays as painted.
    painter.setFont(font_.font);
    for (int i : redrawRefs_) {
      // Indexes no longer in the current table are skipped.
      if (i < 0 || i >= s_.references.count) continue;
      const Reference& r = s_.references.refs[i];
      const TargetText text = FormatTargetText(r, DecodingMode());
      const QColor kind = ToQColor(ReferenceColour(r.kind));
      // The highlighted reference gets white text on its kind's colour; the others get their
      // colour on the window background, which undoes an old highlight.
      if (i == s_.highlighted)
        DrawListingText(painter, font_, text.View(), r.left, r.top, Qt::white, &kind);
      else
        DrawListingText(painter, font_, text.View(), r.left, r.top, kind, &window);
    }
    redrawRefs_.clear();
    return;
  }
  // A full paint draws every reference, so the queued redraws are dropped.
  fullRepaint_ = false;
  redrawRefs_.clear();
  painter.fillRect(viewport()->rect(), window);
  Paint(painter);
}

// Reference following -----------------------------------------------------------------------

void TDWin::RedrawReference(int index) {
  const Reference& r = s_.references.refs[index];
  redrawRefs_.push_back(index);
  // Only the reference's rectangle is invalidated, one line high; the width of at least 1 keeps a
  // zero-width reference's area non-empty.
  viewport()->update(QRect(r.left, r.top, std::max<int>(r.width, 1), font_.lineHeight));
}

void TDWin::EvMouseMove(int, QPoint p) {
  // Repeated moves to the same point are ignored. lastMouse_ starts at (-12, -13), so the first
  // real move gets through.
  if (p == lastMouse_) return;
  lastMouse_ = p;
  const ReferenceTable& refs = s_.references;
  const int i = HitTest(p);
  // The hit test misses when its index is not below the table's count.
  const bool hit = i < refs.count;
  // The pinned window already shows this reference's position, so no preview opens for it.
  const bool shown = hit && pinned_ && pinned_->Offset() == refs.refs[i].position;
  const bool open = s_.highlighted != i && hit && refs.refs[i].kind == kDataRef && !shown;
  // Leaving the highlighted reference unhighlights it. The preview closes unless the new spot is
  // another data reference the pinned window does not show; that case reuses it below.
  if (s_.highlighted != -1 && s_.highlighted < refs.count && s_.highlighted != i) {
    const int old = s_.highlighted;
    s_.highlighted = -1;
    RedrawReference(old);
    if (preview_ && (!hit || shown || refs.refs[i].kind != kDataRef)) DestroyDumpWin(preview_);
  }
  if (!hit) return;
  s_.highlighted = i;
  RedrawReference(i);
  if (open) {
    const Reference& r = refs.refs[i];
    // An open preview moves to the new position instead of being recreated.
    if (preview_) {
      preview_->SetOffset(r.position);
      preview_->update();
    } else {
      // Opens 70 pixels right of and 25 below the reference's corner: a reference at (100, 40)
      // puts it at viewport point (170, 65), mapped to the screen.
      QPoint at = viewport()->mapToGlobal(QPoint(r.left + 70, r.top + 25));
      preview_ = new TDumpWin(r.position, s_.fileMemory, false, at, this, nullptr);
      // Kept inside the screen.
      if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // area.right() + 1 is the first pixel past the area, so the window's right edge (and
        // likewise its bottom) is pulled back to fit inside.
        if (at.x() + preview_->width() > area.right() + 1) at.setX(area.right() + 1 - preview_->width());
        if (at.y() + preview_->height() > area.bottom() + 1)
          at.setY(area.bottom() + 1 - preview_->height());
        preview_->move(at);
      }
      preview_->SetupWindow();
    }
  }
}

void TDWin::PushReturn(ReturnStack& stack, int command, const char* text, uint32_t offset) {
  stack.Push(offset);
  // The menu item is added only with the first entry.
  if (stack.Depth() == 1 && app_ && app_->Menu()) {
    app_->Menu()->InsertBefore(kCmAbout, command, text);
    app_->Menu()->DrawMenuBar();
  }
}

void TDWin::EvLButtonUp(int, QPoint p) {
  const int i = HitTest(p);
  // A release counts only over the reference that the mouse moves highlighted.
  if (i != s_.highlighted || i < 0 || i >= s_.references.count) return;
  const Reference r = s_.references.refs[i];
  if (r.kind == kDataRef) {
    // A data reference without a preview, such as one the pinned window already shows, does
    // nothing.
    if (!preview_) return;
    QRect rect = preview_->frameGeometry();
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The window is raised by the title bar height, but never above the screen top, plus 1: top
    // 200 with a 30-pixel caption gives 171. It is then widened by a scroll bar's width.
    rect.moveTop(rect.top() - std::min(caption, rect.top()) + 1);
    rect.setRight(rect.right() + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (const QScreen* screen = this->screen()) {
      const int excess = rect.right() - screen->availableGeometry().right();
      // If the widened frame passes the screen's right edge, it shifts left by the excess.
      if (excess > 0) rect.moveLeft(rect.left() - excess);
    }
    // Only one pinned window exists: the preview and any old pinned window close first.
    DestroyDumpWin(preview_);
    DestroyDumpWin(pinned_);
    pinned_ = new TDumpWin(r.position, s_.fileMemory, true, rect.topLeft(), this,
                           [this] { DumpWinClosed(); });
    pinned_->SetupWindow();
    Repaint();
    return;
  }
  // Calls go on the call stack and every other reference on the jump stack; the reference's
  // position is pushed for Return to go back to.
  const bool call = r.kind == kCallRef || r.kind == kFarCallRef;
  if (call) PushReturn(s_.callReturns, kCmReturn, kReturnItem, uint32_t(r.position));
  else PushReturn(s_.jumpReturns, kCmJmpReturn, kJmpReturnItem, uint32_t(r.position));
  ImageLock lock(s_.fileMemory);
  if (!lock) {
    MessageBox(this, kEpLockErrorMessage, "TDWin::EvLButtonUp() : memory error!", platform::kMbOk);
    return;
  }
  const ReferenceContext context =
      MakeReferenceContext(lock.View(), s_.isPe, s_.programOffsetsAvailable);
  // The reference context turns the target into a file offset; GotoOffset reports an offset it
  // cannot show.
  GotoOffset(int32_t(FollowedFileOffset(r, context)));
}

bool TDWin::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      return true;
    case QEvent::MouseMove:
      // Handled here, without the base handler.
      EvMouseMove(0, static_cast<QMouseEvent*>(event)->position().toPoint());
      return true;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        EvLButtonUp(0, static_cast<QMouseEvent*>(event)->position().toPoint());
      return true;
    case QEvent::Leave:
      // The mouse left the window: clear the highlight and close the preview.
      EvMouseMove(0, QPoint(-1, -1));
      // Unlike the cases above, Leave also reaches the base handler.
      break;
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TDWin::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Runs after the base resize, so the viewport already has its new height.
  EvSize(0, viewport()->width(), viewport()->height());
}

void TDWin::keyPressEvent(QKeyEvent* event) {
  const int vk = platform::VirtualKey(*event);
  // A key with no virtual key is ignored, which lets Qt pass it to the parent.
  if (vk == 0) {
    event->ignore();
    return;
  }
  EvKeyDown(vk, 1, 0);
}

void TDWin::wheelEvent(QWheelEvent* event) {
  // One Qt wheel event may give several parameters, each handled as its own wheel turn.
  for (uint32_t param : platform::WheelParams(*event)) EvMouseWheel(param);
  event->accept();
}

}  // namespace x86dasm
