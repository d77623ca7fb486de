// Decoding speed over real code, side by side with Zydis 4 and Capstone 4. Every decoder walks the
// whole corpus linearly with its own lengths (one byte on an invalid instruction).
//
// 32-bit code: the code sections of the i686 mingw-w64 runtime libraries.
//   Ours/Length            DecodeInstruction without text (classic set, 32-bit mode)
//   Ours/Text              DecodeInstruction with text
//   OursFull32/Length      the same in the full set
//   OursFull32/Text
//   Zydis/Minimal          ZydisDecoderDecodeInstruction in ZYDIS_DECODER_MODE_MINIMAL, no operands
//   Zydis/FullFormat       ZydisDecoderDecodeFull + ZydisFormatterFormatInstruction (Intel)
//   Capstone/DisasmIter    cs_disasm_iter, detail off
// 64-bit code: the .text of x86-64 libraries on the machine (BENCH_CODE64_FILES, those present;
// X86DASM_BENCH64_FILES, '|'-separated, replaces the list), the code of the x86-64 mingw-w64
// runtime libraries and the .text of the mingw-w64 x86-64 build of tests/decoder/vector_code.c.
//   Ours64/Length, Ours64/Text, Zydis64/Minimal, Zydis64/FullFormat, Capstone64/DisasmIter
//
// Counters: MB/s and instructions/s (per CPU second). At the end the ns per instruction and the
// ratios ours : Zydis (of MB/s, so that walks of different lengths compare fairly) are printed, from the medians when run with --benchmark_repetitions. On a busy machine run
//   decode_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so that changing load falls on all alike; --benchmark_filter=64 runs the 64-bit ones only.
#include <Zydis/Zydis.h>
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "bench/elf_text.h"
#include "tests/decoder/mingw_code.h"
#include "tests/decoder/pe_text.h"

namespace {

// A corpus: code back to back, followed by 16 zero bytes.
struct Corpus {
  // The code of every added piece, then 16 zero bytes once Finish has run.
  std::vector<uint8_t> image;
  // Bytes of code without the padding; stays zero when nothing was added, which Present turns into
  // a skipped benchmark.
  size_t size = 0;
  // One line per added piece, printed by RatioReporter::Finalize.
  std::string description;

  // Empty pieces are dropped, so an unreadable file leaves no trace in the image or the
  // description.
  void Add(const std::vector<uint8_t>& code, const std::string& origin) {
    if (code.empty()) return;
    image.insert(image.end(), code.begin(), code.end());
    description += "  " + std::to_string(code.size()) + " bytes: " + origin + "\n";
  }
  // Must follow the last Add, because size is taken here and the padding lets a decoder read a
  // full instruction at the end without leaving the vector.
  void Finish() {
    size = image.size();
    image.resize(size + 16);
  }
};

// Splits on '|' and drops empty pieces: "a||b|" gives a and b, and an empty list gives nothing.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Built on first use and kept for the whole run; main calls it first and refuses to run without
// 32-bit code.
const Corpus& Corpus32() {
  static const Corpus corpus = [] {
    Corpus c;
    std::vector<uint8_t> code;
    for (const auto& section : x86dasm::test::ReadLibrariesCode(BENCH_CODE_LIBS))
      code.insert(code.end(), section.bytes.begin(), section.bytes.end());
    c.Add(code, "i686 mingw-w64 runtime code");
    c.Finish();
    return c;
  }();
  return corpus;
}

// X86DASM_BENCH64_FILES replaces both the built-in file list and the x86-64 runtime archives.
const Corpus& Corpus64() {
  static const Corpus corpus = [] {
    Corpus c;
    const char* files = std::getenv("X86DASM_BENCH64_FILES");
    for (const std::string& path : Split(files ? files : BENCH_CODE64_FILES)) {
      const x86dasm::test::PeText pe = x86dasm::test::ReadPeText(path);
      // A PE32+ file gives its .text through ReadPeText, and anything else is tried as ELF; a file
      // that is neither adds nothing.
      if (pe.error.empty() && pe.pe32Plus) {
        c.Add({pe.file.begin() + pe.offset, pe.file.begin() + pe.offset + pe.size}, path + " .text");
      } else {
        c.Add(x86dasm::bench::ReadElfText(path), path + " .text");
      }
    }
    if (!files) {
      std::vector<uint8_t> code;
      for (const auto& section :
           x86dasm::test::ReadLibrariesCode(BENCH_CODE64_LIBS, x86dasm::test::kMachineAmd64))
        code.insert(code.end(), section.bytes.begin(), section.bytes.end());
      c.Add(code, "x86-64 mingw-w64 runtime code");
    }
    c.Finish();
    return c;
  }();
  return corpus;
}

using CorpusGetter = const Corpus& (*)();

// instructions totals all iterations, and both counters are rates over the run's time. Example: a
// 2,000,000-byte corpus walked 50 times in 1 s gives 100 MB/s.
void SetCounters(benchmark::State& state, const Corpus& corpus, size_t instructions) {
  const double bytes = static_cast<double>(corpus.size) * static_cast<double>(state.iterations());
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["insn/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

bool Present(benchmark::State& state, const Corpus& corpus) {
  if (corpus.size) return true;
  state.SkipWithError("no code found for this corpus");
  return false;
}

// The walk relies on DecodeInstruction moving p forward on every call, and passes no text line.
template <CorpusGetter kCorpus, int kMode, x86dasm::InstructionSet kIsa>
void OursLength(benchmark::State& state) {
  const Corpus& c = kCorpus();
  if (!Present(state, c)) return;
  const x86dasm::DecodeOptions options{kMode, kIsa, {}};
  const uint8_t* origin = c.image.data();
  const uint8_t* end = origin + c.size;
  size_t instructions = 0;
  for (auto _ : state) {
    for (const uint8_t* p = origin; p < end; ++instructions)
      x86dasm::DecodeInstruction(p, 0, origin, nullptr, static_cast<uint32_t>(c.size), options);
    // Keeps the compiler from dropping the walk, whose results are otherwise unused.
    benchmark::ClobberMemory();
  }
  SetCounters(state, c, instructions);
}

template <CorpusGetter kCorpus, int kMode, x86dasm::InstructionSet kIsa>
void OursText(benchmark::State& state) {
  const Corpus& c = kCorpus();
  if (!Present(state, c)) return;
  const x86dasm::DecodeOptions options{kMode, kIsa, {}};
  const uint8_t* origin = c.image.data();
  const uint8_t* end = origin + c.size;
  x86dasm::LineText line;
  size_t instructions = 0;
  for (auto _ : state) {
    for (const uint8_t* p = origin; p < end; ++instructions) {
      // Each instruction starts from an empty line, and DoNotOptimize keeps the text from being
      // discarded.
      line.Clear();
      x86dasm::DecodeInstruction(p, 1, origin, &line, static_cast<uint32_t>(c.size), options);
      benchmark::DoNotOptimize(line.buf);
    }
  }
  SetCounters(state, c, instructions);
}

template <CorpusGetter kCorpus, ZydisMachineMode kMode, ZydisStackWidth kWidth>
void ZydisMinimal(benchmark::State& state) {
  const Corpus& c = kCorpus();
  if (!Present(state, c)) return;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, kMode, kWidth);
  // Minimal mode decodes without operands, the counterpart of OursLength.
  ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  ZydisDecodedInstruction insn;
  size_t instructions = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < c.size; ++instructions) {
      const ZyanStatus status =
          ZydisDecoderDecodeInstruction(&decoder, nullptr, c.image.data() + pos, c.size - pos,
                                        &insn);
      // A failed decode steps one byte, so every walk covers the corpus the same way.
      pos += ZYAN_SUCCESS(status) ? insn.length : 1;
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state, c, instructions);
}

template <CorpusGetter kCorpus, ZydisMachineMode kMode, ZydisStackWidth kWidth>
void ZydisFullFormat(benchmark::State& state) {
  const Corpus& c = kCorpus();
  if (!Present(state, c)) return;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, kMode, kWidth);
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  char text[256];
  size_t instructions = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < c.size; ++instructions) {
      const ZyanStatus status =
          ZydisDecoderDecodeFull(&decoder, c.image.data() + pos, c.size - pos, &insn, operands);
      // Failed decodes still count as instructions but are not formatted.
      if (!ZYAN_SUCCESS(status)) {
        pos += 1;
        continue;
      }
      // The corpus offset pos is used as the runtime address of the instruction.
      ZydisFormatterFormatInstruction(&formatter, &insn, operands, insn.operand_count_visible, text,
                                      sizeof text, pos, nullptr);
      benchmark::DoNotOptimize(text);
      pos += insn.length;
    }
  }
  SetCounters(state, c, instructions);
}

template <CorpusGetter kCorpus, cs_mode kMode>
void CapstoneDisasmIter(benchmark::State& state) {
  const Corpus& c = kCorpus();
  if (!Present(state, c)) return;
  csh handle;
  if (cs_open(CS_ARCH_X86, kMode, &handle) != CS_ERR_OK) {
    state.SkipWithError("cs_open failed");
    return;
  }
  cs_insn* insn = cs_malloc(handle);
  size_t instructions = 0;
  for (auto _ : state) {
    const uint8_t* code = c.image.data();
    size_t left = c.size;
    // cs_disasm_iter advances code, left and address on success; on failure the loop steps all
    // three by one byte itself, so left reaches zero.
    uint64_t address = 0;
    while (left) {
      ++instructions;
      if (!cs_disasm_iter(handle, &code, &left, &address, insn)) {
        ++code, --left, ++address;
      }
    }
    benchmark::ClobberMemory();
  }
  // The instruction buffer and handle are released only after timing, so their cost stays out of
  // the counters.
  cs_free(insn, 1);
  cs_close(&handle);
  SetCounters(state, c, instructions);
}

using x86dasm::InstructionSet;
// Short names for the Zydis mode and stack-width template arguments below.
constexpr auto k32 = ZYDIS_MACHINE_MODE_LEGACY_32;
constexpr auto k64 = ZYDIS_MACHINE_MODE_LONG_64;
constexpr auto kW32 = ZYDIS_STACK_WIDTH_32;
constexpr auto kW64 = ZYDIS_STACK_WIDTH_64;

// These names must match the ones looked up in Finalize and Ratio; a renamed benchmark drops out
// of the summary.
BENCHMARK(OursLength<Corpus32, 32, InstructionSet::Classic>)->Name("Ours/Length")->Unit(benchmark::kMillisecond);
BENCHMARK(OursText<Corpus32, 32, InstructionSet::Classic>)->Name("Ours/Text")->Unit(benchmark::kMillisecond);
BENCHMARK(OursLength<Corpus32, 32, InstructionSet::Full>)->Name("OursFull32/Length")->Unit(benchmark::kMillisecond);
BENCHMARK(OursText<Corpus32, 32, InstructionSet::Full>)->Name("OursFull32/Text")->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisMinimal<Corpus32, k32, kW32>)->Name("Zydis/Minimal")->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisFullFormat<Corpus32, k32, kW32>)->Name("Zydis/FullFormat")->Unit(benchmark::kMillisecond);
BENCHMARK(CapstoneDisasmIter<Corpus32, CS_MODE_32>)->Name("Capstone/DisasmIter")->Unit(benchmark::kMillisecond);

BENCHMARK(OursLength<Corpus64, 64, InstructionSet::Full>)->Name("Ours64/Length")->Unit(benchmark::kMillisecond);
BENCHMARK(OursText<Corpus64, 64, InstructionSet::Full>)->Name("Ours64/Text")->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisMinimal<Corpus64, k64, kW64>)->Name("Zydis64/Minimal")->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisFullFormat<Corpus64, k64, kW64>)->Name("Zydis64/FullFormat")->Unit(benchmark::kMillisecond);
BENCHMARK(CapstoneDisasmIter<Corpus64, CS_MODE_64>)->Name("Capstone64/DisasmIter")->Unit(benchmark::kMillisecond);

// Console output plus the ratios of this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints the runs as usual, then records speed and ns per instruction for each benchmark that
  // has both counters and no error.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the medians count, else the single run.
    for (const Run& run : runs) {
      const auto speed = run.counters.find("MB/s");
      const auto perSecond = run.counters.find("insn/s");
      if (speed == run.counters.end() || perSecond == run.counters.end() || run.error_occurred)
        continue;
      const std::string& name = run.run_name.function_name;
      // A median always replaces the stored value; after a median is stored, plain iterations of
      // that name no longer overwrite it.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !fromMedian_[name])) {
        speed_[name] = speed->second.value;
        // The inverse of the rate in nanoseconds: 250e6 insn/s gives 4 ns; a zero rate is stored
        // as 0.
        nsPerInsn_[name] = perSecond->second.value > 0 ? 1e9 / perSecond->second.value : 0;
        fromMedian_[name] = median;
      }
    }
  }
  // Runs once after every benchmark, so the corpora are already built unless a filter skipped the
  // 64-bit ones.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("32-bit corpus: %zu bytes of code\n%s", Corpus32().size, Corpus32().description.c_str());
    std::printf("64-bit corpus: %zu bytes of code\n%s", Corpus64().size, Corpus64().description.c_str());
    std::printf("\nns per instruction (each walk with its own lengths):\n");
    for (const char* name : {"Ours/Length", "Ours/Text", "OursFull32/Length", "OursFull32/Text",
                             "Zydis/Minimal", "Zydis/FullFormat", "Capstone/DisasmIter",
                             "Ours64/Length", "Ours64/Text", "Zydis64/Minimal",
                             "Zydis64/FullFormat", "Capstone64/DisasmIter"}) {
      // Only benchmarks that ran and recorded a speed are listed.
      if (speed_.count(name))
        std::printf("  %-22s %8.2f ns  %8.1f MB/s\n", name, nsPerInsn_[name], speed_[name]);
    }
    std::printf("\nratios of MB/s:\n");
    // Targets are at least 5 times Zydis minimal for length walks and 6 times Zydis full format
    // for text walks; the Capstone pairs have none (0).
    Ratio("Ours/Length", "Zydis/Minimal", 5.0);
    Ratio("Ours/Text", "Zydis/FullFormat", 6.0);
    Ratio("OursFull32/Length", "Zydis/Minimal", 5.0);
    Ratio("OursFull32/Text", "Zydis/FullFormat", 6.0);
    Ratio("Ours64/Length", "Zydis64/Minimal", 5.0);
    Ratio("Ours64/Text", "Zydis64/FullFormat", 6.0);
    Ratio("Ours/Length", "Capstone/DisasmIter", 0);
    Ratio("Ours/Text", "Capstone/DisasmIter", 0);
    Ratio("Ours64/Length", "Capstone64/DisasmIter", 0);
    Ratio("Ours64/Text", "Capstone64/DisasmIter", 0);
  }

 private:
  // Prints nothing when either side did not run or the peer's speed is zero. Example: 600 MB/s
  // against 100 MB/s prints 6.00x and, with target 5, met.
  void Ratio(const char* ours, const char* peer, double target) {
    if (!speed_.count(ours) || !speed_.count(peer) || speed_[peer] <= 0) return;
    const double r = speed_[ours] / speed_[peer];
    std::printf("  %-18s : %-22s %6.2fx", ours, peer, r);
    if (target > 0) std::printf("  (target >= %.0fx: %s)", target, r >= target ? "met" : "NOT met");
    std::printf("\n");
  }
  // Keyed by run_name.function_name; fromMedian_ marks values that came from a median aggregate.
  std::map<std::string, double> speed_, nsPerInsn_;
  std::map<std::string, bool> fromMedian_;
};

}  // namespace

// Benchmark flags are parsed first, and an unknown flag ends with 1. Missing 32-bit code stops the
// program, while missing 64-bit code only skips the 64-bit benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (Corpus32().size == 0) {
    std::fprintf(stderr, "decode_bench: no code found in %s\n", BENCH_CODE_LIBS);
    return 1;
  }
  RatioReporter reporter;
  // The custom reporter adds the corpus descriptions, ns per instruction and ratios after the
  // console table.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
