/*
 * Turns listing lines into printed text, one line per listing line with a line feed at its end.
 * AppendOneLine escapes any line feed or carriage return inside a text, so a line never breaks in
 * two. AppendAsmText and AppendHexText build lines one at a time from a start offset and append
 * them. A line goes through AppendNotedLine, which adds label lines before it and comments after
 * it, only when the note cursor or file-name cursor has entries in that line's offset range.
 * WritePrintedLines hands the same formatting to RunSweep recorders, and WriteSelectionText splits
 * a selection into pieces under a byte limit.
 */
#include "listing/print_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "decoder/hex.h"
#include "listing/sweep.h"

namespace x86dasm {

bool HasLineBreak(std::string_view line) {
  const char* p = line.data();
  const size_t n = line.size();
#if defined(__SSE2__)
  // 16 characters at a time, the last 16 overlapping; one pass for both characters.
  if (n >= 16) {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    auto any = [&](const char* q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))) != 0;
    };
    for (size_t i = 0; i + 16 <= n; i += 16)
      if (any(p + i)) return true;
    // The last load overlaps the bytes the loop already checked, so the tail needs no scalar loop:
    // for n = 20 the loop checks 0..15 and this load checks 4..19.
    return any(p + n - 16);
  }
#endif
  for (size_t i = 0; i < n; ++i)
    if (p[i] == '\n' || p[i] == '\r') return true;
  return false;
}

namespace {

// Appends text with a line feed or carriage return in it as \n or \r.
void AppendOneLine(std::string& out, std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  // Most texts hold no break, so they are appended in one call without the scan below.
  if (!HasLineBreak(text)) {
    out.append(p, n);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\n' && c != '\r') continue;
    // Copies the run before the break, then the two-character escape; from then skips the break
    // character itself.
    out.append(p + from, i - from);
    out.append(c == '\n' ? "\\n" : "\\r", 2);
    from = i + 1;
  }
  out.append(p + from, n - from);
}

}  // namespace

void AppendPrintedLine(std::string& out, std::string_view line) {
  AppendOneLine(out, line);
  out.push_back('\n');
}

void AppendLabelText(std::string& out, std::string_view name) {
  AppendOneLine(out, name);
  out.push_back(':');
}

void AppendNotedLine(std::string& out, std::string_view line, uint32_t offset, uint32_t next,
                     NoteCursor& notes, FileNameCursor* names) {
  // Plain lines skip the label merge and comment lookup entirely.
  if (!notes.Any(offset, next) && !(names && names->Any(offset, next)))
    return AppendPrintedLine(out, line);
  // Scratch storage for LineLabels; thread_local keeps its capacity between calls, and each thread
  // has its own.
  thread_local std::vector<LineName> merged;
  for (const LineName& label : LineLabels(notes, names, offset, next, merged)) {
    AppendLabelText(out, label.text);
    out.push_back('\n');
  }
  AppendOneLine(out, line);
  // Comments follow the line text, before its line feed.
  AppendCommentText(out, notes, offset, next);
  out.push_back('\n');
}

void AppendCommentText(std::string& out, NoteCursor& notes, uint32_t offset, uint32_t next) {
  // Checks first, so a line without notes costs no Take call.
  if (!notes.Any(offset, next)) return;
  notes.Take(NoteKind::Comment, offset, next, [&](const NoteEntry& comment) {
    out.append("  ; ", 4);
    AppendOneLine(out, comment.text);
  });
}

void AppendPrintedLine(std::string& out, LineText& line) {
  const std::string_view text = line.View();
  // A line with a break needs the escaping path, which copies it piece by piece.
  if (HasLineBreak(text)) return AppendPrintedLine(out, text);
  // The line feed in the terminator's place, for one append.
  line.buf[line.len] = '\n';
  out.append(line.buf, line.len + 1);
  line.buf[line.len] = 0;
}

PrintedLines AppendAsmText(const ListingSettings& settings, uint32_t from, uint64_t to,
                           uint64_t maxLines, std::string& out, const WorkControl& work) {
  PrintedLines r;
  r.next = from;
  const uint64_t end = std::min<uint64_t>(to, settings.image.size);
  // Byte count for progress reports; it is 0 when from is at or past the clamped end.
  const uint64_t total = end > from ? end - from : 0;
  LineWorkChecks checks(work, from, total);
  // Room for the lines up to a few MiB of text at about 64 characters a line.
  out.reserve(out.size() + size_t(std::min<uint64_t>({maxLines, total, 1 << 16})) * 64);
  ListingLine line;
  NoteCursor notes(settings.notes, from);
  FileNameCursor names(settings.names);
  while (r.next < to && r.lines < maxLines) {
    if (!checks.Go(r.next)) {
      r.cancelled = true;
      return r;
    }
    // Fills line with its text and line.next, the offset of the line after it.
    const LineKind kind = BuildAsmLine(settings, r.next, line);
    if (kind == LineKind::End) {
      r.ended = true;
      break;
    }
    if (notes.Any(r.next, line.next) || names.Any(r.next, line.next))
      AppendNotedLine(out, line.text.View(), r.next, line.next, notes, &names);
    else
      AppendPrintedLine(out, line.text);
    ++r.lines;
    r.next = line.next;
    // A Tail line, or a line reaching the file's end, is the last one, so ended is set without one
    // more BuildAsmLine call.
    if (kind == LineKind::Tail || line.next >= settings.image.size) {
      r.ended = true;
      break;
    }
  }
  return r;
}

PrintedLines AppendHexText(ImageView image, uint32_t from, uint64_t to, uint64_t maxLines,
                           std::string& out, const WorkControl& work, const NoteIndex* notes) {
  PrintedLines r;
  r.next = from;
  const uint64_t end = std::min<uint64_t>(to, image.size);
  const uint64_t total = end > from ? end - from : 0;
  LineWorkChecks checks(work, from, total);
  HexLine line;
  NoteCursor cursor(notes, from);
  while (r.next < to && r.lines < maxLines) {
    if (!checks.Go(r.next)) {
      r.cancelled = true;
      return r;
    }
    if (!BuildHexLine(image, r.next, line)) {
      r.ended = true;
      break;
    }
    // Each hex line covers kHexLineBytes bytes, so its notes are those of [r.next, r.next +
    // kHexLineBytes).
    if (cursor.Any(r.next, r.next + kHexLineBytes)) {
      // No name cursor is passed, so hex lines get only the user's labels and comments.
      AppendNotedLine(out, line.View(), r.next, r.next + kHexLineBytes, cursor);
    } else {
      out.append(line.View());
      out.push_back('\n');
    }
    ++r.lines;
    r.next += kHexLineBytes;
    if (line.last) {
      r.ended = true;
      break;
    }
  }
  return r;
}

PrintedLines WritePrintedLines(const ListingSettings& settings, bool hexView, uint32_t from,
                               uint64_t to, uint64_t maxLines,
                               const std::function<bool(std::string_view)>& sink,
                               const WorkControl& work) {
  SweepJob job;
  job.settings = &settings;
  job.hexView = hexView;
  job.from = from;
  job.to = to;
  job.maxLines = maxLines;
  // Each recorder lists its lines in file order, and so walks the notes with a cursor of its own.
  // The file's names are those of the assembler view.
  const LineNameSource names = hexView ? LineNameSource() : settings.names;
  // Every recorder made here starts its own cursors at offset 0 over the captured notes and names.
  job.newRecorder = [notes = settings.notes, names]() -> LineRecorder {
    return [cursor = NoteCursor(notes, 0), fileNames = FileNameCursor(names)](
               const SweepLine& line, std::string& out) mutable {
      if (cursor.Any(line.offset, line.next) || fileNames.Any(line.offset, line.next)) {
        // The assembler text is preferred when the sweep line carries one.
        const std::string_view text = line.asmText ? line.asmText->View() : line.text;
        return AppendNotedLine(out, text, line.offset, line.next, cursor, &fileNames);
      }
      if (line.asmText) return AppendPrintedLine(out, *line.asmText);
      AppendPrintedLine(out, line.text);
    };
  };
  job.take = [&sink](std::string_view text) { return sink(text); };
  const SweepResult s = RunSweep(job, work);
  PrintedLines r;
  r.lines = s.lines;
  r.next = s.next;
  r.ended = s.ended;
  r.cancelled = s.cancelled;
  return r;
}

uint32_t LineEndOffset(const ListingSettings& settings, bool hexView, uint32_t offset) {
  const uint32_t size = settings.image.size;
  // An offset at or past the file's end is returned unchanged.
  if (offset >= size) return offset;
  // For example, offset 0x20 in a file of 0x28 bytes gives min(0x30, 0x28) = 0x28.
  if (hexView) return uint32_t(std::min<uint64_t>(uint64_t(offset) + kHexLineBytes, size));
  ListingLine line;
  if (BuildAsmLine(settings, offset, line) == LineKind::End) return offset;
  return std::min(line.next, size);
}

bool AppendHexPairs(ImageView image, uint32_t from, uint64_t to, std::string& out,
                    const WorkControl& work) {
  if (to > image.size) to = image.size;
  if (from >= to) return true;
  const uint64_t total = to - from;
  const size_t at = out.size();
  // Sized for three characters per byte, "XX ", up front; the trailing blank is dropped at the
  // end, so two bytes give "E8 00".
  out.resize(at + total * 3);
  char* p = out.data() + at;
  for (uint64_t o = from; o < to;) {
    // Work is checked once per kWorkCheckBytes bytes, and not after the last chunk.
    const uint64_t end = to - o > kWorkCheckBytes ? o + kWorkCheckBytes : to;
    for (; o < end; ++o) {
      PutHex2(p, image.data[o]);
      p[2] = ' ';
      p += 3;
    }
    if (o < to && !work.Check(o - from, total)) {
      // On cancellation, out keeps the pairs written so far, less the trailing blank.
      out.resize(size_t(p - out.data()) - 1);  // without the last separator
      return false;
    }
  }
  out.pop_back();
  return true;
}

SelectionTextWritten WriteSelectionText(const ListingSettings& settings, SelectionText what,
                                        uint32_t begin, uint32_t end, uint64_t maxBytes,
                                        const std::function<void(std::string_view)>& sink,
                                        const WorkControl& work) {
  SelectionTextWritten r;
  const uint64_t to = std::min<uint64_t>(end, settings.image.size);
  const uint64_t total = to > begin ? to - begin : 0;
  // Pairs and blanks between them: 4 bytes give 11 characters.
  const uint64_t pairsText = total > 0 ? total * 3 - 1 : 0;
  if (total > maxBytes || (what == SelectionText::HexPairs && pairsText > maxBytes)) {
    r.tooLarge = true;
    return r;
  }
  std::string piece;
  if (what == SelectionText::HexPairs) {
    // 65536 bytes per piece at three characters each.
    constexpr uint64_t kPieceBytes = 64 << 10;  // 192 KiB of text
    for (uint64_t o = begin; o < to; o += kPieceBytes) {
      if (!work.Check(o - begin, total)) {
        r.cancelled = true;
        return r;
      }
      piece.clear();
      // A blank joins this piece's first pair to the previous piece's last pair.
      if (o > begin) piece.push_back(' ');
      // Called without work, so a piece is never cut short; cancellation is checked only between
      // pieces.
      AppendHexPairs(settings.image, uint32_t(o), std::min(o + kPieceBytes, to), piece);
      sink(piece);
      r.size += piece.size();
    }
    // Reports full progress once every piece is handed over.
    work.Check(total, total);
    return r;
  }
  constexpr uint64_t kPieceLines = 4096;
  for (uint32_t next = begin; next < end;) {
    if (!work.Check(next - begin, total)) {
      r.cancelled = true;
      return r;
    }
    piece.clear();
    const PrintedLines p =
        what == SelectionText::HexLines
            ? AppendHexText(settings.image, next, end, kPieceLines, piece, {}, settings.notes)
            : AppendAsmText(settings, next, end, kPieceLines, piece);
    // r.size never exceeds maxBytes here, since each handed-over piece was checked first, so the
    // subtraction cannot wrap.
    if (piece.size() > maxBytes - r.size) {
      r.tooLarge = true;
      return r;
    }
    sink(piece);
    r.size += piece.size();
    // A piece with no lines also ends the loop, since next would not advance.
    if (p.ended || p.lines == 0) break;
    next = p.next;
  }
  work.Check(total, total);
  return r;
}

}  // namespace x86dasm
