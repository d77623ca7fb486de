/*
 * Splits a wheel event's vertical angle delta into turns of at most kWheelNotch * 256 each way,
 * each carrying the left and right button states.
 */
#include "platform/wheel.h"

#include <QWheelEvent>
#include <algorithm>

namespace x86dasm::platform {

std::vector<WheelTurn> WheelTurns(const QWheelEvent& event) {
  std::vector<WheelTurn> turns;
  const bool left = event.buttons() & Qt::LeftButton;
  const bool right = event.buttons() & Qt::RightButton;
  int delta = event.angleDelta().y();  // positive away from the user
  constexpr int kChunk = kWheelNotch * 256;
  // A zero delta gives no turns.
  while (delta != 0) {
    const int part = std::clamp(delta, -kChunk, kChunk);
    turns.push_back(WheelTurn{int16_t(part), left, right});
    delta -= part;
  }
  return turns;
}

}  // namespace x86dasm::platform
