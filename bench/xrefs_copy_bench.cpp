// The window's long work on a file, timed in this process: the cross-reference scan of the code
// (BuildXrefIndex over FindCodeRanges, as the window builds its cache), the copy of lines as
// text (AppendAsmText) and a listing-text search that finds nothing in the whole listing. xrefs_copy_bench FILE [COPY_FROM_HEX] [COPY_LINES] [RUNS]; prints
// key=value lines with the medians in milliseconds and the number of listing lines in the code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "listing/file_image.h"
#include "listing/print_text.h"
#include "listing/search.h"
#include "listing/xrefs.h"
#include "pe/labels.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace x86dasm;
  if (argc < 2) {
    std::fprintf(stderr, "usage: xrefs_copy_bench FILE [COPY_FROM_HEX] [COPY_LINES] [RUNS]\n");
    return 2;
  }
  const uint32_t copyFrom = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 16)) : 0;
  const uint64_t copyLines = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100000;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
  FileImage file;
  const LoadResult load = LoadFile(file, argv[1]);
  if (!load.Ok()) {
    std::fprintf(stderr, "xrefs_copy_bench: cannot load %s\n", argv[1]);
    return 1;
  }
  ImageLock lock(file);
  const ImageView image = lock.View();
  // The view the window opens the file in: 64-bit for a PE32+ image, 16-bit for a DOS program.
  const int mode = load.pe32Plus ? 64 : load.kind == ImageKind::DosProgram ? 16 : 32;
  const ListingSettings settings = MakeListingSettings(
      image, mode, PeLabels(file.Labels(), mode), false, false, load.programOffsetsAvailable);
  const ReferenceContext context =
      MakeReferenceContext(image, mode, load.IsPe(), load.programOffsetsAvailable);
  const std::vector<CodeRange> ranges = FindCodeRanges(image, load.kind);

  uint64_t codeBytes = 0, codeLines = 0;
  for (const CodeRange& r : ranges) {
    codeBytes += r.end - r.begin;
    ListingLine line;
    for (uint32_t o = r.begin; o < r.end; o = line.next, ++codeLines)
      if (BuildAsmLine(settings, o, line) == LineKind::End || line.kind == LineKind::Tail) break;
  }

  std::vector<double> scan, copy, textFind;
  size_t references = 0, copied = 0;
  for (int i = 0; i < runs; ++i) {
    XrefIndex index;
    const auto a = Clock::now();
    BuildXrefIndex(settings, context, ranges, index);
    const auto b = Clock::now();
    scan.push_back(Ms(a, b));
    references = index.Size();

    std::string text;
    const auto c = Clock::now();
    AppendAsmText(settings, copyFrom, UINT64_MAX, copyLines, text);
    const auto d = Clock::now();
    copy.push_back(Ms(c, d));
    copied = text.size();

    const auto e = Clock::now();
    FindListingTextForward(settings, false, "no such text", 0);
    textFind.push_back(Ms(e, Clock::now()));
  }
  std::printf("code_ranges=%zu\ncode_bytes=%llu\ncode_lines=%llu\n", ranges.size(),
              static_cast<unsigned long long>(codeBytes), static_cast<unsigned long long>(codeLines));
  if (!ranges.empty()) std::printf("code_from=%X\n", ranges[0].begin);
  std::printf("references=%zu\nscan_ms=%.1f\ncopy_lines=%llu\ncopy_bytes=%zu\ncopy_ms=%.2f\n",
              references, Median(scan), static_cast<unsigned long long>(copyLines), copied,
              Median(copy));
  std::printf("listing_text_find_ms=%.1f\n", Median(textFind));
  return 0;
}
