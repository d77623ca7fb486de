// The listing widget: the main window's client. It shows the listing model it is given (the file
// image and the view's state, shared with the main window): it keeps the screen model of what it
// shows and paints it, owns its scroll bar and its geometry (the height of the lines and of the
// client area, a thumb drag), scrolls the model, and follows the model's signals. Qt's input is
// translated at the edge (listing_input.h) and handled in Input(). Selection and copy, find,
// cross-references and the mouse are its controllers, which see it as a ListingScreen. It knows
// no menus or buttons.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>

#include "gui/listing/listing_input.h"
#include "gui/listing/listing_screen.h"
#include "gui/style/listing_style.h"
#include "listing/scroll.h"
#include "listing/screen.h"

namespace x86dasm {

namespace platform {
class ScrollBar;
}
class FindController;
class ListingModel;
class MouseController;
class NotesController;
class SelectionController;
class XrefsController;

class ListingWindow : public QAbstractScrollArea, public ListingScreen, private ScrollBarPort {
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
  MouseController* Mouse() const { return mouse_; }
  NotesController* Notes() const { return notes_; }

  // Input in the listing's terms, from the keyboard, the wheel, the mouse or the scroll bar;
  // true when the listing took it.
  bool Input(const ListingInput& input);

  // ListingScreen.
  const Screen& CurrentScreen() override;
  const ListingFont& Font() const override { return font_; }
  int32_t LinesPerPage() const override { return geometry_.LinesPerPage(); }
  int32_t ClientHeight() const override { return geometry_.clientHeight; }
  void Scroll(ScrollAction action, uint16_t thumb) override;
  QWidget* Owner() override { return this; }
  QPoint ToGlobal(QPoint p) const override;
  void Update(const QRect& area) override;
  void Repaint() override;

  // Scrolling by a key of the listing, and by a wheel turn.
  void Key(ListingKey key);
  void Wheel(const WheelTurn& turn);
  // The program-wide wheel accumulator of the listing.
  static int16_t& WheelAccumulator();
  // The model's view state with the widget's geometry and drag state, as scrolling sees them.
  ScrollView ScrollState() const;

  void Paint(QPainter& painter);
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

  // Runs scroll arithmetic on the model's view state and the widget's geometry; the model takes
  // the new top offset, and the screen is made again once that is done.
  template <class Arithmetic>
  void Scrolling(Arithmetic arithmetic);
  // The model's signals: the top moved, the view or the file changed.
  void FollowTop();
  void FollowView();

  ListingModel* model_;
  SelectionController* selection_ = nullptr;
  FindController* find_ = nullptr;
  XrefsController* xrefs_ = nullptr;
  MouseController* mouse_ = nullptr;
  NotesController* notes_ = nullptr;
  ListingFont font_;
  ListingColours colours_;
  platform::ScrollBar* scrollBar_ = nullptr;
  ScreenState geometry_;
  bool scrolling_ = false;       // the widget's own scroll arithmetic is running
  bool repaintPending_ = false;  // it asked for a new screen
  Screen screen_;
  bool screenValid_ = false;
};

}  // namespace x86dasm
