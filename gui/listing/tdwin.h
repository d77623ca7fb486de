// TDWin: the listing window, the frame's client. It owns the file image and the view settings,
// paints the listing a line at a time, and takes the keys, scroll-bar actions, wheel turns and
// commands routed to it.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/listing/listing_painter.h"
#include "listing/file_image.h"
#include "listing/references.h"
#include "listing/scroll.h"

namespace x86dasm {

namespace platform {
class ScrollBar;
}
class TDApp;
class TDumpWin;
class TImPropDlg;
class TImportsDlg;
class TExportsDlg;
class TGotoDlg;

// The listing window's state besides its windows.
struct ListingState {
  std::string fileName;
  FileImage fileMemory;
  ScrollView view;  // top offset, file size, line and client height, hex dump mode, tracking
  bool autoStringSearch = false;
  bool programOffsetsShown = false;
  bool programOffsetsAvailable = false;
  bool isPe = false;
  ReferenceTable references;
  int highlighted = -1;
  ReturnStack callReturns;
  ReturnStack jumpReturns;
};

class TDWin : public QAbstractScrollArea, private ScrollBarPort {
  Q_OBJECT

 public:
  TDWin(std::string fileName, TDApp* app);
  ~TDWin() override;

  // Measures the font, sizes the window to 600 x 360 and loads the file. False when the load
  // failed: its message has been shown and the program's end (exit code 1) is posted.
  bool SetupWindow();

  // Loads the file named by the file name; 0 or the failure number, after its message.
  int LoadFile();
  void ShowPEMenus(bool on);
  void SetProgramOffsetsAvailable(bool on) { s_.programOffsetsAvailable = on; }

  // The response table: runs the handler of a command; false for a command it does not handle.
  bool Command(int id);
  void CmFileOpen();
  void CmExit();
  void Cm32Bit();
  void Cm16Bit();
  void CmHexDump();
  void CmFileOffsets();
  void CmProgramOffsets();
  void CmAutoStringSearch();
  void CmGoto();
  void CmGotoEP();
  void CmImageProps();
  void CmImports();
  void CmExports();
  void CmReturn();
  void CmJmpReturn();
  void CmAbout();
  bool CeProgramOffsets() const { return s_.programOffsetsAvailable; }
  bool CeGotoEP() const;

  // Scrolling and positioning.
  void GotoOffset(int32_t offset);
  int32_t StepBack();
  int32_t StepForward();
  void EvSize(int sizeType, int width, int height);
  void EvVScroll(int code, uint16_t thumb);
  void EvKeyDown(int virtualKey, int repeatCount, int flags);
  int EvMouseWheel(uint32_t param);

  // Draws the screen; what the paint hook runs on the window.
  void Paint(QPainter& painter);

  // Reference following: highlight and preview under the mouse, clicks that follow or pin.
  int HitTest(QPoint p) const { return x86dasm::HitTest(s_.references, p.x(), p.y()); }
  void EvMouseMove(int flags, QPoint p);
  void EvLButtonUp(int flags, QPoint p);
  // Closing notices of the dialogs and the pinned dump window: delete the object, clear the pointer.
  void ImPropDlgClosed();
  void ImportsDlgClosed();
  void ExportsDlgClosed();
  void GotoDlgClosed();
  void DumpWinClosed();
  TImPropDlg* ImPropDlg() const { return imPropDlg_; }
  TImportsDlg* ImportsDlg() const { return importsDlg_; }
  TExportsDlg* ExportsDlg() const { return exportsDlg_; }
  TGotoDlg* GotoDlg() const { return gotoDlg_; }
  TDumpWin* PreviewDumpWin() const { return preview_; }
  TDumpWin* PinnedDumpWin() const { return pinned_; }

  const ListingState& State() const { return s_; }
  const ListingFont& Font() const { return font_; }
  int32_t LinesPerPage() const { return s_.view.LinesPerPage(); }
  platform::ScrollBar* VScrollBar() const { return scrollBar_; }
  // The program-wide wheel accumulator of the listing window.
  static int16_t& WheelAccumulator();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int, int) override {}
  // Focus and activation do not change the listing: no repaint, which would clear the highlight
  // and lose the click that activates the window.
  void focusInEvent(QFocusEvent*) override {}
  void focusOutEvent(QFocusEvent*) override {}
  bool viewportEvent(QEvent* event) override;

 private:
  // ScrollBarPort
  void SetScrollRange(int32_t min, int32_t max, bool redraw) override;
  void SetScrollPos(int32_t pos, bool redraw) override;
  int32_t ScrollPos() const override;
  void Repaint() override;

  void SetViewScrollBar();
  void AssemblerView(int mode);
  void Return(ReturnStack& stack, int command, const char* emptyTitle);
  void CloseOwnedWindows();
  void DestroyDumpWin(TDumpWin*& win);
  template <class Dialog>
  void DestroyDialog(Dialog*& dialog);
  template <class Dialog>
  void Closed(Dialog*& dialog);
  template <class Dialog, class Make>
  void OpenPeDialog(Dialog*& dialog, const char* noPeTitle, Make make);
  void RedrawReference(int index);
  void PushReturn(ReturnStack& stack, int command, const char* text, uint32_t offset);
  void PostQuit(int code);

  TDApp* app_;
  ListingState s_;
  ListingFont font_;
  platform::ScrollBar* scrollBar_ = nullptr;
  TDumpWin* preview_ = nullptr;
  TDumpWin* pinned_ = nullptr;
  TImPropDlg* imPropDlg_ = nullptr;
  TImportsDlg* importsDlg_ = nullptr;
  TExportsDlg* exportsDlg_ = nullptr;
  TGotoDlg* gotoDlg_ = nullptr;
  QPoint lastMouse_{-12, -13};
  bool fullRepaint_ = true;       // the next paint draws the whole screen
  std::vector<int> redrawRefs_;   // references whose highlight changed since the last paint
};

}  // namespace x86dasm
