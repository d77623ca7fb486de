/*
 * Fills a Screen from a request by walking the listing from the top offset, in the hex dump or the
 * assembler view, and placing each line's label lines before it while the page has room. A line
 * becomes one plain piece, or the coloured pieces that reference detection yields, and its user
 * comments follow as a further piece. ScreenLine entries of an earlier build are reused and the
 * surplus is dropped; LineAt maps a pixel row back to a line index.
 */
#include "listing/screen.h"

#include <algorithm>

#include "listing/line_names.h"
#include "listing/print_text.h"

namespace x86dasm {

namespace {

// One piece in the text colour: the whole line.
void SetPlain(ScreenLine& l, std::string_view text) {
  l.text.assign(text);
  l.pieceText.clear();
  l.pieces.assign(1, ScreenPiece{0, uint32_t(text.size()), kTextColour, 0});
}

// The user's comments of the line, after its text as the printer prints them, in a piece of
// their own colour.
void AppendComments(ScreenLine& l, NoteCursor& notes, const TextMeasure& measure) {
  thread_local std::string comment;
  comment.clear();
  AppendCommentText(comment, notes, l.offset, l.next);
  if (comment.empty()) return;
  // The comment piece's begin is pieceText's size, so a plain line first copies its text there;
  // otherwise the comment piece would begin at 0.
  if (l.pieceText.empty()) l.pieceText = l.text;
  // Measured before the comment is appended, so the comment piece starts where the line's own text
  // ends.
  const int32_t x = measure.Width(l.text, 0);
  l.pieces.push_back(ScreenPiece{uint32_t(l.pieceText.size()), uint32_t(comment.size()),
                                 kCommentColour, x});
  l.pieceText.append(comment);
  l.text.append(comment);
}

}  // namespace

int Screen::LineAt(int32_t y, int32_t lineHeight) const {
  if (y < 0 || lineHeight <= 0) return -1;
  const int32_t n = y / lineHeight;
  return n < int32_t(lines.size()) ? n : -1;
}

void BuildScreen(const ScreenRequest& r, const TextMeasure& measure, Screen& screen) {
  screen.references.Clear();
  screen.mode = r.references.mode;
  size_t used = 0;
  const size_t lines = size_t(std::max(r.linesPerPage, 0));
  auto next = [&]() -> ScreenLine& {
    // Grows only past the old size, so earlier lines keep their string storage; y follows from the
    // index, e.g. the fourth line at height 16 lies at 48.
    if (used == screen.lines.size()) screen.lines.emplace_back();
    ScreenLine& l = screen.lines[used];
    l.y = int32_t(used) * r.lineHeight;
    ++used;
    return l;
  };
  // The label lines before the line [offset, end) while they fit; false when the screen is full.
  NoteCursor notes(r.settings.notes, r.top);
  // The hex view gives the cursor an empty name source, so file names add no labels there.
  FileNameCursor names(r.hexMode ? LineNameSource() : r.settings.names);
  std::vector<LineName> labels;
  std::string text;
  auto labelLines = [&](uint32_t offset, uint32_t end, LineKind kind) {
    for (const LineName& name : LineLabels(notes, &names, offset, end, labels)) {
      // A label may take the page's last row; the line it stands before is then left out.
      if (used == lines) return false;
      ScreenLine& l = next();
      l.offset = l.next = offset;
      l.kind = kind;
      l.label = true;
      text.clear();
      AppendLabelText(text, name.text);
      SetPlain(l, text);
    }
    return used < lines;
  };
  if (r.hexMode) {
    HexLine line;
    uint32_t offset = r.top;
    while (BuildHexLine(r.settings.image, offset, line) &&
           labelLines(offset, offset + kHexLineBytes, LineKind::End)) {
      ScreenLine& l = next();
      l.offset = offset;
      l.next = offset + kHexLineBytes;
      l.kind = LineKind::End;
      l.label = false;
      SetPlain(l, line.View());
      AppendComments(l, notes, measure);
      if (line.last) break;
      offset += kHexLineBytes;
    }
  } else {
    ListingLine line;
    LineAnalysis analysis;
    uint32_t offset = r.top;
    while (used < lines) {
      const LineKind kind = BuildAsmLine(r.settings, offset, line);
      // End means there is no further line; when the labels leave no room, the line itself is not
      // added.
      if (kind == LineKind::End || !labelLines(line.offset, line.next, kind)) break;
      ScreenLine& l = next();
      l.offset = line.offset;
      l.next = line.next;
      l.kind = kind;
      l.label = false;
      // Tail lines and a full reference table skip detection and stay plain; on success analysis
      // holds the line's pieces.
      const bool split = kind != LineKind::Tail && !screen.references.Full() &&
                         DetectReferences(line.text.View(), l.y, line.offset, r.references, measure,
                                          screen.references, analysis);
      if (split) {
        l.text.assign(line.text.View());
        l.pieceText.clear();
        l.pieces.clear();
        for (const Piece& piece : analysis.Pieces()) {
          l.pieces.push_back(ScreenPiece{uint32_t(l.pieceText.size()), uint32_t(piece.text.size()),
                                         piece.colour, piece.x});
          l.pieceText.append(piece.text);
        }
      } else {
        SetPlain(l, line.text.View());
      }
      AppendComments(l, notes, measure);
      if (kind == LineKind::Tail) break;
      offset = line.next;
    }
  }
  screen.lines.resize(used);
}

}  // namespace x86dasm
