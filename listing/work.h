// Progress and cancellation of long work (a search, a cross-reference scan, a big copy) that may
// run on a worker thread over a read-only file image.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace x86dasm {

// What a long function reports to and reads from its caller. Both parts are optional. The work
// calls Check() every few MiB of the file it has covered.
struct WorkControl {
  const std::atomic<bool>* cancel = nullptr;  // set by the caller to stop the work
  std::function<void(double)> progress;       // fraction done, 0 to 1
  // How a sweep of listing lines is split (RunSweep): worker threads, 0 for the default
  // (SweepThreads), and bytes of the file a worker lists at a time, 0 for the default.
  unsigned threads = 0;
  uint32_t chunkBytes = 0;

  // Reports done of total and returns false when the caller asked to stop.
  bool Check(uint64_t done, uint64_t total) const {
    if (progress) progress(total == 0 ? 1.0 : double(done) / double(total));
    return !(cancel && cancel->load(std::memory_order_relaxed));
  }
};

// How often long work calls WorkControl::Check, in bytes of the file covered.
inline constexpr uint64_t kWorkCheckBytes = uint64_t(4) << 20;
// The same for work that builds listing lines (a line costs far more than a byte).
inline constexpr uint64_t kLineWorkCheckBytes = uint64_t(256) << 10;

// The checks of work that lists lines from the file offset from on: Check once every
// kLineWorkCheckBytes of the file, reporting doneBefore + (offset - from) of total.
class LineWorkChecks {
 public:
  LineWorkChecks(const WorkControl& work, uint64_t from, uint64_t total, uint64_t doneBefore = 0)
      : work_(work), from_(from), total_(total), done_(doneBefore),
        next_(from + kLineWorkCheckBytes) {}
  // At the line at offset: false when the caller asked to stop.
  bool Go(uint64_t offset) {
    if (offset < next_) return true;
    next_ = offset + kLineWorkCheckBytes;
    return work_.Check(done_ + (offset - from_), total_);
  }

 private:
  const WorkControl& work_;
  uint64_t from_, total_, done_, next_;
};

}  // namespace x86dasm
