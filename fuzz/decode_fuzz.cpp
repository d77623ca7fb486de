// libFuzzer harness for DecodeInstruction: every start position of the input, up to and
// including its end, in both modes, with and without text. The input sits in a heap block of
// exactly its size plus the 16 zero bytes that the decoder may read, so any read beyond them
// is caught by AddressSanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/decoder.h"

namespace {

// Labels of up to 119 characters, so that lines reach their capacity. The length depends on
// the image byte at the value, which also checks that the image passed along is readable.
void LongLabel(const void*, uint32_t value, char* out, int32_t outSize, const uint8_t* image,
               uint32_t imageSize) {
  size_t n = static_cast<size_t>(outSize) - 1;
  if (value < imageSize) n = image[value] % static_cast<size_t>(outSize);
  std::memset(out, 'L', n);
  out[n] = 0;
}

void Fail(const char* what, int mode, size_t position) {
  std::fprintf(stderr, "decode_fuzz: %s (mode %d, position %zu)\n", what, mode, position);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::unique_ptr<uint8_t[]> image(new uint8_t[size + 16]);
  if (size) std::memcpy(image.get(), data, size);
  std::memset(image.get() + size, 0, 16);
  const uint8_t* const origin = image.get();
  const auto imageSize = static_cast<uint32_t>(size);

  x86dasm::LineText line;
  for (int mode : {32, 16}) {
    const x86dasm::DecodeOptions options{mode, {LongLabel, LongLabel, nullptr}};
    for (size_t pos = 0; pos <= size; ++pos) {
      const uint8_t* quiet = origin + pos;
      x86dasm::DecodeInstruction(quiet, 0, origin, nullptr, imageSize, options);
      const uint8_t* loud = origin + pos;
      line.Clear();
      x86dasm::DecodeInstruction(loud, 1, origin, &line, imageSize, options);
      if (quiet != loud) Fail("length differs with and without text", mode, pos);
      if (loud <= origin + pos || loud > origin + size + 16) Fail("bad length", mode, pos);
      if (line.len > x86dasm::kLineCapacity - 1) Fail("text exceeds the line", mode, pos);
      if (line.buf[line.len] != 0 || std::strlen(line.buf) != line.len)
        Fail("text not terminated at its length", mode, pos);
      if (line.len == 0) Fail("no text", mode, pos);
    }
  }
  return 0;
}
