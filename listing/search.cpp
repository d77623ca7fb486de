#include "listing/search.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "decoder/hex.h"
#include "listing/print_text.h"
#include "listing/sweep.h"

namespace x86dasm {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// How common a byte is in x86 code and its data, higher is more common; the search anchors on the
// rarest bytes of a pattern.
uint8_t Commonness(uint8_t b) {
  static constexpr uint8_t kCommon[] = {
      0x00, 0xFF, 0x8B, 0x89, 0x24, 0x44, 0x45, 0x83, 0x04, 0xE8, 0x08, 0x01, 0x0F, 0x85, 0x74,
      0x75, 0xC7, 0x8D, 0x10, 0x50, 0x55, 0x5D, 0xC3, 0x0C, 0x14, 0x18, 0x1C, 0x20, 0x02, 0x03,
      0x40, 0x84, 0xEC, 0xE5, 0xC0, 0x90, 0xCC, 0x31, 0x53, 0x56, 0x57, 0x5B, 0x5E, 0x5F, 0x6A,
      0x68, 0xE9, 0xEB, 0x80, 0x88, 0x3B, 0x39, 0x33, 0xF0, 0xF8, 0xFC, 0x28, 0x30, 0x38, 0x48,
      0x4C, 0x54, 0x65, 0x72, 0x61, 0x6F, 0x69, 0x6E, 0x73, 0x06, 0x05, 0x07, 0x09, 0x0A};
  // Rank is by table position, 255 for the first entry and one less for each next; letters outside
  // the table get 160, other printable bytes 140, the rest 100.
  for (size_t i = 0; i < sizeof kCommon; ++i)
    if (kCommon[i] == b) return uint8_t(255 - i);
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return 160;
  if (b >= 0x20 && b < 0x7F) return 140;
  return 100;
}

// Visits the start of every match in [lo, hi), in order, until visit returns false. Two bytes of
// the pattern (the rarest ones) are tested sixteen starts at a time; the rest only at candidates.
class Matcher {
 public:
  explicit Matcher(const BytePattern& p) : p_(p) {
    int best = -1, second = -1;
    auto rank = [&](size_t i) {
      uint8_t v = p.value[i];
      // A byte with a partial mask is ranked by its lower-case form, value | 0x20.
      return p.mask[i] == 0xFF ? Commonness(v) : Commonness(uint8_t(v | 0x20));
    };
    for (size_t i = 0; i < p.size(); ++i) {
      if (p.mask[i] == 0) continue;
      // Keeps the two lowest ranks; on a tie the earlier position stays, since only a strictly
      // lower rank replaces it.
      if (best < 0 || rank(i) < rank(size_t(best))) {
        second = best;
        best = int(i);
      } else if (second < 0 || rank(i) < rank(size_t(second))) {
        second = int(i);
      }
    }
    anchors_ = best < 0 ? 0 : second < 0 ? 1 : 2;
    if (anchors_ == 1) second = best;
    k1_ = best < 0 ? 0 : uint32_t(best);
    k2_ = second < 0 ? 0 : uint32_t(second);
  }

  template <typename Visit>
  bool Scan(ImageView image, uint64_t lo, uint64_t hi, Visit&& visit) const {
    const uint64_t n = p_.size();
    // An empty pattern, or one longer than the image, has no match; true means the visit was not
    // stopped.
    if (n == 0 || n > image.size) return true;
    // hi is cut to the last start where the pattern fits, e.g. size 100 and a 4-byte pattern allow
    // starts 0 to 96.
    hi = std::min<uint64_t>(hi, image.size - n + 1);
    if (lo >= hi) return true;
    const uint8_t* d = image.data;
    if (anchors_ == 0) {  // only ?? bytes: every start matches
      for (uint64_t s = lo; s < hi; ++s)
        if (!visit(uint32_t(s))) return false;
      return true;
    }
    uint64_t s = lo;
    // memchr serves only an exact single anchor; a case-folded one goes through the masked vector
    // test.
    if (anchors_ == 1 && p_.mask[k1_] == 0xFF) {
      // One exact byte: memchr finds it.
      const uint8_t b = p_.value[k1_];
      while (s < hi) {
        // The anchor of start s lies at s + k1, so a byte found there gives start at - k1, and the
        // next search resumes one past it.
        const void* at = std::memchr(d + s + k1_, b, hi - s);
        if (!at) return true;
        s = uint64_t(static_cast<const uint8_t*>(at) - d) - k1_;
        if (Verify(d, s) && !visit(uint32_t(s))) return false;
        ++s;
      }
      return true;
    }
    const uint32_t kMax = std::max(k1_, k2_);
    const __m128i m1 = _mm_set1_epi8(char(p_.mask[k1_])), v1 = _mm_set1_epi8(char(p_.value[k1_]));
    const __m128i m2 = _mm_set1_epi8(char(p_.mask[k2_])), v2 = _mm_set1_epi8(char(p_.value[k2_]));
    // Loads stay inside the file: the sixteen bytes at s + kMax end at or before its end.
    while (s + 16 <= hi && s + kMax + 16 <= image.size) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + s + k1_));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + s + k2_));
      // Lane j is set when both masked anchor bytes of start s + j match.
      const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, m1), v1),
                                       _mm_cmpeq_epi8(_mm_and_si128(b, m2), v2));
      unsigned bits = unsigned(_mm_movemask_epi8(eq));
      while (bits) {
        // Lowest bit first keeps starts in ascending order; bits &= bits - 1 clears the bit just
        // taken.
        const uint64_t at = s + unsigned(__builtin_ctz(bits));
        bits &= bits - 1;
        if (Verify(d, at) && !visit(uint32_t(at))) return false;
      }
      s += 16;
    }
    for (; s < hi; ++s)
      if (Verify(d, s) && !visit(uint32_t(s))) return false;
    return true;
  }

 private:
  // The whole pattern at s, which the caller keeps at or below size - n.
  bool Verify(const uint8_t* d, uint64_t s) const {
    const uint8_t* v = p_.value.data();
    const uint8_t* m = p_.mask.data();
    for (size_t i = 0, n = p_.size(); i < n; ++i)
      if ((d[s + i] & m[i]) != v[i]) return false;
    return true;
  }

  const BytePattern& p_;
  int anchors_ = 0;
  uint32_t k1_ = 0, k2_ = 0;
};

// Appends a code unit of UTF-16LE.
void PutUtf16(BytePattern& p, uint32_t unit, bool matchCase) {
  const uint8_t lo = uint8_t(unit), hi = uint8_t(unit >> 8);
  const bool letter = hi == 0 && ((lo >= 'a' && lo <= 'z') || (lo >= 'A' && lo <= 'Z'));
  // Little-endian, low byte first. Mask 0xDF clears bit 0x20, so 'a' (0x61) and 'A' (0x41) compare
  // equal; only ASCII letters fold.
  p.Add(lo, letter && !matchCase ? 0xDF : 0xFF);
  p.Add(hi, 0xFF);
}

// The code point of the UTF-8 sequence at text[i], advancing i; a byte that starts no valid
// sequence is taken as a Latin-1 character.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const uint8_t c = uint8_t(text[i]);
  // The lead byte gives the length: F0 to F4 four, E0 to EF three, C2 to DF two, anything else
  // one; e.g. C3 A9 decodes to 0xE9.
  int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  if (c >= 0xF5) len = 1;
  uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  // A sequence cut off by the text's end falls back to the lead byte alone.
  if (i + size_t(len) > text.size()) len = 1, cp = c;
  for (int k = 1; k < len; ++k) {
    const uint8_t t = uint8_t(text[i + size_t(k)]);
    if ((t & 0xC0) != 0x80) {
      len = 1, cp = c;
      break;
    }
    cp = cp << 6 | (t & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
  // e.g. E0 80 80 decodes to 0, below 0x800, so only E0 is taken, as U+00E0.
  if (len > 1 && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) len = 1, cp = c;
  i += size_t(len);
  return cp;
}

// Whether text holds needle (lower-case) in any case of its ASCII letters.
bool ContainsFolded(std::string_view text, std::string_view needle) {
  const size_t n = needle.size();
  if (n > text.size()) return false;
  // needle must be non-empty and lower-case; its first character is sought in both cases.
  const char lower = needle[0];
  const char upper = lower >= 'a' && lower <= 'z' ? char(lower - 32) : lower;
  const char* p = text.data();
  const char* end = p + (text.size() - n + 1);  // candidates for the first character
  while (p < end) {
    const char* a = static_cast<const char*>(std::memchr(p, lower, size_t(end - p)));
    if (upper != lower) {
      // The upper-case search is bounded by the lower-case hit, so a ends at whichever comes
      // first.
      const char* b = static_cast<const char*>(std::memchr(p, upper, size_t((a ? a : end) - p)));
      if (b) a = b;
    }
    if (!a) return false;
    size_t k = 1;
    while (k < n && LowerAscii(a[k]) == needle[k]) ++k;
    if (k == n) return true;
    p = a + 1;
  }
  return false;
}

// Whether the line's printed text (without its line feed) holds needle; buf is scratch room.
bool PrintedLineHolds(std::string_view line, std::string_view needle, std::string& buf) {
  if (!HasLineBreak(line)) return ContainsFolded(line, needle);
  buf.clear();
  // The printed form's last character, its line feed, is dropped before the test.
  AppendPrintedLine(buf, line);
  buf.pop_back();
  return ContainsFolded(buf, needle);
}

// Calls hit(offset) for each listing line from from that starts below `to` and holds needle
// (lower-case), in file order, while hit returns true. Returns false when the caller stopped the
// work.
template <typename Hit>
bool ForEachLineWith(const ListingSettings& s, bool hexView, std::string_view needle, uint32_t from,
                     uint64_t to, const WorkControl& work, Hit&& hit) {
  SweepJob job;
  job.settings = &s;
  job.hexView = hexView;
  job.from = from;
  job.to = to;
  // A line holds the text when it or one of its label lines does.
  const LineNameSource names = hexView ? LineNameSource() : s.names;
  // Each recorder gets its own cursors and scratch buffers, made fresh by this factory.
  job.newRecorder = [needle, names, notes = s.notes]() -> LineRecorder {
    return [needle, buf = std::string(), fileNames = FileNameCursor(names),
            noteCursor = NoteCursor(notes, 0),
            labels = std::vector<LineName>()](const SweepLine& line, std::string& out) mutable {
      bool holds = PrintedLineHolds(line.text, needle, buf);
      // Labels are built only when the name or note cursor reports one within [offset, next).
      if (!holds && (fileNames.Any(line.offset, line.next) ||
                     noteCursor.Any(line.offset, line.next))) {
        for (const LineName& label :
             LineLabels(noteCursor, &fileNames, line.offset, line.next, labels)) {
          buf.clear();
          AppendLabelText(buf, label.text);
          holds = holds || ContainsFolded(buf, needle);
        }
      }
      // A hit is recorded as the four bytes of the offset in native order.
      if (holds) out.append(reinterpret_cast<const char*>(&line.offset), sizeof line.offset);
    };
  };
  job.take = [&hit](std::string_view records) {
    // Records are read back four bytes at a time with memcpy, since they carry no alignment; hit
    // returning false stops the sweep.
    for (size_t i = 0; i + sizeof(uint32_t) <= records.size(); i += sizeof(uint32_t)) {
      uint32_t offset;
      std::memcpy(&offset, records.data() + i, sizeof offset);
      if (!hit(offset)) return false;
    }
    return true;
  };
  return !RunSweep(job, work).cancelled;
}

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = LowerAscii(c);
  return s;
}

}  // namespace

PatternParse ParseHexPattern(std::string_view text) {
  PatternParse r;
  for (size_t i = 0; i < text.size();) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    const char c = text[i];
    const char d = i + 1 < text.size() ? text[i + 1] : '\0';
    // A single question mark beside a digit, as in "?4", is an error.
    if (c == '?' || d == '?') {
      if (c != '?' || d != '?') {
        r.error = "a wildcard is two question marks, ??";
        return r;
      }
      r.pattern.Add(0, 0);
    } else if (HexDigitValue(c) < 0) {
      r.error = std::string("'") + c + "' is not a hexadecimal digit";
      // A control or non-ASCII character is not quoted in the message.
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) r.error = "only hexadecimal digits, ?? and blanks";
      return r;
    } else if (HexDigitValue(d) < 0) {
      r.error = "each byte needs two hexadecimal digits";
      return r;
    } else {
      r.pattern.Add(uint8_t(HexDigitValue(c) << 4 | HexDigitValue(d)), 0xFF);
    }
    i += 2;
  }
  // Input of blanks only yields no bytes and fails.
  if (r.pattern.empty()) {
    r.error = "no bytes";
    return r;
  }
  r.ok = true;
  return r;
}

BytePattern MakeTextPattern(std::string_view text, bool utf16le, bool matchCase) {
  BytePattern p;
  if (!utf16le) {
    // Without UTF-16 each byte stands for itself, so UTF-8 text is searched as its encoded bytes.
    for (char c : text) {
      const uint8_t b = uint8_t(c);
      const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
      p.Add(b, letter && !matchCase ? 0xDF : 0xFF);
    }
    return p;
  }
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = NextCodePoint(text, i);
    if (cp >= 0x10000) {
      // Code points past U+FFFF become a surrogate pair, never case-folded, e.g. U+1F600 gives
      // D83D then DE00.
      PutUtf16(p, 0xD800 + ((cp - 0x10000) >> 10), true);
      PutUtf16(p, 0xDC00 + ((cp - 0x10000) & 0x3FF), true);
    } else {
      PutUtf16(p, cp, matchCase);
    }
  }
  return p;
}

SearchHit FindForward(ImageView image, const BytePattern& pattern, uint32_t from,
                      const WorkControl& work) {
  SearchHit hit;
  hit.cancelled = !ForEachMatch(
      image, pattern, from,
      [&](uint32_t at) {
        hit.found = true;
        hit.offset = at;
        return false;
      },
      work);
  return hit;
}

SearchHit FindBackward(ImageView image, const BytePattern& pattern, uint32_t before,
                       const WorkControl& work) {
  SearchHit hit;
  const Matcher matcher(pattern);
  const uint64_t total = before;
  // Matches must start below before, which is capped at the image size.
  uint64_t hi = std::min<uint64_t>(before, image.size);
  // Chunks from the end backwards; the last match in the first chunk that holds one.
  while (hi > 0 && !hit.found) {
    const uint64_t lo = hi > kWorkCheckBytes ? hi - kWorkCheckBytes : 0;
    // Each match overwrites the previous one, so the chunk yields its highest start; going
    // downwards, the first chunk with a match holds the answer.
    matcher.Scan(image, lo, hi, [&](uint32_t at) {
      hit.found = true;
      hit.offset = at;
      return true;
    });
    hi = lo;
    // Progress counts the bytes scanned down from before; the check runs between chunks only.
    if (!hit.found && hi > 0 && !work.Check(total - hi, total)) {
      hit.cancelled = true;
      break;
    }
  }
  return hit;
}

bool ForEachMatch(ImageView image, const BytePattern& pattern, uint32_t from,
                  const std::function<bool(uint32_t)>& visit, const WorkControl& work) {
  const Matcher matcher(pattern);
  const uint64_t size = image.size;
  const uint64_t total = size > from ? size - from : 0;
  for (uint64_t lo = from; lo < size;) {
    const uint64_t hi = std::min(size, lo + kWorkCheckBytes);
    bool more = true;
    // more records whether visit wants to go on; a stop by visit is not a cancellation and returns
    // true.
    matcher.Scan(image, lo, hi, [&](uint32_t at) { return more = visit(at); });
    if (!more) return true;
    lo = hi;
    // Progress is the bytes scanned past from, out of those from there to the end.
    if (lo < size && !work.Check(lo - from, total)) return false;
  }
  return true;
}

SearchHit FindListingTextForward(const ListingSettings& s, bool hexView, std::string_view text,
                                 uint32_t listFrom, bool withFirst, const WorkControl& work) {
  SearchHit hit;
  if (text.empty()) return hit;
  const std::string needle = Lower(text);
  // UINT64_MAX lets the sweep run to the listing's end.
  hit.cancelled = !ForEachLineWith(s, hexView, needle, listFrom, UINT64_MAX, work,
                                   [&](uint32_t offset) {
                                     // Lines start after one another: only the first is at listFrom.
                                     if (offset == listFrom && !withFirst) return true;
                                     hit.found = true;
                                     hit.offset = offset;
                                     return false;
                                   });
  // A cancelled search reports no hit, even one found before the stop.
  if (hit.cancelled) hit.found = false;
  return hit;
}

SearchHit FindListingTextBackward(const ListingSettings& s, bool hexView, std::string_view text,
                                  uint32_t before, const WorkControl& work) {
  SearchHit hit;
  if (text.empty()) return hit;
  const std::string needle = Lower(text);
  // Every hit overwrites the previous one, so the result is the last line starting below before,
  // after a sweep from offset 0.
  hit.cancelled = !ForEachLineWith(s, hexView, needle, 0, before, work, [&](uint32_t offset) {
    hit.found = true;
    hit.offset = offset;
    return true;
  });
  if (hit.cancelled) hit.found = false;
  return hit;
}

PreparedFind PrepareFind(const FindRequest& request) {
  PreparedFind f;
  f.kind = request.kind;
  switch (request.kind) {
    case FindKind::Bytes: {
      PatternParse p = ParseHexPattern(request.text);
      f.ok = p.ok;
      f.error = std::move(p.error);
      f.pattern = std::move(p.pattern);
      break;
    }
    case FindKind::Text:
      f.pattern = MakeTextPattern(request.text, request.utf16le, request.matchCase);
      // Only empty text gives an empty pattern, reported below as no text.
      f.ok = !f.pattern.empty();
      break;
    case FindKind::ListingText:
      f.text = request.text;
      f.ok = !f.text.empty();
      break;
  }
  if (!f.ok && f.error.empty()) f.error = "no text";
  return f;
}

SearchHit RunFind(const PreparedFind& find, const ListingSettings& settings, bool hexView,
                  uint32_t top, bool forward, bool withTop, const WorkControl& work) {
  if (!find.ok) return {};
  if (find.kind == FindKind::ListingText) {
    return forward ? FindListingTextForward(settings, hexView, find.text, top, withTop, work)
                   : FindListingTextBackward(settings, hexView, find.text, top, work);
  }
  if (!forward) return FindBackward(settings.image, find.pattern, top, work);
  // Computed in 64 bits so top + 1 cannot wrap; a start at or past the image end finds nothing.
  const uint64_t from = uint64_t(top) + (withTop ? 0 : 1);
  if (from >= settings.image.size) return {};
  return FindForward(settings.image, find.pattern, uint32_t(from), work);
}

}  // namespace x86dasm
