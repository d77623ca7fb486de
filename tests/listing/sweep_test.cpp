/*
 * Checks that a listing sweep split into byte chunks over several worker threads gives exactly
 * what one thread gives: printed text, line counts and stop offsets, cross-reference indexes and
 * listing-text finds. Split builds the WorkControl for each run, and Split(1, 0) is the one-thread
 * reference that the split runs are compared against. Noise, Repeat and Concat build inputs whose
 * instruction boundaries fall in awkward places, so that chunk seams land inside prefix runs, long
 * instructions and strings. Cancellation, a sink that refuses text, a throwing worker and the
 * thread and chunk helpers are covered at the end.
 */
#include "listing/sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "listing/print_text.h"
#include "listing/search.h"
#include "listing/xrefs.h"
#include "pe/labels.h"
#include "tests/listing/listing_image.h"

namespace x86dasm {
namespace {

using test::TestImage;

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& bytes, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bytes of no pattern, the same on every run.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return out;
}

// Only the thread count and chunk size are set; cancel and progress keep their defaults.
WorkControl Split(unsigned threads, uint32_t chunkBytes) {
  WorkControl w;
  w.threads = threads;
  w.chunkBytes = chunkBytes;
  return w;
}

// text joins everything the sink took; pieces counts the sink calls.
struct Printed {
  std::string text;
  PrintedLines r;
  size_t pieces = 0;
};

// The sink accepts every piece, so it never stops the sweep; from is the first offset listed.
Printed Print(const ListingSettings& s, bool hex, uint64_t to, uint64_t maxLines,
              const WorkControl& work, uint32_t from = 0) {
  Printed p;
  p.r = WritePrintedLines(
      s, hex, from, to, maxLines,
      [&p](std::string_view text) {
        p.text += text;
        ++p.pieces;
        return true;
      },
      work);
  return p;
}

struct SeamCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int mode = 32;
  InstructionSet isa = InstructionSet::Classic;
  bool strings = false;
  bool hex = false;
};

// Each byte set puts seams somewhere hard: runs of prefixes, 15-byte instructions with a stray
// 0x26 before one, every byte a prefix, an instruction cut by the end of the file, strings between
// code, random bytes in three widths, and the hex view.
std::vector<SeamCase> SeamCases() {
  const std::vector<uint8_t> code = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0xB8, 0x01, 0x00, 0x00,
                                     0x00, 0xE8, 0x10, 0x00, 0x00, 0x00, 0xC7, 0x45, 0xF8, 0x44,
                                     0x33, 0x22, 0x11, 0x74, 0xF0, 0xC3, 0x90};
  // es: cs: ds: lock add dword ptr [eax+4*ecx+11223344],12345678: 15 bytes.
  const std::vector<uint8_t> longest = {0x26, 0x2E, 0x3E, 0xF0, 0x81, 0x84, 0x88, 0x44,
                                        0x33, 0x22, 0x11, 0x78, 0x56, 0x34, 0x12};
  // Fifteen bytes repeated five times, so that prefix runs cross chunk boundaries.
  const std::vector<uint8_t> prefixes = {0x66, 0xF3, 0x2E, 0x3E, 0x26, 0x64, 0x65, 0xF2,
                                         0x0F, 0x10, 0xC1, 0x66, 0x66, 0x66, 0x90};
  std::vector<SeamCase> cases = {
      {"instructions", Repeat(code, 4)},
      {"instructions, 16-bit", Repeat(code, 4), 16},
      {"prefix runs", Repeat(prefixes, 5)},
      {"prefix runs, full set", Repeat(prefixes, 5), 32, InstructionSet::Full},
      {"15-byte instructions", Concat({Repeat(longest, 4), {0x26}, longest, {0x90}})},
      {"15-byte instructions, 64-bit", Concat({{0x48}, Repeat(longest, 4)}), 64},
      {"every byte a prefix", std::vector<uint8_t>(90, 0x66)},
      {"every byte a prefix, full set", std::vector<uint8_t>(90, 0xF3), 32, InstructionSet::Full},
      {"every byte a REX prefix", std::vector<uint8_t>(90, 0x48), 64},
      {"cut at the end of the file", Concat({Repeat(code, 2), {0x0F, 0x10}, {0xB8, 0x01, 0x02}})},
      {"strings", Concat({code, {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', 0},
                          code, std::vector<uint8_t>(40, 'A'), code}),
       32, InstructionSet::Classic, true},
      {"noise, 32-bit", Noise(200, 1)},
      {"noise, 64-bit", Noise(200, 2), 64},
      {"noise, 16-bit full set", Noise(200, 3), 16, InstructionSet::Full},
      {"hex view", Noise(100, 4), 32, InstructionSet::Classic, false, true},
  };
  return cases;
}

// The lines of a sweep split at every possible chunk boundary, by two and three workers, are
// those of the sweep on one thread: the whole listing, a listing cut by `to` inside an
// instruction (the end of a section), and by a number of lines.
TEST(SweepTest, SeamsAtEveryChunkBoundary) {
  for (const SeamCase& c : SeamCases()) {
    SCOPED_TRACE(c.name);
    const TestImage image(c.bytes);
    const ListingSettings s =
        MakeListingSettings(image.View(), c.mode, PeLabels(nullptr), c.strings, false, false, c.isa);
    const uint32_t size = image.size();
    // Three limits: the whole listing, an end 5 bytes before the file's end, and at most 9 lines.
    for (const auto& [to, maxLines] : std::vector<std::pair<uint64_t, uint64_t>>{
             {UINT64_MAX, UINT64_MAX}, {size - 5, UINT64_MAX}, {UINT64_MAX, 9}}) {
      // ASSERT_GT makes sure the reference printed something, so two empty outputs cannot pass as
      // equal.
      const Printed one = Print(s, c.hex, to, maxLines, Split(1, 0));
      ASSERT_GT(one.r.lines, 0u);
      for (unsigned threads : {2u, 3u}) {
        // Every chunk size from 1 byte to the file size, so each offset is a chunk boundary in
        // some run.
        for (uint32_t chunk = 1; chunk <= size; ++chunk) {
          SCOPED_TRACE("threads " + std::to_string(threads) + ", chunk " + std::to_string(chunk) +
                       ", to " + std::to_string(to) + ", lines " + std::to_string(maxLines));
          const Printed split = Print(s, c.hex, to, maxLines, Split(threads, chunk));
          // ASSERT rather than EXPECT ends the test at the first differing text instead of
          // repeating the failure for every later chunk size.
          ASSERT_EQ(split.text, one.text);
          EXPECT_EQ(split.r.lines, one.r.lines);
          // next and ended must agree as well, so a split run stops at the same offset for the
          // same reason.
          EXPECT_EQ(split.r.next, one.r.next);
          EXPECT_EQ(split.r.ended, one.r.ended);
          EXPECT_FALSE(split.r.cancelled);
        }
      }
    }
  }
}

// The same from a line in the middle of the file, on more threads than chunks, and with chunks
// larger than the listing.
TEST(SweepTest, FromAnyOffset) {
  // Strings are on and the full instruction set is used, over 300 random bytes.
  const TestImage image(Noise(300, 5));
  const ListingSettings s = MakeListingSettings(image.View(), 32, PeLabels(nullptr), true, false,
                                                false, InstructionSet::Full);
  for (uint32_t from : {1u, 7u, 150u, 299u}) {
    const Printed one = Print(s, false, UINT64_MAX, UINT64_MAX, Split(1, 0), from);
    // Seven workers outnumber the chunks for the larger sizes, and 1000 bytes is more than the
    // whole file.
    for (uint32_t chunk : {1u, 3u, 16u, 64u, 1000u})
      EXPECT_EQ(Print(s, false, UINT64_MAX, UINT64_MAX, Split(7, chunk), from).text, one.text)
          << from << " " << chunk;
  }
}

// size is the index's count; sources holds the referring offsets for each target offset in the
// file.
struct Xrefs {
  size_t size = 0;
  std::vector<std::vector<uint32_t>> sources;  // of every target in the file
};

// Builds the whole index, then checks that FindXrefsTo for three targets, 0x40 (where the planted
// calls and jumps go), 0x41 and 0x1F0, returns the same sources as the index.
Xrefs Scan(const ListingSettings& s, const ReferenceContext& context,
           const std::vector<CodeRange>& ranges, const WorkControl& work) {
  Xrefs x;
  XrefIndex index;
  EXPECT_TRUE(BuildXrefIndex(s, context, ranges, index, work));
  x.size = index.Size();
  // One entry per byte offset, so two indexes compare target by target.
  for (uint32_t t = 0; t < s.image.size; ++t) x.sources.push_back(index.SourcesOf(t));
  for (uint32_t t : {0x40u, 0x41u, 0x1F0u}) {
    std::vector<uint32_t> one;
    EXPECT_TRUE(FindXrefsTo(s, context, ranges, t, one, work));
    EXPECT_EQ(one, x.sources[t]);
  }
  return x;
}

// The cross-reference scan over ranges that end inside instructions and overlap, and find in
// listing text forward and backward, split at many chunk boundaries: the results of one thread.
TEST(SweepTest, CrossReferencesAndFindAcrossSeams) {
  std::vector<uint8_t> bytes = Noise(600, 6);
  // Every 23 bytes a 5-byte call (odd offsets) or jump (even offsets) to 0x40 is planted; rel32
  // counts from the end of the instruction, so at 23 it is 0x40 - 28 = 36.
  for (size_t i = 0; i + 5 < bytes.size(); i += 23) {  // calls and jumps to 00000040
    const int32_t rel = int32_t(0x40 - (i + 5));
    bytes[i] = i % 2 ? 0xE8 : 0xE9;
    // The displacement is written little-endian, low byte first.
    for (int k = 0; k < 4; ++k) bytes[i + 1 + size_t(k)] = uint8_t(uint32_t(rel) >> (8 * k));
  }
  const TestImage image(bytes);
  const ListingSettings s = MakeListingSettings(image.View(), 32, PeLabels(nullptr), false, false,
                                                false);
  const ReferenceContext context = MakeReferenceContext(image.View(), 32, false, false);
  // The first two ranges overlap from 200 to 250, and range ends can cut instructions, so split
  // scans must handle both exactly as the single thread does.
  const std::vector<CodeRange> ranges = {{3, 250}, {200, 477}, {480, 600}};
  const Xrefs one = Scan(s, context, ranges, Split(1, 0));
  // Confirms that the planted references are really found, more than 10 of them, before any
  // comparison.
  ASSERT_GT(one.sources[0x40].size(), 10u);
  for (uint32_t chunk : {1u, 2u, 5u, 13u, 64u, 100u}) {
    SCOPED_TRACE(chunk);
    const Xrefs split = Scan(s, context, ranges, Split(2, chunk));
    EXPECT_EQ(split.size, one.size);
    EXPECT_EQ(split.sources, one.sources);
  }

  for (const char* text : {"call", "JMP\t", "[e", "db\t", "nothing like it"}) {
    for (bool hex : {false, true}) {
      for (uint32_t top : {0u, 5u, 300u}) {
        // Forward from top and backward from 600 - top, run once on one thread as the reference
        // for the three-thread splits.
        const SearchHit f1 = FindListingTextForward(s, hex, text, top, top == 0, Split(1, 0));
        const SearchHit b1 = FindListingTextBackward(s, hex, text, 600 - top, Split(1, 0));
        for (uint32_t chunk : {1u, 7u, 32u}) {
          SCOPED_TRACE(std::string(text) + " " + std::to_string(top) + " " + std::to_string(chunk));
          const SearchHit f = FindListingTextForward(s, hex, text, top, top == 0, Split(3, chunk));
          EXPECT_EQ(f.found, f1.found);
          EXPECT_EQ(f.offset, f1.offset);
          const SearchHit b = FindListingTextBackward(s, hex, text, 600 - top, Split(3, chunk));
          EXPECT_EQ(b.found, b1.found);
          EXPECT_EQ(b.offset, b1.offset);
        }
      }
    }
  }
}

// Cancel stops every worker: the sweep returns as cancelled, from the start or while it runs,
// and progress is reported on the calling thread. A sink that refuses text (a failed write)
// stops the sweep after the text it refused.
TEST(SweepTest, CancelAndStop) {
  // One MiB of noise gives 256 chunks of 4096 bytes, so cancel can strike mid-sweep.
  const TestImage image(Noise(1 << 20, 7));
  const ListingSettings s = MakeListingSettings(image.View(), 32, PeLabels(nullptr), false, false,
                                                false, InstructionSet::Full);
  // Cancel is already set before the sweep starts, and the result must still say cancelled.
  std::atomic<bool> cancel{true};
  WorkControl work = Split(3, 4096);
  work.cancel = &cancel;
  EXPECT_TRUE(Print(s, false, UINT64_MAX, UINT64_MAX, work).r.cancelled);

  cancel = false;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  int reports = 0;
  // Progress records whether it ever runs off the calling thread and sets cancel on its third
  // report.
  work.progress = [&](double) {
    elsewhere |= std::this_thread::get_id() != caller;
    if (++reports == 3) cancel = true;
  };
  const Printed p = Print(s, false, UINT64_MAX, UINT64_MAX, work);
  EXPECT_TRUE(p.r.cancelled);
  EXPECT_FALSE(elsewhere);
  // The sweep stopped before the file's end.
  EXPECT_LT(p.r.next, image.size());
  cancel = false;
  std::vector<uint32_t> sources;
  const ReferenceContext context = MakeReferenceContext(image.View(), 32, false, false);
  const std::vector<CodeRange> ranges = {{0, image.size()}};
  reports = 0;
  // FindXrefsTo returns false when cancelled; reports was reset, so the third report cancels
  // again.
  EXPECT_FALSE(FindXrefsTo(s, context, ranges, 0x40, sources, work));
  cancel = false;
  reports = 0;
  // A backward listing-text find from the end is cancelled the same way.
  EXPECT_TRUE(FindListingTextBackward(s, false, "no such text", image.size(), work).cancelled);

  // The sink refuses its third piece.
  int pieces = 0;
  // The sink accepts two pieces and refuses the third; exactly three calls show that nothing more
  // was offered after the refusal, and ended stays false.
  const PrintedLines r = WritePrintedLines(
      s, false, 0, UINT64_MAX, UINT64_MAX, [&](std::string_view) { return ++pieces < 3; },
      Split(3, 4096));
  EXPECT_EQ(pieces, 3);
  EXPECT_FALSE(r.ended);
  EXPECT_LT(r.next, image.size());
}

// A worker that runs out of memory: the sweep stops and the exception reaches the caller.
TEST(SweepTest, WorkerExceptionReachesTheCaller) {
  const TestImage image(Noise(1 << 16, 8));
  const ListingSettings s = MakeListingSettings(image.View(), 32, PeLabels(nullptr), false, false,
                                                false);
  // A job built by hand: newRecorder makes recorders that throw std::bad_alloc for any line past
  // offset 40000, and take accepts all text.
  SweepJob job;
  job.settings = &s;
  job.newRecorder = [] {
    return [](const SweepLine& line, std::string&) {
      if (line.offset > 40000) throw std::bad_alloc();
    };
  };
  job.take = [](std::string_view) { return true; };
  // RunSweep rethrows the worker's exception to its caller, where EXPECT_THROW catches it.
  EXPECT_THROW(RunSweep(job, Split(2, 1024)), std::bad_alloc);
}

TEST(SweepTest, ThreadCount) {
  // A requested count is kept, 0 still gives at least one thread, and a chunk size of 100 is kept
  // as asked.
  EXPECT_EQ(SweepThreads(3), 3u);
  EXPECT_GE(SweepThreads(0), 1u);
  EXPECT_EQ(SweepChunkBytes(100), 100u);
}

}  // namespace
}  // namespace x86dasm
