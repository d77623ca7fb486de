#include "listing/file_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace x86dasm {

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
  if (labels_) {
    if (CurrentLabelIndex() == labels_.get()) SetLabelIndex(nullptr);
    labels_.reset();
  }
  std::free(block_);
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

// Reads exactly count bytes unless the file ends or fails first; returns the bytes read.
uint64_t ReadAll(int fd, uint8_t* out, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    uint64_t chunk = count - done;
    if (chunk > (1u << 30)) chunk = 1u << 30;
    ssize_t got = ::read(fd, out + done, size_t(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += uint64_t(got);
  }
  return done;
}

}  // namespace

LoadResult LoadFile(FileImage& image, const char* path) {
  LoadResult result;
  image.Free();

  // Opens only what exists; a directory is not a file.
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  bool statOk = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0;
  if (fd.get() < 0 || (statOk && S_ISDIR(st.st_mode))) {
    result.error = LoadError::Open;
    return result;
  }
  if (!statOk || LoadTestHooks::failSize || st.st_size < 0) {
    result.error = LoadError::Size;
    return result;
  }
  uint64_t size = uint64_t(st.st_size);
  if (size >= kMaxFileSize) {
    result.error = LoadError::TooLarge;
    return result;
  }

  uint8_t* block = LoadTestHooks::failAllocation
                       ? nullptr
                       : static_cast<uint8_t*>(std::calloc(size + kImageSlack, 1));
  if (!block) {
    result.error = LoadError::Memory;
    return result;
  }
  image.block_ = block;
  image.blockSize_ = uint32_t(size);

  if (!image.Lock()) {
    result.error = LoadError::Lock;
    return result;
  }

  uint8_t* data = image.block_;
  uint64_t want = size;
  if (LoadTestHooks::readLimit >= 0 && uint64_t(LoadTestHooks::readLimit) < want)
    want = uint64_t(LoadTestHooks::readLimit);
  if (ReadAll(fd.get(), data, want) != size) {
    image.Unlock();
    result.error = LoadError::Read;
    return result;
  }

  image.size_ = uint32_t(size);
  result.size = uint32_t(size);

  ImageView view{data, uint32_t(size)};
  if (size > 64) {
    result.kind = ClassifyImage(view);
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
      image.labels_ = std::make_unique<LabelIndex>(data + labelsFrom, uint32_t(size) - labelsFrom);
      SetLabelIndex(image.labels_.get());
    } catch (const std::bad_alloc&) {
      image.labels_.reset();  // the labels walk the headers instead
    }
  }
  image.Unlock();
  return result;
}

}  // namespace x86dasm
