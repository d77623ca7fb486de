// The label index gives exactly the labels of the plain walk: builder images, hostile variants
// of them, and the hostile files of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pe/imports.h"
#include "pe/labels.h"
#include "pe/pe.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::Import;
using test::PeBuilder;
using test::Poke32;
using test::Ref;

// Compares walk and index for every address; returns the number of import labels seen (so a
// test can tell that it exercised the import path).
int CompareLabels(const std::vector<uint8_t>& image, const std::vector<uint32_t>& addresses,
                  const std::string& what) {
  const uint32_t size = uint32_t(image.size());
  LabelIndex index(image.data(), size);
  int imports = 0;
  int failures = 0;
  for (uint32_t address : addresses) {
    // Each address is compared at a roomy and at a 17-byte buffer, so the truncation paths of walk
    // and index must agree as well.
    for (int32_t outSize : {120, 17}) {
      char walk[120], indexed[120];
      // Different fill bytes in the two buffers keep bytes that a call leaves unwritten from
      // comparing equal by chance.
      std::memset(walk, 1, sizeof walk);
      std::memset(indexed, 2, sizeof indexed);
      MakeOperandLabelWalk(address, walk, outSize, image.data(), size);
      index.MakeOperandLabel(address, indexed, outSize);
      // Because of the short-circuit, failures only counts mismatches; only the first five are
      // reported, but ADD_FAILURE still marks the test failed.
      if (std::strcmp(walk, indexed) != 0 && ++failures <= 5) {
        ADD_FAILURE() << what << " address " << std::hex << address << " outSize " << std::dec
                      << outSize << "\n  walk:  " << walk << "\n  index: " << indexed;
      }
      // Counts as an import a 120-byte label that starts with the arrow, opens no quoted text, and
      // is not a single 8-character piece ending at character 12; the 17-byte run is not counted,
      // so each address counts once.
      if (outSize == 120 && std::strncmp(walk, " -> ", 4) == 0 && walk[4] != '"' &&
          !(walk[4] >= '0' && walk[4] <= '9' && std::strlen(walk) >= 12 && walk[12] == 0)) {
        ++imports;
      }
    }
  }
  return imports;
}

// Appends count addresses from `from` on, one every `step`; the sum wraps at 2^32, so a section at
// an RVA below 4 yields addresses near the top of the range rather than failing.
void AddRange(std::vector<uint32_t>& out, uint32_t from, uint32_t count, uint32_t step = 1) {
  for (uint32_t i = 0; i < count; i += step) out.push_back(from + i);
}

// Addresses worth asking about: around every IAT slot and through the sections' data, plus
// random values.
std::vector<uint32_t> InterestingAddresses(const std::vector<uint8_t>& image, std::mt19937& rng) {
  const ImageView v{image.data(), uint32_t(image.size())};
  const uint32_t base = PeImageBase(v);
  std::vector<uint32_t> out;
  const SectionTable table = SectionTable::Read(v, false);
  size_t n = 0;
  for (const SectionEntry& e : table.Entries()) {
    // At most 64 sections are scanned, which bounds the address list for hostile section tables.
    if (++n > 64) break;
    // Starts 4 bytes before the section's address and covers its raw size capped at 0x800, plus 8.
    // For example, a raw size of 0x200 gives 0x208 addresses from base + RVA - 4.
    AddRange(out, base + e.virtualAddress - 4, std::min<uint32_t>(e.sizeOfRawData, 0x800) + 8);
  }
  // Around the FirstThunk of the first descriptors.
  const uint32_t dir = table.Lookup(PeField32(v, kNtImportDirectory));
  // A zero lookup result means the import directory was not placed in a section, and the
  // descriptor scan is skipped.
  if (dir != 0) {
    for (uint32_t d = 0; d < 64; ++d) {
      // Descriptors are 20 bytes: +12 is Name and +16 is FirstThunk. The sum is 64-bit, so a large
      // directory offset cannot wrap.
      const uint64_t at = uint64_t(dir) + 20ull * d;
      // A Name of 0 ends the descriptor list, as it ends the walk.
      if (v.U32(at + 12) == 0) break;
      AddRange(out, base + v.U32(at + 16) - 8, 0x110);
    }
  }
  // Fully random values exercise the paths for addresses outside the image; the next loop keeps
  // values within 64 KiB above the image base.
  for (int i = 0; i < 300; ++i) out.push_back(uint32_t(rng()));
  for (int i = 0; i < 300; ++i) out.push_back(base + uint32_t(rng() % 0x10000));
  return out;
}

// Keeps the builder alongside the bytes because Mutate needs its offsets of descriptors, tables
// and section headers.
struct Generated {
  PeBuilder b;
  std::vector<uint8_t> image;
  int modules = 0;
};

Generated RandomImage(std::mt19937& rng) {
  Generated g;
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  if (pick(4) == 0) g.b.SetImageBase(0x01000000);  // no pointers at all
  const int text = g.b.AddSection(".text", test::kCode, {0x90, 0xC3});
  const int data = g.b.AddSection(".data", test::kData);
  const uint32_t hello = g.b.AppendString(data, "Hello \"quoted\" text");
  for (int i = 0; i < 8; ++i) {
    switch (pick(4)) {
      case 0: g.b.AppendAddressOf(data, Ref{data, hello}); break;
      case 1: g.b.AppendAddressOf(data, Ref{data, 4 * pick(16)}); break;
      case 2: g.b.AppendAddressOf(data, PeBuilder::ImportSlotRef(0, 0)); break;
      default: g.b.Append32(data, rng()); break;
    }
  }
  g.modules = 1 + int(pick(6));
  for (int m = 0; m < g.modules; ++m) {
    std::vector<Import> functions;
    const int count = 1 + int(pick(8));
    for (int f = 0; f < count; ++f) {
      // Ordinals, raw entries with bit 31 set, an entry whose RVA lies in no section, and names;
      // about a third of the names get 130 extra characters so they overflow the label.
      switch (pick(6)) {
        case 0: functions.push_back(Import::Ordinal(uint16_t(rng()))); break;
        case 1: functions.push_back(Import::Raw(0xC0000000u | pick(0x100))); break;
        case 2: functions.push_back(Import::Raw(0x7FFF0000u)); break;
        default:
          functions.push_back(Import::Name("Func" + std::to_string(m) + "_" + std::to_string(f) +
                                           std::string(pick(3) == 0 ? 130 : 0, 'x')));
      }
    }
    // Roughly two modules in three get a lookup table; the rest take their names from the IAT.
    g.b.AddImport("MOD" + std::to_string(m) + ".dll", functions, pick(3) != 0);
  }
  if (pick(3) == 0) g.b.SetImportSection(data);
  if (pick(3) == 0) g.b.SetImportDescriptorsLast();
  g.b.SetEntryPoint(Ref{text, 0});
  g.image = g.b.Build();
  return g;
}

// Damages one thing in the import structures or the section table.
void Mutate(Generated& g, std::mt19937& rng) {
  const int modules = g.modules;
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  std::vector<uint8_t>& image = g.image;
  const int m = int(pick(uint32_t(modules)));
  const uint32_t d = g.b.ImportDescriptorOffset(m);
  // The slot may belong to a different module than the damaged descriptor, so one descriptor's
  // fields can point into another's IAT.
  const uint32_t slot0 = g.b.ImportSlotRva(int(pick(uint32_t(modules))), 0);
  const int idata = g.b.ImportSectionIndex();
  // Candidate values: zero, a slot RVA and misaligned neighbours of it, an RVA in no section, a
  // random spot in the import section, and a fully random value.
  const uint32_t values[] = {0, slot0, slot0 + 4, slot0 - 4, slot0 + 2, 0x7FFF0000,
                             g.b.SectionRva(idata) + pick(0x200), uint32_t(rng())};
  const uint32_t value = values[pick(std::size(values))];
  switch (pick(8)) {
    case 0: Poke32(image, d + 0, value); break;    // OriginalFirstThunk
    case 1: Poke32(image, d + 12, value); break;   // Name
    case 2: Poke32(image, d + 16, value); break;   // FirstThunk
    // Overwrites one of the first three lookup entries of module m.
    case 3: Poke32(image, g.b.ImportLookupTableOffset(m) + 4 * pick(3), value); break;
    // Section header +0x10 is SizeOfRawData; shrinking it moves the walk's data limit.
    case 4: Poke32(image, g.b.SectionHeaderOffset(idata) + 0x10, pick(0x300)); break;  // raw
    // Header +0x0C is VirtualAddress; giving it section 1's RVA makes two sections claim the same
    // addresses.
    case 5: Poke32(image, g.b.SectionHeaderOffset(idata) + 0x0C, g.b.SectionRva(1)); break;
    case 6: image.resize(g.b.SectionFileOffset(idata) + pick(0x200)); break;
    default: test::PokeBytes(image, g.b.ImportHintNameOffset(0, 0), {0xFF, 0xFF}); break;
  }
}

TEST(LabelIndexMatchesWalk, BuilderImagesAndHostileVariants) {
  // A fixed seed makes every round reproducible from its number in a failure message.
  std::mt19937 rng(20240601);
  int imports = 0;
  for (int round = 0; round < 150; ++round) {
    Generated g = RandomImage(rng);
    const std::string what = "round " + std::to_string(round);
    imports += CompareLabels(g.image, InterestingAddresses(g.image, rng), what);
    // Stops at the first failing round so one bug does not flood the log.
    if (HasFailure()) return;
    const int mutations = 1 + int(rng() % 3);
    // One to three mutations pile onto the same image before the second comparison.
    for (int i = 0; i < mutations; ++i) Mutate(g, rng);
    imports += CompareLabels(g.image, InterestingAddresses(g.image, rng), what + " mutated");
    if (HasFailure()) return;
  }
  // More than 1000 import labels proves the rounds reached the import path and did not only
  // compare empty labels.
  EXPECT_GT(imports, 1000);
}

// Descriptors sharing IATs and lookup tables: duplicated slots, overlapping FirstThunk ranges
// and a lookup table that other tables run into.
TEST(LabelIndexMatchesWalk, SharedAndOverlappingTables) {
  PeBuilder b;
  b.AddSection(".text", test::kCode, {0xC3});
  std::vector<Import> many;
  for (int i = 0; i < 12; ++i) many.push_back(Import::Name("F" + std::to_string(i)));
  for (int m = 0; m < 6; ++m) b.AddImport("M" + std::to_string(m) + ".dll", many);
  auto image = b.Build();
  const uint32_t slot = b.ImportSlotRva(0, 0);
  const uint32_t table = b.ImportLookupTableOffset(0);
  const ImageView v{image.data(), uint32_t(image.size())};
  const uint32_t tableRva = v.U32(b.ImportDescriptorOffset(0));
  for (int m = 1; m < 6; ++m) {
    const uint32_t d = b.ImportDescriptorOffset(m);
    // The m % 3 offsets give FirstThunks at slots 1, 2, 0, 1 and 2 of module 0, so module 3 shares
    // its IAT exactly and the others overlap it.
    Poke32(image, d + 16, slot + 4 * uint32_t(m % 3));  // FirstThunk into module 0's IAT
    // Module m's lookup table starts m entries into module 0's and runs into its terminator.
    Poke32(image, d + 0, tableRva + 4 * uint32_t(m));   // lookup table inside module 0's
  }
  Poke32(image, table + 8, 0x7FFF0000);  // module 0's third name is in no section
  std::vector<uint32_t> addresses;
  // 0x80 addresses from 16 bytes before the first slot cover all twelve 4-byte slots, the
  // terminator and bytes on both sides.
  AddRange(addresses, b.ImageBase() + slot - 16, 0x80);
  EXPECT_GE(CompareLabels(image, addresses, "shared tables"), 12);
}

// A large import table: thousands of imports are labelled by the index like the walk.
TEST(LabelIndexMatchesWalk, ThousandsOfImports) {
  PeBuilder b;
  b.AddSection(".text", test::kCode, {0xC3});
  for (int m = 0; m < 20; ++m) {
    std::vector<Import> functions;
    for (int f = 0; f < 150; ++f) {
      // Every tenth function (f = 9, 19, and so on) is imported by ordinal; the rest by name.
      functions.push_back(f % 10 == 9 ? Import::Ordinal(uint16_t(f))
                                      : Import::Name("Fn_" + std::to_string(m) + "_" + std::to_string(f)));
    }
    b.AddImport("Lib" + std::to_string(m) + ".dll", functions);
  }
  const auto image = b.Build();
  std::vector<uint32_t> addresses;
  for (int m = 0; m < 20; m += 3) {
    // f reaches 150, the index of the terminating zero slot of each module.
    for (int f = 0; f <= 150; f += 7) addresses.push_back(b.ImportSlotAddress(m, f));
  }
  EXPECT_GT(CompareLabels(image, addresses, "thousands"), 100);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file yields an empty vector, which the label functions must handle too.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(LabelIndexMatchesWalk, CorpusFiles) {
  const std::filesystem::path dir = X86DASM_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no corpus at " << dir;
  std::mt19937 rng(7);
  int files = 0, imports = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto image = ReadFile(entry.path());
    auto addresses = InterestingAddresses(image, rng);
    // The walk takes milliseconds per label over tens of thousands of descriptors: sample.
    const ImageView v{image.data(), uint32_t(image.size())};
    // Images with more than 1000 import modules are cut to 30 shuffled addresses to keep the run
    // time down.
    if (ReadImportModules(v).modules.size() > 1000) {
      std::shuffle(addresses.begin(), addresses.end(), rng);
      addresses.resize(std::min<size_t>(addresses.size(), 30));
    }
    imports += CompareLabels(image, addresses, entry.path().filename().string());
    ++files;
    if (HasFailure()) return;
  }
  // More than 200 files ensures the corpus directory was actually populated.
  EXPECT_GT(files, 200);
  EXPECT_GT(imports, 100);
}

}  // namespace
}  // namespace x86dasm
