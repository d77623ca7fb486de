#include "gui/listing/tdwin.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdio>

#include "decoder/decoder.h"
#include "gui/shell/commands.h"
#include "gui/shell/tdapp.h"
#include "listing/entry_point.h"
#include "pe/labels.h"
#include "platform/file_dialog.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"

namespace x86dasm {

using platform::MessageBox;

namespace {

constexpr char kOpenTitle[] = "Open file to disassemble...";
constexpr char kOpenFilterName[] = "All files(*.*)";
constexpr char kOpenFilterPattern[] = "*.*";
constexpr char kInvalidGotoTitle[] = "Invalid goto address:";
constexpr char kLockErrorText[] = "Unable to lock file memory!";
constexpr char kHowDidYouGetHere[] = "How did you get here ?)";
constexpr char kReturnPfuiTitle[] = "TDWin::CmReturn() says \"PFUI!\"";
constexpr char kJmpReturnPfuiTitle[] = "TDWin::CmJmpReturn() says \"PFUI!\"";

}  // namespace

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
  viewport()->setAutoFillBackground(false);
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
  s_.view.clientHeight = 360;
  resize(600, 360);
  if (LoadFile() != 0) {
    PostQuit(1);
    return false;
  }
  return true;
}

void TDWin::PostQuit(int code) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
      Qt::QueuedConnection);
}

void TDWin::CloseOwnedWindows() {}

int TDWin::LoadFile() {
  if (s_.fileMemory.Allocated()) {
    s_.fileMemory.Free();
    s_.view.fileSize = 0;
    s_.view.top = 0;
    ShowPEMenus(false);
    SetProgramOffsetsAvailable(false);
    scrollBar_->SetPos(0, true);
  }
  CloseOwnedWindows();

  const LoadResult r = x86dasm::LoadFile(s_.fileMemory, s_.fileName.c_str());
  if (!r.Ok()) {
    const MessageText m = LoadErrorText(r.error);
    MessageBox(this, m.message, m.title, platform::kMbOk | platform::kMbIconExclamation);
    if (app_) app_->UpdateCommandUi();
    return int(r.error);
  }
  s_.view.fileSize = int32_t(r.size);
  if (app_) app_->ShowFileSize(int(r.size));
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
  if (on != s_.isPe && menu) {
    if (on) {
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
  for (const auto& entry : kTable) {
    if (entry.id != id) continue;
    // A disabled command does nothing, also when it arrives without its menu item or button.
    if ((id == kCmProgramOffsets && !CeProgramOffsets()) || (id == kCmGotoEP && !CeGotoEP()))
      return true;
    (this->*entry.handler)();
    if (app_) app_->UpdateCommandUi();
    return true;
  }
  return false;
}

void TDWin::CmFileOpen() {
  platform::OpenFileRequest request;
  request.title = kOpenTitle;
  request.filterName = kOpenFilterName;
  request.filterPattern = kOpenFilterPattern;
  request.initialPath = s_.fileName;
  std::string chosen = s_.fileName;
  if (!platform::GetOpenFileName(request, chosen)) return;
  s_.fileName = chosen;
  if (LoadFile() != 0) {
    PostQuit(2);
    return;
  }
  if (app_) app_->SetTitle(s_.fileName);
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

void TDWin::Cm32Bit() {
  if (app_) app_->SetViewModeButton(1);
  platform::MenuBar* menu = app_ ? app_->Menu() : nullptr;
  if (!menu || menu->IsChecked(kCm32Bit)) return;
  menu->CheckItem(kCm32Bit, true);
  if (!menu->IsChecked(kCm16Bit)) menu->CheckItem(kCmHexDump, false);
  else menu->CheckItem(kCm16Bit, false);
  menu->CheckPopup({kViewMenuPos, kAssembleMenuPos}, true);
  s_.view.hexMode = false;
  SetDecodingMode(32);
  SetViewScrollBar();
  menu->DrawMenuBar();
  Repaint();
}

void TDWin::Cm16Bit() {
  if (app_) app_->SetViewModeButton(0);
  platform::MenuBar* menu = app_ ? app_->Menu() : nullptr;
  if (!menu || menu->IsChecked(kCm16Bit)) return;
  menu->CheckItem(kCm16Bit, true);
  if (!menu->IsChecked(kCm32Bit)) menu->CheckItem(kCmHexDump, false);
  else menu->CheckItem(kCm32Bit, false);
  menu->CheckPopup({kViewMenuPos, kAssembleMenuPos}, true);
  s_.view.hexMode = false;
  SetDecodingMode(16);
  SetViewScrollBar();
  menu->DrawMenuBar();
  Repaint();
}

void TDWin::CmHexDump() {
  if (app_) app_->SetViewModeButton(2);
  platform::MenuBar* menu = app_ ? app_->Menu() : nullptr;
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

void TDWin::CmGoto() {}
void TDWin::CmImageProps() {}
void TDWin::CmImports() {}
void TDWin::CmExports() {}
void TDWin::CmAbout() {}

bool TDWin::CeGotoEP() const { return EntryPointEnabled(s_.isPe, s_.programOffsetsAvailable); }

void TDWin::CmGotoEP() {
  ImageLock lock(s_.fileMemory);
  if (!lock) {
    MessageBox(this, kEpLockErrorMessage, kEpLockErrorTitle, platform::kMbOk);
    return;
  }
  const EntryPoint ep = FindEntryPoint(lock.View(), s_.isPe, s_.programOffsetsAvailable);
  if (ep.status == EntryPoint::Status::Message) MessageBox(this, ep.message, ep.title, platform::kMbOk);
  else if (ep.status == EntryPoint::Status::Found) GotoOffset(int32_t(ep.offset));
}

void TDWin::CmReturn() {
  uint32_t offset = 0;
  if (!s_.callReturns.Pop(offset)) {
    MessageBox(this, kHowDidYouGetHere, kReturnPfuiTitle, platform::kMbOk);
    return;
  }
  GotoOffset(int32_t(offset));
  if (s_.callReturns.Depth() == 0 && app_ && app_->Menu()) {
    app_->Menu()->DeleteItem(kCmReturn);
    app_->Menu()->DrawMenuBar();
  }
}

void TDWin::CmJmpReturn() {
  uint32_t offset = 0;
  if (!s_.jumpReturns.Pop(offset)) {
    MessageBox(this, kHowDidYouGetHere, kJmpReturnPfuiTitle, platform::kMbOk);
    return;
  }
  GotoOffset(int32_t(offset));
  if (s_.jumpReturns.Depth() == 0 && app_ && app_->Menu()) {
    app_->Menu()->DeleteItem(kCmJmpReturn);
    app_->Menu()->DrawMenuBar();
  }
}

// Scrolling --------------------------------------------------------------------------------

void TDWin::GotoOffset(int32_t offset) {
  if (x86dasm::GotoOffset(s_.view, *this, offset)) return;
  char text[16];
  std::snprintf(text, sizeof text, "%.8X", unsigned(offset));
  MessageBox(this, text, kInvalidGotoTitle, platform::kMbOk);
}

int32_t TDWin::StepBack() {
  ImageLock lock(s_.fileMemory);
  return x86dasm::StepBack(s_.view, lock.View());
}

int32_t TDWin::StepForward() {
  ImageLock lock(s_.fileMemory);
  return x86dasm::StepForward(s_.view, lock.View());
}

void TDWin::EvSize(int, int, int height) { ResizeListing(s_.view, *this, height); }

void TDWin::EvVScroll(int code, uint16_t thumb) {
  ImageLock lock(s_.fileMemory);
  VScroll(s_.view, *this, code, thumb, lock.View());
}

void TDWin::EvKeyDown(int virtualKey, int, int) {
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
void TDWin::Repaint() { viewport()->update(); }

// Painting ---------------------------------------------------------------------------------

void TDWin::Paint(QPainter& painter) {
  if (!s_.fileMemory.Allocated()) return;
  ImageLock lock(s_.fileMemory);
  s_.references.Clear();
  s_.highlighted = -1;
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
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  Paint(painter);
}

void TDWin::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  EvSize(0, viewport()->width(), viewport()->height());
}

void TDWin::keyPressEvent(QKeyEvent* event) {
  const int vk = platform::VirtualKey(*event);
  if (vk == 0) {
    event->ignore();
    return;
  }
  EvKeyDown(vk, 1, 0);
}

void TDWin::wheelEvent(QWheelEvent* event) {
  for (uint32_t param : platform::WheelParams(*event)) EvMouseWheel(param);
  event->accept();
}

}  // namespace x86dasm
