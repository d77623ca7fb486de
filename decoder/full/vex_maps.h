// The VEX opcode maps of the full instruction set, in map order.
#pragma once

#include "decoder/full/legacy_maps.h"

namespace x86dasm::full {

// ---- VEX map 1 (0F) ----------------------------------------------------------------------

inline constexpr Row kVexMap1[] = {
    R(0x58, "vaddps Vx,Hx,Wx", "np"),
};

// ---- VEX map 2 (0F 38) -------------------------------------------------------------------

inline constexpr Row kVexMap2[] = {
    R(0x18, "vbroadcastss Vx,Wd", "66 W0"),
};

// ---- VEX map 3 (0F 3A) -------------------------------------------------------------------

inline constexpr Row kVexMap3[] = {
    R(0x00, "vpermq Vqq,Wqq,IUb", "66 W1 L1"),
};

}  // namespace x86dasm::full
