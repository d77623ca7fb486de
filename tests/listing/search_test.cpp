#include "listing/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "pe/labels.h"
#include "tests/listing/listing_image.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::TestImage;

BytePattern Hex(std::string_view text) {
  PatternParse p = ParseHexPattern(text);
  EXPECT_TRUE(p.ok) << text << ": " << p.error;
  return p.pattern;
}

// The hit's offset, or -1 when nothing was found.
int64_t Found(const SearchHit& hit) { return hit.found ? int64_t(hit.offset) : -1; }

std::vector<uint32_t> AllMatches(ImageView image, const BytePattern& p, uint32_t from = 0) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(ForEachMatch(image, p, from, [&](uint32_t at) {
    out.push_back(at);
    return true;
  }));
  return out;
}

// Every start whose bytes all pass the pattern's tests, the slow way.
std::vector<uint32_t> NaiveMatches(const std::vector<uint8_t>& bytes, const BytePattern& p) {
  std::vector<uint32_t> out;
  for (size_t s = 0; s + p.size() <= bytes.size(); ++s) {
    bool ok = true;
    for (size_t i = 0; i < p.size() && ok; ++i) ok = (bytes[s + i] & p.mask[i]) == p.value[i];
    if (ok) out.push_back(uint32_t(s));
  }
  return out;
}

TEST(PatternTest, HexPatterns) {
  struct Case {
    const char* text;
    std::vector<uint8_t> value, mask;
  } cases[] = {
      {"E8 ?? ?? ?? ??", {0xE8, 0, 0, 0, 0}, {0xFF, 0, 0, 0, 0}},
      {"e8????", {0xE8, 0, 0}, {0xFF, 0, 0}},
      {"  90\t0f 1F  ", {0x90, 0x0F, 0x1F}, {0xFF, 0xFF, 0xFF}},
      {"??", {0}, {0}},
  };
  for (const Case& c : cases) {
    BytePattern p = Hex(c.text);
    EXPECT_EQ(p.value, c.value) << c.text;
    EXPECT_EQ(p.mask, c.mask) << c.text;
  }
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"", "no bytes"},
      {"   ", "no bytes"},
      {"E8 0", "each byte needs two hexadecimal digits"},
      {"E 8", "each byte needs two hexadecimal digits"},
      {"E8 ?", "a wildcard is two question marks, ??"},
      {"?0", "a wildcard is two question marks, ??"},
      {"E8 G0", "'G' is not a hexadecimal digit"},
      {"0x90", "each byte needs two hexadecimal digits"},
      {"90,91", "',' is not a hexadecimal digit"},
  };
  for (const Bad& b : bad) {
    PatternParse p = ParseHexPattern(b.text);
    EXPECT_FALSE(p.ok) << b.text;
    EXPECT_EQ(p.error, b.error) << b.text;
  }
}

TEST(PatternTest, TextPatterns) {
  struct Case {
    const char* text;
    bool utf16, matchCase;
    std::vector<uint8_t> value, mask;
  } cases[] = {
      {"aB1", false, true, {'a', 'B', '1'}, {0xFF, 0xFF, 0xFF}},
      {"aB1", false, false, {'A', 'B', '1'}, {0xDF, 0xDF, 0xFF}},
      {"a[", false, false, {'A', '['}, {0xDF, 0xFF}},
      {"Hi", true, true, {'H', 0, 'i', 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Hi", true, false, {'H', 0, 'I', 0}, {0xDF, 0xFF, 0xDF, 0xFF}},
      // UTF-8 text: its bytes as typed, or its characters in UTF-16LE.
      {"\xC3\xA9", false, true, {0xC3, 0xA9}, {0xFF, 0xFF}},
      {"\xC3\xA9", true, false, {0xE9, 0}, {0xFF, 0xFF}},
      {"\xE2\x82\xAC", true, true, {0xAC, 0x20}, {0xFF, 0xFF}},
      {"\xF0\x9F\x98\x80", true, true, {0x3D, 0xD8, 0x00, 0xDE}, {0xFF, 0xFF, 0xFF, 0xFF}},
      // A byte that is not UTF-8 stands for its Latin-1 character.
      {"\xE9", true, true, {0xE9, 0}, {0xFF, 0xFF}},
      {"", true, true, {}, {}},
  };
  for (const Case& c : cases) {
    BytePattern p = MakeTextPattern(c.text, c.utf16, c.matchCase);
    EXPECT_EQ(p.value, c.value) << c.text << " " << c.utf16 << c.matchCase;
    EXPECT_EQ(p.mask, c.mask) << c.text << " " << c.utf16 << c.matchCase;
  }
}

TEST(ByteSearchTest, ForwardAndBackward) {
  //                 0     1     2     3     4     5     6     7     8     9
  const std::vector<uint8_t> bytes{0xAA, 0xAA, 0xAA, 0xE8, 0x01, 0x02, 0x03, 0x04, 'h', 'I'};
  const TestImage image(bytes);
  struct Case {
    BytePattern pattern;
    std::vector<uint32_t> all;
  } cases[] = {
      {Hex("AA AA"), {0, 1}},  // overlapping matches
      {Hex("E8 ?? ?? ?? ??"), {3}},
      {Hex("?? ??"), {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {Hex("49 ??"), {}},  // the wildcard would lie past the end of the file
      {Hex("?? 49"), {8}},
      {Hex("AA AA AA E8 01 02 03 04 68 49 00"), {}},  // longer than the file
      {Hex("AA ?? E8"), {1}},
      {MakeTextPattern("Hi", false, false), {8}},
      {MakeTextPattern("Hi", false, true), {}},
      {MakeTextPattern("hI", false, true), {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pattern.value));
    EXPECT_EQ(AllMatches(image.View(), c.pattern), c.all);
    for (uint32_t from = 0; from <= bytes.size() + 1; ++from) {
      // The first match at or after from, the last one before it.
      SearchHit f = FindForward(image.View(), c.pattern, from);
      SearchHit b = FindBackward(image.View(), c.pattern, from);
      auto next = std::lower_bound(c.all.begin(), c.all.end(), from);
      EXPECT_EQ(Found(f), next != c.all.end() ? int64_t(*next) : -1) << from;
      EXPECT_EQ(Found(b), next != c.all.begin() ? int64_t(*(next - 1)) : -1) << from;
      EXPECT_FALSE(f.cancelled || b.cancelled);
    }
  }
  const TestImage empty;
  EXPECT_FALSE(FindForward(empty.View(), Hex("??"), 0).found);
  EXPECT_FALSE(FindBackward(empty.View(), Hex("??"), 0).found);
}

// Random patterns over a random file of 9 MiB, so that the work's chunks and the sixteen-byte
// steps are crossed: the same matches as the slow way.
TEST(ByteSearchTest, SameMatchesAsTheSlowWay) {
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes((9 << 20) + 5);
  // Few distinct bytes, so that patterns of several bytes match often.
  for (uint8_t& b : bytes) b = uint8_t("aAbB\x00\xE8"[rng() % 6]);
  const TestImage image(bytes);
  for (int round = 0; round < 24; ++round) {
    BytePattern p;
    const int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i) {
      const uint32_t r = rng() % 8;
      if (r == 0) p.Add(0, 0);
      else if (r == 1) p.Add('b', 0xDF);
      else p.Add(uint8_t("aAbB\x00\xE8"[rng() % 6]), 0xFF);
    }
    SCOPED_TRACE(testing::PrintToString(p.value) + testing::PrintToString(p.mask));
    const std::vector<uint32_t> naive = NaiveMatches(bytes, p);
    EXPECT_EQ(AllMatches(image.View(), p), naive);
    for (int k = 0; k < 4; ++k) {
      const uint32_t at = rng() % uint32_t(bytes.size() + 1);
      auto next = std::lower_bound(naive.begin(), naive.end(), at);
      EXPECT_EQ(Found(FindForward(image.View(), p, at)), next != naive.end() ? int64_t(*next) : -1);
      EXPECT_EQ(Found(FindBackward(image.View(), p, at)),
                next != naive.begin() ? int64_t(*(next - 1)) : -1);
    }
  }
  // A match across the boundary of the first 4 MiB chunk, found from either side.
  std::vector<uint8_t> zeros(9 << 20, 0);
  const uint32_t at = (4 << 20) - 2;
  for (uint32_t i = 0; i < 4; ++i) zeros[at + i] = uint8_t(0x11 * (i + 1));
  const TestImage across(zeros);
  EXPECT_EQ(AllMatches(across.View(), Hex("11 22 33 44")), std::vector<uint32_t>{at});
  EXPECT_EQ(FindBackward(across.View(), Hex("11 ?? 33"), uint32_t(zeros.size())).offset, at);
}

TEST(ByteSearchTest, CancelledSearchReportsNothing) {
  const TestImage image(std::vector<uint8_t>(16 << 20, 0x90));
  std::atomic<bool> cancel{false};
  std::vector<double> fractions;
  WorkControl work{&cancel, [&](double f) {
                     fractions.push_back(f);
                     if (fractions.size() == 2) cancel = true;
                   }};
  SearchHit hit = FindForward(image.View(), Hex("E8 ?? ?? ?? ??"), 0, work);
  EXPECT_TRUE(hit.cancelled);
  EXPECT_FALSE(hit.found);
  ASSERT_EQ(fractions.size(), 2u);
  EXPECT_LT(fractions[0], fractions[1]);
  EXPECT_LT(fractions[1], 1.0);
  cancel = true;
  hit = FindBackward(image.View(), Hex("E8"), image.size(), work);
  EXPECT_TRUE(hit.cancelled);
  EXPECT_FALSE(hit.found);
  EXPECT_FALSE(ForEachMatch(image.View(), Hex("E8"), 0, [](uint32_t) { return true; }, work));
  // A search that finds its match in the first chunk is not stopped.
  EXPECT_TRUE(FindForward(image.View(), Hex("90 90"), 5, work).found);
}

TEST(ListingTextSearchTest, LinesAsPrinted) {
  // nop; mov eax,1; push ebp; nop; mov eax,1
  const TestImage image({0x90, 0xB8, 1, 0, 0, 0, 0x55, 0x90, 0xB8, 1, 0, 0, 0});
  ListingSettings s;
  s.image = image.View();
  struct Case {
    bool hex;
    const char* text;
    uint32_t listFrom;
    bool found;
    uint32_t offset;
  } forward[] = {
      {false, "MOV\tEAX,00000001", 0, true, 1},  // any case, tabs as printed
      {false, "mov", 1, true, 8},                // the line at listFrom is not searched
      {false, "push", 6, false, 0},
      {false, " 00000007 90", 0, true, 7},  // the offset column is part of the line
      {false, "eax,00000001\n", 0, false, 0},
      {false, "", 0, false, 0},
  };
  for (const Case& c : forward) {
    EXPECT_EQ(Found(FindListingTextForward(s, c.hex, c.text, c.listFrom)),
              c.found ? int64_t(c.offset) : -1)
        << c.text << " " << c.listFrom;
  }

  struct Back {
    bool hex;
    const char* text;
    uint32_t before;
    bool found;
    uint32_t offset;
  } backward[] = {
      {false, "mov", 13, true, 8}, {false, "mov", 8, true, 1}, {false, "mov", 1, false, 0},
      {false, "NOP", 7, true, 0},  {false, "nop", 8, true, 7},
  };
  for (const Back& c : backward) {
    EXPECT_EQ(Found(FindListingTextBackward(s, c.hex, c.text, c.before)),
              c.found ? int64_t(c.offset) : -1)
        << c.text << " " << c.before;
  }

  // A label's line breaks are searched as printed, \r and \n.
  test::PeBuilder pe;
  const int text = pe.AddSection(".text", test::kCode);
  const int data = pe.AddSection(".data", test::kData);
  pe.AppendString(data, "say\r\nNext");
  pe.Append(text, {0x90, 0xB8});
  pe.AppendAddressOf(text, test::Ref{data, 0});
  pe.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  const TestImage peImage(pe.Build());
  ListingSettings labelled = MakeListingSettings(peImage.View(), 32, PeLabels(nullptr), false, false, false);
  const uint32_t t = pe.SectionFileOffset(text);
  EXPECT_EQ(Found(FindListingTextForward(labelled, false, "\"SAY\\r\\nnext\"", t)), t + 1);
  EXPECT_EQ(Found(FindListingTextForward(labelled, false, "say\r\nnext", t)), -1);

  // The hex view: lines of 16 bytes from listFrom, or from 0 backwards.
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  const TestImage hex(bytes);
  s.image = hex.View();
  struct HexCase {
    bool forward;
    const char* text;
    uint32_t at;
    int64_t found;
  } hexCases[] = {
      {true, "2021 2223", 0, 32}, {true, "20212223", 0, -1},  // as printed, grouped in pairs
      {true, "2021 2223", 3, -1},                             // lines 3, 19 and 35
      {true, "0000001", 0, 16},   {true, " 00000000 ", 0, -1},
      {false, "1011", 32, 16},    {false, "1011", 16, -1},    {false, "00000020", 40, 32},
  };
  for (const HexCase& c : hexCases) {
    const SearchHit hit = c.forward ? FindListingTextForward(s, true, c.text, c.at)
                                    : FindListingTextBackward(s, true, c.text, c.at);
    EXPECT_EQ(Found(hit), c.found) << c.text << " " << c.at;
  }
}

}  // namespace
}  // namespace x86dasm

namespace x86dasm {
namespace {

// The window's find from its top line, forward and backward, for each kind.
TEST(RunFindTest, FromTheTopLine) {
  // nop; mov eax,"AB" 00 00; nop; "ab"
  const TestImage image({0x90, 0xB8, 'A', 'B', 0, 0, 0x90, 'a', 'b'});
  ListingSettings s;
  s.image = image.View();
  struct Case {
    FindRequest request;
    uint32_t top;
    bool forward;
    int64_t found;
    bool withTop = false;  // a first search: the top line is searched too
  } cases[] = {
      {{FindKind::Bytes, "41 ??"}, 0, true, 2},
      {{FindKind::Bytes, "41 ??"}, 2, true, -1},  // from just after the top line's offset
      {{FindKind::Bytes, "41 ??"}, 2, true, 2, true},
      {{FindKind::Bytes, "90"}, 0, true, 6},
      {{FindKind::Bytes, "90"}, 0, true, 0, true},
      {{FindKind::Bytes, "90"}, 6, false, 0},  // before the top line's offset
      {{FindKind::Bytes, "90"}, 6, false, 0, true},
      {{FindKind::Bytes, "62"}, 8, true, 8, true},  // at the last byte
      {{FindKind::Bytes, "62"}, 8, true, -1},
      {{FindKind::Text, "ab"}, 0, true, 2},
      {{FindKind::Text, "ab", false, true}, 0, true, 7},
      {{FindKind::Text, "ab"}, 7, false, 2},
      {{FindKind::Text, "ab"}, 8, true, -1},
      {{FindKind::Text, "ab"}, 7, true, 7, true},
      {{FindKind::Text, "B", true}, 0, true, 3},  // UTF-16LE: 42 00
      {{FindKind::Text, "A", true}, 0, true, -1},
      {{FindKind::ListingText, "NOP"}, 0, true, 6},  // the top line itself is not searched
      {{FindKind::ListingText, "NOP"}, 0, true, 0, true},  // unless asked for
      {{FindKind::ListingText, "nop"}, 6, false, 0},
      {{FindKind::ListingText, "mov\teax"}, 0, true, 1},
      {{FindKind::ListingText, "mov\teax"}, 1, true, 1, true},
  };
  for (const Case& c : cases) {
    const PreparedFind find = PrepareFind(c.request);
    ASSERT_TRUE(find.ok) << c.request.text;
    EXPECT_EQ(Found(RunFind(find, s, false, c.top, c.forward, c.withTop)), c.found)
        << c.request.text << " " << c.top << " " << c.forward << " " << c.withTop;
  }
  EXPECT_EQ(PrepareFind({FindKind::Bytes, "E8 0"}).error, "each byte needs two hexadecimal digits");
  for (FindKind kind : {FindKind::Bytes, FindKind::Text, FindKind::ListingText}) {
    const PreparedFind empty = PrepareFind({kind, ""});
    EXPECT_FALSE(empty.ok);
    EXPECT_FALSE(empty.error.empty());
    EXPECT_FALSE(RunFind(empty, s, false, 0, true, true).found);
  }
}

}  // namespace
}  // namespace x86dasm
