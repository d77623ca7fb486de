// The listing widget: the main window's client. It shows the listing model it is given (the file
// image and the view's state, shared with the main window), keeps the screen model of what it
// shows, paints it, and takes the keys, scroll-bar actions, wheel turns and mouse of the listing,
// routing them to the model. Selection and copy, find and cross-references are its controllers;
// the preview and pinned dump windows are its owned windows. It knows no menus or buttons.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <string>

#include "gui/listing/listing_model.h"
#include "gui/listing/listing_painter.h"
#include "gui/listing/selection_controller.h"
#include "listing/screen.h"
#include "listing/search.h"

namespace x86dasm {

namespace platform {
class ScrollBar;
}
class DumpWindow;
class FindDialog;
class FindController;
class XrefsDialog;
class XrefsController;

class ListingWindow : public QAbstractScrollArea, private ScrollBarPort {
  Q_OBJECT

 public:
  explicit ListingWindow(ListingModel* model, QWidget* parent = nullptr);
  ~ListingWindow() override;

  // Measures the font, sizes the window to 600 x 360 and loads the file. False when the load
  // failed: its message has been shown and the model's quitRequested(1) is emitted.
  bool SetupWindow();

  ListingModel* Model() const { return model_; }
  SelectionController* Selection() const { return selection_; }
  FindController* Finder() const { return find_; }
  XrefsController* CrossReferences() const { return xrefs_; }

  // The model's state and commands, and the controllers', as the window's users reach them.
  const ListingState& State() const { return model_->State(); }
  ListingView View() const { return model_->View(); }
  int DecodingMode() const { return model_->DecodingMode(); }
  InstructionSet ChosenSet() const { return model_->ChosenSet(); }
  InstructionSet DecodedSet() const { return model_->DecodedSet(); }
  bool ProgramOffsetsShown() const { return model_->ProgramOffsetsShown(); }
  bool ProgramOffsetsAvailable() const { return model_->ProgramOffsetsAvailable(); }
  bool AutoStringSearch() const { return model_->AutoStringSearch(); }
  bool IsPe() const { return model_->IsPe(); }
  bool CanGotoEntryPoint() const { return model_->CanGotoEntryPoint(); }
  int CallReturnDepth() const { return model_->CallReturnDepth(); }
  int JumpReturnDepth() const { return model_->JumpReturnDepth(); }
  const std::string& FileName() const { return model_->FileName(); }
  const char* CodeNote() const { return model_->CodeNote(); }
  const char* ViewNote() const { return model_->ViewNote(); }
  void OpenFile() { model_->OpenFile(); }
  void OpenNamedFile(const std::string& path) { model_->OpenNamedFile(path); }
  void SetView(ListingView view) { model_->SetView(view); }
  void ToggleHexView() { model_->ToggleHexView(); }
  void SetInstructionSet(InstructionSet isa) { model_->SetInstructionSet(isa); }
  void ShowFileOffsets() { model_->ShowFileOffsets(); }
  void ShowProgramOffsets() { model_->ShowProgramOffsets(); }
  void SetAutoStringSearch(bool on) { model_->SetAutoStringSearch(on); }
  void GotoEntryPoint() { model_->GotoEntryPoint(); }
  void CallReturn() { model_->CallReturn(); }
  void JumpReturn() { model_->JumpReturn(); }
  void Back() { model_->Back(); }
  void Forward() { model_->Forward(); }
  bool CanGoBack() const { return model_->CanGoBack(); }
  bool CanGoForward() const { return model_->CanGoForward(); }
  void GotoOffset(int32_t offset) { model_->GotoOffset(offset); }
  void Scroll(ScrollAction action, uint16_t thumb) { model_->Scroll(action, thumb); }
  void Key(ListingKey key) { model_->Key(key); }
  void Wheel(const WheelTurn& turn) { model_->Wheel(turn); }
  int32_t LinesPerPage() const { return model_->LinesPerPage(); }
  bool HasSelection() const { return selection_->HasSelection(); }
  uint32_t SelectionBegin() const { return selection_->Begin(); }
  uint32_t SelectionEnd() const { return selection_->End(); }
  void SelectLine(uint32_t lineOffset, bool extend) { selection_->SelectLine(lineOffset, extend); }
  void ExtendSelection(int lines) { selection_->Extend(lines); }
  void SelectAll() { selection_->SelectAll(); }
  void ClearSelection() { selection_->Clear(); }
  void CopyLines() { selection_->CopyLines(); }
  void CopyBytes() { selection_->CopyBytes(); }
  void Find(const FindRequest& request, bool forward);
  void FindAgain(bool forward);
  void ShowFindDialog();
  const FindRequest& LastFind() const;
  void ShowCrossReferences();
  // The program-wide wheel accumulator of the listing.
  static int16_t& WheelAccumulator() { return ListingModel::WheelAccumulator(); }
  // The most text a copy makes (kMaxCopyText); tests set less.
  static uint64_t& MaxCopyText() { return SelectionController::MaxCopyText(); }

  // The screen model of what the window shows; draws it.
  const Screen& CurrentScreen();
  void Paint(QPainter& painter);
  int Highlighted() const { return highlighted_; }

  // Reference following: highlight and preview under the mouse, clicks that follow or pin.
  void MouseMove(QPoint p);
  void LeftButtonUp(QPoint p);

  FindDialog* FindDlg() const;
  XrefsDialog* XrefsDlg() const;
  DumpWindow* PreviewDumpWindow() const;
  DumpWindow* PinnedDumpWindow() const;

  const ListingFont& Font() const { return font_; }
  const ListingColours& Colours() const { return colours_; }
  // The listing font's size in pixels (8 to 40); lines, tab stops, references and the dump
  // windows follow it.
  void SetFontPixels(int pixels);
  platform::ScrollBar* VScrollBar() const { return scrollBar_; }

 signals:
  void fontChanged();
  void screenChanged();  // the top offset or what the lines show
  void selectionChanged();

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

  void CloseOwnedWindows();
  void RedrawReference(int index);
  void AutoScroll();
  void SetHighlight(int index);
  void ClosePreview();
  void KeyInput(QKeyEvent* event);
  bool MouseInput(QEvent* event);

  ListingModel* model_;
  SelectionController* selection_ = nullptr;
  FindController* find_ = nullptr;
  XrefsController* xrefs_ = nullptr;
  ListingFont font_;
  ListingColours colours_;
  platform::ScrollBar* scrollBar_ = nullptr;
  Screen screen_;
  bool screenValid_ = false;
  int highlighted_ = -1;
  QPointer<DumpWindow> preview_;
  QPointer<DumpWindow> pinned_;
  bool dragging_ = false;  // the left button went down on a line and selects while it moves
  int dragY_ = 0;
  QTimer autoScroll_;
  QPoint lastMouse_{-12, -13};
};

}  // namespace x86dasm
