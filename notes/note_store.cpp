/*
 * Keeps notes in an SQLite database of two tables: files by hash and size, and notes by file, kind
 * and offset. Open opens or creates the file and calls Prepare, which checks the database's mark
 * and schema version and, for editing, turns on WAL and runs the missing schema steps. Load then
 * fills an index with one file's notes, and Save writes one group of changes in a single
 * transaction, only where every note still holds the text the group expects. Statement and
 * Transaction finalize and roll back on every return path, and Message turns codes into sentences.
 */
#include "notes/note_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace x86dasm {

namespace {

// 'x86d': marks a database as ours.
constexpr int kApplicationId = 0x78383664;

// The steps that move the schema forward: step i turns version i into version i + 1.
constexpr const char* kSchemaSteps[] = {
    // 1: the files by content, and their notes (kind 0 a name, 1 a comment) by file offset.
    "CREATE TABLE files(id INTEGER PRIMARY KEY, hash TEXT NOT NULL, size INTEGER NOT NULL,"
    "                   UNIQUE(hash, size));"
    "CREATE TABLE notes(file INTEGER NOT NULL REFERENCES files(id), kind INTEGER NOT NULL,"
    "                   at INTEGER NOT NULL, text TEXT NOT NULL,"
    "                   PRIMARY KEY(file, kind, at)) WITHOUT ROWID;",
};
// One step per version: adding a step means raising kNotesSchemaVersion with it.
static_assert(std::size(kSchemaSteps) == kNotesSchemaVersion);

// A prepared statement, finalized when it goes.
class Statement {
 public:
  // A preparing error is kept in code_ and returned by every Step instead of running the
  // statement.
  Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  int Code() const { return code_; }
  // Binds the values in order (1, 2, ...), resetting the statement first.
  template <class... T>
  Statement& Bind(const T&... values) {
    // Resetting first lets one statement be bound and stepped again for each item of a loop, as
    // Save does once per change.
    sqlite3_reset(stmt_);
    int i = 0;
    (BindOne(++i, values), ...);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error (also an error of preparing).
  int Step() {
    const int r = code_ != SQLITE_OK ? code_ : sqlite3_step(stmt_);
    if (r == SQLITE_NOMEM) throw std::bad_alloc();
    return r;
  }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string_view Text(int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The view points into the statement's current row and holds only until the next Step, Bind or
    // the statement's end; a NULL column gives an empty view.
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(stmt_, column))) : std::string_view();
  }

 private:
  void BindOne(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // A uint32_t and an int always fit in int64; a uint64_t is stored as its int64 bits.
  void BindOne(int i, uint64_t v) { sqlite3_bind_int64(stmt_, i, int64_t(v)); }
  void BindOne(int i, uint32_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindOne(int i, int v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindOne(int i, std::string_view v) {
    // SQLITE_STATIC: the text is not copied, so the bound string must stay alive until the
    // statement is bound again or finalized.
    sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_STATIC);
  }
  void BindOne(int i, const std::string& v) { BindOne(i, std::string_view(v)); }

  sqlite3_stmt* stmt_ = nullptr;
  int code_;
};

int Exec(sqlite3* db, const char* sql) {
  // Only running out of memory throws; every other code goes back to the caller.
  const int r = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (r == SQLITE_NOMEM) throw std::bad_alloc();
  return r;
}

// One integer of a query (a pragma); fails with the query's error code.
int QueryInt(sqlite3* db, const char* sql, int64_t& value) {
  Statement s(db, sql);
  const int r = s.Step();
  if (r == SQLITE_ROW) value = s.Int(0);
  // A query that gives no row fails with SQLITE_DONE.
  return r == SQLITE_ROW ? SQLITE_OK : r;
}

// Creates the folders of path's parent, each 0700.
void MakeParentFolders(const std::string& path) {
  // Starting at 1 skips the root: for /a/b/notes.sqlite it makes /a and then /a/b, and a mkdir
  // that fails, as for an existing folder, is not reported.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

// path for a file: URI, with the characters that a URI gives a meaning (and any byte that is not
// plain ASCII) as %XX.
std::string UriPath(const std::string& path) {
  std::string r;
  for (const char ch : path) {
    const uint8_t c = uint8_t(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      r += ch;
    } else {
      char hex[4];
      // Each such byte becomes % and two upper-case hex digits: a space gives %20.
      std::snprintf(hex, sizeof hex, "%%%.2X", unsigned(c));
      r += hex;
    }
  }
  return r;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Rolls back the open transaction when it goes, unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    // A transaction not committed is rolled back on every early return of its owner.
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  int Begin() {
    // IMMEDIATE takes the write lock at the start, so a busy database is found here, after the
    // busy timeout, before anything is read.
    const int r = Exec(db_, "BEGIN IMMEDIATE");
    open_ = r == SQLITE_OK;
    return r;
  }
  int Commit() {
    const int r = Exec(db_, "COMMIT");
    if (r == SQLITE_OK) open_ = false;
    return r;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

}  // namespace

NoteStore::~NoteStore() { sqlite3_close_v2(db_); }

std::string NoteStore::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // XDG_DATA_HOME counts only as an absolute path; otherwise HOME/.local/share is used, and there
  // is no path when HOME is not absolute either.
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/share";
  }
  return base + "/x86dasm/notes.sqlite";
}

std::string NoteStore::Message(int code) {
  // Open reads lastError_ to decide whether to try again as immutable.
  lastError_ = code;
  const std::string db = "The notes database " + path_;
  const int sys = db_ ? sqlite3_system_errno(db_) : 0;
  const std::string reason = sys != 0 ? std::string(" (") + std::strerror(sys) + ")" : std::string();
  // Extended result codes are on, so the low byte picks the primary code: SQLITE_BUSY_SNAPSHOT is
  // handled as SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return db + " is busy: another program holds it locked.";
    case SQLITE_READONLY:
      return db + " is read-only.";
    case SQLITE_FULL:
      return db + " cannot grow: the disk is full.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return db + " is damaged (" + sqlite3_errstr(code) + "); it is left as it is.";
    case SQLITE_CANTOPEN:
      return "Couldn't open the notes database " + path_ + reason + ".";
    case SQLITE_IOERR:
      return "Couldn't read or write the notes database " + path_ + reason + ".";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return db + " may not be written" + reason + ".";
    default:
      return db + " failed: " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)) + ".";
  }
}

NoteStatus NoteStore::Open(const std::string& path, NoteOpenMode mode,
                           std::unique_ptr<NoteStore>& out, const NoteStoreOptions& options) {
  out.reset();
  if (path.empty()) return NoteStatus::Error("No folder for the notes database: HOME is not set.");
  // No file to read is no error: out stays empty, with an empty status.
  if (mode == NoteOpenMode::Read && !Exists(path)) return {};
  if (mode == NoteOpenMode::Edit) MakeParentFolders(path);
  const int flags = (mode == NoteOpenMode::Read ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  NoteStatus s;
  // The immutable pass is reached only when reading failed with SQLITE_READONLY; any other
  // failure, and every edit, stops after the first pass.
  for (const bool immutable : {false, true}) {
    // Reading a database in a folder that cannot be written: no other program can change it,
    // and it is read as a file that does not change.
    const std::string name = immutable ? "file:" + UriPath(path) + "?immutable=1" : path;
    sqlite3* db = nullptr;
    const int r = sqlite3_open_v2(name.c_str(), &db, flags | (immutable ? SQLITE_OPEN_URI : 0), nullptr);
    // The store owns the handle from here, which may exist even when opening failed, so it is
    // closed when the store goes and Message can read its error.
    std::unique_ptr<NoteStore> store(new NoteStore(db, path));
    if (r == SQLITE_NOMEM) throw std::bad_alloc();
    if (r != SQLITE_OK) return NoteStatus::Error(store->Message(r));
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // Pages read straight from the mapped file, not copied: a million notes load at once.
    Exec(db, "PRAGMA mmap_size=1073741824");
    s = store->Prepare(mode);
    if (s) {
      out = std::move(store);
      return s;
    }
    if (mode != NoteOpenMode::Read || (store->lastError_ & 0xFF) != SQLITE_READONLY) break;
  }
  return s;
}

NoteStatus NoteStore::Prepare(NoteOpenMode mode) {
  int64_t appId = 0, version = 0;
  int r = QueryInt(db_, "PRAGMA application_id", appId);
  if (r == SQLITE_OK) r = QueryInt(db_, "PRAGMA user_version", version);
  if (r != SQLITE_OK) return NoteStatus::Error(Message(r));
  // A database of someone else's (another mark, or tables without ours) is never written.
  int64_t objects = 0;
  if ((r = QueryInt(db_, "SELECT count(*) FROM sqlite_schema", objects)) != SQLITE_OK)
    return NoteStatus::Error(Message(r));
  // A fresh file has mark 0, version 0 and no objects and is taken; mark 0 with version 3, or with
  // any table, is refused.
  if (appId != kApplicationId && (appId != 0 || version != 0 || objects > 0))
    return NoteStatus::Error(path_ + " is not a notes database of x86dasm; it is left as it is.");
  if (version > kNotesSchemaVersion)
    return NoteStatus::Error("The notes database " + path_ +
                             " was made by a newer version of x86dasm (schema " +
                             std::to_string(version) + "; this version knows schema " +
                             std::to_string(kNotesSchemaVersion) + "); it is left as it is.");
  // Reading changes nothing: no journal mode and no schema step.
  if (mode == NoteOpenMode::Read) return {};

  std::string journal;
  {
    Statement s(db_, "PRAGMA journal_mode");
    if (s.Step() == SQLITE_ROW) journal = s.Text(0);
  }
  if (journal != "wal") {
    Statement s(db_, "PRAGMA journal_mode=WAL");
    r = s.Step();
    if (r != SQLITE_ROW) return NoteStatus::Error(Message(r));
  }
  // Every commit reaches the disk before the edit counts as saved.
  Exec(db_, "PRAGMA synchronous=FULL");
  if (version == kNotesSchemaVersion) return {};

  Transaction t(db_);
  if ((r = t.Begin()) != SQLITE_OK) return NoteStatus::Error(Message(r));
  // Another program may have moved it forward meanwhile.
  if ((r = QueryInt(db_, "PRAGMA user_version", version)) != SQLITE_OK)
    return NoteStatus::Error(Message(r));
  // Version 0 runs step 0 and ends at version 1; the steps and the stamp commit together or not at
  // all.
  for (; version < kNotesSchemaVersion; ++version)
    if ((r = Exec(db_, kSchemaSteps[version])) != SQLITE_OK) return NoteStatus::Error(Message(r));
  const std::string stamp = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                            ";PRAGMA user_version=" + std::to_string(kNotesSchemaVersion);
  if ((r = Exec(db_, stamp.c_str())) != SQLITE_OK || (r = t.Commit()) != SQLITE_OK)
    return NoteStatus::Error(Message(r));
  return {};
}

NoteStatus NoteStore::Load(const FileKey& key, NoteIndex& into) {
  into.Clear();
  int64_t version = 0;
  int r = QueryInt(db_, "PRAGMA user_version", version);
  if (r != SQLITE_OK) return NoteStatus::Error(Message(r));
  // A database with no schema holds no notes, and querying its missing tables would fail.
  if (version == 0) return {};  // nothing made yet
  const std::string hash = key.HashHex();
  Statement counts(db_,
                   "SELECT kind, count(*) FROM notes WHERE file = (SELECT id FROM files WHERE "
                   "hash = ? AND size = ?) GROUP BY kind");
  counts.Bind(hash, key.size);
  // Reserves room per kind before appending; a kind other than 0 or 1 is not reserved here and is
  // skipped below.
  while ((r = counts.Step()) == SQLITE_ROW)
    if (counts.Int(0) == 0 || counts.Int(0) == 1) into.Reserve(NoteKind(counts.Int(0)), size_t(counts.Int(1)));
  Statement q(db_,
              "SELECT kind, at, text FROM notes WHERE file = (SELECT id FROM files WHERE hash = ? "
              "AND size = ?) ORDER BY kind, at");
  q.Bind(hash, key.size);
  uint64_t skipped = 0;
  // Rows come ordered by kind and then offset; a row outside the file, of an unknown kind, with
  // empty or rule-breaking text, or refused by Append counts as skipped.
  while ((r = q.Step()) == SQLITE_ROW) {
    const int64_t kind = q.Int(0), at = q.Int(1);
    const std::string_view text = q.Text(2);
    const bool fits = (kind == 0 || kind == 1) && at >= 0 && uint64_t(at) < key.size &&
                      !text.empty() && NoteTextError(NoteKind(kind), text).empty();
    if (!fits || !into.Append(NoteKind(kind), uint32_t(at), std::string(text))) ++skipped;
  }
  if (r != SQLITE_DONE) {
    // A failed read leaves no partial index.
    into.Clear();
    return NoteStatus::Error(Message(r));
  }
  if (skipped > 0)
    return NoteStatus::Warning(
        skipped == 1 ? "1 note of " + path_ + " breaks the rules of names and comments and is left out."
                     : std::to_string(skipped) + " notes of " + path_ +
                           " break the rules of names and comments and are left out.");
  return {};
}

NoteSave NoteStore::Save(const FileKey& key, const std::vector<NoteChange>& changes) {
  NoteSave result;
  const auto fail = [&](int code) {
    result.result = NoteSave::Result::Failed;
    result.message = Message(code);
    return result;
  };
  Transaction t(db_);
  int r = t.Begin();
  if (r != SQLITE_OK) return fail(r);
  const std::string hash = key.HashHex();
  Statement findFile(db_, "SELECT id FROM files WHERE hash = ? AND size = ?");
  int64_t file = -1;
  r = findFile.Bind(hash, key.size).Step();
  if (r == SQLITE_ROW) {
    file = findFile.Int(0);
  } else if (r != SQLITE_DONE) {
    return fail(r);
  } else {
    // The file's row is made on the first save for its key.
    Statement add(db_, "INSERT INTO files(hash, size) VALUES(?, ?)");
    if ((r = add.Bind(hash, key.size).Step()) != SQLITE_DONE) return fail(r);
    file = sqlite3_last_insert_rowid(db_);
  }
  Statement read(db_, "SELECT text FROM notes WHERE file = ? AND kind = ? AND at = ?");
  for (const NoteChange& c : changes) {
    r = read.Bind(file, int(c.kind), c.offset).Step();
    if (r != SQLITE_ROW && r != SQLITE_DONE) return fail(r);
    // No row means no note, the same as an empty text, so a new note expects an empty before text.
    const std::string_view now = r == SQLITE_ROW ? read.Text(0) : std::string_view();
    // The entry keeps the before text the group expected and, as after, the database's text, which
    // FileNotes then shows.
    if (now != c.before) result.current.push_back(NoteChange{c.kind, c.offset, c.before, std::string(now)});
  }
  if (!result.current.empty()) {
    result.result = NoteSave::Result::Conflict;
    const NoteChange& first = result.current.front();
    result.message = "Another window or program changed the " + std::string(NoteKindName(first.kind)) +
                     " at " + OffsetHex(first.offset) + " to " +
                     (first.after.empty() ? std::string("nothing") : QuotedNoteText(first.after)) +
                     (result.current.size() > 1
                          ? " (and " + std::to_string(result.current.size() - 1) + " more notes)"
                          : std::string()) +
                     " meanwhile: the edit was not made, and the listing shows their text.";
    // Returning here destroys t uncommitted, so nothing of the group is written.
    return result;
  }
  Statement put(db_, "INSERT OR REPLACE INTO notes(file, kind, at, text) VALUES(?, ?, ?, ?)");
  Statement remove(db_, "DELETE FROM notes WHERE file = ? AND kind = ? AND at = ?");
  for (const NoteChange& c : changes) {
    // An empty after text deletes the note rather than storing an empty one.
    r = c.after.empty() ? remove.Bind(file, int(c.kind), c.offset).Step()
                        : put.Bind(file, int(c.kind), c.offset, c.after).Step();
    if (r != SQLITE_DONE) return fail(r);
  }
  // A failed commit is rolled back when t goes, so the group is saved whole or not at all.
  if ((r = t.Commit()) != SQLITE_OK) return fail(r);
  return result;
}

}  // namespace x86dasm
