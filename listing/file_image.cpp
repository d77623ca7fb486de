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
// sets error to the errno of a failed read.
uint64_t ReadAll(int fd, uint8_t* out, uint64_t count, int& error) {
  uint64_t done = 0;
  while (done < count) {
    uint64_t chunk = count - done;
    if (chunk > (1u << 30)) chunk = 1u << 30;
    ssize_t got = ::read(fd, out + done, size_t(chunk));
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

  uint8_t* block = LoadTestHooks::failAllocation
                       ? nullptr
                       : static_cast<uint8_t*>(std::calloc(size + kImageSlack, 1));
  if (!block) return Failed(result, LoadError::Memory);
  image.block_ = block;
  image.blockSize_ = uint32_t(size);

  if (!image.Lock()) return Failed(result, LoadError::Lock);

  uint8_t* data = image.block_;
  uint64_t want = size;
  if (LoadTestHooks::readLimit >= 0 && uint64_t(LoadTestHooks::readLimit) < want)
    want = uint64_t(LoadTestHooks::readLimit);
  int readError = 0;
  if (ReadAll(fd.get(), data, want, readError) != size) {
    image.Unlock();
    return Failed(result, LoadError::Read, readError);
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
