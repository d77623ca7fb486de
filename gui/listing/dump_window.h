// The dump window: a small window with four lines of hex dump of the file from an offset. The
// preview kind has no caption and follows the mouse over data references; the pinned kind has a
// caption, a scroll bar and stays until it is closed. Closing either deletes it.
#pragma once

#include <QWidget>
#include <cstdint>

#include "gui/style/listing_style.h"
#include "listing/dump.h"
#include "listing/file_image.h"

namespace x86dasm {

namespace platform {
class ScrollBar;
}

class DumpWindow : public QWidget, private ScrollBarPort {
  Q_OBJECT

 public:
  // The sizes of a preview; a pinned window adds its scroll bar and caption. Both grow where the
  // listing font needs more room for four lines of 40 characters.
  static constexpr int kWidth = 325;
  static constexpr int kPreviewHeight = 64;
  static constexpr int kPinnedHeight = 63;
  static QSize TextArea(const ListingFont& font);

  // A window for the bytes at offset, its top-left corner at a screen point. The image must
  // outlive the window (the owner, the listing window, holds both).
  DumpWindow(int32_t offset, FileImage& image, bool pinned, QPoint screenPos, QWidget* owner,
             const ListingFont& font);
  ~DumpWindow() override;

  // Sets the scroll range and thumb of a pinned window and shows the window.
  void SetupWindow();

  int32_t Offset() const { return d_.offset; }
  void SetOffset(int32_t offset);
  bool Pinned() const { return pinned_; }

  void Paint(QPainter& p);
  void Scroll(ScrollAction action, uint16_t thumb);
  void Wheel(const WheelTurn& turn);
  platform::ScrollBar* VScrollBar() const { return bar_; }
  // The wheel accumulator shared by all dump windows.
  static int16_t& WheelAccumulator();
  // The window's colours: black on light yellow, or the palette's tool tip colours on a dark
  // desktop.
  static QColor Background(const QPalette& palette);
  static QColor Text(const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyPalette();
  void SetScrollRange(int32_t min, int32_t max, bool redraw) override;
  void SetScrollPos(int32_t pos, bool redraw) override;
  int32_t ScrollPos() const override;
  void Repaint() override { update(); }

  FileImage& image_;
  ListingFont font_;
  DumpScroll d_;
  bool pinned_;
  bool settingPalette_ = false;
  platform::ScrollBar* bar_ = nullptr;
};

}  // namespace x86dasm
