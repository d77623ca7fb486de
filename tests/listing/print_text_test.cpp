#include "listing/print_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/listing/listing_image.h"

namespace x86dasm {
namespace {

using test::TestImage;

ListingSettings Settings(const TestImage& image, bool strings = false) {
  ListingSettings s;
  s.image = image.View();
  s.autoStringSearch = strings;
  return s;
}

// The listing text line by line, each line built on its own.
std::string LineByLine(const ListingSettings& s, uint32_t from, uint32_t to) {
  std::string out;
  ListingLine line;
  for (uint32_t o = from; o < to;) {
    const LineKind kind = BuildAsmLine(s, o, line);
    if (kind == LineKind::End) break;
    AppendPrintedLine(out, line.text.View());
    if (kind == LineKind::Tail) break;
    o = line.next;
  }
  return out;
}

TEST(PrintedLineTest, LineBreaksAreWrittenAsEscapesAndTabsKept) {
  struct Case {
    std::string line, printed;
  } cases[] = {
      {"", "\n"},
      {" 00000000 90                   nop\t", " 00000000 90                   nop\t\n"},
      {"a -> \"x\ny\rz\"", "a -> \"x\\ny\\rz\"\n"},
      {"\r\n", "\\r\\n\n"},
      // A line break outside quotes (an import name from the file) stays on the line too.
      {"call\t[00402000] -> Get\nVersion", "call\t[00402000] -> Get\\nVersion\n"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendPrintedLine(out, c.line);
    EXPECT_EQ(out, "x" + c.printed) << c.line;
  }
}

// A break anywhere in lines around the 16-character steps of the search, through both forms of
// the call: the view and the caller's own line text, which is left as it was.
TEST(PrintedLineTest, BreaksFoundAtEveryPosition) {
  for (size_t n : {1, 15, 16, 17, 31, 32, 33, 70, 319}) {
    for (size_t at = 0; at <= n; ++at) {
      for (char c : {'\n', '\r'}) {
        std::string line(n, 'a');
        std::string printed = line + "\n";
        if (at < n) {
          line[at] = c;
          printed = line.substr(0, at) + (c == '\n' ? "\\n" : "\\r") + line.substr(at + 1) + "\n";
        }
        SCOPED_TRACE(testing::Message() << n << " " << at << " " << int(c));
        EXPECT_EQ(HasLineBreak(line), at < n);
        std::string out = "x";
        AppendPrintedLine(out, line);
        EXPECT_EQ(out, "x" + printed);
        LineText text;
        std::copy(line.begin(), line.end(), text.buf);
        text.len = uint32_t(n);
        text.buf[n] = 0;
        out = "x";
        AppendPrintedLine(out, text);
        EXPECT_EQ(out, "x" + printed);
        EXPECT_EQ(text.View(), line);
        EXPECT_EQ(text.buf[n], 0);
      }
    }
  }
}

TEST(PrintedLinesTest, AssemblerLinesOfARange) {
  // nop; push ebp; a string "Hello" with its terminator; mov eax,1; a call cut off at the end.
  const TestImage image({0x90, 0x55, 'H', 'e', 'l', 'l', 'o', 0, 0xB8, 1, 0, 0, 0, 0xE8, 0, 0});
  for (bool strings : {false, true}) {
    SCOPED_TRACE(strings);
    const ListingSettings s = Settings(image, strings);
    std::string all;
    PrintedLines r = AppendAsmText(s, 0, UINT64_MAX, UINT64_MAX, all);
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(all, LineByLine(s, 0, image.size()));
    EXPECT_EQ(r.lines, size_t(std::count(all.begin(), all.end(), '\n')));

    // At most maxLines, or the lines that start below `to`; a second call from next continues
    // the listing exactly.
    for (bool byCount : {false, true}) {
      std::string first, rest;
      r = byCount ? AppendAsmText(s, 0, UINT64_MAX, 2, first) : AppendAsmText(s, 0, 2, UINT64_MAX, first);
      EXPECT_EQ(r.lines, 2u);
      EXPECT_EQ(r.next, strings ? 8u : 2u);
      EXPECT_FALSE(r.ended);
      PrintedLines r2 = AppendAsmText(s, r.next, UINT64_MAX, UINT64_MAX, rest);
      EXPECT_EQ(first + rest, all);
      EXPECT_EQ(r.lines + r2.lines, size_t(std::count(all.begin(), all.end(), '\n')));
    }
  }
  // The last line of the file alone: the tail of the cut-off call.
  std::string last;
  PrintedLines r = AppendAsmText(Settings(image), 13, 14, UINT64_MAX, last);
  EXPECT_EQ(last, " 0000000D E80000\n");
  EXPECT_TRUE(r.ended);
  // Nothing at or past the end of the file, and an empty range.
  last.clear();
  EXPECT_EQ(AppendAsmText(Settings(image), 16, 100, UINT64_MAX, last).lines, 0u);
  EXPECT_EQ(AppendAsmText(Settings(image), 3, 3, UINT64_MAX, last).lines, 0u);
  EXPECT_EQ(last, "");
}

TEST(PrintedLinesTest, HexLinesOfARange) {
  std::vector<uint8_t> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0x41 + i);
  const TestImage image(bytes);
  std::string out;
  PrintedLines r = AppendHexText(image.View(), 3, UINT64_MAX, UINT64_MAX, out);
  EXPECT_EQ(out,
            " 00000003  4445 4647 4849 4A4B-4C4D 4E4F 5051 5253  DEFGHIJKLMNOPQRS\n"
            " 00000013  54" + std::string(39, ' ') + "T\n");
  EXPECT_EQ(r.lines, 2u);
  EXPECT_TRUE(r.ended);
  // The last line alone.
  out.clear();
  r = AppendHexText(image.View(), 16, 17, UINT64_MAX, out);
  EXPECT_EQ(out, " 00000010  5152 5354" + std::string(32, ' ') + "QRST\n");
  // An empty file has one blank line.
  const TestImage empty;
  out.clear();
  r = AppendHexText(empty.View(), 0, 1, UINT64_MAX, out);
  EXPECT_EQ(out, " 00000000 " + std::string(42, ' ') + "\n");
  EXPECT_EQ(r.lines, 1u);
}

TEST(PrintedLinesTest, HexPairs) {
  const TestImage image({0xE8, 0x00, 0x0A, 0xFF});
  struct Case {
    uint32_t from;
    uint64_t to;
    const char* text;
  } cases[] = {
      {0, 4, "E8 00 0A FF"}, {1, 2, "00"}, {3, 100, "FF"}, {2, 2, ""}, {4, 8, ""}, {3, 1, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(AppendHexPairs(image.View(), c.from, c.to, out));
    EXPECT_EQ(out, c.text) << c.from << " " << c.to;
  }
}

TEST(PrintedLinesTest, LineEnds) {
  // nop; "Hello",0; mov eax,1; a call cut off at the end of the file.
  const TestImage image({0x90, 'H', 'e', 'l', 'l', 'o', 0, 0xB8, 1, 0, 0, 0, 0xE8, 0, 0});
  struct Case {
    bool hex, strings;
    uint32_t offset, end;
  } cases[] = {
      {false, false, 0, 1},   {false, true, 1, 7},    {false, false, 7, 12}, {false, false, 12, 15},
      {false, false, 15, 15}, {true, false, 0, 15},   {true, false, 14, 15}, {true, false, 20, 20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineEndOffset(Settings(image, c.strings), c.hex, c.offset), c.end)
        << c.hex << c.strings << " " << c.offset;
}

TEST(PrintedLinesTest, CancelledWorkStopsWithTheLinesDone) {
  const TestImage image(std::vector<uint8_t>(16 << 20, 0x90));
  std::atomic<bool> cancel{true};
  double reported = -1;
  WorkControl work{&cancel, [&](double f) { reported = f; }};
  std::string out;
  PrintedLines r = AppendAsmText(Settings(image), 0, UINT64_MAX, UINT64_MAX, out, work);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.ended);
  EXPECT_GT(r.lines, 0u);
  EXPECT_LT(r.lines, 16u << 20);
  EXPECT_EQ(r.next, r.lines);  // one byte a line
  EXPECT_GE(reported, 0.0);
  out.clear();
  EXPECT_TRUE(AppendHexText(image.View(), 0, UINT64_MAX, UINT64_MAX, out, work).cancelled);
  out.clear();
  EXPECT_FALSE(AppendHexPairs(image.View(), 0, UINT64_MAX, out, work));
  EXPECT_FALSE(out.empty());
  EXPECT_NE(out.back(), ' ');
  EXPECT_EQ(out.size() % 3, 2u);
  // Without a stop, the fractions reported rise through the file.
  for (bool hex : {false, true}) {
    std::vector<double> fractions;
    const WorkControl watch{nullptr, [&](double f) { fractions.push_back(f); }};
    out.clear();
    r = hex ? AppendHexText(image.View(), 0, UINT64_MAX, UINT64_MAX, out, watch)
            : AppendAsmText(Settings(image), 0, UINT64_MAX, UINT64_MAX, out, watch);
    EXPECT_TRUE(r.ended);
    ASSERT_GT(fractions.size(), 10u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_GT(fractions.back(), 0.9);
    EXPECT_LE(fractions.back(), 1.0);
  }
}

// A copy's text comes in pieces that add up to the whole text of the lines or bytes, and never
// passes its limit.
TEST(SelectionTextTest, PiecesMakeTheWholeTextWithinTheLimit) {
  // Code, strings and bytes of every value, long enough for many pieces of each kind.
  std::vector<uint8_t> bytes;
  uint32_t x = 12345;
  while (bytes.size() < (300u << 10)) {
    x = x * 1103515245 + 12345;
    if ((x >> 24) % 7 == 0) {
      for (const char* c = "Some text\r\n"; *c; ++c) bytes.push_back(uint8_t(*c));
      bytes.push_back(0);
    } else {
      bytes.push_back(uint8_t(x >> 16));
    }
  }
  const TestImage image(bytes);
  const ListingSettings settings = Settings(image, true);
  const uint32_t begin = 1000, end = image.size() - 777;
  struct Case {
    SelectionText what;
    std::string whole;
  } cases[] = {
      {SelectionText::AsmLines, {}}, {SelectionText::HexLines, {}}, {SelectionText::HexPairs, {}}};
  AppendAsmText(settings, begin, end, UINT64_MAX, cases[0].whole);
  AppendHexText(image.View(), begin, end, UINT64_MAX, cases[1].whole);
  AppendHexPairs(image.View(), begin, end, cases[2].whole);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.what));
    std::string text;
    size_t pieces = 0;
    auto sink = [&](std::string_view piece) {
      text.append(piece);
      ++pieces;
      EXPECT_LE(piece.size(), 1u << 20);
    };
    SelectionTextWritten r = WriteSelectionText(settings, c.what, begin, end, UINT64_MAX, sink);
    EXPECT_FALSE(r.tooLarge || r.cancelled);
    EXPECT_EQ(text, c.whole);
    EXPECT_EQ(r.size, c.whole.size());
    EXPECT_GT(pieces, 2u);
    // A limit of the text's size lets it through; one byte less stops it, within the limit.
    text.clear();
    r = WriteSelectionText(settings, c.what, begin, end, c.whole.size(), sink);
    EXPECT_FALSE(r.tooLarge);
    EXPECT_EQ(text, c.whole);
    text.clear();
    r = WriteSelectionText(settings, c.what, begin, end, c.whole.size() - 1, sink);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_LT(text.size(), c.whole.size());
    EXPECT_EQ(r.size, text.size());
    EXPECT_EQ(text, c.whole.substr(0, text.size()));
    // More bytes than the limit: stopped before any text is made.
    text.clear();
    pieces = 0;
    r = WriteSelectionText(settings, c.what, begin, end, end - begin - 1, sink);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_EQ(pieces, 0u);
    // Stopped by the caller.
    std::atomic<bool> cancel{true};
    r = WriteSelectionText(settings, c.what, begin, end, UINT64_MAX, sink, WorkControl{&cancel, {}});
    EXPECT_TRUE(r.cancelled);
  }
  // The last byte of the file alone, and nothing at all.
  std::string text;
  auto sink = [&](std::string_view piece) { text.append(piece); };
  EXPECT_EQ(WriteSelectionText(settings, SelectionText::HexPairs, image.size() - 1, image.size(),
                               2, sink).size, 2u);
  EXPECT_EQ(text.size(), 2u);
  EXPECT_FALSE(WriteSelectionText(settings, SelectionText::HexPairs, 5, 5, 0, sink).tooLarge);
}

}  // namespace
}  // namespace x86dasm
