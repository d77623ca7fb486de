// The screen model: the lines, pieces and references of a screen for a top offset, a view and a
// height, as the painter draws them and the mouse finds them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "decoder/hex.h"
#include "listing/entry_point.h"
#include "listing/file_image.h"
#include "listing/note_index.h"
#include "listing/print_text.h"
#include "listing/screen.h"
#include "pe/labels.h"
#include "tests/listing/listing_image.h"
#include "tests/support/elf_builder.h"
#include "tests/support/text_lines.h"

namespace x86dasm {
namespace {

using test::TestImage;

ScreenRequest Request(ImageView image, uint32_t top, int lines, bool hex, bool pe = false,
                      const LabelIndex* labels = nullptr) {
  ScreenRequest r;
  r.settings = MakeListingSettings(image, 32, PeLabels(labels), false, false, false);
  r.references = MakeReferenceContext(image, 32, pe, false);
  r.top = top;
  r.linesPerPage = lines;
  r.lineHeight = 16;
  r.hexMode = hex;
  return r;
}

// A program's screen at its entry point: the listing lines from the top offset on, one below
// the other, with the references of the lines drawn in their colours where they are recorded.
TEST(ScreenTest, AssemblerScreenOfAProgram) {
  FileImage file;
  ASSERT_TRUE(LoadFile(file, FIXTURE_DIR "/hello.exe").Ok());
  ImageLock lock(file);
  const EntryPoint ep = FindEntryPoint(lock.View(), true, false);
  ASSERT_EQ(ep.status, EntryPoint::Status::Found);
  const ScreenRequest request = Request(lock.View(), ep.offset, 40, false, true, file.Labels());
  Screen screen;
  BuildScreen(request, FixedPitchMeasure(9, 8), screen);

  ASSERT_EQ(screen.lines.size(), 40u);
  ListingLine line;
  uint32_t offset = ep.offset;
  for (size_t i = 0; i < screen.lines.size(); ++i) {
    const ScreenLine& l = screen.lines[i];
    ASSERT_NE(BuildAsmLine(request.settings, offset, line), LineKind::End);
    EXPECT_EQ(l.text, line.text.View()) << i;
    EXPECT_EQ(l.offset, offset);
    EXPECT_EQ(l.next, line.next);
    EXPECT_EQ(l.y, int32_t(i) * 16);
    EXPECT_EQ(screen.LineAt(l.y + 15, 16), int(i));
    offset = line.next;
  }
  EXPECT_EQ(screen.LineAt(40 * 16, 16), -1);

  const ReferenceTable& refs = screen.references;
  ASSERT_GT(refs.count, 0);
  int calls = 0;
  for (const Reference& r : refs.View()) {
    calls += r.kind == kCallRef;
    const int at = screen.LineAt(r.top, 16);
    ASSERT_GE(at, 0);
    const ScreenLine& l = screen.lines[size_t(at)];
    bool drawn = false;
    for (const ScreenPiece& p : l.pieces)
      drawn |= p.x == r.left && p.colour == ReferenceColour(r.kind) &&
               l.PieceTextOf(p) == FormatTargetText(r, 32).View();
    EXPECT_TRUE(drawn) << l.text;
  }
  EXPECT_GT(calls, 0);

  // Built again for the same request into the same storage, the screen is the same.
  Screen again = screen;
  BuildScreen(request, FixedPitchMeasure(9, 8), again);
  EXPECT_EQ(again.references.count, refs.count);
  for (size_t i = 0; i < screen.lines.size(); ++i) EXPECT_EQ(again.lines[i].text, screen.lines[i].text);
}

TEST(ScreenTest, HexScreenAndTheEndOfTheFile) {
  const TestImage image(std::vector<uint8_t>(40, 0x41));
  Screen screen;
  BuildScreen(Request(image.View(), 0, 10, true), FixedPitchMeasure(), screen);
  ASSERT_EQ(screen.lines.size(), 3u);  // 16 + 16 + 8 bytes
  HexLine line;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(BuildHexLine(image.View(), uint32_t(i * 16), line));
    EXPECT_EQ(screen.lines[i].text, line.View());
    ASSERT_EQ(screen.lines[i].pieces.size(), 1u);
    EXPECT_EQ(screen.lines[i].pieces[0].colour, kTextColour);
  }
  EXPECT_EQ(screen.references.count, 0);

  // An instruction cut off by the end of the file ends the assembler screen with its tail line.
  const TestImage cut(test::At(4, {0xE8, 0x00}));
  BuildScreen(Request(cut.View(), 0, 10, false), FixedPitchMeasure(), screen);
  ASSERT_EQ(screen.lines.size(), 5u);
  EXPECT_EQ(screen.lines.back().kind, LineKind::Tail);
  EXPECT_EQ(screen.lines.back().text, " 00000004 E800");
  BuildScreen(Request(cut.View(), 0, 2, false), FixedPitchMeasure(), screen);
  EXPECT_EQ(screen.lines.size(), 2u);
}

// Label lines: the file's names and the user's (which take the place of the file's at the same
// offset) on lines of their own before the line that holds each name's first byte, with that
// line's offset and no bytes; the screen's lines are the printer's first lines at every height (a
// screen may end with a label line), in the assembler view and, with the user's names only, in
// the hex view. The user's comments follow their lines' text as the printer prints them.
TEST(ScreenTest, LabelLinesAreThePrintersLines) {
  test::ElfBuilder b;
  const int text = b.AddSection(".text", test::kShtProgbits, kShfAlloc | kShfExecInstr,
                                {0x90, 0x90, 0xB8, 1, 0, 0, 0, 0xC3, 0x90, 0x90});
  b.AddSymbol("alpha", text, 0, 2, test::kSttFunc);
  b.AddSymbol("beta", text, 2, 6, test::kSttFunc);
  b.AddSymbol("gamma", text, 4, 1, test::kSttObject);  // inside the mov
  b.AddSymbol("delta", text, 8, 0, 0);  // untyped: neither a function nor an object
  const std::vector<uint8_t> f = b.Build();
  const ImageView image{f.data(), uint32_t(f.size())};
  const ElfIndex index(image);
  const uint32_t at = uint32_t(b.Sections()[size_t(text)].offset);
  NoteIndex notes;
  notes.Set(NoteKind::Name, at + 2, "mine");   // in place of beta
  notes.Set(NoteKind::Name, at + 9, "later");
  // Comments after the text of their lines, two on one line, a line break shown escaped.
  notes.Set(NoteKind::Comment, at + 2, "first");
  notes.Set(NoteKind::Comment, at + 4, "two\nlines");
  for (const bool hex : {false, true}) {
    ScreenRequest r = Request(image, hex ? at & ~15u : at, 0, hex);
    r.settings.mode = 64;
    r.settings.names = LineNameSource{&index, nullptr, false};
    r.settings.notes = &notes;
    std::string printed;
    if (hex) AppendHexText(image, r.top, UINT64_MAX, 12, printed, {}, &notes);
    else AppendAsmText(r.settings, r.top, UINT64_MAX, 12, printed);
    const std::vector<std::string> lines = test::SplitLines(printed);
    const std::string all = "\n" + printed;
    EXPECT_EQ(all.find("\nbeta:\n"), std::string::npos);
    EXPECT_EQ(all.find("\ndelta:\n"), std::string::npos);
    EXPECT_NE(all.find("\nmine:\n"), std::string::npos);
    EXPECT_NE(all.find("\nlater:\n"), std::string::npos);
    EXPECT_EQ(all.find("\nalpha:\n") != std::string::npos, !hex);
    EXPECT_NE(all.find("  ; first  ; two\\nlines\n"), std::string::npos) << printed;
    if (!hex) {
      EXPECT_EQ(lines.at(0), "alpha:");
      EXPECT_EQ(lines.at(3), "mine:");
      EXPECT_EQ(lines.at(4), "gamma:");
      EXPECT_EQ(lines.at(5).substr(0, 9), " " + std::string(FormatHex8(at + 2).View()));
    }
    for (int height = 1; height <= 10; ++height) {
      SCOPED_TRACE(std::to_string(height) + (hex ? " hex" : " asm"));
      r.linesPerPage = height;
      Screen screen;
      BuildScreen(r, FixedPitchMeasure(9, 8), screen);
      ASSERT_EQ(screen.lines.size(), size_t(height));
      for (size_t i = 0; i < screen.lines.size(); ++i) {
        const ScreenLine& l = screen.lines[i];
        EXPECT_EQ(l.text, lines.at(i));
        EXPECT_EQ(l.y, int32_t(i) * 16);
        EXPECT_EQ(l.label, lines[i][0] != ' ');
        // A comment is a piece of its own colour, where the line's text ends.
        const size_t comment = l.text.find("  ; ");
        ASSERT_FALSE(l.pieces.empty());
        EXPECT_EQ(l.pieces.back().colour == kCommentColour, comment != std::string::npos);
        if (comment != std::string::npos) {
          EXPECT_EQ(l.PieceTextOf(l.pieces.back()), l.text.substr(comment));
          EXPECT_EQ(l.pieces.back().x, FixedPitchMeasure(9, 8).Width(l.text.substr(0, comment), 0));
        }
        if (!l.label) continue;
        // The line it stands before: its offset, no bytes.
        EXPECT_EQ(l.next, l.offset);
        size_t j = i;
        while (lines.at(j)[0] != ' ') ++j;
        EXPECT_EQ(l.offset, uint32_t(std::stoul(lines[j].substr(1, 8), nullptr, 16)));
      }
    }
  }
}

}  // namespace
}  // namespace x86dasm
