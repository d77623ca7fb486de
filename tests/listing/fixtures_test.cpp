// Real programs: the mingw-w64 fixture (PE image) and the nasm DOS program, loaded from disk and
// listed as the painter lists them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "listing/file_image.h"
#include "listing/lines.h"
#include "listing/references.h"
#include "pe/labels.h"
#include "pe/pe.h"

namespace x86dasm {
namespace {

// One listing line's text, copied, with the file offset where it starts, so a test can find a line
// by its text and then the line that a reference leads to by offset.
struct Listed {
  std::string text;
  uint32_t offset;
};

// Starts at offset 0 and follows next. End adds nothing; a Tail line is kept and then stops the
// walk. The text is copied because the one ListingLine buffer is reused for every line.
std::vector<Listed> ListAll(const ListingSettings& s) {
  std::vector<Listed> out;
  ListingLine line;
  for (uint32_t offset = 0;;) {
    LineKind kind = BuildAsmLine(s, offset, line);
    if (kind == LineKind::End) break;
    out.push_back({std::string(line.text.View()), offset});
    if (kind == LineKind::Tail) break;
    offset = line.next;
  }
  return out;
}

// Returns the first line whose text contains needle, or nullptr. The pointer stays valid only
// while the vector is unchanged.
const Listed* Find(const std::vector<Listed>& lines, const std::string& needle) {
  for (const Listed& l : lines)
    if (l.text.find(needle) != std::string::npos) return &l;
  return nullptr;
}

// Matches only the offset where a line starts, so an offset inside an instruction finds nothing.
const Listed* At(const std::vector<Listed>& lines, uint32_t offset) {
  for (const Listed& l : lines)
    if (l.offset == offset) return &l;
  return nullptr;
}

// One FileImage is reused for every LoadFile. Labels() reads the labels of the image as it is now,
// so it is called after loading.
class FixtureTest : public ::testing::Test {
 protected:
  void TearDown() override { mode = 32; }
  int mode = 32;
  LabelSource Labels() const { return PeLabels(image.Labels()); }
  FileImage image;
  // Passed to DetectReferences, which uses it to measure the line text.
  const FixedPitchMeasure measure;
};

TEST_F(FixtureTest, PeProgram) {
  LoadResult r = LoadFile(image, FIXTURE_DIR "/hello.exe");
  ASSERT_TRUE(r.Ok());
  ASSERT_TRUE(r.IsPe());
  // A PE image has no program offsets; only the DOS program below has them.
  EXPECT_FALSE(r.programOffsetsAvailable);
  mode = 32;
  ImageLock lock(image);
  ASSERT_TRUE(lock);
  const ImageView view = lock.View();
  // Listed without string search or program offsets, in 32-bit decoding.
  const std::vector<Listed> lines = ListAll(MakeListingSettings(view, mode, Labels(), false, false, false));
  const ReferenceContext ctx = MakeReferenceContext(view, mode, true, false);
  ReferenceTable table;
  LineAnalysis a;

  // A call through the IAT slot: a data reference on the slot.
  const Listed* call = Find(lines, "] -> MessageBoxA");
  ASSERT_NE(call, nullptr);
  ASSERT_TRUE(DetectReferences(call->text, 0, call->offset, ctx, measure, table, a));
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.refs[0].kind, kDataRef);
  // The slot's address minus the image base gives its RVA, and the position is the file offset of
  // that RVA.
  EXPECT_EQ(table.refs[0].position,
            int32_t(WindowRvaToFileOffset(table.refs[0].target - PeImageBase(view), view, true)));
  EXPECT_NE(table.refs[0].position, 0);

  // A call of a jump stub: a call reference that leads to the stub's line.
  table.Clear();
  const Listed* stubCall = Find(lines, " => GetVersion");
  ASSERT_NE(stubCall, nullptr);
  // A call reference's position is the calling line itself; FollowedFileOffset then gives the stub
  // line, whose jmp goes through the slot named GetVersion.
  ASSERT_TRUE(DetectReferences(stubCall->text, 14, stubCall->offset, ctx, measure, table, a));
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.refs[0].kind, kCallRef);
  EXPECT_EQ(table.refs[0].position, int32_t(stubCall->offset));
  // A hit at the reference's left edge finds entry 0.
  EXPECT_EQ(HitTest(table, table.refs[0].left, 20), 0);
  const Listed* stub = At(lines, FollowedFileOffset(table.refs[0], ctx));
  ASSERT_NE(stub, nullptr);
  EXPECT_NE(stub->text.find("jmp\t["), std::string::npos) << stub->text;
  EXPECT_NE(stub->text.find("] -> GetVersion"), std::string::npos) << stub->text;

  // The address of a text: a data reference whose position holds the text.
  table.Clear();
  const Listed* text = Find(lines, " -> \"x86dasm fixture\"");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(DetectReferences(text->text, 0, text->offset, ctx, measure, table, a));
  ASSERT_EQ(table.count, 1);
  // The bounds are checked before 15 bytes are read at the position.
  ASSERT_LT(uint32_t(table.refs[0].position) + 15, view.size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data) + table.refs[0].position, 15),
            "x86dasm fixture");
}

TEST_F(FixtureTest, DosProgram) {
  LoadResult r = LoadFile(image, FIXTURE_DIR "/dosprog.exe");
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.kind, ImageKind::DosProgram);
  EXPECT_TRUE(r.programOffsetsAvailable);
  // The 0x200-byte header makes file offset 0 program offset -0x200, shown as FFFFFE00, and puts
  // the message at program offset 0.
  EXPECT_EQ(r.headerSize, 0x200u);
  mode = 16;
  ImageLock lock(image);
  const ImageView view = lock.View();
  ListingSettings s = MakeListingSettings(view, mode, Labels(), true, true, true);
  const std::vector<Listed> lines = ListAll(s);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text.substr(0, 10), ":FFFFFE00 ");
  const Listed* message = At(lines, 0x200);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text, ":00000000 48656C6C6F2066726F6D+db\t\"Hello from DOS$\"");

  const ReferenceContext ctx = MakeReferenceContext(view, mode, false, true);
  // needle is the instruction text, kind is the reference expected in it, and targetLine is the
  // text after kTextColumn on the line the reference leads to.
  struct Case {
    const char* needle;
    int16_t kind;
    const char* targetLine;
  } cases[] = {
      {"call\t0020", kCallRef, "mov\tah,09"},
      {"call\t0000:0025", kFarCallRef, "mov\tax,4C00"},
      {"jmp\t000F", kJumpRef, "mov\tax,cs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    const Listed* l = Find(lines, c.needle);
    ASSERT_NE(l, nullptr);
    ReferenceTable table;
    LineAnalysis a;
    ASSERT_TRUE(DetectReferences(l->text, 0, l->offset, ctx, measure, table, a));
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(table.refs[0].kind, c.kind);
    // FormatTargetText in 16-bit form must reproduce the operand after the tab; for "call\t0020"
    // that is "0020".
    EXPECT_EQ(FormatTargetText(table.refs[0], 16).View(),
              std::string_view(c.needle).substr(std::string_view(c.needle).find('\t') + 1));
    const Listed* target = At(lines, FollowedFileOffset(table.refs[0], ctx));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->text.substr(kTextColumn), c.targetLine);
  }
}

// Every file of the corpus of unusual and damaged PE images: loaded, listed whole in 32-bit
// decoding (and its first 64 KiB in 16-bit decoding) with every line through the reference
// detection, and dumped in hex.
TEST_F(FixtureTest, CorpusFilesListWithinBounds) {
  std::vector<std::string> names;
  // Names that start with '.' are skipped, which leaves out "." and "..".
  if (DIR* dir = opendir(CORPUS_DIR)) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  ASSERT_FALSE(names.empty()) << "no corpus at " CORPUS_DIR;
  int pe = 0, refs = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    LoadResult r = LoadFile(image, (std::string(CORPUS_DIR) + "/" + name).c_str());
    ASSERT_TRUE(r.Ok());
    pe += r.IsPe();
    ImageLock lock(image);
    const ImageView view = lock.View();
    // Each file is listed in both modes; the 16-bit walk stops at 64 KiB.
    for (int mode : {32, 16}) {
      ListingSettings s = MakeListingSettings(view, mode, Labels(), true, true, r.programOffsetsAvailable);
      ReferenceContext ctx = MakeReferenceContext(view, mode, r.IsPe(), r.programOffsetsAvailable);
      ReferenceTable table;
      LineAnalysis a;
      ListingLine line;
      const uint32_t stop = mode == 32 ? view.size : 0x10000;
      uint32_t offset = 0;
      while (offset < stop) {
        LineKind kind = BuildAsmLine(s, offset, line);
        if (kind == LineKind::End) break;
        ASSERT_LT(line.text.len, kLineCapacity);
        if (kind == LineKind::Tail) break;
        // A full table is counted and cleared so detection can go on.
        if (table.Full()) {
          refs += table.count;
          table.Clear();
        }
        DetectReferences(line.text.View(), 0, offset, ctx, measure, table, a);
        offset = line.next;
      }
      // Adds the references still in the table when the walk ends.
      refs += table.count;
    }
    HexLine hex;
    uint32_t lines = 0;
    for (uint32_t offset = 0; BuildHexLine(view, offset, hex); offset += 16) {
      ++lines;
      if (hex.last) break;
    }
    // An empty file still gets one blank row; otherwise the row count is ceil(size / 16), so 33
    // bytes give 3.
    EXPECT_EQ(lines, view.size == 0 ? 1 : (view.size + 15) / 16);
  }
  // The thresholds check that the corpus really holds many PE images and yields many references.
  EXPECT_GT(pe, 100);
  EXPECT_GT(refs, 1000);
}

}  // namespace
}  // namespace x86dasm
