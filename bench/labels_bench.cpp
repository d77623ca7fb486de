// Operand labels: the plain walk against the per-image index, on an image with thousands of
// imports and on the corpus file with tens of thousands of import descriptors.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe/labels.h"
#include "tests/support/pe_builder.h"

namespace {

using namespace x86dasm;

// One test image: its file bytes and the addresses the benchmarks cycle through as operands.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> addresses;  // IAT slots of every module, then data addresses
};

// 40 modules of 100 imports each (4000 imports); the operands are slots spread over all modules.
const Image& ManyImports() {
  // Built once on first use and shared by the walk, index and build benchmarks of this image.
  static const Image image = [] {
    test::PeBuilder b;
    const int data = b.AddSection(".data", test::kData);
    const uint32_t text = b.AppendString(data, "some text for a label");
    for (int i = 0; i < 8; ++i) b.AppendAddressOf(data, test::Ref{data, text});
    for (int m = 0; m < 40; ++m) {
      std::vector<test::Import> functions;
      for (int f = 0; f < 100; ++f) {
        functions.push_back(test::Import::Name("Function_" + std::to_string(m) + "_" + std::to_string(f)));
      }
      b.AddImport("Module" + std::to_string(m) + ".dll", functions);
    }
    Image img;
    img.bytes = b.Build();
    for (int m = 0; m < 40; ++m) {
      // f = 0, 9, …, 99 gives 12 slots per module, so 480 import slots, plus the 8 data addresses
      // below, 488 in all.
      for (int f = 0; f < 100; f += 9) img.addresses.push_back(b.ImportSlotAddress(m, f));
    }
    for (uint32_t i = 0; i < 8; ++i) img.addresses.push_back(b.Address(test::Ref{data, 24 + 4 * i}));
    return img;
  }();
  return image;
}

// Null when the corpus file cannot be opened; the benchmarks then skip with an error. The image is
// allocated once and kept for the whole run.
const Image* CorpusManyDescriptors() {
  static const Image* image = []() -> Image* {
    const std::filesystem::path path =
        std::filesystem::path(X86DASM_CORPUS_DIR) / "manyimportsW7.exe";
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto* img = new Image;
    img->bytes.assign(std::istreambuf_iterator<char>(in), {});
    const ImageView v{img->bytes.data(), uint32_t(img->bytes.size())};
    // 64 consecutive 4-byte addresses starting 0x1000 past the image's base.
    for (uint32_t a = 0; a < 64; ++a) img->addresses.push_back(PeImageBase(v) + 0x1000 + 4 * a);
    return img;
  }();
  return image;
}

// Times one operand label per iteration. The index is built before the loop, so the indexed case
// times only lookups; BuildIndex times the build.
void Labels(benchmark::State& state, const Image* image, bool indexed) {
  if (!image) {
    state.SkipWithError("corpus file not found");
    return;
  }
  const uint32_t size = uint32_t(image->bytes.size());
  LabelIndex index(image->bytes.data(), size);
  char out[120];
  size_t i = 0;
  for (auto _ : state) {
    // Round robin over the addresses, so every one is labelled in turn whatever the iteration
    // count.
    const uint32_t address = image->addresses[i++ % image->addresses.size()];
    if (indexed) {
      index.MakeOperandLabel(address, out, sizeof out);
    } else {
      MakeOperandLabelWalk(address, out, sizeof out, image->bytes.data(), size);
    }
    // Keeps the label's writes from being optimised away.
    benchmark::DoNotOptimize(out);
  }
}

void Walk(benchmark::State& state, const Image* image) { Labels(state, image, false); }
void Indexed(benchmark::State& state, const Image* image) { Labels(state, image, true); }

void BuildIndex(benchmark::State& state, const Image* image) {
  if (!image) {
    state.SkipWithError("corpus file not found");
    return;
  }
  for (auto _ : state) {
    LabelIndex index(image->bytes.data(), uint32_t(image->bytes.size()));
    benchmark::DoNotOptimize(&index);
  }
}

BENCHMARK_CAPTURE(Walk, walk_4000_imports, &ManyImports());
BENCHMARK_CAPTURE(Indexed, index_4000_imports, &ManyImports());
BENCHMARK_CAPTURE(BuildIndex, build_4000_imports, &ManyImports());
// The corpus walk and index build report in milliseconds; the other cases keep the library's
// default unit.
BENCHMARK_CAPTURE(Walk, walk_manyimportsW7, CorpusManyDescriptors())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Indexed, index_manyimportsW7, CorpusManyDescriptors());
BENCHMARK_CAPTURE(BuildIndex, build_manyimportsW7, CorpusManyDescriptors())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
