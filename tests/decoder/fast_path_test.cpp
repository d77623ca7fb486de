// The fast paths of the full set (length and text of the common legacy instructions) agree with
// the rows' decoding, byte for byte, in every mode.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "decoder/internal/full_decoder.h"

namespace x86dasm {
namespace {

// Labels for odd values only.
void OddLabel(const void*, uint32_t value, char* out, int32_t size, const uint8_t*, uint32_t) {
  out[0] = 0;
  if (value & 1) std::snprintf(out, size_t(size), " -> L%X", value);
}
void OddAddressLabel(const void*, uint64_t value, char* out, int32_t size, const uint8_t*,
                     uint32_t) {
  out[0] = 0;
  if (value & 1) std::snprintf(out, size_t(size), " -> A%llX", (unsigned long long)value);
}
bool SomeAddress(const void*, uint32_t position, uint64_t* address) {
  *address = 0x140001000u + position;
  return position & 2;
}

// Compares both paths on the instruction at the start of bytes (followed by 16 zero bytes).
void ExpectSamePaths(const std::vector<uint8_t>& bytes, const DecodeOptions& options) {
  const uint8_t* origin = bytes.data();
  const uint32_t size = uint32_t(bytes.size() - 16);
  LineText fast, rows;
  const uint8_t* fastEnd = origin;
  const uint8_t* rowsEnd = origin;
  DecodeInstruction(fastEnd, 1, origin, &fast, size, options);
  DecodeFullByRows(rowsEnd, origin, &rows, size, options);
  const uint8_t* fastLength = origin;
  const uint8_t* rowsLength = origin;
  DecodeInstruction(fastLength, 0, origin, nullptr, size, options);
  DecodeFullByRows(rowsLength, origin, nullptr, size, options);
  std::string hex;
  for (uint32_t i = 0; i < size; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
    hex += pair;
  }
  ASSERT_EQ(fast.View(), rows.View()) << "mode " << options.mode << ": " << hex;
  ASSERT_EQ(fastEnd - origin, rowsEnd - origin) << "mode " << options.mode << ": " << hex;
  ASSERT_EQ(fastLength - origin, rowsLength - origin) << "mode " << options.mode << ": " << hex;
}

DecodeOptions Options(int mode, bool labels) {
  DecodeOptions options{mode, InstructionSet::Full, {}};
  if (labels) options.labels = {OddLabel, OddLabel, nullptr, OddAddressLabel, SomeAddress};
  return options;
}

// Every one-byte and 0F opcode under the size, segment and repeat prefixes and REX, with ModR/M
// bytes of each form.
TEST(FastPathTest, EveryLegacyOpcodeUnderPrefixes) {
  const std::vector<std::vector<uint8_t>> prefixes = {
      {}, {0x66}, {0x67}, {0xF2}, {0xF3}, {0x64}, {0x2E}, {0x48}, {0x41}, {0x66, 0x4C},
      {0xF3, 0x48}, {0x67, 0x66}, {0xF2, 0x66}, {0xF3, 0xF3}};
  const uint8_t modrms[] = {0x00, 0x05, 0x0C, 0x44, 0x4D, 0x84, 0x9D, 0xC0, 0xD1, 0xFF, 0x14, 0x3C};
  for (int mode : {16, 32, 64}) {
    for (bool labels : {false, true}) {
      const DecodeOptions options = Options(mode, labels);
      for (const auto& prefix : prefixes) {
        for (int escape = 0; escape < 2; ++escape) {
          for (int opcode = 0; opcode < 256; ++opcode) {
            for (uint8_t modrm : modrms) {
              std::vector<uint8_t> bytes = prefix;
              if (escape) bytes.push_back(0x0F);
              bytes.push_back(uint8_t(opcode));
              for (uint8_t b : {modrm, uint8_t(0x25), uint8_t(0x78), uint8_t(0x56), uint8_t(0x34),
                                uint8_t(0x92), uint8_t(0x81), uint8_t(0xF0), uint8_t(0x0D)})
                bytes.push_back(b);
              bytes.resize(bytes.size() + 16);
              ASSERT_NO_FATAL_FAILURE(ExpectSamePaths(bytes, options));
            }
          }
        }
      }
    }
  }
}

// Random byte strings biased to prefixes, escapes and common opcodes.
TEST(FastPathTest, RandomByteStrings) {
  std::mt19937 random(1234);
  const uint8_t common[] = {0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x0F, 0x26, 0x64, 0x40, 0x48, 0x4C,
                            0x41, 0x8B, 0x89, 0x8D, 0xFF, 0xC7, 0x81, 0x83, 0xE8, 0xE9, 0x90,
                            0xA4, 0xAB, 0x38, 0x3A, 0xC4, 0xC5, 0x62, 0xD9};
  for (int mode : {16, 32, 64}) {
    for (int i = 0; i < 60000; ++i) {
      std::vector<uint8_t> bytes(15 + 16, 0);
      for (int j = 0; j < 15; ++j)
        bytes[size_t(j)] = random() % 3 ? uint8_t(random()) : common[random() % sizeof common];
      ASSERT_NO_FATAL_FAILURE(ExpectSamePaths(bytes, Options(mode, i & 1)));
    }
  }
}

}  // namespace
}  // namespace x86dasm
