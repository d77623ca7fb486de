#include "listing/xrefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pe/labels.h"
#include "tests/listing/listing_image.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::PeBuilder;
using test::Ref;
using test::TestImage;

struct Scan {
  ListingSettings settings;
  ReferenceContext context;
  std::vector<CodeRange> ranges;
};

Scan MakeScan(const TestImage& image, ImageKind kind, int mode, bool strings = false) {
  Scan s;
  const ImageView view = image.View();
  const bool dos = kind == ImageKind::DosProgram && ProgramOffsetsAvailable(view);
  s.settings = MakeListingSettings(view, mode, PeLabels(nullptr), strings, false, dos);
  s.context = MakeReferenceContext(view, mode, kind == ImageKind::PeImage, dos);
  s.ranges = FindCodeRanges(view, kind);
  return s;
}

// The lines that refer to target, by the index and by the single-target scan, which agree.
std::vector<uint32_t> Sources(const Scan& s, uint32_t target) {
  XrefIndex index;
  EXPECT_TRUE(BuildXrefIndex(s.settings, s.context, s.ranges, index));
  std::vector<uint32_t> one;
  EXPECT_TRUE(FindXrefsTo(s.settings, s.context, s.ranges, target, one));
  std::vector<uint32_t> all = index.SourcesOf(target);
  EXPECT_EQ(all, one) << target;
  return all;
}

std::string LineAt(const Scan& s, uint32_t offset) {
  ListingLine line;
  BuildAsmLine(s.settings, offset, line);
  return std::string(line.text.View());
}

TEST(CodeRangesTest, SectionsLoadModuleOrWholeFile) {
  PeBuilder b;
  const int text = b.AddSection(".text", test::kCode, std::vector<uint8_t>(0x300, 0x90));
  b.AddSection(".data", test::kData, std::vector<uint8_t>(0x10, 0));
  const int exec = b.AddSection("exec", test::kScnExecute, std::vector<uint8_t>(0x10, 0x90));
  const int code = b.AddSection("code", test::kScnCode, std::vector<uint8_t>(0x10, 0x90));
  std::vector<uint8_t> pe = b.Build();
  const uint32_t cut = b.SectionFileOffset(code) + 0x80;
  pe.resize(cut);  // the last section's data is cut off by the end of the file
  const TestImage peImage(pe);
  EXPECT_EQ(FindCodeRanges(peImage.View(), ImageKind::PeImage),
            (std::vector<CodeRange>{
                {b.SectionFileOffset(text), b.SectionFileOffset(text) + b.SectionRawSize(text)},
                {b.SectionFileOffset(exec), b.SectionFileOffset(exec) + b.SectionRawSize(exec)},
                {b.SectionFileOffset(code), cut}}));

  // A PE image without code sections has no code.
  PeBuilder d;
  d.AddSection(".data", test::kData, {0xE8, 0, 0, 0, 0});
  const TestImage dataOnly(d.Build());
  EXPECT_TRUE(FindCodeRanges(dataOnly.View(), ImageKind::PeImage).empty());

  // A DOS program: its load module, up to the end of the module when data follows it.
  std::vector<uint8_t> dos = test::MakeDosImage(std::vector<uint8_t>(100, 0x90), 4);
  const TestImage dosImage(dos);
  EXPECT_EQ(FindCodeRanges(dosImage.View(), ImageKind::DosProgram),
            (std::vector<CodeRange>{{64, 164}}));
  dos.resize(dos.size() + 600, 0xCC);  // an overlay
  const TestImage overlay(dos);
  EXPECT_EQ(FindCodeRanges(overlay.View(), ImageKind::DosProgram),
            (std::vector<CodeRange>{{64, 164}}));
  test::Poke16(dos, 0x04, 0);  // no page count: to the end of the file
  const TestImage noCount(dos);
  EXPECT_EQ(FindCodeRanges(noCount.View(), ImageKind::DosProgram),
            (std::vector<CodeRange>{{64, 764}}));

  const TestImage other({1, 2, 3});
  EXPECT_EQ(FindCodeRanges(other.View(), ImageKind::Other), (std::vector<CodeRange>{{0, 3}}));
  const TestImage empty;
  EXPECT_TRUE(FindCodeRanges(empty.View(), ImageKind::Other).empty());
}

TEST(XrefsTest, CallsJumpsAndDataOfAPeImage) {
  PeBuilder b;
  const int text = b.AddSection(".text", test::kCode);
  const int data = b.AddSection(".data", test::kData);
  // .data: at 0 the address of 8, at 8 a text.
  b.AppendAddressOf(data, Ref{data, 8});
  b.Append32(data, 0);
  b.AppendString(data, "hello");
  b.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  // .text: call 0x40; jmp 0x40; mov eax,<data+0>; mov eax,[data+0]; mov [data+0],<data+0>;
  // call [slot]; nop ... ; ret at 0x40.
  b.Append(text, {0xE8, 0x3B, 0, 0, 0});  // 0: call +0x3B -> 0x40
  b.Append(text, {0xE9, 0x36, 0, 0, 0});  // 5: jmp -> 0x40
  b.Append(text, {0xB8});                 // 10
  b.AppendAddressOf(text, Ref{data, 0});
  b.Append(text, {0xA1});  // 15
  b.AppendAddressOf(text, Ref{data, 0});
  b.Append(text, {0xC7, 0x05});  // 20
  b.AppendAddressOf(text, Ref{data, 0});
  b.AppendAddressOf(text, Ref{data, 0});
  b.Append(text, {0xFF, 0x15});  // 30
  b.AppendAddressOf(text, PeBuilder::ImportSlotRef(0, 0));
  b.PadTo(text, 0x40);
  b.Append(text, {0xC3});
  const TestImage image(b.Build());
  const Scan s = MakeScan(image, ImageKind::PeImage, 32);
  const uint32_t t = b.SectionFileOffset(text);
  const uint32_t d = b.FileOffset(Ref{data, 0});

  ASSERT_EQ(s.ranges.size(), 1u);
  EXPECT_EQ(Sources(s, t + 0x40), (std::vector<uint32_t>{t, t + 5}));
  // The address in a pointer chain's later link counts too; a line with the address twice is
  // listed once.
  EXPECT_EQ(Sources(s, d), (std::vector<uint32_t>{t + 10, t + 15, t + 20}))
      << LineAt(s, t + 10) << "\n" << LineAt(s, t + 15) << "\n" << LineAt(s, t + 20);
  // The chain's link in each line (a bare memory operand at the end of the line keeps its chain).
  EXPECT_EQ(Sources(s, d + 8), (std::vector<uint32_t>{t + 10, t + 15, t + 20}));
  EXPECT_EQ(Sources(s, RvaToFileOffset(b.ImportSlotRva(0, 0), image.View())),
            std::vector<uint32_t>{t + 30});
  EXPECT_TRUE(Sources(s, t + 0x41).empty());
  EXPECT_TRUE(Sources(s, t).empty());
}

// More references than a screen's table holds: none is lost.
TEST(XrefsTest, EveryLineOfALongRun) {
  std::vector<uint8_t> code;
  const uint32_t calls = 300;
  for (uint32_t i = 0; i < calls; ++i) {
    const int32_t rel = int32_t(calls * 5) - int32_t(i * 5 + 5);
    code.push_back(0xE8);
    for (int k = 0; k < 4; ++k) code.push_back(uint8_t(rel >> (8 * k)));
  }
  code.push_back(0xC3);
  const TestImage image(code);
  const Scan s = MakeScan(image, ImageKind::Other, 32);
  const std::vector<uint32_t> sources = Sources(s, calls * 5);
  ASSERT_EQ(sources.size(), calls);
  for (uint32_t i = 0; i < calls; ++i) EXPECT_EQ(sources[i], i * 5);
}

// The sources of a target as a view into the index: the lines in file order, those of the first
// and last targets included, none for a target between them or outside the file.
TEST(XrefsTest, SourcesAsAViewIntoTheIndex) {
  const TestImage image({
      0xE8, 0xFA, 0xFF, 0xFF, 0xFF,  // 00: call FFFFFFFF, outside the file
      0xE8, 0xF6, 0xFF, 0xFF, 0xFF,  // 05: call 00000000
      0xE8, 0x05, 0x00, 0x00, 0x00,  // 0A: call 00000014
      0xE8, 0xF6, 0xFF, 0xFF, 0xFF,  // 0F: call 0000000A
      0xC3,                          // 14: ret
      0xE8, 0xFA, 0xFF, 0xFF, 0xFF,  // 15: call 00000014
      0xC3});
  const Scan s = MakeScan(image, ImageKind::Other, 32);
  XrefIndex index;
  ASSERT_TRUE(BuildXrefIndex(s.settings, s.context, s.ranges, index));
  EXPECT_EQ(index.Size(), 4u);
  struct Case {
    uint32_t target;
    std::vector<uint32_t> sources;
  } cases[] = {{0, {5}},  {0x0A, {0x0F}}, {0x14, {0x0A, 0x15}}, {1, {}},
               {0x15, {}}, {0xFFFFFFFF, {}}};
  for (const Case& c : cases) {
    const XrefIndex::Sources in = index.SourcesIn(c.target);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < in.size(); ++i) got.push_back(in[i]);
    EXPECT_EQ(got, c.sources) << c.target;
    EXPECT_EQ(in.empty(), c.sources.empty());
    EXPECT_EQ(Sources(s, c.target), c.sources) << c.target;
  }
}

// A DOS program in 16-bit decoding: near targets count from the load module, far ones are
// segment:offset in it; the header is no code.
TEST(XrefsTest, DosProgram) {
  const std::vector<uint8_t> module{
      0xE8, 0x07, 0x00,              // 0: call 000A
      0x9A, 0x0A, 0x00, 0x00, 0x00,  // 3: call 0000:000A
      0xEB, 0x00,                    // 8: jmp 000A
      0xC3,                          // A: ret
  };
  const TestImage image(test::MakeDosImage(module, 4));
  const Scan s = MakeScan(image, ImageKind::DosProgram, 16);
  EXPECT_EQ(Sources(s, 64 + 0x0A), (std::vector<uint32_t>{64, 67, 72}));
  EXPECT_TRUE(Sources(s, 0x0A).empty());
}

TEST(XrefsTest, NoCodeNoReferences) {
  PeBuilder b;
  b.AddSection(".data", test::kData, {0xE8, 0x00, 0x00, 0x00, 0x00, 0xC3});
  const TestImage image(b.Build());
  const Scan s = MakeScan(image, ImageKind::PeImage, 32);
  XrefIndex index;
  EXPECT_TRUE(BuildXrefIndex(s.settings, s.context, s.ranges, index));
  EXPECT_EQ(index.Size(), 0u);
}

// String lines are not instructions: with the string search, a jump whose bytes are text is part
// of a string line and refers to nothing.
TEST(XrefsTest, StringLinesHoldNone) {
  std::vector<uint8_t> bytes(40, 0x90);
  bytes.insert(bytes.end(), {0x72, 0xDC, 'x', 'y'});  // jb 00000006, or the text "r\xDCxy"
  const TestImage image(bytes);
  EXPECT_EQ(Sources(MakeScan(image, ImageKind::Other, 32), 6), std::vector<uint32_t>{40});
  EXPECT_TRUE(Sources(MakeScan(image, ImageKind::Other, 32, true), 6).empty());
}

TEST(XrefsTest, CancelledScanLeavesTheIndexEmpty) {
  std::vector<uint8_t> code;
  for (int i = 0; i < (2 << 20); ++i) code.insert(code.end(), {0xE8, 0xFB, 0xFF, 0xFF, 0xFF});
  const TestImage image(code);
  const Scan s = MakeScan(image, ImageKind::Other, 32);
  std::atomic<bool> cancel{false};
  int reports = 0;
  WorkControl work{&cancel, [&](double) {
                     if (++reports == 3) cancel = true;
                   }};
  XrefIndex index;
  EXPECT_FALSE(BuildXrefIndex(s.settings, s.context, s.ranges, index, work));
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(reports, 3);
  std::vector<uint32_t> sources;
  EXPECT_FALSE(FindXrefsTo(s.settings, s.context, s.ranges, 0, sources, work));
}

// The scan reads only its arguments: on a worker thread, while this thread lists the same image
// in another decoding mode, it finds what it finds alone.
TEST(XrefsTest, ScanOnAWorkerThread) {
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < 200000; ++i) {
    const uint8_t r = uint8_t(i * 37 >> 3);
    code.insert(code.end(), {0xE8, r, 0, 0, 0, 0x66, 0x90, 0xEB, uint8_t(r & 0x7F)});
  }
  const TestImage image(code);
  const Scan s32 = MakeScan(image, ImageKind::Other, 32);
  const Scan s16 = MakeScan(image, ImageKind::Other, 16);
  XrefIndex alone, worker, other;
  ASSERT_TRUE(BuildXrefIndex(s32.settings, s32.context, s32.ranges, alone));
  std::thread t([&] { BuildXrefIndex(s32.settings, s32.context, s32.ranges, worker); });
  ASSERT_TRUE(BuildXrefIndex(s16.settings, s16.context, s16.ranges, other));
  t.join();
  ASSERT_GT(alone.Size(), 0u);
  EXPECT_EQ(worker.Size(), alone.Size());
  for (uint32_t target = 0; target < image.size(); target += 997)
    EXPECT_EQ(worker.SourcesOf(target), alone.SourcesOf(target)) << target;
}

}  // namespace
}  // namespace x86dasm
