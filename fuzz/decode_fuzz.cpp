// libFuzzer harness for DecodeInstruction: every start position of the input, up to and
// including its end, in the classic set (32- and 16-bit mode) and in the full set (16-, 32- and
// 64-bit mode), with and without text. The input sits in a heap block of exactly its size plus
// the 16 zero bytes that the decoder may read, so any read beyond them is caught by
// AddressSanitizer. In the full set every length is 1 to 15 bytes, an undefined byte is "db" of
// length 1, and the text is never empty, never cut and plain printable text.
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

void LongAddressLabel(const void* context, uint64_t address, char* out, int32_t outSize,
                      const uint8_t* image, uint32_t imageSize) {
  LongLabel(context, static_cast<uint32_t>(address), out, outSize, image, imageSize);
}

// Positions at even offsets lie in a section of an image based at 140000000h; odd ones have no
// memory address.
bool SomeAddress(const void*, uint32_t position, uint64_t* address) {
  if (position & 1) return false;
  *address = 0x140000000ull + position;
  return true;
}

void Fail(const char* what, int mode, size_t position) {
  std::fprintf(stderr, "decode_fuzz: %s (mode %d, position %zu)\n", what, mode, position);
  std::abort();
}

// The text of the full set: not cut at the line's capacity, printable, and "db" only for an
// undefined first byte (after any prefix texts) with the length 1.
void CheckFullText(const x86dasm::LineText& line, const uint8_t* start, size_t length, int mode,
                   size_t pos) {
  if (line.len >= x86dasm::kLineCapacity - 1) Fail("text cut at the line's capacity", mode, pos);
  for (uint32_t i = 0; i < line.len; ++i) {
    const auto c = static_cast<unsigned char>(line.buf[i]);
    if ((c < 0x20 && c != '\t') || c >= 0x7F) Fail("text not printable", mode, pos);
  }
  const char* db = line.buf;  // after the prefix texts
  for (bool more = true; more;) {
    more = false;
    for (const char* prefix : {"lock ", "repne ", "repe ", "rep "}) {
      if (std::strncmp(db, prefix, std::strlen(prefix)) == 0) {
        db += std::strlen(prefix);
        more = true;
      }
    }
  }
  if (std::strncmp(db, "db\t", 3) == 0) {
    char expected[8];
    std::snprintf(expected, sizeof expected, "db\t%.2X", start[0]);
    if (length != 1 || std::strcmp(db, expected) != 0) Fail("malformed db line", mode, pos);
  }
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
  const x86dasm::LabelSource labels{LongLabel, LongLabel, nullptr, LongAddressLabel, SomeAddress};
  const x86dasm::DecodeOptions kOptions[] = {
      {32, x86dasm::InstructionSet::Classic, labels}, {16, x86dasm::InstructionSet::Classic, labels},
      {16, x86dasm::InstructionSet::Full, labels},    {32, x86dasm::InstructionSet::Full, labels},
      {64, x86dasm::InstructionSet::Full, labels}};
  for (const x86dasm::DecodeOptions& options : kOptions) {
    const int mode = options.mode;
    const bool full = options.isa == x86dasm::InstructionSet::Full;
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
      if (full) {
        const auto length = static_cast<size_t>(loud - (origin + pos));
        if (length > x86dasm::kMaxInstructionLength) Fail("longer than 15 bytes", mode, pos);
        CheckFullText(line, origin + pos, length, mode, pos);
      }
    }
  }
  return 0;
}
