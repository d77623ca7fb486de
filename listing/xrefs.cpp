#include "listing/xrefs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "listing/sweep.h"

namespace x86dasm {
namespace {

// Widths do not matter to the scan.
class NoMeasure : public TextMeasure {
 public:
  int Width(std::string_view, int) const override { return 0; }
};

// Finds the references of instruction lines (string and tail lines hold none), each as eight
// bytes: target << 32 | line offset.
class LineReferences {
 public:
  explicit LineReferences(const ReferenceContext& context)
      : context_(context), analysis_(std::make_unique<LineAnalysis>()) {}

  void Record(const SweepLine& line, std::string& out) {
    if (line.kind != LineKind::Instruction) return;
    const std::string_view text = line.text;
    // Only a branch line, or a line of a PE image with a data mark or an arrow, can hold a
    // reference; the analysis finds none in the others.
    const bool branch = text.size() > kTextColumn &&
                        (text[kTextColumn] == 'j' || text.substr(kTextColumn, 4) == "call");
    const bool data =
        (context_.isPe || context_.elf) &&
        (std::memchr(text.data(), '#', text.size()) || std::memchr(text.data(), '>', text.size()));
    if (!branch && !data) return;
    table_.Clear();
    DetectReferences(text, 0, line.offset, context_, measure_, table_, *analysis_);
    for (const Reference& ref : table_.View()) {
      const uint64_t e = uint64_t(FollowedFileOffset(ref, context_)) << 32 | line.offset;
      out.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
  }

 private:
  const ReferenceContext& context_;
  const NoMeasure measure_;
  ReferenceTable table_;
  std::unique_ptr<LineAnalysis> analysis_;
};

// Calls record(target, lineOffset) for every reference of every instruction line of the ranges,
// in file order within a range. Returns false when the caller stopped the work.
template <typename Record>
bool ScanReferences(const ListingSettings& settings, const ReferenceContext& context,
                    std::span<const CodeRange> ranges, const WorkControl& work, Record&& record) {
  uint64_t total = 0, done = 0;
  for (const CodeRange& r : ranges) total += r.end - r.begin;
  for (const CodeRange& r : ranges) {
    // The range's progress as a part of the whole.
    WorkControl part = work;
    if (work.progress) {
      const double before = double(done), size = double(r.end - r.begin);
      part.progress = [&work, before, size, total](double f) {
        work.progress((before + f * size) / double(total));
      };
    }
    SweepJob job;
    job.settings = &settings;
    job.from = r.begin;
    job.to = r.end;
    job.newRecorder = [&context]() -> LineRecorder {
      auto refs = std::make_shared<LineReferences>(context);
      return [refs](const SweepLine& line, std::string& out) { refs->Record(line, out); };
    };
    job.take = [&record](std::string_view records) {
      for (size_t i = 0; i + sizeof(uint64_t) <= records.size(); i += sizeof(uint64_t)) {
        uint64_t e;
        std::memcpy(&e, records.data() + i, sizeof e);
        record(uint32_t(e >> 32), uint32_t(e));
      }
      return true;
    };
    if (RunSweep(job, part).cancelled) return false;
    done += r.end - r.begin;
  }
  work.Check(total, total);
  return true;
}

// Stable sort by the upper 32 bits (the target), two passes of 16 bits.
void SortByTarget(std::vector<uint64_t>& v) {
  std::vector<uint64_t> tmp(v.size());
  for (int shift : {32, 48}) {
    std::vector<size_t> count(65537, 0);
    for (uint64_t e : v) ++count[((e >> shift) & 0xFFFF) + 1];
    for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    for (uint64_t e : v) tmp[count[(e >> shift) & 0xFFFF]++] = e;
    v.swap(tmp);
  }
}

}  // namespace

std::vector<CodeRange> FindCodeRanges(ImageView image, ImageKind kind) {
  std::vector<CodeRange> ranges;
  const uint32_t size = image.size;
  auto add = [&](uint64_t begin, uint64_t end) {
    end = std::min<uint64_t>(end, size);
    if (begin < end) ranges.push_back({uint32_t(begin), uint32_t(end)});
  };
  if (kind == ImageKind::PeImage) {
    const uint32_t count = PeField16(image, kNtNumberOfSections);
    int64_t h = SectionTableOffset(image);
    for (uint32_t i = 0; i < count; ++i, h += kSectionHeaderSize) {
      if (h < 0 || h >= int64_t(size)) break;
      const uint64_t at = uint64_t(h);
      const uint32_t flags = image.U32(at + 0x24);
      if (!(flags & 0x00000020) && !(flags & 0x20000000)) continue;
      const uint32_t raw = image.U32(at + 0x10), pointer = image.U32(at + 0x14);
      add(pointer, uint64_t(pointer) + raw);
    }
  } else if (kind == ImageKind::Elf) {
    // The code sections, else the executable segments, else the whole file.
    const ElfFile elf = ElfFile::Read(image);
    for (const ElfSection& s : elf.Sections())
      if (s.inFile && (s.flags & kShfExecInstr)) add(s.offset, s.offset + s.size);
    const bool sections = !ranges.empty();
    for (const ElfSegment& p : elf.Segments())
      if (!sections && p.type == kPtLoad && (p.flags & 1)) add(p.offset, p.offset + p.filesz);
    if (ranges.empty()) add(0, size);
  } else if (kind == ImageKind::DosProgram) {
    const uint32_t header = DosHeaderSize(image);
    const uint32_t lastPage = image.U16(0x02), pages = image.U16(0x04);
    uint64_t end = uint64_t(pages) * 512;
    if (lastPage != 0 && pages != 0) end -= 512 - std::min<uint32_t>(lastPage, 512);
    if (end <= header || end > size) end = size;
    add(header, end);
  } else {
    add(0, size);
  }
  return ranges;
}

XrefIndex::Sources XrefIndex::SourcesIn(uint32_t target) const {
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), uint64_t(target) << 32);
  const auto last = std::partition_point(
      first, entries_.end(), [target](uint64_t e) { return uint32_t(e >> 32) == target; });
  Sources s;
  s.first_ = entries_.data() + (first - entries_.begin());
  s.size_ = size_t(last - first);
  return s;
}

std::vector<uint32_t> XrefIndex::SourcesOf(uint32_t target) const {
  const Sources in = SourcesIn(target);
  std::vector<uint32_t> sources(in.size());
  for (size_t i = 0; i < in.size(); ++i) sources[i] = in[i];
  return sources;
}

bool BuildXrefIndex(const ListingSettings& settings, const ReferenceContext& context,
                    std::span<const CodeRange> ranges, XrefIndex& out, const WorkControl& work) {
  std::vector<uint64_t> entries;
  const bool done = ScanReferences(settings, context, ranges, work, [&](uint32_t target, uint32_t line) {
    entries.push_back(uint64_t(target) << 32 | line);
  });
  out.entries_.clear();
  if (!done) return false;
  // Lines come in file order within a range; a stable sort by target keeps that order, and ranges
  // out of order or overlapping are put right by a full sort.
  SortByTarget(entries);
  if (!std::is_sorted(entries.begin(), entries.end())) std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  entries.shrink_to_fit();
  out.entries_ = std::move(entries);
  return true;
}

bool FindXrefsTo(const ListingSettings& settings, const ReferenceContext& context,
                 std::span<const CodeRange> ranges, uint32_t target, std::vector<uint32_t>& sources,
                 const WorkControl& work) {
  sources.clear();
  const bool done = ScanReferences(settings, context, ranges, work, [&](uint32_t to, uint32_t line) {
    if (to == target) sources.push_back(line);
  });
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  return done;
}

}  // namespace x86dasm
