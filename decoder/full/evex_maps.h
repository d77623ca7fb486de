// The EVEX opcode maps of the full instruction set (AVX-512), in map order.
#pragma once

#include "decoder/full/legacy_maps.h"

namespace x86dasm::full {

// ---- EVEX maps ---------------------------------------------------------------------------

inline constexpr Row kEvexMap1[] = {
    R(0x58, "vaddps Vx,Hx,Wx", "np EW0 kz b4 er"),
};
inline constexpr Row kEvexMap2[] = {
    R(0x18, "vbroadcastss Vx,Wd", "66 EW0 kz"),
};
inline constexpr Row kEvexMap3[] = {
    R(0x00, "vpermq Vx,Wx,IUb", "66 EW1 L12 kz b8"),
};
inline constexpr Row kEvexMap5[] = {
    R(0x58, "vaddph Vx,Hx,Wx", "np EW0 kz b2 er"),
};
inline constexpr Row kEvexMap6[] = {
    R(0x2C, "vscalefph Vx,Hx,Wx", "66 EW0 kz b2 er"),
};

}  // namespace x86dasm::full
