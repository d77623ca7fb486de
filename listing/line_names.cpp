/*
 * Supplies the label names of each listing line. FileNameCursor::Any fetches the file's names for
 * one line from an ELF index or a sorted vector, caching the last line asked for. LineLabels
 * merges those names with the user's names taken from a NoteCursor, and ExportLineNames builds the
 * sorted vector from a PE image's exports.
 */
#include "listing/line_names.h"

#include <algorithm>

#include "pe/exports.h"

namespace x86dasm {

namespace {

bool OffsetBelow(const LineName& n, uint32_t offset) { return n.offset < offset; }

}  // namespace

bool FileNameCursor::Any(uint32_t offset, uint32_t next) {
  // Asking for the same line again returns the cached names without searching.
  if (offset == offset_ && next == end_) return !names_.empty();
  names_.clear();
  if (source_.elf) {
    source_.elf->LineNames(walk_, offset, next, source_.asStored, names_);
  } else if (source_.sorted) {
    const std::vector<LineName>& v = *source_.sorted;
    // The names before at_ lie below end_: a line at or after it needs no search unless names
    // were passed over.
    if (at_ == SIZE_MAX || offset < end_ || (at_ < v.size() && v[at_].offset < offset))
      at_ = size_t(std::lower_bound(v.begin(), v.end(), offset, OffsetBelow) - v.begin());
    // Collects the names below next and leaves at_ on the first name of the following line, so an
    // adjacent next line needs no search.
    for (; at_ < v.size() && v[at_].offset < next; ++at_) names_.push_back(v[at_]);
  }
  offset_ = offset;
  end_ = next;
  return !names_.empty();
}

const std::vector<LineName>& LineLabels(NoteCursor& notes, FileNameCursor* names, uint32_t offset,
                                        uint32_t next, std::vector<LineName>& out) {
  out.clear();
  const bool file = names && names->Any(offset, next);
  // Without user notes, the file's own vector is returned directly and out stays empty.
  if (!notes.Any(offset, next)) return file ? names->Names() : out;
  notes.Take(NoteKind::Name, offset, next,
             [&](const NoteEntry& e) { out.push_back(LineName{e.offset, e.text}); });
  if (!file) return out;
  // The file's names at offsets without a name of the user's, merged in.
  const size_t mine = out.size();
  for (const LineName& n : names->Names()) {
    // Only the first mine entries are the user's names, which are sorted, so the search ignores
    // the file names appended after them.
    const auto at = std::lower_bound(out.begin(), out.begin() + std::ptrdiff_t(mine), n.offset,
                                     OffsetBelow);
    if (at == out.begin() + std::ptrdiff_t(mine) || at->offset != n.offset) out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const LineName& a, const LineName& b) { return a.offset < b.offset; });
  return out;
}

std::vector<LineName> ExportLineNames(ImageView image) {
  const ExportList list = ReadExports(image);
  std::vector<LineName> names;
  names.reserve(list.items.size());
  // Exports with no file offset, or whose name equals kAddressError, are left out.
  for (const ExportItem& item : list.items)
    if (item.fileOffset != 0 && item.name != kAddressError)
      names.push_back(LineName{item.fileOffset, item.name});
  // The first name in table order at each offset.
  std::stable_sort(names.begin(), names.end(),
                   [](const LineName& a, const LineName& b) { return a.offset < b.offset; });
  // After the stable sort, unique keeps the first name of each run of equal offsets, which is the
  // earliest in table order.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const LineName& a, const LineName& b) { return a.offset == b.offset; }),
              names.end());
  return names;
}

}  // namespace x86dasm
