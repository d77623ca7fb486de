// The notes database against real SQLite files: edits, undo and redo, reopening, other writers
// at once, a writer killed mid-edit, and databases that cannot be written or read.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "notes/note_store.h"
#include "tests/notes/notes_fixture.h"

namespace x86dasm::test {
namespace {

using NotesTest = NotesFolder;

std::vector<std::pair<uint32_t, std::string>> All(const NoteIndex& index, NoteKind kind) {
  std::vector<std::pair<uint32_t, std::string>> r;
  for (const NoteEntry& e : index.Entries(kind)) r.emplace_back(e.offset, e.text);
  return r;
}

// The notes of the file with key as a new window would load them.
NoteIndex Reopened(const std::string& db, const FileKey& key) {
  FileNotes again(key, db);
  EXPECT_TRUE(again.Load()) << again.Load().message;
  return again.Index();
}

TEST_F(NotesTest, DefaultDatabaseFollowsXdgDataHome) {
  EXPECT_EQ(NoteStore::DefaultPath(), db_);
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  ::setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(NoteStore::DefaultPath(), dir_ + "/.local/share/x86dasm/notes.sqlite");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(NoteStore::DefaultPath(), dir_ + "/.local/share/x86dasm/notes.sqlite");
}

TEST_F(NotesTest, EditsUndoRedoAndReopen) {
  const FileKey key = Key();
  FileNotes notes(key, db_);
  ASSERT_TRUE(notes.Load());
  // Loading creates nothing; the first edit creates the database and its folders.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data"));
  ASSERT_TRUE(notes.SetName(0x100, "main"));
  EXPECT_TRUE(std::filesystem::exists(db_));
  ASSERT_TRUE(notes.SetComment(0x100, "sets up the ßtack ✓"));
  ASSERT_TRUE(notes.SetName(0x200, "helper"));
  ASSERT_TRUE(notes.SetName(0x100, "start"));  // renamed
  EXPECT_EQ(notes.Index().Get(NoteKind::Name, 0x100), "start");
  EXPECT_EQ(Sql(db_, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Sql(db_, "PRAGMA user_version"), std::to_string(kNotesSchemaVersion));

  const NoteIndex saved = Reopened(db_, key);
  EXPECT_EQ(All(saved, NoteKind::Name), All(notes.Index(), NoteKind::Name));
  EXPECT_EQ(All(saved, NoteKind::Comment),
            (std::vector<std::pair<uint32_t, std::string>>{{0x100, "sets up the ßtack ✓"}}));
  // Another file's notes are its own.
  EXPECT_TRUE(Reopened(db_, Key(0x10000, 2)).Empty());

  ASSERT_TRUE(notes.Undo());  // the rename
  EXPECT_EQ(notes.Index().Get(NoteKind::Name, 0x100), "main");
  ASSERT_TRUE(notes.Undo());
  ASSERT_TRUE(notes.Undo());
  EXPECT_EQ(Reopened(db_, key).Count(NoteKind::Comment), 0u);
  ASSERT_TRUE(notes.Redo());
  EXPECT_EQ(Reopened(db_, key).Get(NoteKind::Comment, 0x100), "sets up the ßtack ✓");
  // A new edit ends the redo.
  ASSERT_TRUE(notes.SetComment(0x300, "x"));
  EXPECT_FALSE(notes.CanRedo());
  // Undo goes back to the state at opening, and no further.
  while (notes.CanUndo()) ASSERT_TRUE(notes.Undo());
  EXPECT_FALSE(notes.Undo());
  EXPECT_TRUE(notes.Index().Empty());
  EXPECT_TRUE(Reopened(db_, key).Empty());
  // An empty text removes a note, as the file's own name shows again.
  ASSERT_TRUE(notes.SetName(0x10, "x"));
  ASSERT_TRUE(notes.SetName(0x10, ""));
  EXPECT_TRUE(Reopened(db_, key).Empty());
}

TEST_F(NotesTest, TextsThatBreakTheRulesChangeNothing) {
  FileNotes notes(Key(0x1000), db_);
  ASSERT_TRUE(notes.SetName(0x10, "kept"));
  const struct {
    NoteKind kind;
    std::string text;
    const char* message;
  } cases[] = {
      {NoteKind::Name, "two words", "A name cannot hold spaces."},
      {NoteKind::Name, "no\u00A0break", "A name cannot hold spaces."},
      {NoteKind::Name, std::string(256, 'n'), "A name has at most 255 bytes, not 256."},
      {NoteKind::Name, "tab\tbed", "control or invisible characters (character 4)"},
      {NoteKind::Name, "bad\xC3", "is not UTF-8 text"},
      {NoteKind::Name, "a\u202Eb", "control or invisible"},
      {NoteKind::Comment, "two\nlines", "A comment is one line: it cannot hold a line break."},
      {NoteKind::Comment, "carriage\rreturn", "cannot hold a line break"},
      {NoteKind::Comment, "para\u2029graph", "cannot hold a line break"},
      {NoteKind::Comment, "escape\x1B[31m", "control or invisible"},
      {NoteKind::Comment, "\xC2\x85", "control or invisible"},  // NEL, a C1 control
      {NoteKind::Comment, "\xED\xA0\x80", "not UTF-8"},          // a surrogate
      {NoteKind::Comment, std::string(1001, 'c'), "at most 1000 characters, not 1001."},
  };
  for (const auto& c : cases) {
    const NoteStatus s = notes.Set(c.kind, 0x10, c.text);
    EXPECT_FALSE(s) << c.text;
    EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
  }
  // At the limits.
  EXPECT_TRUE(notes.SetName(0x20, std::string(255, 'n')));
  std::string comment;
  for (int i = 0; i < 1000; ++i) comment += "é";  // 1000 characters, 2000 bytes
  EXPECT_TRUE(notes.SetComment(0x20, comment));
  EXPECT_TRUE(notes.SetName(0x30, "Ünïcode::name<int>@plt"));
  EXPECT_FALSE(notes.SetName(0x1000, "past_the_end"));
  NoteIndex saved = Reopened(db_, notes.Key());
  EXPECT_EQ(saved.Get(NoteKind::Name, 0x10), "kept");
  EXPECT_EQ(saved.Count(NoteKind::Name), 3u);
  EXPECT_EQ(saved.Get(NoteKind::Comment, 0x20), comment);
}

TEST_F(NotesTest, TwoProcessesEditAtOnce) {
  const FileKey key = Key();
  ASSERT_TRUE(FileNotes(key, db_).SetName(0, "first"));  // the database exists
  constexpr int kEdits = 40;
  auto writer = [&](int parity) {
    return [&, parity]() -> std::string {
      FileNotes notes(key, db_, NoteStoreOptions{10000});
      if (!notes.Load()) return "load failed";
      for (int i = 0; i < kEdits; ++i) {
        const NoteStatus s = notes.SetComment(uint32_t(2 * i + parity + 2), "by " + std::to_string(parity));
        if (!s || !s.message.empty()) return "edit failed: " + s.message;
      }
      return {};
    };
  };
  // Two real programs, each with its own connection, writing at the same time.
  std::string failures[2];
  std::thread a([&] { failures[0] = InChild(writer(0)); });
  std::thread b([&] { failures[1] = InChild(writer(1)); });
  a.join();
  b.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  const NoteIndex saved = Reopened(db_, key);
  EXPECT_EQ(saved.Count(NoteKind::Comment), size_t(2 * kEdits));
  EXPECT_EQ(saved.Get(NoteKind::Comment, 3), "by 1");
  EXPECT_EQ(saved.Get(NoteKind::Name, 0), "first");
}

TEST_F(NotesTest, WhatAnotherWriterSavedIsNotOverwritten) {
  const FileKey key = Key();
  FileNotes mine(key, db_), theirs(key, db_);
  ASSERT_TRUE(mine.SetName(0x40, "old"));
  ASSERT_TRUE(theirs.Load());
  ASSERT_TRUE(mine.SetName(0x40, "mine"));
  // They still show "old": their edit of the same name is refused, and they see mine.
  const NoteStatus s = theirs.SetName(0x40, "theirs");
  EXPECT_FALSE(s);
  EXPECT_NE(s.message.find("changed the name at 00000040 to 'mine' meanwhile"), std::string::npos)
      << s.message;
  EXPECT_EQ(theirs.Index().Get(NoteKind::Name, 0x40), "mine");
  EXPECT_FALSE(theirs.CanUndo());
  // Notes of other offsets go in side by side; an undo that would undo theirs is refused.
  ASSERT_TRUE(theirs.SetComment(0x44, "theirs"));
  ASSERT_TRUE(mine.SetName(0x40, "again"));
  EXPECT_FALSE(theirs.SetName(0x40, "third"));  // they still showed "mine"
  ASSERT_TRUE(mine.Undo());                      // "again" back to "mine"
  EXPECT_TRUE(theirs.Undo());  // their comment goes
  const NoteIndex saved = Reopened(db_, key);
  EXPECT_EQ(saved.Get(NoteKind::Name, 0x40), "mine");
  EXPECT_EQ(saved.Get(NoteKind::Comment, 0x44), "");
}

TEST_F(NotesTest, AWriterKilledMidEditLosesAtMostThatEdit) {
  const FileKey key = Key();
  ASSERT_TRUE(FileNotes(key, db_).SetName(0, "before"));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    FileNotes notes(key, db_);
    if (!notes.Load()) _exit(1);
    // Each edit saved is reported; the parent kills this program at some moment.
    for (uint32_t i = 1;; ++i) {
      if (!notes.SetComment(i, std::string(200, 'k') + std::to_string(i))) _exit(1);
      if (::write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
    }
  }
  ::close(fds[1]);
  uint32_t done = 0, reported = 0;
  while (reported < 25 && ::read(fds[0], &done, sizeof done) == sizeof done) reported = done;
  ::kill(pid, SIGKILL);
  while (::read(fds[0], &done, sizeof done) == sizeof done) reported = done;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(reported, 25u);

  EXPECT_EQ(Sql(db_, "PRAGMA integrity_check"), "ok");
  const NoteIndex saved = Reopened(db_, key);
  EXPECT_EQ(saved.Get(NoteKind::Name, 0), "before");
  // Every edit reported saved is there, and at most the one in progress beyond them.
  for (uint32_t i = 1; i <= reported; ++i)
    EXPECT_EQ(saved.Get(NoteKind::Comment, i), std::string(200, 'k') + std::to_string(i));
  EXPECT_LE(saved.Count(NoteKind::Comment), size_t(reported) + 1);
  // The database takes edits again.
  FileNotes after(key, db_);
  ASSERT_TRUE(after.Load());
  EXPECT_TRUE(after.SetName(0, "after"));
}

TEST_F(NotesTest, ALockedDatabaseKeepsEditsUntilItCanTakeThem) {
  const FileKey key = Key();
  FileNotes notes(key, db_, NoteStoreOptions{50});
  ASSERT_TRUE(notes.SetName(0x10, "saved"));
  // Another program holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  NoteStatus s = notes.SetComment(0x10, "pending");
  EXPECT_TRUE(s);
  EXPECT_NE(s.message.find("is busy: another program holds it locked. The edit is kept in memory"),
            std::string::npos)
      << s.message;
  EXPECT_EQ(notes.Pending(), 1u);
  EXPECT_EQ(notes.Index().Get(NoteKind::Comment, 0x10), "pending");
  s = notes.SetName(0x20, "second");
  EXPECT_EQ(notes.Pending(), 2u);
  EXPECT_FALSE(notes.SavePending().message.empty());
  // The undo of a pending edit is pending too, and comes after it.
  ASSERT_TRUE(notes.Undo());
  EXPECT_EQ(notes.Pending(), 3u);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  s = notes.SavePending();
  EXPECT_TRUE(s && s.message.empty()) << s.message;
  EXPECT_EQ(notes.Pending(), 0u);
  const NoteIndex saved = Reopened(db_, key);
  EXPECT_EQ(saved.Get(NoteKind::Comment, 0x10), "pending");
  EXPECT_EQ(saved.Get(NoteKind::Name, 0x10), "saved");
  EXPECT_EQ(saved.Get(NoteKind::Name, 0x20), "");
}

TEST_F(NotesTest, AReadOnlyDatabaseIsReadAndNotWritten) {
  const FileKey key = Key();
  ASSERT_TRUE(FileNotes(key, db_).SetName(0x10, "saved"));
  const std::string before = ReadFile(db_);
  ASSERT_EQ(::chmod(db_.c_str(), 0444), 0);
  for (const std::string& d : {dir_, dir_ + "/data", dir_ + "/data/x86dasm"})
    ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
  const std::string failure = InChild([&]() -> std::string {
    FileNotes notes(key, db_);
    if (NoteStatus s = notes.Load(); !s) return "load: " + s.message;
    if (notes.Index().Get(NoteKind::Name, 0x10) != "saved") return "not read";
    const NoteStatus s = notes.SetName(0x20, "new");
    if (!s || s.message.find("read-only") == std::string::npos) return "edit: " + s.message;
    if (notes.Pending() != 1 || notes.Index().Get(NoteKind::Name, 0x20) != "new")
      return "not kept";
    return {};
  }, true);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(ReadFile(db_), before);
}

TEST_F(NotesTest, AFullDiskKeepsEditsInMemory) {
  const FileKey key = Key();
  ASSERT_TRUE(FileNotes(key, db_).SetName(0x10, "saved"));
  const std::string failure = InChild([&]() -> std::string {
    FileNotes notes(key, db_);
    if (!notes.Load()) return "load failed";
    // Files may grow no further than a little: the next writes fail as on a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    small.rlim_cur = 64 << 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    NoteStatus s;
    uint32_t i = 0;
    while (s.message.empty() && i < 1000) s = notes.SetComment(++i, std::string(1000, 'f'));
    if (s.message.find("Couldn't read or write the notes database") == std::string::npos &&
        s.message.find("the disk is full") == std::string::npos)
      return "message: " + s.message;
    if (notes.Pending() != 1 || notes.Index().Count(NoteKind::Comment) != i) return "not kept";
    ::setrlimit(RLIMIT_FSIZE, &limit);
    s = notes.SavePending();
    if (!s || !s.message.empty() || notes.Pending() != 0) return "not saved later: " + s.message;
    return {};
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Sql(db_, "PRAGMA integrity_check"), "ok");
  EXPECT_GT(Reopened(db_, key).Count(NoteKind::Comment), 1u);
}

// A database that cannot be used: the message says why, edits stay in memory, and the file is
// left as it was.
TEST_F(NotesTest, DamagedNewerAndForeignDatabasesAreLeftAlone) {
  const FileKey key = Key();
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* message;
  } cases[] = {
      {"not a database", [](const std::string& p) { WriteFile(p, std::string(8192, 'x')); },
       "is damaged (file is not a database)"},
      {"a damaged page",
       [&](const std::string& p) {
         {
           FileNotes n(key, p);
           for (uint32_t i = 0; i < 200; ++i) (void)n.SetComment(i, std::string(100, 'd'));
         }
         std::string bytes = ReadFile(p);
         std::fill(bytes.begin() + 4096, bytes.end(), '\xA5');  // every page but the first
         WriteFile(p, bytes);
       },
       "is damaged (database disk image is malformed)"},
      {"a newer schema",
       [&](const std::string& p) {
         ASSERT_TRUE(FileNotes(key, p).SetName(0x10, "x"));
         Sql(p, "PRAGMA user_version=7");
       },
       "was made by a newer version of x86dasm (schema 7; this version knows schema 1)"},
      {"someone else's", [](const std::string& p) { Sql(p, "CREATE TABLE t(x); PRAGMA user_version=1"); },
       "is not a notes database of x86dasm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(std::string(c.what) + "/notes.sqlite");
    c.make(path);
    Sql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string before = ReadFile(path);
    FileNotes notes(key, path);
    NoteStatus s = notes.Load();
    EXPECT_FALSE(s);
    EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
    EXPECT_TRUE(notes.Index().Empty());
    s = notes.SetName(0x20, "kept");
    EXPECT_TRUE(s);
    EXPECT_NE(s.message.find("The edit is kept in memory until it can be saved."), std::string::npos)
        << s.message;
    EXPECT_EQ(notes.Pending(), 1u);
    EXPECT_EQ(notes.Index().Get(NoteKind::Name, 0x20), "kept");
    EXPECT_EQ(ReadFile(path), before);
  }
}

// Rows written by other means that break the rules are left out, never shown.
TEST_F(NotesTest, NotesThatBreakTheRulesAreNotLoaded) {
  const FileKey key = Key(0x100);
  ASSERT_TRUE(FileNotes(key, db_).SetName(0x10, "good"));
  Sql(db_, "INSERT INTO notes VALUES(1, 1, 32, 'two' || char(10) || 'lines');"
           "INSERT INTO notes VALUES(1, 0, 33, 'a space');"
           "INSERT INTO notes VALUES(1, 0, 4096, 'past_the_end');"
           "INSERT INTO notes VALUES(1, 7, 34, 'other_kind');");
  FileNotes notes(key, db_);
  const NoteStatus s = notes.Load();
  EXPECT_TRUE(s);
  EXPECT_EQ(s.message, "4 notes of " + db_ + " break the rules of names and comments and are left out.");
  EXPECT_EQ(All(notes.Index(), NoteKind::Name), (std::vector<std::pair<uint32_t, std::string>>{{0x10, "good"}}));
  EXPECT_EQ(notes.Index().Count(NoteKind::Comment), 0u);
}

TEST_F(NotesTest, SchemaMovesForwardFromAnEmptyDatabase) {
  // A database file that exists but holds nothing yet (version 0) gets the schema on opening.
  WriteFile(db_, "");
  FileNotes notes(Key(), db_);
  ASSERT_TRUE(notes.Load());
  ASSERT_TRUE(notes.SetName(1, "n"));
  EXPECT_EQ(Sql(db_, "PRAGMA user_version"), "1");
  EXPECT_EQ(Sql(db_, "PRAGMA application_id"), std::to_string(0x78383664));
}

TEST_F(NotesTest, ManyNotesAreOneEditToUndo) {
  const FileKey key = Key(0x100000);
  FileNotes notes(key, db_);
  ASSERT_TRUE(notes.SetName(5, "existing"));
  std::vector<NoteChange> many;
  for (uint32_t i = 0; i < 5000; ++i)
    many.push_back(NoteChange{i % 2 ? NoteKind::Comment : NoteKind::Name, i * 7, {}, "n" + std::to_string(i)});
  many.push_back(NoteChange{NoteKind::Name, 5, {}, "existing"});  // no change
  size_t changed = 0;
  ASSERT_TRUE(notes.SetMany(many, &changed));
  EXPECT_EQ(changed, 5000u);
  EXPECT_EQ(Reopened(db_, key).Count(NoteKind::Comment), 2500u);
  ASSERT_TRUE(notes.Undo());
  EXPECT_EQ(All(Reopened(db_, key), NoteKind::Name),
            (std::vector<std::pair<uint32_t, std::string>>{{5, "existing"}}));
  ASSERT_TRUE(notes.Redo());
  EXPECT_EQ(Reopened(db_, key).Get(NoteKind::Name, 7 * 4998), "n4998");
}

}  // namespace
}  // namespace x86dasm::test

namespace x86dasm::test {
namespace {

// The content key: one value for one content however it is read, progress reported, cancellable.
TEST(ContentKeyTest, HashOfTheContentWithProgressAndCancel) {
  std::vector<uint8_t> bytes((uint64_t(40) << 20) + 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 >> 7);
  std::vector<double> reported;
  WorkControl work;
  work.progress = [&](double f) { reported.push_back(f); };
  const std::optional<FileKey> key = HashContent(bytes.data(), bytes.size(), work);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size, bytes.size());
  EXPECT_GE(reported.size(), 3u);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(reported.back(), 1.0);
  EXPECT_EQ(*HashContent(bytes.data(), bytes.size()), *key);
  // One byte more or changed: another key.
  bytes.back() ^= 1;
  EXPECT_NE(HashContent(bytes.data(), bytes.size())->HashHex(), key->HashHex());
  EXPECT_NE(*HashContent(bytes.data(), bytes.size() - 1), *key);
  // The hash's digits read back, either case.
  FileKey parsed;
  ASSERT_TRUE(ParseHashHex(key->HashHex(), parsed));
  EXPECT_EQ(parsed.high, key->high);
  EXPECT_EQ(parsed.low, key->low);
  std::string upper = key->HashHex();
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  ASSERT_TRUE(ParseHashHex(upper, parsed));
  EXPECT_EQ(parsed.low, key->low);
  EXPECT_FALSE(ParseHashHex(upper.substr(1), parsed));
  EXPECT_FALSE(ParseHashHex(upper.substr(1) + "g", parsed));
  // The hash of nothing is XXH3-128's of no bytes.
  EXPECT_EQ(HashContent(nullptr, 0)->HashHex(), "99aa06d3014798d86001c324468d497f");
  std::atomic<bool> cancel{true};
  WorkControl stop;
  stop.cancel = &cancel;
  EXPECT_FALSE(HashContent(bytes.data(), bytes.size(), stop));
}

}  // namespace
}  // namespace x86dasm::test
