// Keys and wheel turns as the listing's handlers take them: virtual-key codes, and wheel
// parameters with key-state flags in the low 16 bits and a signed delta (120 a notch) in the high.
#pragma once

#include <cstdint>
#include <vector>

class QKeyEvent;
class QWheelEvent;
class QMouseEvent;

namespace x86dasm::platform {

// The virtual-key code of a key press, 0 for keys without one here. Shift+Tab is Tab.
int VirtualKey(const QKeyEvent& event);

// Key-state flags: left button 0x0001, right 0x0002, Shift 0x0004, Ctrl 0x0008, middle 0x0010.
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;
uint32_t KeyStateFlags(const QWheelEvent& event);

// The wheel parameters of one wheel event's vertical turn: one message, or several when the delta
// does not fit 16 bits. High-resolution wheels and touchpads send fractions of a notch, which the
// handlers' accumulators sum to the same deltas. Empty for a purely horizontal turn.
std::vector<uint32_t> WheelParams(const QWheelEvent& event);

}  // namespace x86dasm::platform
