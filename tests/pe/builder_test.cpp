// The test PE builder makes images that an independent reader (mingw-w64 objdump) accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/support/pe_builder.h"

namespace x86dasm::test {
namespace {

// Returns the command's standard output, or an empty string when popen fails; the exit status is
// not checked.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(PeBuilder, ObjdumpReadsTheImage) {
  // `command -v` prints nothing when the tool is not found, so empty output skips the test.
  if (Shell("command -v i686-w64-mingw32-objdump").empty()) GTEST_SKIP() << "no objdump";
  PeBuilder b;
  // The bytes are nop and ret; the returned index is what Ref and SectionRva take.
  const int text = b.AddSection(".text", kCode, {0x90, 0xC3});
  b.AddSection(".data", kData, {1, 2, 3});
  b.AddImport("KERNEL32.dll", {Import::Name("GetVersion", 7), Import::Ordinal(0x1A)});
  b.AddImport("USER32.dll", {Import::Name("MessageBoxA")}, false);
  b.AddExport("Exported", Ref{text, 1});
  b.SetEntryPoint(Ref{text, 0});
  const auto image = b.Build();
  // The process id in the name keeps concurrent runs from writing the same file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("x86dasm_builder_" + std::to_string(getpid()) + ".exe");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  // Standard error is merged in so objdump's complaints appear in the failure message.
  const std::string out = Shell("i686-w64-mingw32-objdump -x '" + path.string() + "' 2>&1");
  std::filesystem::remove(path);
  // The entry point 00001000 is the .text start, since the entry is offset 0 of a section at RVA
  // 0x1000, checked again below.
  for (const char* expected : {"file format pei-i386", "AddressOfEntryPoint\t00001000", "ImageBase\t\t00400000",
                               "DLL Name: KERNEL32.dll", "GetVersion", "DLL Name: USER32.dll", "MessageBoxA",
                               "] Exported", ".text", ".data", ".idata", ".edata"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
  EXPECT_EQ(b.SectionRva(text), 0x1000u);
  // The second KERNEL32 slot is the ordinal import: in a PE32 thunk the top bit marks import by
  // ordinal, leaving 0x1A in the low bits.
  EXPECT_EQ(Peek32(image, b.FileOffset(PeBuilder::ImportSlotRef(0, 1))), 0x8000001Au);
}

// Pointers and jump stubs as each kind of image holds them: 4-byte addresses and FF 25 with an
// absolute slot address, 8-byte addresses and FF 25 with a RIP-relative displacement.
TEST(PeBuilder, PointersAndJumpStubsOfEachKind) {
  for (PeKind kind : {PeKind::Pe32, PeKind::Pe32Plus}) {
    SCOPED_TRACE(KindName(kind));
    PeBuilder b(kind);
    const bool wide = kind == PeKind::Pe32Plus;
    const int text = b.AddSection(".text", kCode);
    const int data = b.AddSection(".data", kData, {0xAA, 0xAA, 0xAA, 0xAA});
    // The returned value is the pointer's offset inside the data section, where the address of
    // byte 1 of that same section is stored.
    const uint32_t pointer = b.AppendPointerOf(data, Ref{data, 1});
    const uint32_t stub = b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 0));
    b.AddImport("KERNEL32.dll", {Import::Name("GetVersion")});
    const auto image = b.Build();
    EXPECT_EQ(b.Kind(), kind);
    EXPECT_EQ(b.ImageBase64(), wide ? 0x140000000ull : 0x400000u);
    EXPECT_EQ(b.PointerSize(), wide ? 8u : 4u);
    const uint32_t at = b.FileOffset(Ref{data, pointer});
    EXPECT_EQ(Peek32(image, at), uint32_t(b.Address64(Ref{data, 1})));
    // The high half of the 8-byte address in PE32+; for PE32 the four bytes after the 4-byte
    // pointer are expected to be zero.
    EXPECT_EQ(Peek32(image, at + 4), wide ? uint32_t(b.Address64(Ref{data, 1}) >> 32) : 0u);
    const uint32_t stubAt = b.FileOffset(Ref{text, stub});
    EXPECT_EQ(image[stubAt], 0xFF);
    EXPECT_EQ(image[stubAt + 1], 0x25);
    // FF 25 is six bytes long, so in PE32+ the displacement counts from the stub's RVA plus 6 to
    // the slot's RVA, while PE32 stores the slot's absolute address.
    EXPECT_EQ(Peek32(image, stubAt + 2), wide ? b.ImportSlotRva(0, 0) - (b.Rva(Ref{text, stub}) + 6)
                                              : b.ImportSlotAddress(0, 0));
  }
}

TEST(PeBuilder, DosImage) {
  // The code is mov ah,4Ch then int 21h; 68 bytes is the 64-byte MZ header plus those 4 bytes.
  const auto dos = MakeDosImage({0xB4, 0x4C, 0xCD, 0x21}, 4, 0, 0);
  ASSERT_EQ(dos.size(), 68u);
  EXPECT_EQ(dos[0], 'M');
  EXPECT_EQ(dos[1], 'Z');
  // The header size in 16-byte paragraphs: 4 * 16 = 64, where the code starts.
  EXPECT_EQ(dos[8], 4);
  EXPECT_EQ(dos[64], 0xB4);
  // The new-header offset at 0x3C is zero, so the image carries no PE header.
  EXPECT_EQ(Peek32(dos, 0x3C), 0u);
}

}  // namespace
}  // namespace x86dasm::test
