/*
 * Keeps one file's notes in an index that changes at once on every edit, and saves each edit, in
 * order, from a queue that Flush drains into the database. An edit is a shared group of changes
 * whose pointer sits both on the undo or redo stack and in the queue; an undo is queued with its
 * flag, and Flush then saves the group's before texts. A refused save puts the database's texts
 * back into the index and removes the group from both stacks.
 */
#include "notes/file_notes.h"

#include <sys/stat.h>

#include <algorithm>

namespace x86dasm {

namespace {


std::string Joined(const std::string& a, const std::string& b) {
  return a.empty() ? b : b.empty() ? a : a + " " + b;
}

}  // namespace

FileNotes::FileNotes(const FileKey& key, std::string path, const NoteStoreOptions& options)
    : key_(key), path_(std::move(path)), options_(options) {}

NoteStatus FileNotes::Load() {
  index_.Clear();
  struct stat st;
  // No database file yet: the notes stay empty, nothing is created, and there is no message.
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return {};
  // An existing database is opened for the edits to come, and its schema moved forward; one that
  // cannot be written is still read.
  const NoteStatus edit = NoteStore::Open(path_, NoteOpenMode::Edit, store_, options_);
  std::unique_ptr<NoteStore> reader;
  if (!store_) {
    if (NoteStatus s = NoteStore::Open(path_, NoteOpenMode::Read, reader, options_); !s || !reader)
      return s;
  }
  NoteStatus s = (store_ ? store_ : reader)->Load(key_, index_);
  // The notes were read, but opening for edits failed: the notes are shown with that failure as a
  // warning.
  if (s && s.message.empty() && !edit) return NoteStatus::Warning(edit.message);
  return s;
}

NoteStatus FileNotes::Set(NoteKind kind, uint32_t offset, std::string_view text) {
  if (offset >= key_.size)
    return NoteStatus::Error("Offset " + OffsetHex(offset) + " lies past the end of the file.");
  if (std::string error = NoteTextError(kind, text); !error.empty())
    return NoteStatus::Error(std::move(error));
  const std::string_view before = index_.Get(kind, offset);
  if (before == text) return {};
  auto group = std::make_shared<std::vector<NoteChange>>();
  group->push_back(NoteChange{kind, offset, std::string(before), std::string(text)});
  return Edit(std::move(group), false);
}

NoteStatus FileNotes::SetMany(std::vector<NoteChange> notes, size_t* changed) {
  auto group = std::make_shared<std::vector<NoteChange>>();
  for (NoteChange& c : notes) {
    const std::string_view before = index_.Get(c.kind, c.offset);
    if (before == c.after) continue;
    c.before = before;
    group->push_back(std::move(c));
  }
  if (changed) *changed = group->size();
  if (group->empty()) return {};
  return Edit(std::move(group), false);
}

NoteStatus FileNotes::Undo() { return Step(undo_, redo_, true); }

NoteStatus FileNotes::Redo() { return Step(redo_, undo_, false); }

NoteStatus FileNotes::Step(std::vector<Group>& from, std::vector<Group>& to, bool undo) {
  if (from.empty()) return NoteStatus::Error(undo ? "Nothing to undo." : "Nothing to redo.");
  Group g = from.back();
  from.pop_back();
  // Pushed before Edit: for a redo the group is then undo_.back(), so Edit neither clears the redo
  // stack nor pushes the group twice.
  to.push_back(g);
  return Edit(std::move(g), undo);
}

NoteStatus FileNotes::Edit(Group group, bool undo) {
  // A new edit (not a redo) ends what could be redone.
  if (!undo && (undo_.empty() || undo_.back() != group)) {
    redo_.clear();
    undo_.push_back(group);
  }
  // The index changes before the save, so the listing shows the edit even while it stays pending;
  // Flush saves older pending edits first.
  index_.Apply(*group, undo);
  pending_.push_back(PendingEdit{group, undo});
  return Flush(group);
}

NoteStatus FileNotes::SavePending() { return Flush(nullptr); }

void FileNotes::Forget(const Group& group) {
  std::erase(undo_, group);
  std::erase(redo_, group);
}

NoteStatus FileNotes::Flush(const Group& mine) {
  std::string conflicts;
  bool mineRefused = false;
  while (!pending_.empty()) {
    // The store is opened for editing here, so a database that could only be read at loading is
    // tried again on each save.
    if (!store_) {
      if (NoteStatus s = NoteStore::Open(path_, NoteOpenMode::Edit, store_, options_); !s) {
        store_.reset();
        return NoteStatus::Warning(Joined(conflicts, s.message + kEditKept));
      }
    }
    const PendingEdit& p = pending_.front();
    const bool undo = p.undo;
    std::vector<NoteChange> inverse;
    if (undo) {
      inverse = *p.group;
      for (NoteChange& c : inverse) std::swap(c.before, c.after);
    }
    NoteSave saved = store_->Save(key_, undo ? inverse : *p.group);
    // A failed save leaves this edit at the front of the queue, to be tried again, with every
    // later one behind it.
    if (saved.result == NoteSave::Result::Failed)
      return NoteStatus::Warning(Joined(conflicts, saved.message + kEditKept));
    if (saved.result == NoteSave::Result::Conflict) {
      // Not made: every note of the edit shows the database's text.
      for (const NoteChange& c : undo ? inverse : *p.group) index_.Set(c.kind, c.offset, c.before);
      // The loop above restores notes whose database text equals the before text; this one
      // overrides the ones that differ with the database's text.
      for (const NoteChange& c : saved.current) index_.Set(c.kind, c.offset, c.after);
      if (p.group == mine) mineRefused = true;
      // A refused group can no longer be undone or redone.
      Forget(p.group);
      conflicts = Joined(conflicts, saved.message);
    }
    pending_.pop_front();
  }
  if (mineRefused) return NoteStatus::Error(conflicts);
  if (!conflicts.empty()) return NoteStatus::Warning(conflicts);
  return {};
}

}  // namespace x86dasm
