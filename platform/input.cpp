/*
 * Translates Qt key and wheel events into the virtual-key codes and packed wheel parameters that
 * the listing's handlers take.
 */
#include "platform/input.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>

#include "listing/scroll.h"

namespace x86dasm::platform {

int VirtualKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Tab:
    // Backtab is Qt's key code for Shift+Tab, mapped to plain Tab here.
    case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_PageUp: return kVkPrior;
    case Qt::Key_PageDown: return kVkNext;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    default: return 0;
  }
}

uint32_t KeyStateFlags(const QWheelEvent& event) {
  uint32_t flags = 0;
  const Qt::MouseButtons b = event.buttons();
  if (b & Qt::LeftButton) flags |= kMkLButton;
  if (b & Qt::RightButton) flags |= kMkRButton;
  if (b & Qt::MiddleButton) flags |= kMkMButton;
  if (event.modifiers() & Qt::ShiftModifier) flags |= kMkShift;
  if (event.modifiers() & Qt::ControlModifier) flags |= kMkControl;
  return flags;
}

std::vector<uint32_t> WheelParams(const QWheelEvent& event) {
  std::vector<uint32_t> params;
  const uint32_t flags = KeyStateFlags(event);
  int delta = event.angleDelta().y();
  // Qt reports the delta of an upward turn as positive, like the wheel messages.
  constexpr int kChunk = 120 * 256;
  while (delta != 0) {
    // Clamping keeps the sign, so a downward turn splits into negative parts in the same way.
    const int part = std::clamp(delta, -kChunk, kChunk);
    params.push_back(WheelParam(flags, int16_t(part)));
    delta -= part;
  }
  return params;
}

}  // namespace x86dasm::platform
