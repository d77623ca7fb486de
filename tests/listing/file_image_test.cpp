#include "listing/file_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "decoder/decoder.h"
#include "tests/listing/temp_file.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::MakeDosImage;
using test::TempFile;

class LoadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FileImage::FailNextLocks(0);
    LoadTestHooks::failSize = false;
    LoadTestHooks::failAllocation = false;
    LoadTestHooks::readLimit = -1;
  }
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
  EXPECT_EQ(image.LockCount(), 0u);
  ImageLock lock(image);
  ASSERT_TRUE(lock);
  EXPECT_EQ(image.LockCount(), 1u);
  EXPECT_EQ(std::memcmp(lock.Data(), bytes.data(), bytes.size()), 0);
  for (uint32_t i = 0; i < kImageSlack; ++i) EXPECT_EQ(lock.Data()[1000 + i], 0) << i;
  EXPECT_EQ(lock.View().size, 1000u);
}

TEST_F(LoadTest, EmptyFileLoads) {
  TempFile file({});
  LoadResult r = LoadFile(image, file.path());
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(r.kind, ImageKind::Other);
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
    bool allocated;  // the new block stays allocated
  } cases[] = {
      {"missing", missing.c_str(), [] {}, LoadError::Open, "Couldn't open file!", "File error",
       false},
      {"directory", directory.c_str(), [] {}, LoadError::Open, "Couldn't open file!",
       "File error", false},
      {"size", file.path(), [] { LoadTestHooks::failSize = true; }, LoadError::Size,
       "Couldn't get file size!", "File error", false},
      {"allocation", file.path(), [] { LoadTestHooks::failAllocation = true; },
       LoadError::Memory, "Couldn't allocate memory!", "Memory error", false},
      {"lock", file.path(), [] { FileImage::FailNextLocks(1); }, LoadError::Lock,
       "Couldn't lock memory!", "Memory error", true},
      {"short read", file.path(), [] { LoadTestHooks::readLimit = 3; }, LoadError::Read,
       "Couldn't load file into memory!", "File error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileImage img;
    c.arrange();
    LoadResult r = LoadFile(img, c.path);
    TearDown();
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(int(r.error), int(c.error));
    EXPECT_STREQ(LoadErrorText(r.error).message, c.message);
    EXPECT_STREQ(LoadErrorText(r.error).title, c.title);
    EXPECT_EQ(img.Allocated(), c.allocated);
    EXPECT_EQ(img.Size(), 0u);
    EXPECT_EQ(img.LockCount(), 0u);
    // Whatever stayed allocated shows no data and is freed by the next load.
    EXPECT_EQ(ImageLock(img).View().size, 0u);
    ASSERT_TRUE(LoadFile(img, file.path()).Ok());
    EXPECT_EQ(img.Size(), 4u);
  }
  EXPECT_EQ(int(LoadError::Open), 1);
  EXPECT_EQ(int(LoadError::Read), 5);
  EXPECT_STREQ(LoadErrorText(LoadError::None).message, "");
}

// What a load in a child process gave; returned is false when the child did not report back
// (a watchdog alarm ends a load that blocks, so that the test fails instead of hanging).
struct ChildLoad {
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
    const int out[3] = {int(load.error), load.sysError, image.Allocated()};
    _exit(::write(report[1], out, sizeof out) == sizeof out ? 0 : 1);
  }
  ::close(report[1]);
  int in[3];
  r.returned = pid > 0 && ::read(report[0], in, sizeof in) == sizeof in;
  ::close(report[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  if (r.returned) r.error = in[0], r.sysError = in[1], r.allocated = in[2];
  return r;
}

// Loading never waits and never takes a stream's data for an empty file: FIFOs, pipes and
// devices are refused before anything is read, and so is a file of size 0 that yields data.
TEST_F(LoadTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = ::testing::TempDir() + "x86dasm_fifo_" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A pipe that this process could write to but does not: /dev/stdin fed by a silent program.
  int silent[2];
  ASSERT_EQ(::pipe(silent), 0);
  TempFile locked({1, 2, 3});
  ASSERT_EQ(::chmod(locked.path(), 0), 0);

  struct Case {
    std::string path;
    LoadError error;
    int sysError;
  };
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
  EXPECT_EQ(LoadInChild(empty.path()).error, int(LoadError::None));
}

TEST_F(LoadTest, FilesOfTwoGiBAndMoreAreRefusedBeforeAllocating) {
  // 4 GiB + 4 would pass as 4 bytes if only the low 32 bits of the size were looked at.
  for (uint64_t size : {uint64_t(0x80000000), uint64_t(0x100000004)}) {
    SCOPED_TRACE(size);
    TempFile big = TempFile::Sparse(size);
    struct stat st {};
    ASSERT_EQ(::stat(big.path(), &st), 0);
    ASSERT_EQ(uint64_t(st.st_size), size);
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
  EXPECT_EQ(lock.Data()[2], 0);
  // A failed load after a good one leaves nothing of the old file.
  FileImage other;
  ASSERT_TRUE(LoadFile(other, a.path()).Ok());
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

TEST_F(LoadTest, PeImageRegistersItsLabelIndexUntilFreed) {
  test::PeBuilder pe;
  pe.AddSection(".text", test::kCode, {0x90});
  pe.AddImport("KERNEL32.dll", {test::Import::Name("GetVersion")});
  TempFile file(pe.Build());
  ASSERT_TRUE(LoadFile(image, file.path()).Ok());
  ImageLock lock(image);
  ASSERT_NE(CurrentLabelIndex(), nullptr);
  EXPECT_TRUE(CurrentLabelIndex()->IsFor(lock.Data(), image.Size()));
  char label[kLabelCapacity];
  MakeOperandLabel(pe.ImportSlotAddress(0, 0), label, kLabelCapacity, lock.Data(), image.Size());
  EXPECT_STREQ(label, " -> GetVersion");
  image.Free();
  EXPECT_EQ(CurrentLabelIndex(), nullptr);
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
  ASSERT_NE(CurrentLabelIndex(), nullptr);
  EXPECT_TRUE(CurrentLabelIndex()->IsFor(lock.Data() + 512, image.Size() - 512));
  char label[kLabelCapacity];
  MakeOperandLabel(pe.ImportSlotAddress(0, 0), label, kLabelCapacity, lock.Data() + 512,
                   image.Size() - 512);
  EXPECT_STREQ(label, " -> GetVersion");
}

TEST(FileImageTest, LockDiscipline) {
  FileImage image;
  EXPECT_EQ(image.Lock(), nullptr);  // no block
  EXPECT_EQ(image.LockCount(), 0u);
  EXPECT_EQ(image.Unlock(), 0u);

  TempFile file({9, 8, 7});
  ASSERT_TRUE(LoadFile(image, file.path()).Ok());
  const uint8_t* p = image.Lock();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(image.Lock(), p);
  EXPECT_EQ(image.LockCount(), 2u);
  EXPECT_EQ(image.Unlock(), 1u);
  EXPECT_EQ(image.Unlock(), 0u);

  FileImage::FailNextLocks(2);
  EXPECT_FALSE(ImageLock(image));
  {
    ImageLock failed(image);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.View().size, 0u);
    EXPECT_EQ(failed.View().data, nullptr);
  }
  EXPECT_EQ(image.LockCount(), 0u);
  EXPECT_TRUE(ImageLock(image));  // the hook is used up
  EXPECT_EQ(image.LockCount(), 0u);
}

}  // namespace
}  // namespace x86dasm
