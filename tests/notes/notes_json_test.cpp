// Notes files: the JSON written and read back, and hostile files refused whole with the first
// problem named.

#include "notes/notes_json.h"
#include "tests/notes/notes_fixture.h"

namespace x86dasm::test {
namespace {

using NotesJsonTest = NotesFolder;

// The start of a file made for key, up to the notes array's first element.
std::string Head(const FileKey& key) {
  // Head stops inside the open notes array, so each case appends its own elements and closes with
  // "]}" itself; size and hash come from key, so a Head built from another key gives a header for
  // a different file.
  return "{\"format\":\"x86dasm-notes\",\"version\":1,\"file\":{\"size\":" +
         std::to_string(key.size) + ",\"xxh3_128\":\"" + key.HashHex() + "\"},\"notes\":[";
}

TEST_F(NotesJsonTest, WrittenAsDocumentedAndReadBack) {
  // Key(0x800) stands for a 2048-byte file, so valid offsets run from 0 to 2047; the name at 0x7FF
  // sits on the last valid byte.
  const FileKey key = Key(0x800);
  NoteIndex index;
  index.Set(NoteKind::Name, 0x400, "start");
  index.Set(NoteKind::Comment, 0x400, "entry \"point\" \\ here");
  index.Set(NoteKind::Comment, 0x10, "Grüße ✓ 𝄞");
  index.Set(NoteKind::Name, 0x7FF, "last");
  const std::string path = Path("notes.json");
  ASSERT_TRUE(ExportNotes(path, key, index));
  // The expected text lists notes by ascending decimal offset (16, 1024, 2047), not in the order
  // they were set, and the name and comment at 0x400 share one element, name first; only the quote
  // and backslash in the comment are escaped.
  EXPECT_EQ(ReadFile(path),
            "{\"format\":\"x86dasm-notes\",\"version\":1,\n"
            " \"file\":{\"size\":2048,\"xxh3_128\":\"" + key.HashHex() + "\"},\n"
            " \"notes\":[\n"
            "  {\"offset\":16,\"comment\":\"Grüße ✓ 𝄞\"},\n"
            "  {\"offset\":1024,\"name\":\"start\",\"comment\":\"entry \\\"point\\\" \\\\ here\"},\n"
            "  {\"offset\":2047,\"name\":\"last\"}\n"
            " ]}\n");
  // No file named path plus ".part" may remain once the export has succeeded.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  std::vector<NoteChange> read;
  // The round trip goes through NoteChange values applied to a fresh index, then compares counts
  // and every text per kind.
  ASSERT_TRUE(ReadNotesFile(path, key, read));
  NoteIndex again;
  again.Apply(read);
  for (NoteKind k : {NoteKind::Name, NoteKind::Comment}) {
    ASSERT_EQ(again.Count(k), index.Count(k));
    for (const NoteEntry& e : index.Entries(k)) EXPECT_EQ(again.Get(k, e.offset), e.text);
  }
  // An empty index: an empty array, read as no notes.
  ASSERT_TRUE(ExportNotes(path, key, NoteIndex()));
  ASSERT_TRUE(ReadNotesFile(path, key, read));
  EXPECT_TRUE(read.empty());
  // Blanks anywhere, members in any order, escapes of every kind.
  WriteFile(path, " {\r\n\t\"notes\" : [ { \"comment\" : \"\\u00e9\\ud834\\udd1e\\/\", \"offset\" : 5 } ] ,"
                  "\"file\":{\"xxh3_128\":\"" + key.HashHex() + "\",\"size\":2048}, \"version\":1,"
                  "\"format\":\"x86dasm-notes\"}\n ");
  // The extra call after the arrow only puts the failure message into the assertion output.
  ASSERT_TRUE(ReadNotesFile(path, key, read)) << ReadNotesFile(path, key, read).message;
  ASSERT_EQ(read.size(), 1u);
  // The escapes decode to é, one four-byte character joined from the surrogate pair, and a slash.
  EXPECT_EQ(read[0].after, "é𝄞/");
}

TEST_F(NotesJsonTest, HostileFilesAreRefusedWhole) {
  const FileKey key = Key(0x800);
  const std::string head = Head(key);
  // Same size but a different fill byte, so only the hash differs from key; this drives the "made
  // for another file" case at column 105, after the header.
  const std::string other = Head(Key(0x800, 9));
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: the text ends where a value should be."},
      {"[]", "the notes file must be an object, not an array"},
      {"{\"format\":\"x86dasm-notes\"", "expected ',' or '}', not the end of the text"},
      {"{\"format\":\"other\"}", "\"format\" is 'other', not \"x86dasm-notes\""},
      {"{\"format\":\"x86dasm-notes\",\"version\":2}", "version 2 of the notes file is not known"},
      {"{\"format\":\"x86dasm-notes\",\"version\":1.0}", "\"version\" must be a whole number"},
      {"{\"format\":\"x86dasm-notes\",\"version\":\"1\"}", "\"version\" must be a number, not a string"},
      {"{\"format\":\"x86dasm-notes\",\"format\":\"x86dasm-notes\"}", "has the member 'format' twice"},
      {"{\"format\":\"x86dasm-notes\",\"extra\":0}", "has an unknown member 'extra'"},
      {"{\"format\":\"x86dasm-notes\",\"version\":1}", "the notes file has no member \"file\""},
      {other + "]}", "line 1, column 105: the notes were made for another file (size 2048, xxh3_128 "},
      {"{\"file\":{\"size\":2048}}", "\"file\" has no member \"xxh3_128\""},
      {"{\"file\":{\"size\":2048,\"xxh3_128\":\"12\"}}", "\"xxh3_128\" must be 32 hexadecimal digits"},
      {head + "{\"offset\":2048,\"name\":\"a\"}]}", "note 1: offset 2048 lies past the end of the file (size 2048)"},
      {head + "{\"offset\":-1,\"name\":\"a\"}]}", "note 1: \"offset\" must be a whole number"},
      {head + "{\"offset\":18446744073709551616,\"name\":\"a\"}]}", "must be a whole number"},
      {head + "{\"offset\":1e3,\"name\":\"a\"}]}", "without fraction or exponent"},
      {head + "{\"offset\":01,\"name\":\"a\"}]}", "a number cannot start with 0"},
      {head + "{\"offset\":\"16\",\"name\":\"a\"}]}", "note 1: \"offset\" must be a number, not a string"},
      {head + "{\"name\":\"a\"}]}", "note 1 has no member \"offset\""},
      {head + "{\"offset\":1}]}", "note 1 has neither \"name\" nor \"comment\""},
      {head + "{\"offset\":1,\"name\":7}]}", "note 1: \"name\" must be a string, not a number"},
      {head + "{\"offset\":1,\"name\":null}]}", "must be a string, not null"},
      {head + "{\"offset\":1,\"name\":\"\"}]}", "note 1: \"name\" is empty"},
      {head + "{\"offset\":1,\"name\":\"a b\"}]}", "note 1: A name cannot hold spaces"},
      {head + "{\"offset\":1,\"comment\":\"a\\nb\"}]}", "note 1: A comment is one line"},
      {head + "{\"offset\":1,\"comment\":\"a\nb\"}]}", "a control character inside a string must be escaped"},
      {head + "{\"offset\":1,\"comment\":\"\xC3\x28\"}]}", "a string is not valid UTF-8"},
      {head + "{\"offset\":1,\"comment\":\"\xF8\x88\x80\x80\x80\"}]}", "a string is not valid UTF-8"},
      {head + "{\"offset\":1,\"comment\":\"\\ud800\"}]}", "half of a surrogate pair"},
      {head + "{\"offset\":1,\"comment\":\"\\u00zz\"}]}", "\\u needs four hexadecimal digits"},
      {head + "{\"offset\":1,\"comment\":\"\\q\"}]}", "unknown escape in a string"},
      {head + "{\"offset\":1,\"comment\":\"" + std::string(5000, 'c') + "\"}]}",
       "note 1: \"comment\" is longer than 4000 bytes"},
      {head + "{\"offset\":1,\"comment\":\"" + std::string(1001, 'c') + "\"}]}", "at most 1000 characters"},
      {head + "{\"offset\":1,\"name\":\"a\"},{\"offset\":2,\"name\":\"b\"},{\"offset\":1,\"comment\":\"c\"}]}",
       "line 1: note 3: offset 1 has a note already"},
      {head + "{\"offset\":1,\"name\":\"a\",\"name\":\"b\"}]}", "note 1 has the member 'name' twice"},
      {head + "{\"offset\":1,\"name\":\"a\"},]}", "a value cannot start with ']'"},
      {head + "{\"offset\":1,\"name\":\"a\"}]} x", "more text after the notes"},
      {head + "{\"offset\":1,\"name\":\"a\"}]}{}", "more text after the notes"},
      {head + "[[[[[[[[[[", "note 1 must be an object, not an array"},
      {head + "{\"offset\":1,\"name\":tru}]}", "must be a string, not true or false"},
  };
  const std::string path = Path("hostile.json");
  // Every case is written to the same path, so each read sees only that case's text.
  for (const auto& c : cases) {
    WriteFile(path, c.text);
    std::vector<NoteChange> notes;
    const NoteStatus s = ReadNotesFile(path, key, notes);
    // Only the first 200 characters are printed, so the 5000-character case keeps the failure
    // output short.
    EXPECT_FALSE(s) << c.text.substr(0, 200);
    EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
    // rfind from position 0 tests for a prefix: every message must start with the file's path and
    // ": ".
    EXPECT_EQ(s.message.rfind(path + ": ", 0), 0u) << s.message;
    // A refused file must yield no changes at all, even when earlier elements were valid.
    EXPECT_TRUE(notes.empty());
  }
  std::vector<NoteChange> notes;
  // A path that does not exist is refused too, with a message about opening the file.
  EXPECT_NE(ReadNotesFile(Path("missing.json"), key, notes).message.find("Couldn't open"), std::string::npos);
}

// An import of a big file checks everything first: a problem at its very end changes nothing.
TEST_F(NotesJsonTest, AnImportChangesNothingUntilAllIsChecked) {
  // A 1 MiB file, so the highest generated offset, 49999 * 16 = 799984, lies inside it.
  const FileKey key = Key(0x100000);
  FileNotes notes(key, db_);
  // A name already stored at offset 3, which the imported file later replaces.
  ASSERT_TRUE(notes.SetName(3, "mine"));
  std::string text = Head(key);
  for (uint32_t i = 0; i < 50000; ++i)
    text += "{\"offset\":" + std::to_string(i * 16) + ",\"comment\":\"c" + std::to_string(i) + "\"},\n";
  const std::string path = Path("big.json");
  WriteFile(path, text + "{\"offset\":5,\"name\":\"bad name\"}]}");
  std::vector<NoteChange> read;
  const NoteStatus s = ReadNotesFile(path, key, read);
  // Column 20 is the opening quote of "bad name": the brace is column 1, "offset": spans 2 to 10,
  // the 5 is 11, the comma 12 and "name": 13 to 19.
  EXPECT_NE(s.message.find("line 50001, column 20: note 50001: A name cannot hold spaces."),
            std::string::npos) << s.message;
  // The 50000 valid notes before the bad one are not returned either.
  EXPECT_TRUE(read.empty());
  WriteFile(path, text + "{\"offset\":3,\"name\":\"theirs\"}]}");
  ASSERT_TRUE(ReadNotesFile(path, key, read));
  ASSERT_TRUE(notes.SetMany(read));
  // A second FileNotes on the same database loads from storage, so the counts show what SetMany
  // wrote, not the first object's memory.
  FileNotes again(key, db_);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Index().Count(NoteKind::Comment), 50000u);
  // The import's name at offset 3 has replaced "mine".
  EXPECT_EQ(again.Index().Get(NoteKind::Name, 3), "theirs");
}

}  // namespace
}  // namespace x86dasm::test
