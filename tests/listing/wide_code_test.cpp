// 64-bit code and the full instruction set in the listing: the settings and the scroll view carry
// the mode and the set to the decoder, the line up over instructions of up to 15 bytes, and the
// references of a PE32+ program's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "listing/lines.h"
#include "listing/print_text.h"
#include "listing/references.h"
#include "listing/scroll.h"
#include "listing/xrefs.h"
#include "pe/labels.h"
#include "tests/listing/listing_image.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::Import;
using test::PeBuilder;
using test::Ref;
using test::TestImage;

const FixedPitchMeasure kMeasure(9, 8);

// The line up over given instruction lengths: lengths[i] is the length at offset i (1 past the
// table).
int32_t StepBackOver(const std::vector<int>& lengths, int32_t from, int32_t top, int* calls = nullptr) {
  return SynchronizedStepBack(from, top, [&](int32_t offset) {
    EXPECT_GE(offset, from);
    EXPECT_LT(offset, top);
    if (calls) ++*calls;
    return size_t(offset) < lengths.size() ? lengths[size_t(offset)] : 1;
  });
}

TEST(WideStepBack, SynchronisesTheDecodingsBeforeTheTopOffset) {
  std::vector<int> ones(200, 1);
  EXPECT_EQ(StepBackOver(ones, 0, 100), 99);
  EXPECT_EQ(StepBackOver(ones, 0, 0), 0);
  EXPECT_EQ(StepBackOver(ones, 10, 5), 5);

  // A 10-byte instruction at 90 ends at the top offset.
  std::vector<int> tenAt90 = ones;
  tenAt90[90] = 10;
  EXPECT_EQ(StepBackOver(tenAt90, 40, 100), 90);

  // The decoding from the window's start runs past the top offset (0 -> 15 -> 25); the one from 1
  // meets it and gives its last instruction.
  std::vector<int> lengths(40, 1);
  lengths[0] = 15;
  lengths[15] = 10;
  EXPECT_EQ(StepBackOver(lengths, 0, 20), 19);

  // Of two decodings that meet the top offset, the one from further back wins.
  std::vector<int> two(40, 1);
  two[0] = 4, two[4] = 6, two[10] = 10, two[1] = 19;
  EXPECT_EQ(StepBackOver(two, 0, 20), 10);
  EXPECT_EQ(StepBackOver(two, 1, 20), 1);

  // No decoding meets it: the instruction that runs past it in the decoding from the start.
  std::vector<int> longOnes(40, 30);
  EXPECT_EQ(StepBackOver(longOnes, 0, 20), 0);
  EXPECT_EQ(StepBackOver(longOnes, 7, 20), 7);

  // At most 60 bytes are decoded, each once.
  int calls = 0;
  EXPECT_EQ(StepBackOver(ones, 0, 150, &calls), 149);
  EXPECT_EQ(calls, kFullStepBackBytes);
  EXPECT_EQ(kFullStepBackBytes, 4 * kMaxInstructionLength);
}

// A few instructions of 64-bit code at offset 100, after 100 bytes of data or of nops.
std::vector<uint8_t> MixedBytes(bool nops = false) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(nops ? 0x90 : uint8_t(i * 37 + (i >> 3)));
  const std::vector<uint8_t> code = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20, 0x48, 0xB8,
                                     0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xC5, 0xFC,
                                     0x77, 0x62, 0xF1, 0x7C, 0x48, 0x58, 0xC3, 0x0F, 0x1F, 0x44,
                                     0x00, 0x00, 0xC3, 0xB8, 0x01, 0x02, 0x03, 0x04};
  bytes.insert(bytes.begin() + 100, code.begin(), code.end());
  return bytes;
}

int32_t DecodedLength(const TestImage& image, int32_t offset, const DecodeOptions& options) {
  const uint8_t* p = image.View().data + offset;
  DecodeInstruction(p, 0, image.View().data, nullptr, image.size(), options);
  return int32_t(p - (image.View().data + offset));
}

TEST(WideStepBack, StepsDecodeInTheViewsModeAndSet) {
  // Whatever the decoder makes of the bytes, the steps use its lengths in the view's mode and
  // set: the classic rule for the classic set, the synchronised one for the full set and 64-bit
  // code (whose set is always the full one).
  const TestImage image(MixedBytes());
  const struct {
    int mode;
    InstructionSet isa;
    bool synchronised;
  } views[] = {{16, InstructionSet::Classic, false}, {32, InstructionSet::Classic, false},
               {16, InstructionSet::Full, true},     {32, InstructionSet::Full, true},
               {64, InstructionSet::Full, true},     {64, InstructionSet::Classic, true}};
  for (const auto& view : views) {
    const DecodeOptions options{view.mode, DecodedSet(view.mode, view.isa), {}};
    ScrollView v;
    v.fileSize = int32_t(image.size());
    v.mode = view.mode;
    v.isa = view.isa;
    for (int32_t top : {0, 1, 5, 19, 20, 59, 60, 61, 100, 101, 118, 130, 200, int32_t(image.size())}) {
      SCOPED_TRACE(std::to_string(view.mode) + (view.isa == InstructionSet::Full ? " full " : " classic ") +
                   std::to_string(top));
      v.top = top;
      if (top < int32_t(image.size())) {
        EXPECT_EQ(StepForward(v, image.View()), top + DecodedLength(image, top, options));
      }
      int32_t expected = top;
      if (top > 0 && view.synchronised) {
        expected = SynchronizedStepBack(std::max(top - kFullStepBackBytes, 0), top,
                                        [&](int32_t o) { return DecodedLength(image, o, options); });
      } else if (top > 0) {
        for (int32_t o = std::max(top - kClassicStepBackBytes, 0); o < top; o += DecodedLength(image, o, options))
          expected = o;
      }
      EXPECT_EQ(StepBack(v, image.View()), expected);
    }
  }
}

TEST(WideStepBack, LinesOfSixtyFourBitCode) {
  // push rbp; mov rbp,rsp; sub rsp,20; mov rax,imm64; vzeroall; vaddps zmm0,zmm0,zmm3;
  // nop dword [rax+rax]; ret; mov eax,04030201, after 100 nops.
  const TestImage image(MixedBytes(true));
  const std::vector<int32_t> starts = {100, 101, 104, 108, 118, 121, 127, 132, 133, 138};
  ScrollView v;
  v.fileSize = int32_t(image.size());
  v.mode = 64;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    v.top = starts[i];
    EXPECT_EQ(StepForward(v, image.View()), starts[i + 1]) << starts[i];
    v.top = starts[i + 1];
    EXPECT_EQ(StepBack(v, image.View()), starts[i]) << starts[i + 1];
  }
}

TEST(WideListing, SettingsCarryTheModeAndSet) {
  const TestImage image(MixedBytes());
  ListingSettings s = MakeListingSettings(image.View(), 32, {}, false, false, false);
  EXPECT_EQ(s.isa, InstructionSet::Classic);
  s = MakeListingSettings(image.View(), 32, {}, false, false, false, InstructionSet::Full);
  EXPECT_EQ(s.isa, InstructionSet::Full);
  EXPECT_EQ(s.Decoding().isa, InstructionSet::Full);
  s = MakeListingSettings(image.View(), 64, {}, false, false, false);
  EXPECT_EQ(s.Decoding().mode, 64);
  EXPECT_EQ(s.Decoding().isa, InstructionSet::Full);
  EXPECT_EQ(s.Origin(), 0u);

  // The lines are the decoder's texts in the settings' mode and set.
  for (const auto& [mode, isa] : {std::pair{64, InstructionSet::Full}, std::pair{32, InstructionSet::Full},
                                  std::pair{16, InstructionSet::Full}, std::pair{32, InstructionSet::Classic}}) {
    s = MakeListingSettings(image.View(), mode, {}, false, false, false, isa);
    ListingLine line;
    for (uint32_t offset = 95; offset < 140; offset = line.next) {
      ASSERT_EQ(BuildAsmLine(s, offset, line), LineKind::Instruction);
      LineText text;
      const uint8_t* p = image.View().data + offset;
      DecodeInstruction(p, 1, image.View().data, &text, image.size(), DecodeOptions{mode, isa, {}});
      EXPECT_EQ(line.text.View().substr(kTextColumn), text.View()) << mode << " " << offset;
      EXPECT_EQ(line.next, uint32_t(p - image.View().data));
    }
    // The printed text and the line ends follow the same lines.
    std::string printed;
    AppendAsmText(s, 95, 140, UINT64_MAX, printed);
    std::string expected;
    for (uint32_t offset = 95; offset < 140; offset = line.next) {
      BuildAsmLine(s, offset, line);
      AppendPrintedLine(expected, line.text.View());
      EXPECT_EQ(LineEndOffset(s, false, offset), line.next);
    }
    EXPECT_EQ(printed, expected);
  }
}

// A PE32+ program: a call, a RIP-relative call through an import slot, a RIP-relative load of a
// text's address and a jump stub.
struct WideProgram {
  PeBuilder b;
  TestImage image;
  int text = 0, data = 0;
  uint32_t callLine = 0, importCall = 0, load = 0, stubCall = 0, function = 0, stub = 0, hello = 0;

  WideProgram() {
    b.SetPe32Plus(0x140000000ull);
    text = b.AddSection(".text", test::kCode);
    data = b.AddSection(".data", test::kData);
    hello = b.AppendString(data, "Hello");
    b.AddImport("KERNEL32.dll", {Import::Name("ExitProcess")});
    // call function (E8 rel32: function is 0x20 bytes on)
    callLine = b.Append(text, {0xE8, 0x20 - 5, 0, 0, 0});
    importCall = b.Append(text, {0xFF, 0x15});  // call [rip+slot]
    b.AppendRipDisplacement(text, PeBuilder::ImportSlotRef(0, 0));
    load = b.Append(text, {0x48, 0x8D, 0x0D});  // lea rcx,[rip+hello]
    b.AppendRipDisplacement(text, Ref{data, hello});
    stubCall = b.Append(text, {0xE8, 0, 0, 0, 0});  // to the stub right after it
    stub = b.Append(text, {0xFF, 0x25});             // jmp [rip+slot]
    b.AppendRipDisplacement(text, PeBuilder::ImportSlotRef(0, 0));
    b.PadTo(text, 0x20);
    function = b.Append(text, {0xC3});
    image = TestImage(b.Build());
  }
  uint32_t At(uint32_t offset) const { return b.FileOffset(Ref{text, offset}); }
};

TEST(WideListing, ReferencesOfSixtyFourBitCode) {
  const WideProgram w;
  const ImageView view = w.image.View();
  const LabelIndex index(view.data, view.size);
  const ListingSettings s = MakeListingSettings(view, 64, PeLabels(&index, 64), false, false, false);
  const ReferenceContext ctx = MakeReferenceContext(view, 64, true, false);
  auto refsOf = [&](uint32_t offset, std::string* text) {
    ListingLine line;
    BuildAsmLine(s, offset, line);
    *text = std::string(line.text.View());
    ReferenceTable table;
    LineAnalysis a;
    DetectReferences(line.text.View(), 0, offset, ctx, kMeasure, table, a);
    return std::vector<Reference>(table.View().begin(), table.View().end());
  };
  std::string text;
  std::vector<Reference> refs = refsOf(w.At(w.callLine), &text);
  ASSERT_EQ(refs.size(), 1u) << text;
  EXPECT_EQ(refs[0].kind, kCallRef) << text;
  EXPECT_EQ(FollowedFileOffset(refs[0], ctx), w.At(w.function)) << text;

  refs = refsOf(w.At(w.importCall), &text);
  EXPECT_NE(text.find(" -> ExitProcess"), std::string::npos) << text;
  ASSERT_EQ(refs.size(), 1u) << text;
  EXPECT_EQ(refs[0].kind, kDataRef) << text;
  EXPECT_EQ(refs[0].target, w.b.ImportSlotAddress64(0, 0)) << text;

  refs = refsOf(w.At(w.load), &text);
  EXPECT_NE(text.find(" -> \"Hello\""), std::string::npos) << text;
  ASSERT_EQ(refs.size(), 1u) << text;
  EXPECT_EQ(refs[0].position, int32_t(w.b.FileOffset(Ref{w.data, w.hello}))) << text;

  refs = refsOf(w.At(w.stubCall), &text);
  EXPECT_NE(text.find(" => ExitProcess"), std::string::npos) << text;
  ASSERT_EQ(refs.size(), 1u) << text;
  EXPECT_EQ(FollowedFileOffset(refs[0], ctx), w.At(w.stub)) << text;

  // The cross-references of the code find the same.
  const std::vector<CodeRange> ranges = FindCodeRanges(view, ImageKind::PeImage);
  XrefIndex xrefs;
  ASSERT_TRUE(BuildXrefIndex(s, ctx, ranges, xrefs));
  EXPECT_EQ(xrefs.SourcesOf(w.At(w.function)), (std::vector<uint32_t>{w.At(w.callLine)}));
  EXPECT_EQ(xrefs.SourcesOf(w.b.FileOffset(PeBuilder::ImportSlotRef(0, 0))),
            (std::vector<uint32_t>{w.At(w.importCall), w.At(w.stub)}));
}

}  // namespace
}  // namespace x86dasm
