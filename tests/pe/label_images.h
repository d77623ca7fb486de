// Label helpers and the PE32+ label image shared by the label tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pe/labels.h"
#include "pe/pe.h"
#include "tests/support/pe_builder.h"

namespace x86dasm::test {

// The label of an address by the walk: the operand label of a PE32 image's 32-bit addresses,
// the address label of a PE32+ image (which has no operand labels). It fits its buffer, and the
// index gives the same; in a PE32 image the operand and the address label of a 32-bit address
// are the same.
inline std::string Label(const std::vector<uint8_t>& image, uint64_t address,
                         int32_t outSize = kLabelCapacity) {
  const uint32_t size = uint32_t(image.size());
  const LabelIndex index(image.data(), size);
  std::vector<char> out(size_t(outSize) + 8, '\x7F');
  auto text = [&](auto make) {
    make(out.data());
    return std::string(out.data());
  };
  const std::string walk =
      text([&](char* o) { MakeAddressLabelWalk(address, o, outSize, image.data(), size); });
  EXPECT_LT(walk.size(), size_t(outSize));
  EXPECT_EQ(text([&](char* o) { index.MakeAddressLabel(address, o, outSize); }), walk)
      << std::hex << address;
  if (address <= UINT32_MAX) {
    const std::string operand = text(
        [&](char* o) { MakeOperandLabelWalk(uint32_t(address), o, outSize, image.data(), size); });
    EXPECT_EQ(text([&](char* o) { index.MakeOperandLabel(uint32_t(address), o, outSize); }), operand)
        << std::hex << address;
    EXPECT_EQ(operand, IsPe32Plus({image.data(), size}) ? "" : walk) << std::hex << address;
  }
  return walk;
}

// The branch label of a target in code of a mode (32: MakeBranchLabel, 64: MakeBranchLabel64),
// with and without the index; both agree.
inline std::string BranchLabel(int mode, const std::vector<uint8_t>& image, int32_t target) {
  const uint32_t size = uint32_t(image.size());
  const LabelIndex index(image.data(), size);
  const auto make = mode == 64 ? MakeBranchLabel64 : MakeBranchLabel;
  char walk[kLabelCapacity], indexed[kLabelCapacity];
  make(target, walk, sizeof walk, image.data(), size, nullptr);
  make(target, indexed, sizeof indexed, image.data(), size, &index);
  EXPECT_STREQ(indexed, walk) << target;
  return walk;
}

// An address as the pieces of a pointer chain show it: at least 8 digits.
inline std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.8llX", static_cast<unsigned long long>(v));
  return buf;
}

// Five pointers of the image's kind: four to the next one, the last to target. Returns the
// offset of the first.
inline uint32_t AppendPointerChain(PeBuilder& b, int section, Ref target) {
  const uint32_t chain = b.Append(section, {});
  for (uint32_t i = 1; i < 5; ++i) b.AppendPointerOf(section, Ref{section, chain + b.PointerSize() * i});
  b.AppendPointerOf(section, target);
  return chain;
}

// A PE32+ image with imports through 8-byte slots, 8-byte pointers, texts and 64-bit jump stubs.
struct WideLabelImage {
  PeBuilder b;
  std::vector<uint8_t> image;
  int text = 0, data = 0;
  uint32_t hello = 0, pointer = 0, chain = 0, binary = 0, farValue = 0, smallValue = 0, toSlot = 0;
  uint32_t stubName = 0, stubOrdinal = 0, stubHello = 0, stubBinary = 0, stubRexW = 0, notStub = 0;

  explicit WideLabelImage(uint64_t base = 0x140000000ull) {
    b.SetPe32Plus(base);
    text = b.AddSection(".text", kCode);
    data = b.AddSection(".data", kData);
    hello = b.AppendString(data, "Hello \"64\"");
    b.PadTo(data, 0x20);
    pointer = b.AppendPointerOf(data, Ref{data, hello});
    chain = AppendPointerChain(b, data, Ref{data, hello});
    binary = b.Append(data, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    // ImageBase + 2^32 + hello's RVA: its low half designates hello, the whole value nothing.
    farValue = b.Append64(data, 0);
    // A 32-bit address of hello, as a PE32 image would hold it, followed by zeros.
    smallValue = b.Append64(data, 0);
    toSlot = b.AppendAddress64Of(data, PeBuilder::ImportSlotRef(0, 0));
    b.PadTo(data, 0x100);

    b.AddImport("KERNEL32.dll", {Import::Name("ExitProcess"), Import::Ordinal(0x1A),
                                 Import::Name("GetVersion")});
    b.AddImport("msvcrt.dll", {Import::Name("printf")}, /*withLookupTable=*/false);

    // Jump stubs: FF 25 disp32, RIP-relative to the next instruction.
    b.Append(text, {0x90});
    stubName = b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 0));
    stubOrdinal = b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 1));
    stubHello = b.AppendJumpStub(text, Ref{data, pointer});
    stubBinary = b.AppendJumpStub(text, Ref{data, binary});
    // The same stub behind REX.W, as some linkers emit it.
    stubRexW = b.Append(text, {0x48});
    b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 2));
    notStub = b.Append(text, {0xFF, 0x15});
    b.AppendRipDisplacement(text, PeBuilder::ImportSlotRef(0, 0));
    b.Append(text, {0xC3});
    image = b.Build();
    const uint64_t helloAddress = b.Address64(Ref{data, hello});
    Poke32(image, b.FileOffset(Ref{data, farValue}), uint32_t(helloAddress));
    Poke32(image, b.FileOffset(Ref{data, farValue}) + 4, uint32_t((helloAddress >> 32) + 1));
    Poke32(image, b.FileOffset(Ref{data, smallValue}), uint32_t(helloAddress));
  }
  uint64_t At(uint32_t dataOffset) const { return b.Address64(Ref{data, dataOffset}); }
  int32_t Code(uint32_t textOffset) const { return int32_t(b.FileOffset(Ref{text, textOffset})); }
};

}  // namespace x86dasm::test
