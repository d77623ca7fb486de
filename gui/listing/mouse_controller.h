// The mouse on the listing: a press on a line selects it and a drag extends the selection (the
// listing scrolls while the mouse stays above or below the lines); a reference under the mouse is
// highlighted, a data reference shows its bytes in the preview dump window, and a click follows a
// code reference (pushing the return) or pins the preview.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

namespace x86dasm {

class DumpWindow;
class ListingModel;
class ListingScreen;
class SelectionController;

class MouseController : public QObject {
  Q_OBJECT

 public:
  MouseController(ListingModel& model, SelectionController& selection, ListingScreen& screen);
  ~MouseController() override;

  // The left button down on the lines (shift: the selection is extended), the mouse moved
  // (leftHeld: with the left button down), the left button up, the mouse gone from the lines.
  void Press(QPoint p, bool shift);
  void Move(QPoint p, bool leftHeld);
  void Release(QPoint p);
  void Leave();

  // Reference following: highlight and preview under the mouse, clicks that follow or pin.
  void MouseMove(QPoint p);
  void LeftButtonUp(QPoint p);

  // The highlighted reference: an index into the screen's references, -1 for none.
  int Highlighted() const { return highlighted_; }
  DumpWindow* PreviewDumpWindow() const;
  DumpWindow* PinnedDumpWindow() const;
  // A new screen: no highlight, no preview.
  void ScreenChanged();
  void ClosePinned();
  void CloseOwnedWindows();

 private:
  void RedrawReference(int index);
  void SetHighlight(int index);
  void ClosePreview();
  void AutoScroll();

  ListingModel& model_;
  SelectionController& selection_;
  ListingScreen& screen_;
  int highlighted_ = -1;
  QPointer<DumpWindow> preview_;
  QPointer<DumpWindow> pinned_;
  bool dragging_ = false;  // the left button went down on a line and selects while it moves
  int dragY_ = 0;
  QTimer autoScroll_;
  QPoint lastMouse_{-12, -13};
};

}  // namespace x86dasm
