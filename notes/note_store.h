// The database of the user's notes: one SQLite file for every file the user works on, the notes
// of each keyed by its content (FileKey). WAL journal and a busy timeout let several windows and
// programs edit at once; every save is one transaction. The schema carries its version (PRAGMA
// user_version) and moves forward step by step when a database is opened for editing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "listing/note_index.h"
#include "notes/content_hash.h"
#include "notes/note_text.h"

struct sqlite3;

namespace x86dasm {

// The schema version this program writes; a database of a later one is left alone.
inline constexpr int kNotesSchemaVersion = 1;

enum class NoteOpenMode {
  Read,  // reading only: a missing database is no error (no notes) and nothing is created
  Edit,  // reading and writing: creates the database and its folder, moves the schema forward
};

struct NoteStoreOptions {
  int busyTimeoutMs = 3000;  // how long a save waits for another writer
};

// What a save did.
struct NoteSave {
  enum class Result { Saved, Conflict, Failed } result = Result::Saved;
  std::string message;  // Conflict, Failed: for the user
  // Conflict: the changes whose before text the database no longer holds, each with the
  // database's text as after.
  std::vector<NoteChange> current;
};

class NoteStore {
 public:
  ~NoteStore();
  NoteStore(const NoteStore&) = delete;
  NoteStore& operator=(const NoteStore&) = delete;

  // The default database: $XDG_DATA_HOME/x86dasm/notes.sqlite, or ~/.local/share/x86dasm/... when
  // XDG_DATA_HOME is unset or not absolute; empty when HOME is not known either.
  static std::string DefaultPath();

  // Opens the database at path. out stays empty when mode is Read and no database is there.
  static NoteStatus Open(const std::string& path, NoteOpenMode mode, std::unique_ptr<NoteStore>& out,
                         const NoteStoreOptions& options = {});

  const std::string& Path() const { return path_; }

  // Reads every note of the file into into (emptied first). A note whose text breaks the rules
  // is left out, with a warning.
  NoteStatus Load(const FileKey& key, NoteIndex& into);

  // Saves changes in one transaction, each only where the database holds its before text: when
  // one finds another text there (another window or program changed it), nothing is saved.
  NoteSave Save(const FileKey& key, const std::vector<NoteChange>& changes);

 private:
  NoteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  NoteStatus Prepare(NoteOpenMode mode);
  std::string Message(int code);

  sqlite3* db_;
  int lastError_ = 0;  // the code of the last message
  std::string path_;
};

}  // namespace x86dasm
