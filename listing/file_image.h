// The file image: the whole input file in one zero-initialised block of its size + 16 bytes, and
// the loading of a file into it. Small files are read into an allocated block; big ones are mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "elf/elf_index.h"
#include "listing/lines.h"
#include "pe/image_props.h"
#include "pe/image_view.h"
#include "pe/labels.h"
#include "pe/pe.h"

namespace x86dasm {

// Zero bytes after the file's data; they do not count in the file size.
inline constexpr uint32_t kImageSlack = 16;
// Files of this size and more are refused: the file size is a signed 32-bit count.
inline constexpr uint64_t kMaxFileSize = 0x80000000u;
// Files of this size and more are mapped read-only instead of read into a new block: a fresh
// block costs a page fault for each of its pages.
inline constexpr uint64_t kMapThreshold = uint64_t(16) << 20;
// Mapped file images alive at once at most; a load beyond them reads the file instead.
inline constexpr int kMaxMappedImages = 64;

struct LoadResult;

// Owner of the file image. Every reader locks it, reads and unlocks it before returning to the
// event loop; no pointer is kept across an unlock. Not copyable.
class FileImage {
 public:
  FileImage() = default;
  ~FileImage() { Free(); }
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  // A block exists (it may hold no file: a failed read leaves it with size 0).
  bool Allocated() const { return block_ != nullptr; }
  // Bytes of file data in the block.
  uint32_t Size() const { return size_; }
  uint32_t LockCount() const { return locks_; }
  // The block is a mapping of the file rather than an allocated copy.
  bool Mapped() const { return mapLength_ != 0; }

  // Pointer to the first byte and one more lock, or nullptr (no lock taken) when there is no
  // block or a test made the lock fail.
  const uint8_t* Lock();
  // Drops one lock; returns the remaining count (0 when the block was not locked).
  uint32_t Unlock();
  // Frees the block, whatever its lock count; size 0 afterwards. The label index built for the
  // block is dropped first.
  void Free();
  // The operand labels' index of the loaded data (nullptr: none; the labels walk the headers).
  const LabelIndex* Labels() const { return labels_.get(); }
  // The names of an ELF file's addresses (nullptr: not an ELF file, or no memory for them).
  const ElfIndex* Elf() const { return elf_.get(); }

  // The names of a PE image's exported functions by file offset (ExportLineNames), read at the
  // first call and kept while the block lives; empty for other files.
  const std::vector<LineName>& ExportNames() const;

  // Test seam: the next n calls of Lock() on any file image fail.
  static void FailNextLocks(int n) { failLocks_ = n; }

 private:
  friend LoadResult LoadFile(FileImage& image, const char* path);

  uint8_t* block_ = nullptr;
  uint32_t blockSize_ = 0;  // data capacity, without the slack
  uint32_t size_ = 0;
  uint32_t locks_ = 0;
  // A mapped block: its whole length in bytes (else 0) and its entry in the table of mappings.
  size_t mapLength_ = 0;
  int mapSlot_ = -1;
  std::unique_ptr<LabelIndex> labels_;  // for a PE image or DOS load module, while the block lives
  std::unique_ptr<ElfIndex> elf_;       // for an ELF file, while the block lives
  mutable std::mutex exportNamesMutex_;
  mutable std::unique_ptr<std::vector<LineName>> exportNames_;
  static inline int failLocks_ = 0;
};

// A lock held for one scope.
class ImageLock {
 public:
  explicit ImageLock(FileImage& image) : image_(image), data_(image.Lock()) {}
  ~ImageLock() {
    if (data_) image_.Unlock();
  }
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  const uint8_t* Data() const { return data_; }
  // The file's data; empty when the lock failed.
  ImageView View() const { return data_ ? ImageView{data_, image_.Size()} : ImageView{}; }

 private:
  FileImage& image_;
  const uint8_t* data_;
};

// Load failures; the numbers 1 to 5 are the loader's failure numbers.
enum class LoadError {
  None = 0,
  Open = 1,        // the file does not exist, is a directory or cannot be opened
  Size = 2,        // its size cannot be read
  Memory = 3,      // the block cannot be allocated
  Lock = 4,        // the new block cannot be locked
  Read = 5,        // reading failed or gave fewer bytes than the size
  TooLarge = 6,    // 2 GiB or more; refused before anything is allocated
  NotRegular = 7,  // a FIFO, socket or device, or a file of size 0 that yields data (/proc):
                   // refused without waiting and before anything is allocated
};

// Message box texts of the load failures (exclamation icon, OK button).
inline constexpr char kFileErrorTitle[] = "File error";
inline constexpr char kMemoryErrorTitle[] = "Memory error";
inline constexpr char kCouldntOpenFile[] = "Couldn't open file!";
inline constexpr char kCouldntGetFileSize[] = "Couldn't get file size!";
inline constexpr char kCouldntAllocateMemory[] = "Couldn't allocate memory!";
inline constexpr char kCouldntLockMemory[] = "Couldn't lock memory!";
inline constexpr char kCouldntLoadFile[] = "Couldn't load file into memory!";
inline constexpr char kFileTooLarge[] = "File is too large (2 GiB or more)!";
inline constexpr char kNotRegularFile[] = "Not a regular file!";

struct MessageText {
  const char* message;
  const char* title;
};
// The message and title of a failure; both empty for LoadError::None.
MessageText LoadErrorText(LoadError error);

// What a load found out about the file.
struct LoadResult {
  LoadError error = LoadError::None;
  int sysError = 0;  // the errno of a failed open, size query or read (0: none, or not known)
  uint32_t size = 0;
  // Classification; only files of more than 64 bytes are classified.
  ImageKind kind = ImageKind::Other;
  bool programOffsetsAvailable = false;  // DOS program with header and entry inside the file
  uint32_t headerSize = 0;               // MZ header size in bytes (DOS programs), else 0
  // PE images only: a PE32+ (64-bit) image, whose x86-64 code the 64-bit view shows (its default
  // view), and a .NET assembly, whose code is CIL (kDotNetNote); the notes are in
  // pe/image_props.h.
  bool pe32Plus = false;
  bool dotNet = false;
  // ELF files: the decoding mode of their code (64 for x86-64, 32 for i386, 0: not x86 code, or
  // no code, as in a core file) and what the file is ("ELF64 x86-64 shared object").
  int elfMode = 0;
  std::string elfDescription;

  bool Ok() const { return error == LoadError::None; }
  bool IsPe() const { return kind == ImageKind::PeImage; }
  bool IsElf() const { return kind == ImageKind::Elf; }
  // What the status bar and the title add for such an image (ImageCodeNote, or an ELF file's
  // description), or nullptr.
  const char* CodeNote() const {
    return IsElf() ? elfDescription.c_str() : ImageCodeNote(pe32Plus, dotNet);
  }
};

// The view a file opens in: the 16-bit view for a DOS program, the 64-bit view for a PE32+ image
// or x86-64 ELF file, the 32-bit view for a PE32 image or i386 ELF file, the hex dump for an ELF
// file of other code; 0 for any other file (it keeps the view it had). The second member: the
// view decodes the full instruction set whatever is chosen for other files (i386 ELF files,
// which no 386 or 486 ran).
enum class DefaultView { Keep, Hex, Asm16, Asm32, Asm64 };
struct DefaultDecoding {
  DefaultView view = DefaultView::Keep;
  bool fullSet = false;
};
DefaultDecoding DefaultDecodingOf(const LoadResult& r);

// The decoder's label source of the loaded file for code decoded in mode: the ELF file's names
// (C++ names demangled unless namesAsStored), or PeLabels of its label index.
LabelSource ImageLabels(const FileImage& image, int mode, bool namesAsStored = false);

// The file's own names of lines, for label lines: an ELF file's functions, objects and PLT stubs
// (C++ names demangled unless namesAsStored); with otherFiles, a PE image's exported functions.
LineNameSource ImageLineNames(const FileImage& image, bool namesAsStored, bool otherFiles);

// The file offset from which the operand labels read, for which the label index is built: the
// load module of a DOS program whose 16-bit decoding starts there, else the start of the file.
inline uint32_t LabelIndexBase(const LoadResult& r) {
  return r.programOffsetsAvailable ? r.headerSize : 0;
}

// Frees the previous block, then reads the whole file into a new block and classifies it. On a
// failure the image holds no data (size 0); after a failed lock or read the new block stays
// allocated until the next load or the image's destruction. For a PE image the operand labels'
// index is built (Labels()) and kept until the block is freed. Never blocks: only
// regular files are read; anything else is refused before it is read or even opened.
//
// A file of kMapThreshold bytes or more is mapped read-only (a failed mapping is LoadError::Memory)
// and its last partial page read into an anonymous page, so that the bytes after the data stay
// zero whatever happens to the file later. The image then shows the file as it is on disk: a
// change by another program shows through, and pages that a truncation removes read as zero (a
// process-wide SIGBUS handler, installed at the first mapping, maps a zero page over them; a SIGBUS
// outside every mapped image goes to the handler that was there before).
LoadResult LoadFile(FileImage& image, const char* path);

// Test seams of the loader, reset by the tests that set them.
struct LoadTestHooks {
  static inline bool failSize = false;        // the size query fails
  static inline bool failAllocation = false;  // the allocation fails
  static inline int64_t readLimit = -1;       // >= 0: reading stops after this many bytes
  // Files of this size and more are mapped.
  static inline uint64_t mapThreshold = kMapThreshold;
};

}  // namespace x86dasm
