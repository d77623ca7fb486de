// The decoder of the full instruction set, in 16-, 32- and 64-bit mode.
#pragma once
#ifndef X86DASM_DECODER_INTERNAL
#error "decoder/internal/ is private to x86dasm_decoder"
#endif

#include <cstdint>

#include "decoder/decoder.h"

namespace x86dasm {

// As DecodeInstruction, for options.mode 16, 32 or 64 with the full set: each advances position
// past the instruction (one byte for an undefined one). The length alone:
void DecodeFullLength(const uint8_t*& position, const DecodeOptions& options);
// The same for options.mode 64.
void DecodeFullLength64(const uint8_t*& position, const DecodeOptions& options);
// With text appended to *text:
void DecodeFullText(const uint8_t*& position, const uint8_t* origin, LineText* text,
                    uint32_t imageSize, const DecodeOptions& options);
// The same for options.mode 64.
void DecodeFullText64(const uint8_t*& position, const uint8_t* origin, LineText* text,
                      uint32_t imageSize, const DecodeOptions& options);
// The length (text null) or the text by the rows alone, without the fast tables: what the fast
// paths must agree with.
void DecodeFullByRows(const uint8_t*& position, const uint8_t* origin, LineText* text,
                      uint32_t imageSize, const DecodeOptions& options);

}  // namespace x86dasm
