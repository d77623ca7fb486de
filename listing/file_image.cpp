#include "listing/file_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "listing/line_names.h"

namespace x86dasm {

namespace {

// The mapped file images alive, [start, end) each, for the SIGBUS handler: lock-free atomics, so
// that the handler may read them. A slot is taken while its start is non-zero; its end stays 0
// until the mapping exists, and is cleared first when the mapping goes.
struct MappingSlot {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);
MappingSlot g_mappings[kMaxMappedImages];
constexpr uintptr_t kTaken = 1;  // the start of a slot taken before its mapping exists

size_t g_pageSize = 0;
struct sigaction g_previousBus {};

int TakeMappingSlot() {
  for (int i = 0; i < kMaxMappedImages; ++i) {
    uintptr_t expected = 0;
    if (g_mappings[i].start.compare_exchange_strong(expected, kTaken)) return i;
  }
  return -1;
}

void SetMapping(int slot, const uint8_t* block, size_t length) {
  g_mappings[slot].start.store(reinterpret_cast<uintptr_t>(block));
  g_mappings[slot].end.store(reinterpret_cast<uintptr_t>(block) + length);
}

void ReleaseMappingSlot(int slot) {
  g_mappings[slot].end.store(0);
  g_mappings[slot].start.store(0);
}

bool InsideMapping(uintptr_t address) {
  for (const MappingSlot& m : g_mappings) {
    const uintptr_t start = m.start.load();
    if (start == 0 || address < start) continue;
    const uintptr_t end = m.end.load();
    if (address < end && m.start.load() == start) return true;
  }
  return false;
}

// A read of a mapped page whose file data was cut off by a truncation: a zero page replaces it and
// the read is repeated. The image keeps showing the file as it is on disk rather than a copy taken
// at load (which would cost a page fault per page of a new block), and bytes that vanish read as
// zero. Any other SIGBUS goes to the previous handler: it is put back and the fault, repeated on
// return, reaches it (a signal sent by a process is raised again, since no fault repeats it).
void OnBusError(int, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0 && InsideMapping(address)) {
    void* page = reinterpret_cast<void*>(address & ~uintptr_t(g_pageSize - 1));
    if (::mmap(page, g_pageSize, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
        MAP_FAILED) {
      errno = savedErrno;
      return;
    }
  }
  ::sigaction(SIGBUS, &g_previousBus, nullptr);
  if (info->si_code <= 0) ::raise(SIGBUS);  // blocked until the handler returns
  errno = savedErrno;
}

// Installs the SIGBUS handler once; false when it did not take (files are then read, not mapped).
bool BusHandlerInstalled() {
  static const bool installed = [] {
    g_pageSize = size_t(::sysconf(_SC_PAGESIZE));
    if (::sigaction(SIGBUS, nullptr, &g_previousBus) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction now {};
    return ::sigaction(SIGBUS, &action, nullptr) == 0 && ::sigaction(SIGBUS, nullptr, &now) == 0 &&
           (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnBusError;
  }();
  return installed;
}

}  // namespace

const uint8_t* FileImage::Lock() {
  if (!block_) return nullptr;
  if (failLocks_ > 0) {
    --failLocks_;
    return nullptr;
  }
  ++locks_;
  return block_;
}

uint32_t FileImage::Unlock() {
  if (locks_ > 0) --locks_;
  return locks_;
}

void FileImage::Free() {
  labels_.reset();
  elf_.reset();
  {
    std::lock_guard<std::mutex> lock(exportNamesMutex_);
    exportNames_.reset();
  }
  if (mapLength_ != 0) {
    ReleaseMappingSlot(mapSlot_);
    ::munmap(block_, mapLength_);
    mapLength_ = 0;
    mapSlot_ = -1;
  } else {
    std::free(block_);
  }
  block_ = nullptr;
  blockSize_ = 0;
  size_ = 0;
  locks_ = 0;
}

MessageText LoadErrorText(LoadError error) {
  switch (error) {
    case LoadError::None:
      break;
    case LoadError::Open:
      return {kCouldntOpenFile, kFileErrorTitle};
    case LoadError::Size:
      return {kCouldntGetFileSize, kFileErrorTitle};
    case LoadError::Memory:
      return {kCouldntAllocateMemory, kMemoryErrorTitle};
    case LoadError::Lock:
      return {kCouldntLockMemory, kMemoryErrorTitle};
    case LoadError::Read:
      return {kCouldntLoadFile, kFileErrorTitle};
    case LoadError::TooLarge:
      return {kFileTooLarge, kFileErrorTitle};
    case LoadError::NotRegular:
      return {kNotRegularFile, kFileErrorTitle};
  }
  return {"", ""};
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly count bytes unless the file ends or fails first; returns the bytes read and
// sets error to the errno of a failed read. With offset >= 0 the bytes from there are read.
uint64_t ReadAll(int fd, uint8_t* out, uint64_t count, int& error, int64_t offset = -1) {
  uint64_t done = 0;
  while (done < count) {
    uint64_t chunk = count - done;
    if (chunk > (1u << 30)) chunk = 1u << 30;
    ssize_t got = offset < 0 ? ::read(fd, out + done, size_t(chunk))
                             : ::pread(fd, out + done, size_t(chunk), off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    done += uint64_t(got);
  }
  return done;
}

LoadResult Failed(LoadResult& result, LoadError error, int sysError = 0) {
  result.error = error;
  result.sysError = sysError;
  return result;
}

// Only a regular file is read; a directory is one that cannot be opened.
bool Refused(const struct stat& st, LoadResult& result) {
  if (S_ISDIR(st.st_mode)) {
    Failed(result, LoadError::Open, EISDIR);
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    Failed(result, LoadError::NotRegular);
    return true;
  }
  return false;
}

// Maps the file's whole pages over the start of a read-only anonymous range of size + 16 bytes
// rounded up to whole pages; the rest of the range reads as zero. Returns the range, or nullptr
// when a mapping failed (nothing stays mapped).
uint8_t* MapFile(int fd, uint64_t size, size_t& length) {
  const uint64_t page = g_pageSize;
  length = size_t((size + kImageSlack + page - 1) / page * page);
  void* range =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) return nullptr;
  const size_t whole = size_t(size / page * page);
  if (LoadTestHooks::failAllocation ||
      (whole != 0 &&
       ::mmap(range, whole, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)) {
    ::munmap(range, length);
    return nullptr;
  }
  return static_cast<uint8_t*>(range);
}

// Reads the part of a mapped file after its whole pages into the anonymous page that follows
// them: bytes that the file gains later cannot show in the zero bytes after the data. Returns the
// bytes of the file in the block, the mapped pages counted as read, at most `want`.
uint64_t ReadTail(int fd, uint8_t* block, uint64_t size, uint64_t want, int& error) {
  const uint64_t whole = size / g_pageSize * g_pageSize;
  if (want <= whole || size == whole) return want < whole ? want : whole;
  uint8_t* tail = block + whole;
  if (::mprotect(tail, g_pageSize, PROT_READ | PROT_WRITE) != 0) {
    error = errno;
    return whole;
  }
  const uint64_t got = ReadAll(fd, tail, want - whole, error, int64_t(whole));
  ::mprotect(tail, g_pageSize, PROT_READ);
  return whole + got;
}

}  // namespace

LoadResult LoadFile(FileImage& image, const char* path) {
  LoadResult result;
  image.Free();

  // What is not a regular file is refused before it is opened: opening a FIFO waits for a writer,
  // opening a device can act on it. The file is opened without waiting all the same and looked at
  // again, since the name may stand for another file by then.
  struct stat st {};
  if (::stat(path, &st) != 0) return Failed(result, LoadError::Open, errno);
  if (Refused(st, result)) return result;
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return Failed(result, LoadError::Open, errno);
  if (LoadTestHooks::failSize) return Failed(result, LoadError::Size);
  if (::fstat(fd.get(), &st) != 0) return Failed(result, LoadError::Size, errno);
  if (Refused(st, result)) return result;
  if (st.st_size < 0) return Failed(result, LoadError::Size);
  uint64_t size = uint64_t(st.st_size);
  if (size >= kMaxFileSize) return Failed(result, LoadError::TooLarge);
  if (size == 0) {
    // Files of /proc and /sys show size 0 whatever they hold: their data would go unseen.
    uint8_t probe;
    ssize_t got;
    do {
      got = ::read(fd.get(), &probe, 1);
    } while (got < 0 && errno == EINTR);
    if (got > 0) return Failed(result, LoadError::NotRegular);
  }

  // A mapping needs the SIGBUS handler and a free slot in the table of mappings.
  const int slot =
      size >= LoadTestHooks::mapThreshold && BusHandlerInstalled() ? TakeMappingSlot() : -1;
  uint8_t* block = nullptr;
  if (slot >= 0) {
    size_t length = 0;
    block = MapFile(fd.get(), size, length);
    if (block) {
      SetMapping(slot, block, length);
      image.mapLength_ = length;
      image.mapSlot_ = slot;
    } else {
      ReleaseMappingSlot(slot);  // a file system that cannot map: the file is read instead
    }
  }
  if (!block) {
    block = LoadTestHooks::failAllocation
                ? nullptr
                : static_cast<uint8_t*>(std::calloc(size + kImageSlack, 1));
    if (!block) return Failed(result, LoadError::Memory);
  }
  image.block_ = block;
  image.blockSize_ = uint32_t(size);

  if (!image.Lock()) return Failed(result, LoadError::Lock);

  uint8_t* data = image.block_;
  uint64_t want = size;
  if (LoadTestHooks::readLimit >= 0 && uint64_t(LoadTestHooks::readLimit) < want)
    want = uint64_t(LoadTestHooks::readLimit);
  int readError = 0;
  const uint64_t got = image.Mapped() ? ReadTail(fd.get(), data, size, want, readError)
                                      : ReadAll(fd.get(), data, want, readError);
  if (got != size) {
    image.Unlock();
    return Failed(result, LoadError::Read, readError);
  }

  image.size_ = uint32_t(size);
  result.size = uint32_t(size);

  ImageView view{data, uint32_t(size)};
  if (HasElfMagic(view)) {
    result.kind = ImageKind::Elf;
    try {
      image.elf_ = std::make_unique<ElfIndex>(view);
      const ElfFile& elf = image.elf_->File();
      result.elfDescription = elf.Description();
      result.elfMode = elf.Type() == kElfCore ? 0 : elf.CodeMode();
    } catch (const std::bad_alloc&) {
      image.elf_.reset();  // shown as a file of no kind
      result.kind = ImageKind::Other;
    }
  } else if (size > 64) {
    result.kind = ClassifyImage(view);
    if (result.kind == ImageKind::PeImage) {
      result.pe32Plus = IsPe32Plus(view);
      result.dotNet = IsDotNetImage(view);
    }
    if (result.kind == ImageKind::DosProgram) {
      result.headerSize = DosHeaderSize(view);
      result.programOffsetsAvailable = ProgramOffsetsAvailable(view);
    }
  }
  // The labels read the bytes from the decoder's origin: the whole file of a PE image, the load
  // module of a DOS program decoded from there (which may itself hold PE headers).
  const uint32_t labelsFrom = LabelIndexBase(result);
  if (result.kind == ImageKind::PeImage || result.programOffsetsAvailable) {
    try {
      image.labels_ = std::make_unique<LabelIndex>(data + labelsFrom, uint32_t(size) - labelsFrom,
                                                   labelsFrom == 0);
    } catch (const std::bad_alloc&) {
      image.labels_.reset();  // the labels walk the headers instead
    }
  }
  image.Unlock();
  return result;
}

DefaultDecoding DefaultDecodingOf(const LoadResult& r) {
  switch (r.kind) {
    case ImageKind::DosProgram:
      return {DefaultView::Asm16, false};
    case ImageKind::PeImage:
      return {r.pe32Plus ? DefaultView::Asm64 : DefaultView::Asm32, false};
    case ImageKind::Elf:
      return r.elfMode == 64   ? DefaultDecoding{DefaultView::Asm64, true}
             : r.elfMode == 32 ? DefaultDecoding{DefaultView::Asm32, true}
                               : DefaultDecoding{DefaultView::Hex, false};
    case ImageKind::Other:
      break;
  }
  return {};
}

const std::vector<LineName>& FileImage::ExportNames() const {
  std::lock_guard<std::mutex> lock(exportNamesMutex_);
  if (!exportNames_) {
    exportNames_ = std::make_unique<std::vector<LineName>>();
    if (block_ && !elf_) *exportNames_ = ExportLineNames(ImageView{block_, size_});
  }
  return *exportNames_;
}

LineNameSource ImageLineNames(const FileImage& image, bool namesAsStored, bool otherFiles) {
  LineNameSource names;
  names.asStored = namesAsStored;
  if (image.Elf()) names.elf = image.Elf();
  else if (otherFiles && image.Allocated() && !image.ExportNames().empty())
    names.sorted = &image.ExportNames();
  return names;
}

LabelSource ImageLabels(const FileImage& image, int mode, bool namesAsStored) {
  if (const ElfIndex* elf = image.Elf()) return elf->Labels(namesAsStored);
  return PeLabels(image.Labels(), mode);
}

}  // namespace x86dasm
