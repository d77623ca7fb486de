// Whole files: classification, every listing line in the three decoding modes and both
// instruction sets with and without string search, the reference detection of every line, the hex view, all the dialogs' data, the
// cross-reference index of the code, byte searches and the location of file offsets. The
// file image is a heap block of exactly the data plus 16 zero bytes, so ASan sees any read
// outside it. The listing uses the label index, which must give the labels of the plain walk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "decoder/decoder.h"
#include "elf/elf_dynamic.h"
#include "listing/entry_point.h"
#include "listing/file_image.h"
#include "listing/lines.h"
#include "listing/references.h"
#include "listing/search.h"
#include "listing/xrefs.h"
#include "pe/exports.h"
#include "pe/goto.h"
#include "pe/image_props.h"
#include "pe/imports.h"
#include "pe/labels.h"
#include "pe/location.h"
#include "pe/pe.h"

using namespace x86dasm;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <typename Labels>
void ListAll(ImageView view, bool isPe, bool available, Labels labelsFor,
             const ElfFile* elf = nullptr) {
  FixedPitchMeasure measure;
  const std::pair<int, InstructionSet> views[] = {{32, InstructionSet::Classic},
                                                  {16, InstructionSet::Classic},
                                                  {64, InstructionSet::Full},
                                                  {32, InstructionSet::Full}};
  for (const auto& [mode, isa] : views) {
    for (bool strings : {false, true}) {
      ListingSettings settings = MakeListingSettings(view, mode, labelsFor(mode), strings,
                                                     strings, available, isa);
      ReferenceContext context = MakeReferenceContext(view, mode, isPe, available, elf);
      ReferenceTable table;
      LineAnalysis analysis;
      ListingLine line;
      uint32_t offset = 0;
      for (int y = 0;; y += 16) {
        LineKind kind = BuildAsmLine(settings, offset, line);
        if (kind == LineKind::End) break;
        Check(line.text.len < kLineCapacity && line.text.buf[line.text.len] == 0);
        if (table.Full()) table.Clear();
        DetectReferences(line.text.View(), y, offset, context, measure, table, analysis);
        Check(table.count <= kMaxReferences);
        for (int i = 0; i < table.count; ++i) HitTest(table, table.refs[i].left, table.refs[i].top);
        if (kind == LineKind::Tail) break;
        Check(line.next > offset);
        offset = line.next;
      }
    }
  }
  HexLine hex;
  for (uint32_t offset = 0; BuildHexLine(view, offset, hex); offset += kHexLineBytes)
    if (hex.last) break;
}

// Every instruction of the file from the label index's base on, in the full set in 16-, 32- and
// 64-bit mode with the file's labels: lengths of 1 to 15 bytes, texts never empty nor cut.
void DecodeFullSet(const LoadResult& load, const uint8_t* block, uint32_t size) {
  const uint32_t base = LabelIndexBase(load);
  const uint8_t* origin = block + base;
  const uint32_t codeSize = size - base;
  LabelIndex index(origin, codeSize);
  LineText line;
  for (int mode : {16, 32, 64}) {
    const DecodeOptions options{mode, InstructionSet::Full, PeLabels(&index)};
    for (uint32_t offset = 0; offset < codeSize;) {
      const uint8_t* p = origin + offset;
      line.Clear();
      DecodeInstruction(p, 1, origin, &line, codeSize, options);
      const auto length = uint32_t(p - (origin + offset));
      Check(length >= 1 && length <= uint32_t(kMaxInstructionLength));
      Check(line.len > 0 && line.len < kLineCapacity - 1 && line.buf[line.len] == 0);
      offset += length;
    }
  }
}

void DialogData(ImageView view, bool isPe, bool available) {
  ImageProps props = ReadImageProps(view);
  for (const SectionListItem& s : props.sections) ReadSectionDetails(view, s.headerOffset);
  ReadSectionDetails(view, kNoSection);

  ImportModules modules = ReadImportModules(view);
  for (size_t i = 0; i < modules.modules.size() && i < 64; ++i)
    ReadImportFunctions(view, modules.directory, int(i));
  ReadExports(view);
  // The item views as the dialogs and the printer read them, from the end of each list too.
  const ImportDirectory imports = ReadImportDirectory(view);
  for (uint32_t i = 0; i < imports.moduleCount && i < 64; ++i) {
    const uint32_t module = imports.moduleCount - 1 - i;
    ListNameText(view, ImportModuleName(view, imports, module));
    const ImportFunctionTable table = ReadImportFunctionTable(view, imports, module);
    if (table.count > 0) ListNameText(view, ImportFunctionName(view, table, table.count - 1));
  }
  const ExportTable exports = ReadExportTable(view);
  if (exports.count > 0) ListNameText(view, ReadExportEntry(view, exports, exports.count - 1).name);
  IsDotNetImage(view);

  GotoSetup setup = ReadGotoSetup(view);
  for (GotoKind kind : {GotoKind::FileOffset, GotoKind::Rva, GotoKind::MemoryAddress})
    for (uint64_t value : {uint64_t(0), uint64_t(0x1000), setup.imageBase + 0x1000,
                           uint64_t(view.U32(0x3C))})
      ResolveGotoAddress(view, setup, kind, value);
  FindEntryPoint(view, isPe, available);
}

// The cross-references of the code in the file's default mode: the index gives, for a target,
// what the single-target scan gives, in file order and once each. A pattern made
// of the file's first bytes (one of them any byte) matches where the slow comparison says.
void FindAndXrefs(ImageView view, const LoadResult& load, const LabelIndex* labels) {
  const int mode = load.kind == ImageKind::DosProgram ? 16 : load.pe32Plus ? 64 : 32;
  const bool available = load.programOffsetsAvailable;
  const ListingSettings settings =
      MakeListingSettings(view, mode, PeLabels(labels, mode), false, false, available);
  const ReferenceContext context = MakeReferenceContext(view, mode, load.IsPe(), available);
  const std::vector<CodeRange> ranges = FindCodeRanges(view, load.kind);
  for (const CodeRange& r : ranges) Check(r.begin < r.end && r.end <= view.size);
  XrefIndex index;
  Check(BuildXrefIndex(settings, context, ranges, index));
  std::vector<uint32_t> sources;
  const uint32_t target = view.size / 2;
  Check(FindXrefsTo(settings, context, ranges, target, sources));
  Check(index.SourcesOf(target) == sources);
  for (size_t i = 1; i < sources.size(); ++i) Check(sources[i - 1] < sources[i]);
  for (uint32_t offset = 0; offset < view.size; offset += 1 + view.size / 16)
    LocateFileOffset(view, offset);

  BytePattern pattern;
  for (uint32_t i = 0; i < 5 && i < view.size; ++i) pattern.Add(view.data[i], i == 1 ? 0 : 0xFF);
  uint32_t expected = 0;
  for (uint64_t s = 0; s + pattern.size() <= view.size && !pattern.empty(); ++s) {
    bool ok = true;
    for (size_t i = 0; i < pattern.size() && ok; ++i)
      ok = (view.data[s + i] & pattern.mask[i]) == pattern.value[i];
    expected += ok;
  }
  uint32_t found = 0;
  ForEachMatch(view, pattern, 0, [&](uint32_t at) {
    Check(at + pattern.size() <= view.size);
    ++found;
    return true;
  });
  Check(found == expected);
  const SearchHit last = FindBackward(view, pattern, view.size);
  Check(last.found == (expected > 0));
}

// Addresses an operand of this file may carry: its dwords, and the memory addresses of the
// import directory's neighbourhood. A walk can cost descriptors times lookup entries, both
// bounded by the file size, so larger files compare fewer addresses.
void CompareLabelIndex(const uint8_t* data, uint32_t size) {
  if (size > 16384) return;
  const uint32_t count = size > 4096 ? 32 : 512;
  LabelIndex index(data, size);
  ImageView view{data, size};
  char fromIndex[kLabelCapacity], fromWalk[kLabelCapacity];
  auto compare = [&](uint32_t address) {
    index.MakeOperandLabel(address, fromIndex, kLabelCapacity);
    MakeOperandLabelWalk(address, fromWalk, kLabelCapacity, data, size);
    Check(std::strcmp(fromIndex, fromWalk) == 0);
  };
  // 64-bit addresses, and the memory addresses of positions.
  auto compare64 = [&](uint64_t address) {
    index.MakeAddressLabel(address, fromIndex, kLabelCapacity);
    MakeAddressLabelWalk(address, fromWalk, kLabelCapacity, data, size);
    Check(std::strcmp(fromIndex, fromWalk) == 0);
  };
  for (uint32_t i = 0; i + 4 <= size && i < count; ++i) compare(view.U32(i));
  for (uint32_t i = 0; i + 8 <= size && i < count / 4; ++i)
    compare64(view.U32(i) | uint64_t(view.U32(i + 4)) << 32);
  int32_t nt = PeHeaderOffset(view);
  if (nt > 0) {
    uint32_t imageBase = view.U32(uint32_t(nt) + 0x34);
    uint32_t imports = view.U32(uint32_t(nt) + 0x80);
    for (uint32_t d = 0; d < count / 2; d += 2) compare(imageBase + imports + d);
    const uint64_t base64 = PeImageBase(view);
    const uint32_t imports64 = PeDataDirectoryRva(view, kDirImport);
    for (uint32_t d = 0; d < count / 2; d += 4) compare64(base64 + imports64 + d);
  }
  for (uint32_t offset = 0; offset <= size; offset += 1 + size / 64) {
    uint64_t fromLocator = 0, fromLocation = 0;
    const bool found = index.MemoryAddress(offset, &fromLocator);
    Check(found == FileOffsetMemoryAddress(view, offset, &fromLocation));
    Check(!found || fromLocator == fromLocation);
  }
}

// An ELF file: its names in the listing of every mode (as stored and demangled), its places, its
// libraries and exports, its entry point and code ranges.
void ElfData(ImageView view) {
  const ElfIndex index(view);
  const ElfFile& elf = index.File();
  ListAll(view, false, false, [&](int mode) { return index.Labels(mode == 64); }, &elf);
  const ElfDynamicInfo info = ReadElfDynamicInfo(index);
  for (const ElfExport& e : info.exports) Check(!e.inFile || e.fileOffset < view.size);
  const EntryPoint ep = FindElfEntryPoint(elf);
  Check(ep.status != EntryPoint::Status::Found || ep.offset < view.size);
  for (uint32_t offset = 0; offset < view.size; offset += 1 + view.size / 16) {
    LocateElfOffset(elf, offset);
    uint64_t key = 0;
    if (index.KeyOfFileOffset(offset, &key)) index.NameAt(key, false);
  }
  for (const CodeRange& r : FindCodeRanges(view, ImageKind::Elf)) Check(r.begin < r.end && r.end <= view.size);
  elf.Description();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t count) {
  if (count >= 0x80000000u) return 0;
  const uint32_t size = uint32_t(count);
  uint8_t* block = static_cast<uint8_t*>(std::calloc(size + 16, 1));
  if (!block) return 0;
  if (size) std::memcpy(block, bytes, size);
  ImageView view{block, size};

  LoadResult load;  // what loading finds out
  load.size = size;
  load.kind = size > 64 ? ClassifyImage(view) : ImageKind::Other;
  load.programOffsetsAvailable = size > 64 && ProgramOffsetsAvailable(view);
  load.headerSize = load.kind == ImageKind::DosProgram ? DosHeaderSize(view) : 0;
  load.pe32Plus = load.kind == ImageKind::PeImage && IsPe32Plus(view);
  const bool isPe = load.IsPe(), available = load.programOffsetsAvailable;

  {
    const uint32_t base = LabelIndexBase(load);
    LabelIndex index(block + base, size - base, base == 0);
    ListAll(view, isPe, available, [&](int mode) { return PeLabels(&index, mode); });
    FindAndXrefs(view, load, &index);
  }
  DialogData(view, isPe, available);
  CompareLabelIndex(block, size);

  DecodeFullSet(load, block, size);
  if (HasElfMagic(view)) ElfData(view);

  std::free(block);
  return 0;
}
