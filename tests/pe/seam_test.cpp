// The labels through the decoder's seam: a call through an IAT slot and a call to a jump stub.
#include <gtest/gtest.h>

#include <string>

#include "decoder/decoder.h"
#include "pe/labels.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::Import;
using test::PeBuilder;

TEST(LabelSeam, DecoderTextCarriesTheLabels) {
  PeBuilder b;
  const int text = b.AddSection(".text", test::kCode);
  const uint32_t callSlot = b.Append(text, {0xFF, 0x15});
  b.AppendAddressOf(text, PeBuilder::ImportSlotRef(0, 0));
  const uint32_t callStub = b.Append(text, {0xE8, 0x00, 0x00, 0x00, 0x00});  // to the next byte
  b.Append(text, {0xFF, 0x25});
  b.AppendAddressOf(text, PeBuilder::ImportSlotRef(0, 0));
  b.AddImport("KERNEL32.dll", {Import::Name("GetVersion")});
  const auto image = b.Build();

  auto decode = [&](uint32_t offset) {
    LineText line;
    const uint8_t* position = image.data() + b.FileOffset(test::Ref{text, offset});
    DecodeInstruction(position, 1, image.data(), &line, uint32_t(image.size()),
                      DecodeOptions{32, InstructionSet::Classic, PeLabels(nullptr)});
    return std::string(line.View());
  };
  EXPECT_NE(decode(callSlot).find(" -> GetVersion"), std::string::npos) << decode(callSlot);
  EXPECT_NE(decode(callStub).find(" => GetVersion"), std::string::npos) << decode(callStub);
}

}  // namespace
}  // namespace x86dasm
