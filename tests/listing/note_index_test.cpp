// The user's notes in memory and in the printed lines: names on label lines before their line,
// comments after its text, lines without notes as they were.

#include "listing/note_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "listing/print_text.h"
#include "tests/listing/listing_image.h"

namespace x86dasm {
namespace {

using test::TestImage;

TEST(NoteIndexTest, SetGetAndRemove) {
  NoteIndex index;
  EXPECT_TRUE(index.Empty());
  index.Set(NoteKind::Name, 0x20, "b");
  index.Set(NoteKind::Name, 0x10, "a");
  index.Set(NoteKind::Comment, 0x10, "c");
  index.Set(NoteKind::Name, 0x20, "B");
  EXPECT_EQ(index.Get(NoteKind::Name, 0x10), "a");
  EXPECT_EQ(index.Get(NoteKind::Name, 0x20), "B");
  EXPECT_EQ(index.Get(NoteKind::Comment, 0x20), "");
  EXPECT_EQ(index.Count(NoteKind::Name), 2u);
  index.Set(NoteKind::Name, 0x10, "");
  index.Set(NoteKind::Name, 0x30, "");  // nothing there
  EXPECT_EQ(index.Count(NoteKind::Name), 1u);
  EXPECT_TRUE(index.Append(NoteKind::Name, 0x40, "d"));
  EXPECT_FALSE(index.Append(NoteKind::Name, 0x40, "e"));
  EXPECT_EQ(index.Entries(NoteKind::Name).back().text, "d");
}

// Many changes merged at once give what they give one by one, forward and undone.
TEST(NoteIndexTest, ApplyMergesAsSetWould) {
  std::mt19937 random(7);
  for (size_t count : {3, 64, 65, 500}) {
    NoteIndex merged, single;
    std::map<std::pair<int, uint32_t>, std::string> now;
    for (uint32_t o = 0; o < 200; o += 3) {
      merged.Set(NoteKind::Comment, o, "old" + std::to_string(o));
      single.Set(NoteKind::Comment, o, "old" + std::to_string(o));
      now[{1, o}] = "old" + std::to_string(o);
    }
    const NoteIndex start = merged;
    std::vector<NoteChange> changes;
    for (size_t i = 0; i < count; ++i) {
      const NoteKind kind = NoteKind(random() % 2);
      const uint32_t offset = random() % 200;
      std::string& text = now[{int(kind), offset}];
      const std::string after = random() % 4 == 0 ? "" : "t" + std::to_string(i);
      changes.push_back(NoteChange{kind, offset, text, after});
      text = after;
    }
    merged.Apply(changes);
    for (const NoteChange& c : changes) single.Set(c.kind, c.offset, c.after);
    for (NoteKind k : {NoteKind::Name, NoteKind::Comment}) {
      ASSERT_EQ(merged.Count(k), single.Count(k)) << count;
      for (const NoteEntry& e : single.Entries(k)) EXPECT_EQ(merged.Get(k, e.offset), e.text);
    }
    merged.Apply(changes, true);
    for (NoteKind k : {NoteKind::Name, NoteKind::Comment}) {
      ASSERT_EQ(merged.Count(k), start.Count(k)) << count;
      for (const NoteEntry& e : start.Entries(k)) EXPECT_EQ(merged.Get(k, e.offset), e.text);
    }
  }
}

TEST(NotedLineTest, NamesBeforeTheLineAndCommentsAfterIt) {
  NoteIndex index;
  index.Set(NoteKind::Name, 0x10, "start");
  index.Set(NoteKind::Comment, 0x10, "sets up");
  index.Set(NoteKind::Name, 0x12, "inner");  // inside the line: shown with it
  index.Set(NoteKind::Comment, 0x13, "more");
  index.Set(NoteKind::Comment, 0x20, "two\nlines\r");  // never splits the line
  index.Set(NoteKind::Name, 0x30, "later");
  NoteCursor cursor(&index, 0);
  std::string out;
  AppendNotedLine(out, " 00000000 90  nop\t", 0x0, 0x10, cursor);
  AppendNotedLine(out, " 00000010 E8  call\t00000000", 0x10, 0x15, cursor);
  AppendNotedLine(out, " 00000020 C3  ret\t", 0x20, 0x21, cursor);
  EXPECT_EQ(out,
            " 00000000 90  nop\t\n"
            "start:\n"
            "inner:\n"
            " 00000010 E8  call\t00000000  ; sets up  ; more\n"
            " 00000020 C3  ret\t  ; two\\nlines\\r\n");
  // A cursor from a later offset leaves the notes before it out.
  NoteCursor later(&index, 0x20);
  out.clear();
  AppendNotedLine(out, "x", 0x20, 0x40, later);
  EXPECT_EQ(out, "later:\nx  ; two\\nlines\\r\n");
  NoteCursor none(nullptr, 0);
  out.clear();
  AppendNotedLine(out, "y", 0, 0x100, none);
  EXPECT_EQ(out, "y\n");
}

TEST(NotedLineTest, ListingsWithAndWithoutNotes) {
  // push ebp; mov ebp,esp; nop; ret, from offset 0 on.
  const TestImage image(std::vector<uint8_t>{0x55, 0x89, 0xE5, 0x90, 0xC3});
  ListingSettings s;
  s.image = image.View();
  std::string plain, noted;
  AppendAsmText(s, 0, UINT64_MAX, UINT64_MAX, plain);
  NoteIndex empty;
  s.notes = &empty;
  AppendAsmText(s, 0, UINT64_MAX, UINT64_MAX, noted);
  EXPECT_EQ(noted, plain);

  NoteIndex index;
  index.Set(NoteKind::Name, 0, "frame");
  index.Set(NoteKind::Comment, 3, "pad");
  s.notes = &index;
  noted.clear();
  AppendAsmText(s, 0, UINT64_MAX, UINT64_MAX, noted);
  EXPECT_EQ(noted,
            "frame:\n"
            " 00000000 55                   push\tebp\n"
            " 00000001 89E5                 mov\tebp,esp\n"
            " 00000003 90                   nop\t  ; pad\n"
            " 00000004 C3                   ret\t\n");
  // From a later offset, and in pieces as a copy takes them: the same lines.
  std::string pieces;
  for (uint32_t from = 1; from < 5;) {
    const PrintedLines r = AppendAsmText(s, from, UINT64_MAX, 1, pieces);
    from = r.ended ? 5 : r.next;
  }
  EXPECT_EQ(pieces, noted.substr(noted.find(" 00000001")));
  std::string hex;
  AppendHexText(image.View(), 0, UINT64_MAX, UINT64_MAX, hex, {}, &index);
  EXPECT_EQ(hex.substr(0, 7), "frame:\n");
  EXPECT_EQ(hex.substr(hex.size() - 8), "  ; pad\n");
  // The window's copy is the printer's text.
  std::string copy;
  WriteSelectionText(s, SelectionText::AsmLines, 0, 5, UINT64_MAX,
                     [&](std::string_view t) { copy.append(t); });
  EXPECT_EQ(copy, noted);
}

}  // namespace
}  // namespace x86dasm
