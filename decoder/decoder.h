// Instruction decoder: one x86 instruction (16-, 32- or 64-bit code) at a position of the file image.
#pragma once

#include <cstdint>
#include <string_view>

namespace x86dasm {

// Capacity of one listing line's text, terminator included. The decoder appends at most
// kLineCapacity - 1 characters in all; what does not fit is cut.
inline constexpr uint32_t kLineCapacity = 320;

// A caller's line text. The decoder appends at len and keeps buf NUL-terminated.
struct LineText {
  uint32_t len = 0;
  char buf[kLineCapacity];

  LineText() { buf[0] = 0; }
  void Clear() { len = 0; buf[0] = 0; }
  std::string_view View() const { return {buf, len}; }
};

// Label seam. A label function writes a NUL-terminated label (possibly empty) of at most
// outSize - 1 characters into out. It may read image[0, imageSize) and reads nothing beyond:
// the caller of DecodeInstruction guarantees that the bytes from origin to origin + imageSize
// (+16 zero bytes) belong to the file image. context is the label source's own.
using LabelFunction = void (*)(const void* context, uint32_t value, char* out, int32_t outSize,
                               const uint8_t* image, uint32_t imageSize);
// The same for a 64-bit memory address (RIP-relative operands, 64-bit immediates and absolute
// addresses of 64-bit code).
using AddressLabelFunction = void (*)(const void* context, uint64_t address, char* out,
                                      int32_t outSize, const uint8_t* image, uint32_t imageSize);
// Memory address of a position (counted from the decoder's origin) in the loaded image; false when
// the position has none (not in a section, or not a PE image). RIP-relative operands are shown as
// the address they designate when the position of the next instruction has one, else as the
// position they designate.
using AddressFunction = bool (*)(const void* context, uint32_t position, uint64_t* address);
inline constexpr int32_t kLabelCapacity = 120;

// Where the labels of address operands and branch targets come from. Null functions give empty
// labels.
struct LabelSource {
  LabelFunction operandLabel = nullptr;
  LabelFunction branchLabel = nullptr;
  const void* context = nullptr;
  AddressLabelFunction addressLabel = nullptr;
  AddressFunction memoryAddress = nullptr;
};

// The instruction set: the classic tables (the integer instructions to the 486 and the x87) or
// every instruction of today's manuals (MMX, SSE, AVX, AVX-512, ...). 64-bit mode always decodes
// the full set.
enum class InstructionSet : uint32_t { Classic, Full };

// How to decode: the decoding mode (16, 32 or 64), the instruction set and the label source. The
// mode and the set lie side by side, so that the decoder tests them together.
struct DecodeOptions {
  int mode = 32;
  InstructionSet isa = InstructionSet::Classic;
  LabelSource labels;
};

// The longest instruction, in bytes.
inline constexpr int kMaxInstructionLength = 15;

// Decodes the instruction at position, which must lie at or before origin + imageSize (the end
// of the file's data, followed by 16 zero bytes). Advances position past the instruction (one
// byte for an undefined opcode). With emitText != 0 appends the instruction's text to *text.
void DecodeInstruction(const uint8_t*& position, int emitText, const uint8_t* origin,
                       LineText* text, uint32_t imageSize, const DecodeOptions& options);

}  // namespace x86dasm
