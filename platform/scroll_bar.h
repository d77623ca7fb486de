// A vertical scroll bar that reports what the user does as scroll actions and moves its thumb only
// when the program says so. Line and page clicks, the thumb's drag, and the ends arrive as the
// actions of listing/scroll.h (line up/down, page up/down, thumb track with the dragged position,
// top, bottom); the end of a drag sends thumb position and then end scroll.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "listing/scroll.h"

class QScrollBar;

namespace x86dasm::platform {

class ScrollBar : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(ScrollAction action, uint16_t thumb)>;

  // Takes over bar: Qt's own moves of the thumb are undone before the handler runs; wheel turns
  // over the bar go to wheelTarget (the window that owns the bar) instead of moving it.
  ScrollBar(QScrollBar* bar, QWidget* wheelTarget, Handler handler);

  void SetRange(int32_t min, int32_t max, bool redraw);
  void SetPos(int32_t pos, bool redraw);
  int32_t Pos() const { return pos_; }
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  QScrollBar* Bar() const { return bar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnAction(int action);
  void OnReleased();
  void Apply();

  QScrollBar* bar_;
  QWidget* wheelTarget_;
  Handler handler_;
  int32_t min_ = 0, max_ = 0, pos_ = 0;
  bool applying_ = false;
};

}  // namespace x86dasm::platform
