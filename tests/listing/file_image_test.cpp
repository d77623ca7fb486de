/*
 * Tests loading a file into a FileImage in both ways: reading it into a new block, or mapping it,
 * with LoadTestHooks::mapThreshold deciding which. LoadFile fills the image and returns a
 * LoadResult with the size, the error, the image kind and the PE details. Lock, Unlock and
 * ImageLock then give the bytes, followed by kImageSlack zero bytes. Failures are injected through
 * the static LoadTestHooks fields and FileImage::FailNextLocks, which every test resets when it
 * ends. Loads that could block, and bus errors, run in a forked child or a death test. The number
 * of images mapped at once is limited to kMaxMappedImages.
 */
#include "listing/file_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "decoder/decoder.h"
#include "tests/listing/temp_file.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::MakeDosImage;
using test::TempFile;

// Mapping works in whole pages, so many of the sizes below are placed just around multiples of
// this value.
const uint64_t kPage = uint64_t(::sysconf(_SC_PAGESIZE));

// The two ways of loading: reading into a new block, and mapping (forced on small files).
struct Path {
  const char* name;
  uint64_t mapThreshold;
  bool mapped;
};
// The read path keeps the default threshold, so these small files are read. The mapped path's
// threshold of 0 maps every file, even an empty one.
const Path kPaths[] = {{"read", kMapThreshold, false}, {"mapped", 0, true}};

// The hooks are global state, so a failure left armed by one case would change the next load, even
// in another test.
void ResetHooks() {
  FileImage::FailNextLocks(0);
  LoadTestHooks::failSize = false;
  LoadTestHooks::failAllocation = false;
  LoadTestHooks::readLimit = -1;
  LoadTestHooks::mapThreshold = kMapThreshold;
}

// Bytes that are never zero, so that zeros read back stand out.
std::vector<uint8_t> Pattern(uint64_t size) {
  std::vector<uint8_t> bytes(size);
  // Values run from 1 to 251 and then start again, for example bytes[250] = 251 and bytes[251] =
  // 1, so no byte is ever 0.
  for (uint64_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251 + 1);
  return bytes;
}

class LoadTest : public ::testing::Test {
 protected:
  // Runs even when an assertion ends the test early, so injected failures never outlive their
  // test.
  void TearDown() override { ResetHooks(); }
  FileImage image;
};

TEST_F(LoadTest, LoadsTheWholeFileFollowedBySixteenZeroBytes) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  TempFile file(bytes);
  LoadResult r = LoadFile(image, file.path());
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.size, 1000u);
  EXPECT_EQ(image.Size(), 1000u);
  // LoadFile leaves no lock behind, and an ImageLock holds exactly one lock for as long as it
  // lives.
  EXPECT_EQ(image.LockCount(), 0u);
  ImageLock lock(image);
  ASSERT_TRUE(lock);
  EXPECT_EQ(image.LockCount(), 1u);
  EXPECT_EQ(std::memcmp(lock.Data(), bytes.data(), bytes.size()), 0);
  // The kImageSlack bytes after the data must read as zero.
  for (uint32_t i = 0; i < kImageSlack; ++i) EXPECT_EQ(lock.Data()[1000 + i], 0) << i;
  EXPECT_EQ(lock.View().size, 1000u);
}

TEST_F(LoadTest, EmptyFileLoads) {
  TempFile file({});
  LoadResult r = LoadFile(image, file.path());
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(r.kind, ImageKind::Other);
  // Even an empty file gets a block, so its slack can be locked and reads as zeros.
  EXPECT_TRUE(image.Allocated());
  ImageLock lock(image);
  ASSERT_TRUE(lock);
  for (uint32_t i = 0; i < kImageSlack; ++i) EXPECT_EQ(lock.Data()[i], 0);
}

TEST_F(LoadTest, FailuresAndTheirMessages) {
  TempFile file({1, 2, 3, 4});
  const std::string missing = ::testing::TempDir() + "x86dasm_no_such_file";
  const std::string directory = ::testing::TempDir();
  struct Case {
    const char* name;
    const char* path;
    void (*arrange)();
    LoadError error;
    const char* message;
    const char* title;
    // Locking and a short read fail only after the block has been made, so in these two cases the
    // block stays allocated.
    bool allocated;  // the new block stays allocated
  } cases[] = {
      {"missing", missing.c_str(), [] {}, LoadError::Open, "Couldn't open file!", "File error",
       false},
      {"directory", directory.c_str(), [] {}, LoadError::Open, "Couldn't open file!", "File error",
       false},
      {"size", file.path(), [] { LoadTestHooks::failSize = true; }, LoadError::Size,
       "Couldn't get file size!", "File error", false},
      {"allocation", file.path(), [] { LoadTestHooks::failAllocation = true; }, LoadError::Memory,
       "Couldn't allocate memory!", "Memory error", false},
      {"lock", file.path(), [] { FileImage::FailNextLocks(1); }, LoadError::Lock,
       "Couldn't lock memory!", "Memory error", true},
      {"short read", file.path(), [] { LoadTestHooks::readLimit = 3; }, LoadError::Read,
       "Couldn't load file into memory!", "File error", true},
  };
  for (const Path& path : kPaths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ", " + c.name);
      FileImage img;
      // The hook is armed first and the threshold set next. ResetHooks runs before the checks, so
      // that the reload at the end of the case is not affected.
      c.arrange();
      LoadTestHooks::mapThreshold = path.mapThreshold;
      LoadResult r = LoadFile(img, c.path);
      ResetHooks();
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(int(r.error), int(c.error));
      EXPECT_STREQ(LoadErrorText(r.error).message, c.message);
      EXPECT_STREQ(LoadErrorText(r.error).title, c.title);
      EXPECT_EQ(img.Allocated(), c.allocated);
      EXPECT_EQ(img.Mapped(), c.allocated && path.mapped);
      EXPECT_EQ(img.Size(), 0u);
      EXPECT_EQ(img.LockCount(), 0u);
      // Whatever stayed allocated shows no data and is freed by the next load.
      EXPECT_EQ(ImageLock(img).View().size, 0u);
      // A load without hooks succeeds and replaces whatever block the failed load left.
      ASSERT_TRUE(LoadFile(img, file.path()).Ok());
      EXPECT_EQ(img.Size(), 4u);
    }
  }
  // A mapped file of whole pages that stops short: the pages mapped count as read.
  TempFile pages(Pattern(2 * kPage));
  // With a limit of one page on a two-page mapped file, the load fails with Read, yet the image
  // stays mapped until the next load.
  LoadTestHooks::mapThreshold = 0;
  LoadTestHooks::readLimit = int64_t(kPage);
  EXPECT_EQ(LoadFile(image, pages.path()).error, LoadError::Read);
  EXPECT_TRUE(image.Mapped());
  LoadTestHooks::readLimit = -1;
  EXPECT_TRUE(LoadFile(image, pages.path()).Ok());
  // The numeric values of the errors are fixed here, so reordering the enum breaks this test.
  EXPECT_EQ(int(LoadError::Open), 1);
  EXPECT_EQ(int(LoadError::Read), 5);
  EXPECT_STREQ(LoadErrorText(LoadError::None).message, "");
}

// What a load in a child process gave; returned is false when the child did not report back
// (a watchdog alarm ends a load that blocks, so that the test fails instead of hanging).
struct ChildLoad {
  // Stays false when the pipe or the fork fails, or when the child ends without writing its full
  // report.
  bool returned = false;
  int error = -1;
  int sysError = 0;
  int allocated = 0;
};

ChildLoad LoadInChild(const std::string& path) {
  ChildLoad r;
  int report[2];
  if (::pipe(report) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::alarm(20);
    FileImage image;
    const LoadResult load = LoadFile(image, path.c_str());
    // The report is three ints: the error code, the system error and whether a block was
    // allocated.
    const int out[3] = {int(load.error), load.sysError, image.Allocated()};
    // _exit skips the exit handlers and static destructors that the forked child shares with
    // gtest's process. The exit code is 0 only if the whole report was written.
    _exit(::write(report[1], out, sizeof out) == sizeof out ? 0 : 1);
  }
  ::close(report[1]);
  int in[3];
  // A short read, for example from a killed child, counts as no report.
  r.returned = pid > 0 && ::read(report[0], in, sizeof in) == sizeof in;
  ::close(report[0]);
  // Reaps the child, so that no zombie process is left behind.
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  // The values in the report are used only if it came back whole, and otherwise the defaults of -1
  // and 0 stay.
  if (r.returned) r.error = in[0], r.sysError = in[1], r.allocated = in[2];
  return r;
}

// Loading never waits and never takes a stream's data for an empty file: FIFOs, pipes and
// devices are refused before anything is read, and so is a file of size 0 that yields data.
TEST_F(LoadTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  // The process id in the name keeps runs at the same time apart, and the unlink removes a FIFO
  // left by an earlier run.
  const std::string fifo = ::testing::TempDir() + "x86dasm_fifo_" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A pipe that this process could write to but does not: /dev/stdin fed by a silent program.
  int silent[2];
  ASSERT_EQ(::pipe(silent), 0);
  TempFile locked({1, 2, 3});
  // Mode 0 denies reading to anyone but root, which is why the EACCES case is added only for other
  // users.
  ASSERT_EQ(::chmod(locked.path(), 0), 0);

  struct Case {
    std::string path;
    LoadError error;
    int sysError;
  };
  // A FIFO, a pipe and devices, and a /proc file that reports size 0 yet has content, must all
  // fail as NotRegular with no system error. A directory and a missing path fail at Open with
  // their errno values.
  std::vector<Case> cases = {
      {fifo, LoadError::NotRegular, 0},
      {"/dev/fd/" + std::to_string(silent[0]), LoadError::NotRegular, 0},
      {"/dev/zero", LoadError::NotRegular, 0},
      {"/dev/urandom", LoadError::NotRegular, 0},
      {"/proc/self/maps", LoadError::NotRegular, 0},
      {::testing::TempDir(), LoadError::Open, EISDIR},
      {::testing::TempDir() + "x86dasm_no_such_file", LoadError::Open, ENOENT},
  };
  if (::geteuid() != 0) cases.push_back({locked.path(), LoadError::Open, EACCES});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ChildLoad r = LoadInChild(c.path);
    ASSERT_TRUE(r.returned) << "the load blocked";
    EXPECT_EQ(r.error, int(c.error));
    EXPECT_EQ(r.sysError, c.sysError) << std::strerror(r.sysError);
    EXPECT_FALSE(r.allocated);
  }
  ::close(silent[0]);
  ::close(silent[1]);
  ::unlink(fifo.c_str());

  EXPECT_EQ(int(LoadError::NotRegular), 7);
  EXPECT_STREQ(LoadErrorText(LoadError::NotRegular).message, "Not a regular file!");
  EXPECT_STREQ(LoadErrorText(LoadError::NotRegular).title, "File error");
  // An empty regular file is still an empty file.
  TempFile empty({});
  // The refusal is not about size 0, since an empty regular file still loads.
  EXPECT_EQ(LoadInChild(empty.path()).error, int(LoadError::None));
}

TEST_F(LoadTest, FilesOfTwoGiBAndMoreAreRefusedBeforeAllocating) {
  // 4 GiB + 4 would pass as 4 bytes if only the low 32 bits of the size were looked at.
  for (uint64_t size : {uint64_t(0x80000000), uint64_t(0x100000004)}) {
    SCOPED_TRACE(size);
    // A sparse file reaches these sizes without using disk space.
    TempFile big = TempFile::Sparse(size);
    struct stat st {};
    ASSERT_EQ(::stat(big.path(), &st), 0);
    ASSERT_EQ(uint64_t(st.st_size), size);
    // If the size were checked only after allocating, the error would be Memory instead of
    // TooLarge.
    LoadTestHooks::failAllocation = true;  // an attempt to allocate would show as Memory
    LoadResult r = LoadFile(image, big.path());
    LoadTestHooks::failAllocation = false;
    EXPECT_EQ(r.error, LoadError::TooLarge);
    EXPECT_STREQ(LoadErrorText(r.error).message, "File is too large (2 GiB or more)!");
    EXPECT_STREQ(LoadErrorText(r.error).title, "File error");
    EXPECT_FALSE(image.Allocated());
  }
}

TEST_F(LoadTest, LoadingAnotherFileReplacesTheFirst) {
  TempFile a(std::vector<uint8_t>(100, 0xAA)), b({1, 2});
  ASSERT_TRUE(LoadFile(image, a.path()).Ok());
  ASSERT_TRUE(LoadFile(image, b.path()).Ok());
  EXPECT_EQ(image.Size(), 2u);
  ImageLock lock(image);
  EXPECT_EQ(lock.Data()[0], 1);
  // Index 2 lies in the slack of the two-byte file, so it reads 0 and not 0xAA from the first
  // file.
  EXPECT_EQ(lock.Data()[2], 0);
  // A failed load after a good one leaves nothing of the old file.
  FileImage other;
  ASSERT_TRUE(LoadFile(other, a.path()).Ok());
  // A failed load frees the block of the earlier, good load.
  EXPECT_FALSE(LoadFile(other, "/nonexistent/x86dasm").Ok());
  EXPECT_FALSE(other.Allocated());
  EXPECT_EQ(other.Size(), 0u);
}

TEST_F(LoadTest, Classification) {
  std::vector<uint8_t> mz64(64, 0);
  mz64[0] = 'M';
  mz64[1] = 'Z';
  std::vector<uint8_t> mz65 = mz64;
  mz65.push_back(0);

  // DOS program, header 2 paragraphs, entry at 0x20 + 0x10 * 16 + 4 = 0x124.
  std::vector<uint8_t> dosInside = MakeDosImage(std::vector<uint8_t>(0x105, 0x90), 2, 0x10, 4);
  ASSERT_EQ(dosInside.size(), 0x125u);
  std::vector<uint8_t> dosAtEnd = MakeDosImage(std::vector<uint8_t>(0x104, 0x90), 2, 0x10, 4);
  ASSERT_EQ(dosAtEnd.size(), 0x124u);
  // A header that fills the file: no program offsets.
  std::vector<uint8_t> dosAllHeader = MakeDosImage({}, 8, 0, 0);

  // The 4-paragraph header gives headerSize 0x40. The offset at 0x3C leads to an "NE" signature,
  // and the file is still classed as a DOS program.
  std::vector<uint8_t> ne = MakeDosImage(std::vector<uint8_t>(0x100, 0), 4);
  test::Poke32(ne, 0x3C, 0x80);
  test::PokeBytes(ne, 0x80, {'N', 'E'});

  test::PeBuilder pe;
  pe.AddSection(".text", test::kCode, {0x90, 0xC3});
  std::vector<uint8_t> peImage = pe.Build();

  std::vector<uint8_t> other(200, 'x');

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ImageKind kind;
    bool programOffsets;
    uint32_t headerSize;
  } cases[] = {
      {"MZ, 64 bytes: not classified", mz64, ImageKind::Other, false, 0},
      {"MZ, 65 bytes", mz65, ImageKind::DosProgram, true, 0},
      {"entry one byte before the end", dosInside, ImageKind::DosProgram, true, 0x20},
      {"entry at the end", dosAtEnd, ImageKind::DosProgram, false, 0x20},
      {"header fills the file", dosAllHeader, ImageKind::DosProgram, false, 0x80},
      {"new-style executable other than PE", ne, ImageKind::DosProgram, true, 0x40},
      {"PE image", peImage, ImageKind::PeImage, false, 0},
      {"other", other, ImageKind::Other, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.bytes);
    LoadResult r = LoadFile(image, file.path());
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.IsPe(), c.kind == ImageKind::PeImage);
    EXPECT_EQ(r.programOffsetsAvailable, c.programOffsets);
    EXPECT_EQ(r.headerSize, c.headerSize);
  }
}

// What the window shows of an image whose code is not 32-bit x86: PE32+ and .NET.
TEST_F(LoadTest, WideAndDotNetImages) {
  struct Case {
    const char* name;
    bool wide, clr, dos;
  } cases[] = {{"PE32", false, false, false},
               {"PE32+", true, false, false},
               {".NET PE32", false, true, false},
               {".NET PE32+", true, true, false},
               {"DOS program holding a PE32+ image", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PeBuilder pe;
    if (c.wide) pe.SetPe32Plus();
    pe.AddSection(".text", test::kCode, {0x90});
    std::vector<uint8_t> header(0x48, 0);
    // The block begins with its own size, 0x48. Directory 14, the CLR runtime header, points at it
    // for the .NET cases.
    header[0] = 0x48;
    const int cli = pe.AddSection(".cli", test::kData, header);
    if (c.clr) pe.SetDataDirectory(14, test::Ref{cli, 0}, 0x48);
    // Wrapped in a DOS program with a 32-paragraph header, the image no longer loads as PE, so
    // pe32Plus is expected to be false there.
    TempFile file(c.dos ? MakeDosImage(pe.Build(), 32) : pe.Build());
    const LoadResult r = LoadFile(image, file.path());
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.IsPe(), !c.dos);
    EXPECT_EQ(r.pe32Plus, c.wide && !c.dos);
    EXPECT_EQ(r.dotNet, c.clr);
    EXPECT_EQ(r.CodeNote(), ImageCodeNote(r.pe32Plus, r.dotNet));
  }
}

TEST_F(LoadTest, PeImageRegistersItsLabelIndexUntilFreed) {
  test::PeBuilder pe;
  pe.AddSection(".text", test::kCode, {0x90});
  pe.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  TempFile file(pe.Build());
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    LoadTestHooks::mapThreshold = path.mapThreshold;
    ASSERT_TRUE(LoadFile(image, file.path()).Ok());
    EXPECT_EQ(image.Mapped(), path.mapped);
    {
      ImageLock lock(image);
      ASSERT_NE(image.Labels(), nullptr);
      // The index must belong to exactly the bytes and size of the locked image.
      EXPECT_TRUE(image.Labels()->IsFor(lock.Data(), image.Size()));
      char label[kLabelCapacity];
      MakeOperandLabel(pe.ImportSlotAddress(0, 0), label, kLabelCapacity, lock.Data(),
                       image.Size(), image.Labels());
      EXPECT_STREQ(label, " -> GetVersion");
    }
    // Free also drops the label index, on both paths.
    image.Free();
    EXPECT_EQ(image.Labels(), nullptr);
  }
}

// A DOS program decoded in 16-bit code from its load module: the labels read from there, and a
// load module that holds PE headers gets the index too, so that damaged import tables cannot make
// every label walk them.
TEST_F(LoadTest, DosProgramRegistersAnIndexForItsLoadModule) {
  test::PeBuilder pe;
  pe.AddSection(".text", test::kCode, {0x90});
  pe.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  TempFile file(MakeDosImage(pe.Build(), 32));
  LoadResult r = LoadFile(image, file.path());
  ASSERT_TRUE(r.Ok());
  ASSERT_EQ(r.kind, ImageKind::DosProgram);
  ASSERT_TRUE(r.programOffsetsAvailable);
  ImageLock lock(image);
  ASSERT_NE(image.Labels(), nullptr);
  // 32 paragraphs are 512 bytes, so the load module and its index start 512 bytes into the file.
  EXPECT_TRUE(image.Labels()->IsFor(lock.Data() + 512, image.Size() - 512));
  char label[kLabelCapacity];
  MakeOperandLabel(pe.ImportSlotAddress(0, 0), label, kLabelCapacity, lock.Data() + 512,
                   image.Size() - 512, image.Labels());
  EXPECT_STREQ(label, " -> GetVersion");
}

TEST(FileImageTest, LockDiscipline) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    FileImage image;
    // Without a block, Lock gives null, and Unlock gives 0 without taking the count below zero.
    EXPECT_EQ(image.Lock(), nullptr);  // no block
    EXPECT_EQ(image.LockCount(), 0u);
    EXPECT_EQ(image.Unlock(), 0u);

    TempFile file({9, 8, 7});
    LoadTestHooks::mapThreshold = path.mapThreshold;
    ASSERT_TRUE(LoadFile(image, file.path()).Ok());
    ResetHooks();
    EXPECT_EQ(image.Mapped(), path.mapped);
    const uint8_t* p = image.Lock();
    ASSERT_NE(p, nullptr);
    // Locks nest: a second Lock gives the same pointer, and each Unlock returns the count that
    // remains.
    EXPECT_EQ(image.Lock(), p);
    EXPECT_EQ(image.LockCount(), 2u);
    EXPECT_EQ(image.Unlock(), 1u);
    EXPECT_EQ(image.Unlock(), 0u);

    // Two failures are armed. One is used by the temporary lock and one by failed, and neither
    // changes the count.
    FileImage::FailNextLocks(2);
    EXPECT_FALSE(ImageLock(image));
    {
      ImageLock failed(image);
      EXPECT_FALSE(failed);
      EXPECT_EQ(failed.View().size, 0u);
      EXPECT_EQ(failed.View().data, nullptr);
    }
    EXPECT_EQ(image.LockCount(), 0u);
    // The temporary lock is released at the end of the full expression, so the count is back to 0.
    EXPECT_TRUE(ImageLock(image));  // the hook is used up
    EXPECT_EQ(image.LockCount(), 0u);
    {
      ImageLock held(image);
      ASSERT_TRUE(held);
      // Free releases the block even while held still holds a lock, and the count drops to 0.
      image.Free();  // whatever the lock count
      EXPECT_FALSE(image.Allocated());
      EXPECT_EQ(image.LockCount(), 0u);
    }
  }
}

TEST_F(LoadTest, BothPathsGiveTheSameImage) {
  test::PeBuilder pe;
  // Three pages of code make the mapped image span several pages.
  pe.AddSection(".text", test::kCode, std::vector<uint8_t>(3 * kPage, 0x90));
  pe.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  const std::vector<uint8_t> dos = MakeDosImage(Pattern(2 * kPage), 2, 0x10, 4);
  std::vector<uint8_t> mz65(65, 0);
  mz65[0] = 'M';
  mz65[1] = 'Z';
  // The sizes put the end of the slack exactly on a page boundary, one byte past it, and one byte
  // before, at and after whole pages.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ImageKind kind;
  } cases[] = {
      {"empty", {}, ImageKind::Other},
      {"one byte", {0xC3}, ImageKind::Other},
      {"MZ, 65 bytes", mz65, ImageKind::DosProgram},
      {"slack ends the page", Pattern(kPage - kImageSlack), ImageKind::Other},
      {"slack crosses into the next page", Pattern(kPage - kImageSlack + 1), ImageKind::Other},
      {"one page less a byte", Pattern(kPage - 1), ImageKind::Other},
      {"one page", Pattern(kPage), ImageKind::Other},
      {"one page and a byte", Pattern(kPage + 1), ImageKind::Other},
      {"three pages", Pattern(3 * kPage), ImageKind::Other},
      {"three pages and some", Pattern(3 * kPage + 100), ImageKind::Other},
      {"DOS program", dos, ImageKind::DosProgram},
      {"PE image", pe.Build(), ImageKind::PeImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.bytes);
    FileImage images[2];
    LoadResult results[2];
    bool labelIndex[2];
    for (int i = 0; i < 2; ++i) {
      // Index 0 loads by reading and index 1 by mapping, so both loads of the same file are
      // compared.
      LoadTestHooks::mapThreshold = kPaths[i].mapThreshold;
      results[i] = LoadFile(images[i], file.path());
      ASSERT_TRUE(results[i].Ok()) << kPaths[i].name;
      EXPECT_EQ(images[i].Mapped(), kPaths[i].mapped);
      labelIndex[i] = images[i].Labels() != nullptr;
    }
    EXPECT_EQ(results[1].size, c.bytes.size());
    EXPECT_EQ(results[1].size, results[0].size);
    EXPECT_EQ(results[0].kind, c.kind);
    EXPECT_EQ(results[1].kind, c.kind);
    EXPECT_EQ(results[1].programOffsetsAvailable, results[0].programOffsetsAvailable);
    EXPECT_EQ(results[1].headerSize, results[0].headerSize);
    EXPECT_EQ(labelIndex[1], labelIndex[0]);
    for (FileImage& img : images) {
      SCOPED_TRACE(img.Mapped() ? "mapped" : "read");
      ImageLock lock(img);
      ASSERT_TRUE(lock);
      EXPECT_EQ(img.Size(), c.bytes.size());
      EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), lock.Data()));
      // On both paths, the slack after every size must read as zero.
      for (uint32_t i = 0; i < kImageSlack; ++i) EXPECT_EQ(lock.Data()[c.bytes.size() + i], 0) << i;
    }
    EXPECT_EQ(images[1].LockCount(), 0u);
  }
}

TEST_F(LoadTest, FilesFromTheThresholdOnAreMapped) {
  TempFile below(Pattern(2 * kPage - 1)), at(Pattern(2 * kPage));
  // The threshold includes its own size: a file of 2 pages is mapped, while one byte less is read.
  LoadTestHooks::mapThreshold = 2 * kPage;
  ASSERT_TRUE(LoadFile(image, below.path()).Ok());
  EXPECT_FALSE(image.Mapped());
  ASSERT_TRUE(LoadFile(image, at.path()).Ok());
  EXPECT_TRUE(image.Mapped());
}

// Bytes that the file gains on disk after the load do not show in the zero bytes after the data.
TEST_F(LoadTest, MappedSlackStaysZeroWhenTheFileGrows) {
  // The sizes end in the middle of a page, on a page boundary, and with slack that ends a page
  // exactly.
  for (uint64_t size : {kPage + 100, 2 * kPage, kPage - kImageSlack}) {
    SCOPED_TRACE(size);
    TempFile file(Pattern(size));
    LoadTestHooks::mapThreshold = 0;
    ASSERT_TRUE(LoadFile(image, file.path()).Ok());
    ASSERT_TRUE(image.Mapped());
    FILE* f = std::fopen(file.path(), "ab");
    ASSERT_NE(f, nullptr);
    // Two pages of 0xF0 are appended after the load. The image keeps its size, and the bytes after
    // the data stay zero.
    const std::vector<uint8_t> prefixes(2 * kPage, 0xF0);
    EXPECT_EQ(std::fwrite(prefixes.data(), 1, prefixes.size(), f), prefixes.size());
    std::fclose(f);
    ImageLock lock(image);
    EXPECT_EQ(image.Size(), size);
    EXPECT_EQ(std::memcmp(lock.Data(), Pattern(size).data(), size), 0);
    for (uint32_t i = 0; i < kImageSlack; ++i) EXPECT_EQ(lock.Data()[size + i], 0) << i;
  }
}

// Pages of a mapped file that a truncation removes read as zero instead of raising SIGBUS; the
// last partial page was read at load and keeps its bytes.
TEST_F(LoadTest, MappedPagesThatATruncationRemovesReadAsZero) {
  // The threshold of 4 pages maps this file of 5 pages and 100 bytes, which is then cut to one
  // page and 10 bytes.
  const uint64_t size = 5 * kPage + 100, kept = kPage + 10;
  const std::vector<uint8_t> bytes = Pattern(size);
  TempFile file(bytes);
  LoadTestHooks::mapThreshold = 4 * kPage;
  // The first round installs the handler, and the second checks that it still works with the
  // handler already in place.
  for (int round = 0; round < 2; ++round) {  // the handler is in place from the first round on
    SCOPED_TRACE(round);
    ASSERT_TRUE(LoadFile(image, file.path()).Ok());
    ASSERT_TRUE(image.Mapped());
    ImageLock lock(image);
    const volatile uint8_t* data = lock.Data();
    // This page is expected to read as zero after the truncation, even though it was read before
    // it.
    EXPECT_EQ(data[3 * kPage], bytes[3 * kPage]);  // a page read before the truncation
    ASSERT_EQ(::truncate(file.path(), off_t(kept)), 0);
    std::vector<uint8_t> seen(size + kImageSlack);
    for (uint64_t i = 0; i < seen.size(); ++i) seen[i] = data[i];
    // Expected: the kept bytes, zeros up to 5 pages, the last 100 bytes as read at load, then zero
    // slack.
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + kept);
    expected.resize(5 * kPage);
    expected.insert(expected.end(), bytes.begin() + 5 * kPage, bytes.end());
    expected.resize(size + kImageSlack);
    EXPECT_TRUE(seen == expected);
    // Reading the removed page again still gives zero, and no fault.
    EXPECT_EQ(data[4 * kPage], 0);  // read again: the zero page stays
    EXPECT_EQ(image.Size(), size);
    // Restore the file for the next round.
    FILE* f = std::fopen(file.path(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, size, f), size);
    std::fclose(f);
  }
  // A reload sees the truncated file as it now is.
  ASSERT_EQ(::truncate(file.path(), off_t(kept)), 0);
  // A new mapped load after the truncation sees a size of one page and 10 bytes.
  LoadTestHooks::mapThreshold = 0;
  ASSERT_TRUE(LoadFile(image, file.path()).Ok());
  ImageLock lock(image);
  EXPECT_EQ(image.Size(), kept);
  EXPECT_EQ(std::memcmp(lock.Data(), bytes.data(), kept), 0);
}

// A SIGBUS that is not a read of a mapped image's vanished page reaches the handler installed
// before: a fault on another mapping, and the signal sent by a process.
TEST(FileImageDeathTest, OtherBusErrorsGoToThePreviousHandler) {
  // The "threadsafe" style runs the death test in a new run of the test program, and not only in a
  // fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "sent" : "fault");
    // The handler installed before the load exits with 42, and it must run both for a real fault
    // and for a sent SIGBUS. An exit code of 0 means the image's handler swallowed the signal.
    EXPECT_EXIT(
        {
          ::alarm(20);  // a handler that swallows the fault would repeat it forever
          struct sigaction previous {};
          previous.sa_handler = [](int) { _exit(42); };
          ::sigaction(SIGBUS, &previous, nullptr);
          TempFile file(Pattern(3 * kPage));
          LoadTestHooks::mapThreshold = 0;
          FileImage image;
          if (!LoadFile(image, file.path()).Ok() || !image.Mapped()) _exit(1);
          const int fd = ::open(file.path(), O_RDWR);
          void* other = ::mmap(nullptr, 3 * kPage, PROT_READ, MAP_SHARED, fd, 0);
          ::unlink(file.path());
          if (fd < 0 || other == MAP_FAILED || ::ftruncate(fd, 0) != 0) _exit(2);
          if (sent) {
            ::kill(::getpid(), SIGBUS);
          } else {
            // Page 1 of the other mapping lies past the end of the truncated file, so reading it
            // raises SIGBUS on that mapping and not on the image.
            volatile uint8_t byte = static_cast<const volatile uint8_t*>(other)[kPage];
            (void)byte;
          }
          _exit(0);
        },
        ::testing::ExitedWithCode(42), "");
  }
}

TEST_F(LoadTest, MappedImagesFreedAndReloadedLeaveNothingMapped) {
  test::PeBuilder pe;  // with a label index built at each load
  pe.AddSection(".text", test::kCode, std::vector<uint8_t>(2 * kPage, 0x90));
  pe.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  const std::vector<uint8_t> bytes = pe.Build();
  TempFile file(bytes);
  LoadTestHooks::mapThreshold = 0;
  // The image plus its slack, rounded up to whole pages. For example, one page and one byte round
  // up to two pages.
  const uint64_t length = (bytes.size() + kImageSlack + kPage - 1) / kPage * kPage;
  // Three times as many loads as the table holds must all map, so freed and replaced mappings must
  // give their slots back.
  for (int i = 0; i < 3 * kMaxMappedImages; ++i) {
    ASSERT_TRUE(LoadFile(image, file.path()).Ok());
    ASSERT_TRUE(image.Mapped()) << i;  // the table of mappings does not fill up
    ASSERT_NE(image.Labels(), nullptr);
    void* block = const_cast<uint8_t*>(image.Lock());
    image.Unlock();
    ASSERT_NE(block, nullptr);
    // On even rounds the next LoadFile frees the mapping itself, and on odd rounds Free does it,
    // followed by a check.
    if (i % 2 == 0) continue;  // the next load frees it
    image.Free();
    int stillMapped = 0;
    unsigned char resident;
    for (uint64_t off = 0; off < length; off += kPage)
      stillMapped += ::mincore(static_cast<char*>(block) + off, 1, &resident) == 0;
    ASSERT_EQ(stillMapped, 0) << i;
  }
}

TEST_F(LoadTest, LoadsBeyondTheTableOfMappingsReadTheFile) {
  TempFile file(Pattern(kPage + 1));
  LoadTestHooks::mapThreshold = 0;
  std::vector<std::unique_ptr<FileImage>> images;
  int mapped = 0;
  // Every image stays alive, so only the first kMaxMappedImages loads can map. The rest are read,
  // with the same bytes.
  for (int i = 0; i < kMaxMappedImages + 2; ++i) {
    images.push_back(std::make_unique<FileImage>());
    ASSERT_TRUE(LoadFile(*images.back(), file.path()).Ok());
    mapped += images.back()->Mapped();
    ImageLock lock(*images.back());
    EXPECT_EQ(std::memcmp(lock.Data(), Pattern(kPage + 1).data(), kPage + 1), 0);
  }
  EXPECT_EQ(mapped, kMaxMappedImages);
  EXPECT_FALSE(images.back()->Mapped());
  // Freeing one image gives its slot back, so the last image maps again on its next load.
  images.front()->Free();
  ASSERT_TRUE(LoadFile(*images.back(), file.path()).Ok());
  EXPECT_TRUE(images.back()->Mapped());
}

}  // namespace
}  // namespace x86dasm
