/*
 * Stores the notes of each kind in an offset-sorted vector and keeps it sorted through every edit.
 * Set binary-searches, then inserts, replaces or erases; Apply replays a batch one by one or, past
 * kMergeChanges, rebuilds each kind in one merge; Append only extends the end. NoteCursor holds a
 * position per kind plus the smallest pending offset, so each line in file order can tell cheaply
 * whether a note falls in it.
 */
#include "listing/note_index.h"

#include <algorithm>
#include <cstddef>

namespace x86dasm {

namespace {

bool OffsetBelow(const NoteEntry& e, uint32_t offset) { return e.offset < offset; }

// Above this many changes Apply merges instead of inserting one by one.
constexpr size_t kMergeChanges = 64;

}  // namespace

size_t NoteIndex::LowerBound(NoteKind kind, uint32_t offset) const {
  const std::vector<NoteEntry>& v = kinds_[int(kind)];
  return size_t(std::lower_bound(v.begin(), v.end(), offset, OffsetBelow) - v.begin());
}

std::string_view NoteIndex::Get(NoteKind kind, uint32_t offset) const {
  const std::vector<NoteEntry>& v = kinds_[int(kind)];
  const size_t i = LowerBound(kind, offset);
  return i < v.size() && v[i].offset == offset ? std::string_view(v[i].text) : std::string_view();
}

void NoteIndex::Set(NoteKind kind, uint32_t offset, std::string_view text) {
  std::vector<NoteEntry>& v = kinds_[int(kind)];
  const auto it = v.begin() + std::ptrdiff_t(LowerBound(kind, offset));
  const bool there = it != v.end() && it->offset == offset;
  if (text.empty()) {
    if (there) v.erase(it);
  } else if (there) {
    it->text.assign(text);
  } else {
    v.insert(it, NoteEntry{offset, std::string(text)});
  }
}

void NoteIndex::Apply(const std::vector<NoteChange>& changes, bool undo) {
  if (changes.size() <= kMergeChanges) {
    if (undo) {
      // Undo replays the changes in reverse, so each offset ends at its earliest before text, as
      // the merge path does.
      for (auto c = changes.rbegin(); c != changes.rend(); ++c) Set(c->kind, c->offset, c->before);
    } else {
      for (const NoteChange& c : changes) Set(c.kind, c.offset, c.after);
    }
    return;
  }
  for (int k = 0; k < kNoteKinds; ++k) {
    // The changes of this kind by offset; of several at one offset the last one counts (the
    // first one when undoing).
    std::vector<const NoteChange*> mine;
    for (const NoteChange& c : changes)
      if (int(c.kind) == k) mine.push_back(&c);
    if (mine.empty()) continue;
    // The stable sort keeps changes at one offset in their original order, so the first and the
    // last of a run are the earliest and the latest.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const NoteChange* a, const NoteChange* b) { return a->offset < b->offset; });
    std::vector<NoteEntry>& old = kinds_[k];
    std::vector<NoteEntry> merged;
    merged.reserve(old.size() + mine.size());
    size_t i = 0;
    for (size_t m = 0; m < mine.size();) {
      const uint32_t offset = mine[m]->offset;
      size_t last = m;
      while (last + 1 < mine.size() && mine[last + 1]->offset == offset) ++last;
      for (; i < old.size() && old[i].offset < offset; ++i) merged.push_back(std::move(old[i]));
      // An old entry at a changed offset is dropped; the change's text replaces it, or it stays
      // removed when that text is empty.
      if (i < old.size() && old[i].offset == offset) ++i;
      const std::string& text = undo ? mine[m]->before : mine[last]->after;
      if (!text.empty()) merged.push_back(NoteEntry{offset, text});
      m = last + 1;
    }
    for (; i < old.size(); ++i) merged.push_back(std::move(old[i]));
    old = std::move(merged);
  }
}

bool NoteIndex::Append(NoteKind kind, uint32_t offset, std::string text) {
  std::vector<NoteEntry>& v = kinds_[int(kind)];
  // Refusing an offset that is not above the last keeps one sorted note per offset; for example,
  // appending 0x10 after 0x10 fails.
  if (!v.empty() && v.back().offset >= offset) return false;
  v.push_back(NoteEntry{offset, std::move(text)});
  return true;
}

void NoteIndex::Clear() {
  for (std::vector<NoteEntry>& v : kinds_) v.clear();
}

NoteCursor::NoteCursor(const NoteIndex* notes, uint32_t from) : notes_(notes) {
  // With no notes, nextOffset_ stays UINT64_MAX, so Any returns false before it touches the null
  // notes_.
  if (!notes_ || notes_->Empty()) return;
  for (int k = 0; k < kNoteKinds; ++k) at_[k] = notes_->LowerBound(NoteKind(k), from);
  Update();
}

void NoteCursor::Skip(uint32_t offset) {
  // When no note lies below offset, the positions are already right; otherwise each search starts
  // at at_, since lines only move forward.
  if (nextOffset_ >= offset) return;
  for (int k = 0; k < kNoteKinds; ++k) {
    const std::vector<NoteEntry>& v = notes_->Entries(NoteKind(k));
    at_[k] = size_t(std::lower_bound(v.begin() + std::ptrdiff_t(at_[k]), v.end(), offset, OffsetBelow) -
                    v.begin());
  }
  Update();
}

void NoteCursor::Update() {
  // UINT64_MAX lies above every 32-bit offset and means no note is left.
  nextOffset_ = UINT64_MAX;
  for (int k = 0; k < kNoteKinds; ++k) {
    const std::vector<NoteEntry>& v = notes_->Entries(NoteKind(k));
    if (at_[k] < v.size()) nextOffset_ = std::min<uint64_t>(nextOffset_, v[at_[k]].offset);
  }
}

}  // namespace x86dasm
