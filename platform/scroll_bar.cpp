#include "platform/scroll_bar.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>


namespace x86dasm::platform {

ScrollBar::ScrollBar(QScrollBar* bar, QWidget* wheelTarget, Handler handler)
    : QObject(bar), bar_(bar), wheelTarget_(wheelTarget), handler_(std::move(handler)) {
  bar_->setFocusPolicy(Qt::NoFocus);
  bar_->setContextMenuPolicy(Qt::NoContextMenu);  // "Scroll here" would move the thumb by itself
  bar_->setSingleStep(1);
  bar_->setPageStep(1);
  bar_->installEventFilter(this);
  connect(bar_, &QAbstractSlider::actionTriggered, this, &ScrollBar::OnAction);
  connect(bar_, &QAbstractSlider::sliderReleased, this, &ScrollBar::OnReleased);
  Apply();
}

void ScrollBar::SetRange(int32_t min, int32_t max, bool redraw) {
  min_ = min;
  max_ = std::max(min, max);
  pos_ = std::clamp(pos_, min_, max_);
  if (redraw) Apply();
}

void ScrollBar::SetPos(int32_t pos, bool redraw) {
  pos_ = std::clamp(pos, min_, max_);
  if (redraw) Apply();
}

void ScrollBar::Apply() {
  // A bar disabled during a drag never sees the mouse released: the drag ends here instead.
  const bool endDrag = max_ <= min_ && bar_->isSliderDown();
  applying_ = true;
  {
    const QSignalBlocker block(bar_);
    bar_->setRange(min_, max_);
    bar_->setValue(pos_);
    if (endDrag) bar_->setSliderDown(false);
    // An empty range disables the bar rather than letting it scroll nothing.
    bar_->setEnabled(max_ > min_);
  }
  applying_ = false;
  if (endDrag) QMetaObject::invokeMethod(this, &ScrollBar::OnReleased, Qt::QueuedConnection);
}

// Qt has moved the slider position for the action but not yet its value; the handler decides
// where the thumb goes, and the slider position is set back to that before Qt applies it.
void ScrollBar::OnAction(int action) {
  if (applying_) return;
  const int dragged = bar_->sliderPosition();
  int code = -1;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = kScrollLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = kScrollLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = kScrollPageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = kScrollPageDown; break;
    case QAbstractSlider::SliderToMinimum: code = kScrollTop; break;
    case QAbstractSlider::SliderToMaximum: code = kScrollBottom; break;
    case QAbstractSlider::SliderMove:
      if (bar_->isSliderDown()) code = kScrollThumbTrack;
      break;
    default: break;
  }
  if (code >= 0) handler_(ScrollAction(code), uint16_t(std::clamp(dragged, 0, 0xFFFF)));
  Apply();
}

void ScrollBar::OnReleased() {
  const uint16_t thumb = uint16_t(std::clamp(bar_->sliderPosition(), 0, 0xFFFF));
  handler_(kScrollThumbPosition, thumb);
  handler_(kScrollEnd, thumb);
  Apply();
}

bool ScrollBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_ && event->type() == QEvent::Wheel && wheelTarget_) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWheelEvent copy(wheelTarget_->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                     wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                     wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QApplication::sendEvent(wheelTarget_, &copy);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace x86dasm::platform
