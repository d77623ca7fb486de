// Listing lines over a large image of real code with thousands of imports: the cost of the labels
// per line (with the per-image index, with the plain walk, and without labels), and one screen
// with its reference detection.
#include <benchmark/benchmark.h>

#include "bench/big_pe.h"
#include "listing/lines.h"
#include "listing/references.h"
#include "pe/labels.h"

namespace {

using namespace x86dasm;

// The image followed by the file image's 16 zero bytes, which the line builder relies on.
struct Padded {
  bench::BigPe pe;
  ImageView view;
};

const Padded& Image() {
  static const Padded padded = [] {
    Padded p{bench::MakeBigPe(BENCH_CODE_LIBS, 4u << 20, 4000), {}};
    const uint32_t size = uint32_t(p.pe.bytes.size());
    p.pe.bytes.resize(size + 16);
    p.view = ImageView{p.pe.bytes.data(), size};
    return p;
  }();
  return padded;
}

// The image, or nullptr when there is no code to build it from (the benchmark is then skipped).
const Padded* ImageOrSkip(benchmark::State& state) {
  if (Image().view.size != 0) return &Image();
  state.SkipWithError("no code found");
  return nullptr;
}

enum Labels { kIndex, kWalk, kNone };

void ListLines(benchmark::State& state, Labels labels) {
  const Padded* image = ImageOrSkip(state);
  if (!image) return;
  const bench::BigPe& pe = image->pe;
  const ImageView view = image->view;
  LabelIndex index(view.data, view.size);
  const LabelSource source = labels == kNone ? LabelSource{} : PeLabels(labels == kIndex ? &index : nullptr);
  ListingSettings settings = MakeListingSettings(view, 32, source, false, false, false);
  ListingLine line;
  uint32_t offset = pe.codeOffset;
  int64_t lines = 0, bytes = 0;
  for (auto _ : state) {
    if (BuildAsmLine(settings, offset, line) != LineKind::Instruction ||
        line.next >= pe.codeOffset + pe.codeSize)
      line.next = pe.codeOffset;
    bytes += line.next > offset ? line.next - offset : 0;
    offset = line.next;
    ++lines;
    benchmark::DoNotOptimize(line.text.buf);
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  state.counters["ns/line"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate |
                                                                    benchmark::Counter::kInvert);
  state.SetBytesProcessed(bytes);
}

void BM_LinesWithLabelIndex(benchmark::State& state) { ListLines(state, kIndex); }
void BM_LinesWithLabelWalk(benchmark::State& state) { ListLines(state, kWalk); }
void BM_LinesWithoutLabels(benchmark::State& state) { ListLines(state, kNone); }
BENCHMARK(BM_LinesWithLabelIndex);
BENCHMARK(BM_LinesWithLabelWalk);
BENCHMARK(BM_LinesWithoutLabels);

// One screen of 40 lines with the reference detection, as a paint computes it.
void BM_Screen(benchmark::State& state) {
  const Padded* image = ImageOrSkip(state);
  if (!image) return;
  const bench::BigPe& pe = image->pe;
  const ImageView view = image->view;
  LabelIndex index(view.data, view.size);
  ListingSettings settings = MakeListingSettings(view, 32, PeLabels(&index), true, false, false);
  ReferenceContext context = MakeReferenceContext(view, 32, true, false);
  FixedPitchMeasure measure;
  ListingLine line;
  LineAnalysis analysis;
  ReferenceTable table;
  uint32_t top = pe.codeOffset;
  for (auto _ : state) {
    table.Clear();
    uint32_t offset = top;
    for (int y = 0; y < 40 * 16; y += 16) {
      if (BuildAsmLine(settings, offset, line) == LineKind::End) break;
      if (!table.Full()) DetectReferences(line.text.View(), y, offset, context, measure, table, analysis);
      offset = line.next;
    }
    top = offset < pe.codeOffset + pe.codeSize - 4096 ? offset : pe.codeOffset;
  }
  state.counters["screens/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Screen);

}  // namespace

BENCHMARK_MAIN();
