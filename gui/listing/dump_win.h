// TDumpWin: a small window with four lines of hex dump of the file from an offset. The preview
// kind has no caption and follows the mouse over data references; the pinned kind has a caption,
// a scroll bar and stays until it is closed.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "listing/dump.h"
#include "listing/file_image.h"

namespace x86dasm {

namespace platform {
class ScrollBar;
}
struct ListingFont;

class TDumpWin : public QWidget, private ScrollBarPort {
  Q_OBJECT

 public:
  // The sizes of a preview; a pinned window adds its scroll bar and caption. Both grow where the
  // listing font needs more room for four lines of 40 characters.
  static constexpr int kWidth = 325;
  static constexpr int kPreviewHeight = 64;
  static constexpr int kPinnedHeight = 63;
  static QSize TextArea();

  // A window for the bytes at offset, its top-left corner at a screen point; closed() is the
  // closing notice of a pinned window that is destroyed.
  TDumpWin(int32_t offset, FileImage& image, bool pinned, QPoint screenPos, QWidget* owner,
           std::function<void()> closed);
  ~TDumpWin() override;

  // Sets the scroll range and thumb of a pinned window and shows the window.
  void SetupWindow();
  // Hides the window; a pinned one then sends its closing notice. The owner deletes the object.
  void Destroy(int result);

  int32_t Offset() const { return d_.offset; }
  void SetOffset(int32_t offset) { d_.offset = offset; }
  bool Pinned() const { return pinned_; }

  void Paint(QPainter& p);
  void EvVScroll(int code, uint16_t thumb);
  int EvMouseWheel(uint32_t param);
  platform::ScrollBar* VScrollBar() const { return bar_; }
  // The wheel accumulator shared by all dump windows.
  static int16_t& WheelAccumulator();
  static QColor Background() { return QColor(255, 255, 223); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetScrollRange(int32_t min, int32_t max, bool redraw) override;
  void SetScrollPos(int32_t pos, bool redraw) override;
  int32_t ScrollPos() const override;
  void Repaint() override { update(); }

  FileImage& image_;
  DumpScroll d_;
  bool pinned_;
  bool destroyed_ = false;
  std::function<void()> closed_;
  platform::ScrollBar* bar_ = nullptr;
};

}  // namespace x86dasm
