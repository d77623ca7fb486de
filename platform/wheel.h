// Wheel events as the core's wheel turns.
#pragma once

#include <vector>

#include "listing/scroll.h"

class QWheelEvent;

namespace x86dasm::platform {

// The vertical turn of a wheel event: one turn, or several when the delta does not fit 16 bits.
// High-resolution wheels and touchpads send fractions of a notch, which the accumulators sum.
// Empty for a purely horizontal turn.
std::vector<WheelTurn> WheelTurns(const QWheelEvent& event);

}  // namespace x86dasm::platform
