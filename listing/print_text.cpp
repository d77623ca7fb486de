#include "listing/print_text.h"

#include <algorithm>
#include <cstring>

#include "decoder/hex.h"

namespace x86dasm {

void AppendPrintedLine(std::string& out, std::string_view line) {
  const char* p = line.data();
  const size_t n = line.size();
  if (!std::memchr(p, '\n', n) && !std::memchr(p, '\r', n)) {
    out.append(p, n);
    out.push_back('\n');
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\n' && c != '\r') continue;
    out.append(p + from, i - from);
    out.append(c == '\n' ? "\\n" : "\\r", 2);
    from = i + 1;
  }
  out.append(p + from, n - from);
  out.push_back('\n');
}

PrintedLines AppendAsmText(const ListingSettings& settings, uint32_t from, uint64_t to,
                           uint64_t maxLines, std::string& out, const WorkControl& work) {
  PrintedLines r;
  r.next = from;
  const uint64_t end = std::min<uint64_t>(to, settings.image.size);
  const uint64_t total = end > from ? end - from : 0;
  LineWorkChecks checks(work, from, total);
  // Room for the lines up to a few MiB of text at about 64 characters a line.
  out.reserve(out.size() + size_t(std::min<uint64_t>({maxLines, total, 1 << 16})) * 64);
  ListingLine line;
  while (r.next < to && r.lines < maxLines) {
    if (!checks.Go(r.next)) {
      r.cancelled = true;
      return r;
    }
    const LineKind kind = BuildAsmLine(settings, r.next, line);
    if (kind == LineKind::End) {
      r.ended = true;
      break;
    }
    AppendPrintedLine(out, line.text.View());
    ++r.lines;
    r.next = line.next;
    if (kind == LineKind::Tail || line.next >= settings.image.size) {
      r.ended = true;
      break;
    }
  }
  return r;
}

PrintedLines AppendHexText(ImageView image, uint32_t from, uint64_t to, uint64_t maxLines,
                           std::string& out, const WorkControl& work) {
  PrintedLines r;
  r.next = from;
  const uint64_t end = std::min<uint64_t>(to, image.size);
  const uint64_t total = end > from ? end - from : 0;
  LineWorkChecks checks(work, from, total);
  HexLine line;
  while (r.next < to && r.lines < maxLines) {
    if (!checks.Go(r.next)) {
      r.cancelled = true;
      return r;
    }
    if (!BuildHexLine(image, r.next, line)) {
      r.ended = true;
      break;
    }
    out.append(line.View());
    out.push_back('\n');
    ++r.lines;
    r.next += kHexLineBytes;
    if (line.last) {
      r.ended = true;
      break;
    }
  }
  return r;
}

uint32_t LineEndOffset(const ListingSettings& settings, bool hexView, uint32_t offset) {
  const uint32_t size = settings.image.size;
  if (offset >= size) return offset;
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
  out.resize(at + total * 3);
  char* p = out.data() + at;
  for (uint64_t o = from; o < to;) {
    const uint64_t end = to - o > kWorkCheckBytes ? o + kWorkCheckBytes : to;
    for (; o < end; ++o) {
      PutHex2(p, image.data[o]);
      p[2] = ' ';
      p += 3;
    }
    if (o < to && !work.Check(o - from, total)) {
      out.resize(size_t(p - out.data()) - 1);  // without the last separator
      return false;
    }
  }
  out.pop_back();
  return true;
}

}  // namespace x86dasm
