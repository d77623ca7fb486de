// Names at their lines: a label line "name:" before the line where a name starts, in the window
// and the printer alike. The names are the file's own (LineNameSource) and the user's (the notes);
// a user's name takes the place of the file's name at the same offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elf/elf_index.h"
#include "listing/lines.h"
#include "listing/note_index.h"

namespace x86dasm {

// Walks the file's own names of lines listed in file order.
class FileNameCursor {
 public:
  explicit FileNameCursor(const LineNameSource& source) : source_(source) {}
  // Whether a name starts in [offset, next), the offsets of one line at or after the last one
  // (the same line again gives the same answer); its names are Names() then.
  bool Any(uint32_t offset, uint32_t next);
  const std::vector<LineName>& Names() const { return names_; }

 private:
  LineNameSource source_;
  LineNameWalk walk_;
  size_t at_ = SIZE_MAX;  // in a sorted list: the next name at or after end_
  uint32_t offset_ = UINT32_MAX, end_ = 0;  // the last line asked for
  std::vector<LineName> names_;
};

// The names of the line [offset, next) in offset order, one a label line: the file's (names may
// be null) and the user's names of notes, a user's name in place of the file's at its offset.
// Takes the user's names of the line from notes; its comments stay there. The names are those of
// names->Names() when the user has none there, else merged in out.
const std::vector<LineName>& LineLabels(NoteCursor& notes, FileNameCursor* names, uint32_t offset,
                                        uint32_t next, std::vector<LineName>& out);

// The names of a PE image's exported functions by the file offsets of their code, one an offset
// (the first exported name there), for label lines.
std::vector<LineName> ExportLineNames(ImageView image);

}  // namespace x86dasm
