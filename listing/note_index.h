// The user's names and comments of one file in memory, by file offset: what the listing shows and
// the printer prints. Each kind is a vector sorted by offset, one note an offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace x86dasm {

enum class NoteKind : uint8_t { Name = 0, Comment = 1 };
inline constexpr int kNoteKinds = 2;

struct NoteEntry {
  uint32_t offset = 0;
  std::string text;
};

// One change of a note: its text before and after (empty: no note).
struct NoteChange {
  NoteKind kind = NoteKind::Name;
  uint32_t offset = 0;
  std::string before, after;
};

class NoteIndex {
 public:
  // The note of a kind at offset; empty when there is none.
  std::string_view Get(NoteKind kind, uint32_t offset) const;
  // Sets the note at offset; an empty text removes it.
  void Set(NoteKind kind, uint32_t offset, std::string_view text);
  // Sets the after (or, with undo, the before) texts of changes: one by one for a few, by one
  // merge for many.
  void Apply(const std::vector<NoteChange>& changes, bool undo = false);
  // Appends a note after every note of its kind (loading in offset order); false when offset is
  // not above the last one, and nothing is appended then.
  bool Append(NoteKind kind, uint32_t offset, std::string text);
  void Reserve(NoteKind kind, size_t count) { kinds_[int(kind)].reserve(count); }

  const std::vector<NoteEntry>& Entries(NoteKind kind) const { return kinds_[int(kind)]; }
  size_t Count(NoteKind kind) const { return kinds_[int(kind)].size(); }
  bool Empty() const { return kinds_[0].empty() && kinds_[1].empty(); }
  void Clear();
  // The index of the first note of a kind at offset or after it.
  size_t LowerBound(NoteKind kind, uint32_t offset) const;

 private:
  std::vector<NoteEntry> kinds_[kNoteKinds];
};

// Walks the notes of lines listed in file order: each line gets the notes of the offsets it
// covers, [offset, next).
class NoteCursor {
 public:
  // From the first line at from on; notes may be null (no notes).
  NoteCursor(const NoteIndex* notes, uint32_t from);
  // Whether any note lies in [offset, next), the offsets of one line at or after the last one.
  bool Any(uint32_t offset, uint32_t next) {
    if (nextOffset_ >= next) return false;
    Skip(offset);
    return nextOffset_ < next;
  }
  // Calls f(entry) for each note of a kind in [offset, next), in offset order, and moves past them.
  template <class F>
  void Take(NoteKind kind, uint32_t offset, uint32_t next, F&& f) {
    Skip(offset);
    const std::vector<NoteEntry>& v = notes_->Entries(kind);
    size_t& i = at_[int(kind)];
    for (; i < v.size() && v[i].offset < next; ++i) f(v[i]);
    Update();
  }

 private:
  void Skip(uint32_t offset);
  void Update();
  const NoteIndex* notes_;
  size_t at_[kNoteKinds] = {0, 0};
  uint64_t nextOffset_ = UINT64_MAX;  // the offset of the next note of any kind
};

}  // namespace x86dasm
