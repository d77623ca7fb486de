// Decoding speed over real 32-bit code (the code sections of the i686 mingw-w64 runtime
// libraries), side by side with Zydis 4 and Capstone 4. Every decoder walks the whole corpus
// linearly with its own lengths (one byte on an invalid instruction).
//
//   Ours/Length          DecodeInstruction without text
//   Ours/Text            DecodeInstruction with text
//   Zydis/Minimal        ZydisDecoderDecodeInstruction in ZYDIS_DECODER_MODE_MINIMAL, no operands
//   Zydis/FullFormat     ZydisDecoderDecodeFull + ZydisFormatterFormatInstruction (Intel)
//   Capstone/DisasmIter  cs_disasm_iter, detail off
//
// Counters: MB/s and instructions/s (per CPU second). At the end the ratios ours : Zydis are
// printed, from the medians when run with --benchmark_repetitions. On a busy machine run
//   decode_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so that changing load falls on all five alike.
#include <Zydis/Zydis.h>
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "tests/decoder/mingw_code.h"

namespace {

// The corpus: all code sections back to back, followed by 16 zero bytes.
struct Corpus {
  std::vector<uint8_t> image;
  size_t size = 0;
};

const Corpus& GetCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    for (const auto& section : x86dasm::test::ReadLibrariesCode(BENCH_CODE_LIBS))
      c.image.insert(c.image.end(), section.bytes.begin(), section.bytes.end());
    c.size = c.image.size();
    c.image.resize(c.size + 16);
    return c;
  }();
  return corpus;
}

void SetCounters(benchmark::State& state, size_t instructions) {
  const double bytes =
      static_cast<double>(GetCorpus().size) * static_cast<double>(state.iterations());
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["insn/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void OursLength(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  const uint8_t* origin = c.image.data();
  const uint8_t* end = origin + c.size;
  size_t instructions = 0;
  for (auto _ : state) {
    for (const uint8_t* p = origin; p < end; ++instructions)
      x86dasm::DecodeInstruction(p, 0, origin, nullptr, static_cast<uint32_t>(c.size), x86dasm::DecodeOptions{});
    benchmark::ClobberMemory();
  }
  SetCounters(state, instructions);
}

void OursText(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  const uint8_t* origin = c.image.data();
  const uint8_t* end = origin + c.size;
  x86dasm::LineText line;
  size_t instructions = 0;
  for (auto _ : state) {
    for (const uint8_t* p = origin; p < end; ++instructions) {
      line.Clear();
      x86dasm::DecodeInstruction(p, 1, origin, &line, static_cast<uint32_t>(c.size), x86dasm::DecodeOptions{});
      benchmark::DoNotOptimize(line.buf);
    }
  }
  SetCounters(state, instructions);
}

void ZydisMinimal(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  ZydisDecodedInstruction insn;
  size_t instructions = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < c.size; ++instructions) {
      const ZyanStatus status =
          ZydisDecoderDecodeInstruction(&decoder, nullptr, c.image.data() + pos, c.size - pos,
                                        &insn);
      pos += ZYAN_SUCCESS(status) ? insn.length : 1;
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state, instructions);
}

void ZydisFullFormat(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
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
      if (!ZYAN_SUCCESS(status)) {
        pos += 1;
        continue;
      }
      ZydisFormatterFormatInstruction(&formatter, &insn, operands, insn.operand_count_visible, text,
                                      sizeof text, pos, nullptr);
      benchmark::DoNotOptimize(text);
      pos += insn.length;
    }
  }
  SetCounters(state, instructions);
}

void CapstoneDisasmIter(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  csh handle;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) {
    state.SkipWithError("cs_open failed");
    return;
  }
  cs_insn* insn = cs_malloc(handle);
  size_t instructions = 0;
  for (auto _ : state) {
    const uint8_t* code = c.image.data();
    size_t left = c.size;
    uint64_t address = 0;
    while (left) {
      ++instructions;
      if (!cs_disasm_iter(handle, &code, &left, &address, insn)) {
        ++code, --left, ++address;
      }
    }
    benchmark::ClobberMemory();
  }
  cs_free(insn, 1);
  cs_close(&handle);
  SetCounters(state, instructions);
}

BENCHMARK(OursLength)->Name("Ours/Length")->Unit(benchmark::kMillisecond);
BENCHMARK(OursText)->Name("Ours/Text")->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisMinimal)->Name("Zydis/Minimal")->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisFullFormat)->Name("Zydis/FullFormat")->Unit(benchmark::kMillisecond);
BENCHMARK(CapstoneDisasmIter)->Name("Capstone/DisasmIter")->Unit(benchmark::kMillisecond);

// Console output plus the ratios of this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the medians count, else the single run.
    for (const Run& run : runs) {
      const auto it = run.counters.find("MB/s");
      if (it == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        speed_[name] = it->second.value;
        fromMedian_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !fromMedian_[name]) {
        speed_[name] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("corpus: %zu bytes of code\n", GetCorpus().size);
    Ratio("Ours/Length", "Zydis/Minimal", 5.0);
    Ratio("Ours/Text", "Zydis/FullFormat", 6.0);
    Ratio("Ours/Length", "Capstone/DisasmIter", 0);
    Ratio("Ours/Text", "Capstone/DisasmIter", 0);
  }

 private:
  void Ratio(const char* ours, const char* peer, double target) {
    if (!speed_.count(ours) || !speed_.count(peer) || speed_[peer] <= 0) return;
    const double r = speed_[ours] / speed_[peer];
    std::printf("%-12s : %-20s %6.2fx", ours, peer, r);
    if (target > 0) std::printf("  (target >= %.0fx: %s)", target, r >= target ? "met" : "NOT met");
    std::printf("\n");
  }
  std::map<std::string, double> speed_;
  std::map<std::string, bool> fromMedian_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (GetCorpus().size == 0) {
    std::fprintf(stderr, "decode_bench: no code found in %s\n", BENCH_CODE_LIBS);
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
