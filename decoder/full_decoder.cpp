#include "decoder/internal/full_decoder.h"

#include "decoder/internal/decode_context.h"

namespace x86dasm {

const uint8_t* DecodeFull(const uint8_t* position, bool emitText, const uint8_t*, LineText* text,
                          uint32_t, const DecodeOptions&) {
  if (emitText) {
    LineWriter out(text);
    out.Put("db\t", 3);
    out.PutHex(*position, 2);
    out.Finish();
  }
  return position + 1;
}

}  // namespace x86dasm
