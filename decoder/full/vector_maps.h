// The VEX and EVEX opcode maps of the full instruction set.
#pragma once

#include "decoder/full/evex_maps.h"
#include "decoder/full/vex_maps.h"
