// The linear sweep of listing lines (assembler or hex view) from a file offset, split over worker
// threads: each worker lists a chunk of the file from the chunk's first byte, and the seams are
// put right in order, so that the lines handed on are exactly those of one sweep from the start.
// Each chunk's records are buffered in one of a few slots, so memory stays bounded whatever the
// size of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "listing/lines.h"
#include "listing/work.h"

namespace x86dasm {

// One line of a sweep.
struct SweepLine {
  uint32_t offset = 0;
  uint32_t next = 0;  // the following line's offset
  LineKind kind = LineKind::End;  // hex-view lines are Instruction lines
  bool last = false;  // nothing follows this line
  std::string_view text;
  LineText* asmText = nullptr;  // the assembler-view line's text, for AppendPrintedLine
};

// Builds the lines of one view.
class LineBuilder {
 public:
  LineBuilder(const ListingSettings& settings, bool hexView) : s_(settings), hex_(hexView) {}
  // The line at offset; false when there is none.
  bool Build(uint32_t offset, SweepLine& out);

 private:
  const ListingSettings& s_;
  bool hex_;
  ListingLine asm_;
  HexLine hexLine_;
};

// Records a line's data (printed text, references, ...) by appending it to out. Each worker has
// its own recorder, made by the job's newRecorder.
using LineRecorder = std::function<void(const SweepLine& line, std::string& out)>;

struct SweepJob {
  const ListingSettings* settings = nullptr;
  bool hexView = false;
  uint32_t from = 0;               // the sweep starts with the line at from
  uint64_t to = UINT64_MAX;        // and takes the lines that start below to
  uint64_t maxLines = UINT64_MAX;  // at most this many
  std::function<LineRecorder()> newRecorder;
  // The records of the next lines, in file order, several lines at a time; false stops the sweep.
  std::function<bool(std::string_view records)> take;
};

struct SweepResult {
  uint64_t lines = 0;      // lines taken
  uint32_t next = 0;       // offset of the line after the last one taken
  bool ended = false;      // nothing follows the last line taken
  bool stopped = false;    // take returned false
  bool cancelled = false;  // the caller stopped the work
};

// The number of worker threads for a request: requested itself when it is not 0, else
// X86DASM_THREADS when set to a number from 1, else the machine's cores.
unsigned SweepThreads(unsigned requested);
// Bytes of the file that a worker lists at a time: requested itself when it is not 0, else
// X86DASM_CHUNK_BYTES when set to a number from 1 (tests set it to put seams in small files),
// else kSweepChunkBytes.
inline constexpr uint32_t kSweepChunkBytes = 16 << 10;
uint32_t SweepChunkBytes(uint32_t requested);

// Runs the job with work.threads workers (SweepThreads), one meaning on the calling thread alone.
// take runs on the calling thread; progress is reported and the cancel flag read there too, and
// every worker reads the flag as it goes. No worker outlives the call. An exception of a worker
// (out of memory) is thrown again on the calling thread.
SweepResult RunSweep(const SweepJob& job, const WorkControl& work = {});

}  // namespace x86dasm
