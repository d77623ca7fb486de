// The listing window: the main window's client. It owns the file image and the view's state (the
// view, the offsets mode, string search, what was loaded, the return stacks), announces every
// change of it with a signal, keeps the screen model of what it shows, and takes the keys,
// scroll-bar actions, wheel turns and mouse of the listing. It knows no menus or buttons.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gui/listing/listing_painter.h"
#include "listing/file_image.h"
#include "listing/history.h"
#include "listing/print_text.h"
#include "listing/references.h"
#include "listing/screen.h"
#include "listing/scroll.h"
#include "listing/search.h"
#include "listing/xrefs.h"

namespace x86dasm {

namespace platform {
class ScrollBar;
}
class DumpWindow;
class ImagePropertiesDialog;
class ImportsDialog;
class ExportsDialog;
class GotoDialog;
class FindDialog;
class XrefsDialog;

// The open-file dialog of the start and of "&Open...".
inline constexpr char kOpenFileTitle[] = "Open file to disassemble...";
inline constexpr char kOpenFileFilterName[] = "All files(*.*)";
inline constexpr char kOpenFileFilterPattern[] = "*.*";

// The most text a copy makes. Its peak memory is the text once, while it is made and while it is
// on the clipboard; the forms that other programs ask for are made from it when they ask.
inline constexpr uint64_t kMaxCopyText = uint64_t(256) << 20;

// The listing window's state besides its windows.
struct ListingState {
  std::string fileName;
  FileImage fileMemory;
  // top offset, file size, heights, hex dump mode, decoding mode, instruction set, tracking
  ScrollView view;
  bool autoStringSearch = false;
  bool programOffsetsShown = false;
  bool programOffsetsAvailable = false;
  bool isPe = false;
  bool pe32Plus = false;  // a PE image of x86-64 code
  bool dotNet = false;
  ImageKind kind = ImageKind::Other;
  ReturnStack callReturns;
  ReturnStack jumpReturns;
};

class ListingWindow : public QAbstractScrollArea, private ScrollBarPort {
  Q_OBJECT

 public:
  explicit ListingWindow(std::string fileName, QWidget* parent = nullptr);
  ~ListingWindow() override;

  // Measures the font, sizes the window to 600 x 360 and loads the file. False when the load
  // failed: its message has been shown and quitRequested(1) is emitted.
  bool SetupWindow();

  // The state, as its signals announce it.
  ListingView View() const;
  int DecodingMode() const { return s_.view.mode; }
  // The instruction set chosen for the 16-bit and 32-bit views; the set decoded is DecodedSet().
  InstructionSet ChosenSet() const { return s_.view.isa; }
  InstructionSet DecodedSet() const { return x86dasm::DecodedSet(s_.view.mode, s_.view.isa); }
  bool ProgramOffsetsShown() const { return s_.programOffsetsShown; }
  bool ProgramOffsetsAvailable() const { return s_.programOffsetsAvailable; }
  bool AutoStringSearch() const { return s_.autoStringSearch; }
  bool IsPe() const { return s_.isPe; }
  bool CanGotoEntryPoint() const;
  int CallReturnDepth() const { return s_.callReturns.Depth(); }
  int JumpReturnDepth() const { return s_.jumpReturns.Depth(); }
  const std::string& FileName() const { return s_.fileName; }
  // What kind of code the loaded image holds (x86-64, CIL), or nullptr: the title's note.
  const char* CodeNote() const { return codeNote_; }
  // The status bar's note: the image's code is not what the view decodes (CIL; 64-bit code in
  // the 16-bit or 32-bit view), or nullptr.
  const char* ViewNote() const;

  // Commands.
  void OpenFile();  // asks for a file and loads it; a failed load emits quitRequested(2)
  void OpenNamedFile(const std::string& path);  // loads it as OpenFile loads the chosen one
  void SetView(ListingView view);
  void ToggleHexView();  // Tab: the hex dump, or back to the assembler view it came from
  // The instruction set of the 16-bit and 32-bit views; the lines are decoded again from the
  // same top line.
  void SetInstructionSet(InstructionSet isa);
  void ShowFileOffsets();
  void ShowProgramOffsets();
  void SetAutoStringSearch(bool on);
  void ShowGotoDialog();
  void GotoEntryPoint();
  void ShowImageProperties();
  void ShowImports();
  void ShowExports();
  void CallReturn();
  void JumpReturn();

  // Selection: whole lines, from the line where it started (the anchor) to the line it was
  // extended to, held as file offsets.
  bool HasSelection() const { return selection_.has_value(); }
  uint32_t SelectionBegin() const;  // the first selected line's offset
  uint32_t SelectionEnd() const;    // just after the last selected line's bytes
  void SelectLine(uint32_t lineOffset, bool extend);
  void ExtendSelection(int lines);  // by lines from its moving end (the top line to begin with)
  void SelectAll();
  void ClearSelection();
  // Copies the selected lines as the printer prints them, or their bytes as hex pairs, to the
  // clipboard and the primary selection.
  void CopyLines();
  void CopyBytes();

  // Find: runs a search from the top line and remembers it for FindAgain.
  void Find(const FindRequest& request, bool forward);
  void FindAgain(bool forward);  // the last search again; without one, the find box
  void ShowFindDialog();
  const FindRequest& LastFind() const { return lastFind_; }

  // Back and forward over the places the listing jumped to.
  void Back();
  void Forward();
  bool CanGoBack() const { return history_.CanGoBack(); }
  bool CanGoForward() const { return history_.CanGoForward(); }

  // The lines of the image's code that refer to the selected line (or the top line).
  void ShowCrossReferences();

  // Scrolling and positioning. GotoOffset is a jump: it is recorded in the history.
  void GotoOffset(int32_t offset);
  void Scroll(ScrollAction action, uint16_t thumb);
  void Key(ListingKey key);
  void Wheel(const WheelTurn& turn);

  // The screen model of what the window shows; draws it.
  const Screen& CurrentScreen();
  void Paint(QPainter& painter);
  int Highlighted() const { return highlighted_; }

  // Reference following: highlight and preview under the mouse, clicks that follow or pin.
  void MouseMove(QPoint p);
  void LeftButtonUp(QPoint p);

  ImagePropertiesDialog* ImagePropertiesDlg() const;
  ImportsDialog* ImportsDlg() const;
  ExportsDialog* ExportsDlg() const;
  GotoDialog* GotoDlg() const;
  FindDialog* FindDlg() const;
  XrefsDialog* XrefsDlg() const;
  DumpWindow* PreviewDumpWindow() const;
  DumpWindow* PinnedDumpWindow() const;

  const ListingState& State() const { return s_; }
  const ListingFont& Font() const { return font_; }
  const ListingColours& Colours() const { return colours_; }
  // The listing font's size in pixels (8 to 40); lines, tab stops, references and the dump
  // windows follow it.
  void SetFontPixels(int pixels);
  int32_t LinesPerPage() const { return s_.view.LinesPerPage(); }
  platform::ScrollBar* VScrollBar() const { return scrollBar_; }
  // The program-wide wheel accumulator of the listing window.
  static int16_t& WheelAccumulator();
  // The most text a copy makes (kMaxCopyText); tests set less.
  static uint64_t& MaxCopyText();

 signals:
  void viewChanged();            // the view or the decoding mode
  void instructionSetChanged();  // the set chosen for the 16-bit and 32-bit views
  void offsetsModeChanged();     // file or program offsets shown
  void autoStringSearchChanged();
  void fileLoaded();             // a load succeeded: file name, size and kind
  void imageKindChanged();       // PE image, program offsets available
  void returnsChanged();         // depth of a return stack
  void fontChanged();
  void screenChanged();     // the top offset or what the lines show
  void selectionChanged();
  void historyChanged();
  void statusMessage(const QString& text);  // a passing word for the status bar
  void quitRequested(int exitCode);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int, int) override {}
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // ScrollBarPort: the scroll arithmetic moves the thumb and announces a new screen.
  void SetScrollRange(int32_t min, int32_t max, bool redraw) override;
  void SetScrollPos(int32_t pos, bool redraw) override;
  int32_t ScrollPos() const override;
  void Repaint() override;

  int LoadFile();
  void SetPe(bool on);
  void SetProgramOffsetsAvailable(bool on);
  void SetViewScrollBar();
  void Return(ReturnStack& stack, const char* emptyTitle);
  void CloseOwnedWindows();
  template <class Dialog, class Make>
  void OpenPeDialog(QPointer<Dialog>& dialog, const char* noPeTitle, Make make);
  void RedrawReference(int index);
  ListingSettings Settings(ImageView image) const;
  Place Here() const { return Place{uint32_t(s_.view.top), View()}; }
  void MoveTo(const Place& place);
  void EnsureVisible(uint32_t lineOffset);
  void AutoScroll();
  void SetSelection(std::optional<std::pair<uint32_t, uint32_t>> selection);
  void CopySelection(const QString& label, SelectionText what);
  void OpenCrossReferences(uint32_t target);
  void SetHighlight(int index);
  void ClosePreview();
  void KeyInput(QKeyEvent* event);
  bool MouseInput(QEvent* event);

  ListingState s_;
  const char* codeNote_ = nullptr;
  ListingFont font_;
  ListingColours colours_;
  platform::ScrollBar* scrollBar_ = nullptr;
  Screen screen_;
  bool screenValid_ = false;
  int highlighted_ = -1;
  QPointer<DumpWindow> preview_;
  QPointer<DumpWindow> pinned_;
  QPointer<ImagePropertiesDialog> imagePropsDlg_;
  QPointer<ImportsDialog> importsDlg_;
  QPointer<ExportsDialog> exportsDlg_;
  QPointer<GotoDialog> gotoDlg_;
  QPointer<FindDialog> findDlg_;
  QPointer<XrefsDialog> xrefsDlg_;
  std::optional<std::pair<uint32_t, uint32_t>> selection_;  // anchor and moving end: line offsets
  bool dragging_ = false;  // the left button went down on a line and selects while it moves
  int dragY_ = 0;
  QTimer autoScroll_;
  FindRequest lastFind_;
  bool hasLastFind_ = false;
  // The place of the last find hit: a search from there starts after its line, one from anywhere
  // else at the top line itself.
  std::optional<Place> findHit_;
  History history_;
  // The cross-reference index of the loaded image, for the decoding mode, instruction set and
  // string search it was made with; shared with the list that shows a part of it.
  std::shared_ptr<const XrefIndex> xrefs_;
  int xrefsMode_ = 0;
  InstructionSet xrefsSet_ = InstructionSet::Classic;
  bool xrefsStrings_ = false;
  QPoint lastMouse_{-12, -13};
};

}  // namespace x86dasm
