// Test helpers: decode bytes placed in a small image with the 16 zero bytes after the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"

namespace x86dasm::test {

// "8B 45 08" -> bytes.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

struct Decoded {
  std::string text;
  uint32_t length = 0;
};

// The options the tests' decodes use: the mode of the innermost ModeScope, labels as a test sets
// them.
inline DecodeOptions& TestOptions() {
  static DecodeOptions options;
  return options;
}

// Sets the tests' decoding mode for one scope.
class ModeScope {
 public:
  explicit ModeScope(int mode) : saved_(TestOptions().mode) { TestOptions().mode = mode; }
  ~ModeScope() { TestOptions().mode = saved_; }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  int saved_;
};

// Sets the tests' instruction set for one scope.
class IsaScope {
 public:
  explicit IsaScope(InstructionSet isa) : saved_(TestOptions().isa) { TestOptions().isa = isa; }
  ~IsaScope() { TestOptions().isa = saved_; }
  IsaScope(const IsaScope&) = delete;
  IsaScope& operator=(const IsaScope&) = delete;

 private:
  InstructionSet saved_;
};

// An image of `position` zero bytes, then `bytes`, then 16 zero bytes; origin = image start.
// Decodes at `position` with and without text; the two lengths must agree.
inline Decoded DecodeAt(int mode, const std::vector<uint8_t>& bytes, uint32_t position = 0) {
  ModeScope scope(mode);
  std::vector<uint8_t> image(position + bytes.size() + 16, 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + position);
  const uint8_t* origin = image.data();
  const auto size = static_cast<uint32_t>(position + bytes.size());

  const uint8_t* quiet = origin + position;
  DecodeInstruction(quiet, 0, origin, nullptr, size, TestOptions());
  const uint8_t* loud = origin + position;
  LineText line;
  DecodeInstruction(loud, 1, origin, &line, size, TestOptions());
  EXPECT_EQ(quiet, loud) << "length differs with text: " << line.View();
  EXPECT_EQ(line.buf[line.len], 0);
  return {std::string(line.View()), static_cast<uint32_t>(loud - (origin + position))};
}

// DecodeAt with the full instruction set.
inline Decoded DecodeFullAt(int mode, const std::vector<uint8_t>& bytes, uint32_t position = 0) {
  IsaScope full(InstructionSet::Full);
  return DecodeAt(mode, bytes, position);
}

// A text case of the full set: the bytes in a mode, the text (\t as in the line) and length.
struct FullCase {
  int mode;
  const char* bytes;
  const char* text;
  uint32_t length;
};

template <size_t N>
void ExpectFullCases(const FullCase (&cases)[N]) {
  for (const FullCase& c : cases) {
    const Decoded d = DecodeFullAt(c.mode, Hex(c.bytes));
    EXPECT_EQ(d.text, c.text) << c.mode << "-bit " << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.mode << "-bit " << c.bytes;
  }
}

}  // namespace x86dasm::test
