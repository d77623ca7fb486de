// The user's notes of one open file: the index the listing shows, undo and redo of every edit back
// to the state at opening, and the edits not saved yet. Each edit is saved in a transaction of its
// own as it is made; when the database cannot take it (busy, read-only, full, damaged, from a newer
// version), the edit stays in memory, pending, and is saved before the next one, or by
// SavePending. An edit is saved only where the database still holds what the listing showed, so
// nothing another window or program saved meanwhile is overwritten.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listing/note_index.h"
#include "notes/content_hash.h"
#include "notes/note_store.h"
#include "notes/note_text.h"

namespace x86dasm {

// The end of the message of an edit that could not be saved yet.
inline constexpr char kEditKept[] = " The edit is kept in memory until it can be saved.";

class FileNotes {
 public:
  // The notes of the file with key, kept in the database at path.
  FileNotes(const FileKey& key, std::string path, const NoteStoreOptions& options = {});

  // Reads the file's notes from the database when there is one; nothing is created before the
  // first edit. On an error the notes are empty and the message says why.
  NoteStatus Load();

  const NoteIndex& Index() const { return index_; }
  const FileKey& Key() const { return key_; }
  const std::string& Path() const { return path_; }

  // Sets (or with an empty text removes) the name or comment at offset, one edit. A text that
  // breaks the rules, or an offset past the end of the file, is refused and nothing changes.
  NoteStatus Set(NoteKind kind, uint32_t offset, std::string_view text);
  NoteStatus SetName(uint32_t offset, std::string_view name) { return Set(NoteKind::Name, offset, name); }
  NoteStatus SetComment(uint32_t offset, std::string_view text) {
    return Set(NoteKind::Comment, offset, text);
  }
  // Sets many notes, checked by the caller (an import), as one edit: each change's after text;
  // their before texts are taken from the index. Returns how many notes changed in changed.
  NoteStatus SetMany(std::vector<NoteChange> notes, size_t* changed = nullptr);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  NoteStatus Undo();
  NoteStatus Redo();

  // Edits made in memory and not saved yet.
  size_t Pending() const { return pending_.size(); }
  // Tries again to save them.
  NoteStatus SavePending();

 private:
  using Group = std::shared_ptr<const std::vector<NoteChange>>;
  struct PendingEdit {
    Group group;
    bool undo;  // the group's before texts are to be saved
  };
  // Undoes (or redoes) the last edit of from, which moves to to.
  NoteStatus Step(std::vector<Group>& from, std::vector<Group>& to, bool undo);
  NoteStatus Edit(Group group, bool undo);
  NoteStatus Flush(const Group& mine);
  void Forget(const Group& group);

  FileKey key_;
  std::string path_;
  NoteStoreOptions options_;
  std::unique_ptr<NoteStore> store_;
  NoteIndex index_;
  std::vector<Group> undo_, redo_;
  std::deque<PendingEdit> pending_;
};

}  // namespace x86dasm
