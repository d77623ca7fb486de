#include "listing/sweep.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace x86dasm {

bool LineBuilder::Build(uint32_t offset, SweepLine& out) {
  out.offset = offset;
  if (hex_) {
    if (!BuildHexLine(s_.image, offset, hexLine_)) return false;
    out.next = offset + kHexLineBytes;
    out.kind = LineKind::Instruction;
    out.last = hexLine_.last;
    out.text = hexLine_.View();
    out.asmText = nullptr;
    return true;
  }
  const LineKind kind = BuildAsmLine(s_, offset, asm_);
  if (kind == LineKind::End) return false;
  out.next = asm_.next;
  out.kind = kind;
  out.last = kind == LineKind::Tail || asm_.next >= s_.image.size;
  out.text = asm_.text.View();
  out.asmText = &asm_.text;
  return true;
}

namespace {

// A positive number from the environment; 0 when the variable is not set to one.
uint64_t EnvCount(const char* name) {
  const char* env = std::getenv(name);
  if (!env) return 0;
  const std::string_view s(env);
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  return error == std::errc() && end == s.data() + s.size() ? n : 0;
}

}  // namespace

unsigned SweepThreads(unsigned requested) {
  constexpr unsigned kMaxThreads = 256;
  if (requested > 0) return std::min(requested, kMaxThreads);
  if (const uint64_t n = EnvCount("X86DASM_THREADS"); n > 0)
    return unsigned(std::min<uint64_t>(n, kMaxThreads));
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

uint32_t SweepChunkBytes(uint32_t requested) {
  if (requested > 0) return requested;
  if (const uint64_t n = EnvCount("X86DASM_CHUNK_BYTES"); n > 0 && n <= UINT32_MAX)
    return uint32_t(n);
  return kSweepChunkBytes;
}

namespace {

// Records taken at a time by the sweep on the calling thread: at most this many bytes, or lines.
constexpr size_t kTakeBytes = 64 << 10;
constexpr uint64_t kTakeLines = 1024;

class Sweep {
 public:
  Sweep(const SweepJob& job, const WorkControl& work)
      : job_(job), work_(work), lines_(*job.settings, job.hexView), record_(job.newRecorder()) {
    r_.next = job.from;
  }
  ~Sweep() { StopWorkers(); }

  SweepResult Run() {
    const uint64_t end = std::min<uint64_t>(job_.to, job_.settings->image.size);
    const uint32_t chunk = SweepChunkBytes(work_.chunkBytes);
    const unsigned threads = SweepThreads(work_.threads);
    if (threads == 1 || end <= job_.from || end - job_.from <= chunk) {
      RunSerially();
    } else {
      RunInParallel(end, chunk, threads);
    }
    StopWorkers();
    if (failure_) std::rethrow_exception(failure_);
    return r_;
  }

 private:
  // The records of a chunk's lines, as its worker listed them from the chunk's first byte.
  struct Slot {
    uint64_t chunk = kFree;
    uint64_t turn = 0;  // the chunk it is for once free: slots take the chunks in turn
    bool done = false;
    bool cut = false;  // the worker stopped before the chunk's end
    bool ended = false;
    uint32_t exit = 0;  // the offset after the chunk's last line
    std::string records;
    std::vector<uint32_t> starts;  // the lines' offsets
    std::vector<size_t> marks;     // where each line's records start, then the end of the last
  };
  static constexpr uint64_t kFree = UINT64_MAX;

  bool Cancelled() const { return work_.cancel && work_.cancel->load(std::memory_order_relaxed); }

  // The whole sweep on the calling thread.
  void RunSerially() {
    const uint64_t end = std::min<uint64_t>(job_.to, job_.settings->image.size);
    LineWorkChecks checks(work_, job_.from, end > job_.from ? end - job_.from : 0);
    std::string records;
    uint64_t linesInRecords = 0;
    SweepLine line;
    while (r_.next < job_.to && r_.lines < job_.maxLines) {
      if (!checks.Go(r_.next)) {
        r_.cancelled = true;
        return;
      }
      if (!lines_.Build(r_.next, line)) {
        r_.ended = true;
        break;
      }
      record_(line, records);
      ++r_.lines;
      r_.next = line.next;
      if (line.last) {
        r_.ended = true;
        break;
      }
      if (records.size() >= kTakeBytes || ++linesInRecords >= kTakeLines) {
        if (!Take(records)) return;
        records.clear();
        linesInRecords = 0;
      }
    }
    Take(records);
  }

  bool Take(std::string_view records) {
    if (records.empty() || job_.take(records)) return true;
    r_.stopped = true;
    return false;
  }

  // The line at r_.next, listed on the calling thread where the chain of lines has not yet met a
  // chunk's lines. False when the sweep is over.
  bool TakeSeamLine() {
    if (r_.lines >= job_.maxLines) return false;
    SweepLine line;
    if (!lines_.Build(r_.next, line)) {
      r_.ended = true;
      return false;
    }
    seam_.clear();
    record_(line, seam_);
    ++r_.lines;
    r_.next = line.next;
    if (!Take(seam_)) return false;
    if (line.last) r_.ended = true;
    return !r_.ended;
  }

  void RunInParallel(uint64_t end, uint32_t chunkBytes, unsigned threads) {
    from_ = job_.from;
    end_ = end;
    chunkBytes_ = chunkBytes;
    chunks_ = (end - from_ + chunkBytes - 1) / chunkBytes;
    // Two slots a worker: one to list into while the other waits to be taken. Fewer slots keep
    // their memory warm (a fresh page costs more than listing its text).
    slots_ = std::vector<Slot>(std::min<uint64_t>(chunks_, uint64_t(threads) * 2));
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].turn = i;
    threads = unsigned(std::min<uint64_t>(threads, chunks_));
    // A thread that cannot be started leaves the work to the others, or to this one.
    try {
      for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (workers_.empty()) return RunSerially();
    }

    const uint64_t total = end - from_;
    uint64_t nextCheck = from_ + kLineWorkCheckBytes;
    for (uint64_t k = 0; k < chunks_; ++k) {
      Slot& slot = slots_[k % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        while (!(slot.chunk == k && slot.done) && !failure_) {
          if (Cancelled()) break;
          done_.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (failure_) return;
      }
      if (Cancelled() || slot.cut) {
        r_.cancelled = true;
        return;
      }
      if (!Join(slot, std::min<uint64_t>(from_ + (k + 1) * chunkBytes, end))) return;
      {
        std::lock_guard lock(mutex_);
        slot.chunk = kFree;
        slot.turn = k + slots_.size();
      }
      free_.notify_all();
      if (r_.next >= nextCheck) {
        nextCheck = r_.next + kLineWorkCheckBytes;
        if (!work_.Check(r_.next - from_, total)) {
          r_.cancelled = true;
          return;
        }
      }
    }
  }

  // Takes the lines of a chunk that ends at chunkEnd from where the chain of lines meets them:
  // until then the calling thread lists the lines itself. False when the sweep is over.
  bool Join(const Slot& slot, uint64_t chunkEnd) {
    const auto starts = slot.starts.begin(), stop = slot.starts.end();
    auto at = std::lower_bound(starts, stop, r_.next);
    while (r_.next < chunkEnd) {
      if (at != stop && *at == r_.next) break;
      if (!TakeSeamLine()) return false;
      at = std::lower_bound(at, stop, r_.next);
    }
    if (r_.next >= chunkEnd) return true;  // the chain passed over the chunk's lines
    const size_t i = size_t(at - starts), count = slot.starts.size();
    const uint64_t room = job_.maxLines - r_.lines;
    const size_t j = count - i <= room ? count : i + size_t(room);
    r_.lines += j - i;
    if (!Take(std::string_view(slot.records).substr(slot.marks[i], slot.marks[j] - slot.marks[i])))
      return false;
    if (j < count) {  // maxLines taken
      r_.next = slot.starts[j];
      return false;
    }
    r_.next = slot.exit;
    r_.ended = slot.ended;
    return !r_.ended;
  }

  // A worker: lists the chunks in order, each into its slot once the slot is free.
  void Work() {
    try {
      LineBuilder lines(*job_.settings, job_.hexView);
      const LineRecorder record = job_.newRecorder();
      for (;;) {
        uint64_t k;
        Slot* slot;
        {
          std::unique_lock lock(mutex_);
          if (stop_ || nextChunk_ >= chunks_) return;
          k = nextChunk_++;
          slot = &slots_[k % slots_.size()];
          free_.wait(lock, [&] { return stop_ || (slot->chunk == kFree && slot->turn == k); });
          if (stop_) return;
          slot->chunk = k;
          slot->done = false;
        }
        const uint64_t begin = from_ + k * chunkBytes_;
        List(lines, record, uint32_t(begin), std::min<uint64_t>(begin + chunkBytes_, end_), *slot);
        {
          std::lock_guard lock(mutex_);
          slot->done = true;
        }
        done_.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
      }
      done_.notify_all();
      free_.notify_all();
    }
  }

  void List(LineBuilder& lines, const LineRecorder& record, uint32_t begin, uint64_t end,
            Slot& slot) {
    slot.records.clear();
    slot.starts.clear();
    slot.marks.clear();
    slot.cut = slot.ended = false;
    SweepLine line;
    uint32_t offset = begin;
    for (uint32_t n = 0; offset < end; ++n) {
      if (n % 256 == 255 && (stopping_.load(std::memory_order_relaxed) || Cancelled())) {
        slot.cut = true;
        break;
      }
      if (!lines.Build(offset, line)) {
        slot.ended = true;
        break;
      }
      slot.starts.push_back(offset);
      slot.marks.push_back(slot.records.size());
      record(line, slot.records);
      offset = line.next;
      if (line.last) {
        slot.ended = true;
        break;
      }
    }
    slot.marks.push_back(slot.records.size());
    slot.exit = offset;
  }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopping_ = true;
    free_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const SweepJob& job_;
  const WorkControl& work_;
  LineBuilder lines_;  // the calling thread's
  const LineRecorder record_;
  std::string seam_;
  SweepResult r_;

  uint64_t from_ = 0, end_ = 0, chunks_ = 0;
  uint32_t chunkBytes_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable free_, done_;  // a slot was freed; a chunk was listed
  uint64_t nextChunk_ = 0;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;
};

}  // namespace

SweepResult RunSweep(const SweepJob& job, const WorkControl& work) {
  Sweep sweep(job, work);
  return sweep.Run();
}

}  // namespace x86dasm
