/*
 * Joins the code sections of the runtime archives, repeats them to codeBytes and builds a PE image
 * around them with a code section, a data section of 256 texts, and the requested imports. The
 * built image's code is then walked instruction by instruction with the decoder over a padded
 * copy. The zeroed address fields of indirect calls and jumps, 32-bit pushes and absolute moves,
 * and 64-bit RIP-relative moves and lea are patched in place, handing out IAT slots and texts in
 * turn.
 */
#include "bench/big_pe.h"

#include <cstring>

#include "decoder/decoder.h"
#include "tests/decoder/mingw_code.h"
#include "tests/support/pe_builder.h"

namespace x86dasm::bench {

namespace {

// Copies value in host byte order to at; the caller passes the whole image, not only the code.
void Put32(std::vector<uint8_t>& code, size_t at, uint32_t value) {
  std::memcpy(&code[at], &value, 4);
}

}  // namespace

BigPe MakeBigPe(const std::string& libs, uint32_t codeBytes, int imports, bool pe32Plus) {
  std::vector<uint8_t> runtime;
  for (const test::CodeSection& s :
       test::ReadLibrariesCode(libs, pe32Plus ? test::kMachineAmd64 : test::kMachineI386))
    runtime.insert(runtime.end(), s.bytes.begin(), s.bytes.end());
  // No code in the archives gives an empty BigPe, which WriteBigFile detects through
  // bytes.empty().
  if (runtime.empty()) return {};
  std::vector<uint8_t> code;
  code.reserve(codeBytes + 16);
  // Whole copies of runtime, then a cut one, so code ends exactly at codeBytes and its last
  // instruction may be truncated.
  while (code.size() < codeBytes) {
    size_t n = std::min<size_t>(runtime.size(), codeBytes - code.size());
    code.insert(code.end(), runtime.begin(), runtime.begin() + std::ptrdiff_t(n));
  }

  test::PeBuilder b;
  if (pe32Plus) b.SetPe32Plus();
  const int text = b.AddSection(".text", test::kCode);
  const int data = b.AddSection(".data", test::kData);
  std::vector<uint32_t> texts;
  for (int i = 0; i < 256; ++i)
    texts.push_back(b.AppendString(data, "Text number " + std::to_string(i) + " of the data"));
  // Modules of 100 functions each: with 250 imports, Module0 and Module1 get 100 and Module2 gets
  // 50.
  for (int m = 0; m * 100 < imports; ++m) {
    std::vector<test::Import> functions;
    for (int f = 0; f < 100 && m * 100 + f < imports; ++f)
      functions.push_back(test::Import::Name("Function_" + std::to_string(m) + "_" + std::to_string(f)));
    b.AddImport("Module" + std::to_string(m) + ".dll", functions);
  }
  b.Append(text, code);
  b.SetEntryPoint(test::Ref{text, 0});
  std::vector<uint8_t> image = b.Build();

  // Fill the zeroed address fields, walking the code with the decoder's lengths.
  const uint32_t codeOffset = b.SectionFileOffset(text);
  uint8_t* c = image.data() + codeOffset;
  std::vector<uint8_t> padded(c, c + code.size());
  // Sixteen zero bytes after the code keep a decode near the end inside the buffer.
  padded.resize(code.size() + 16);
  unsigned slot = 0, str = 0;
  const uint32_t codeRva = b.SectionRva(text);
  const DecodeOptions options{pe32Plus ? 64 : 32,
                              pe32Plus ? InstructionSet::Full : InstructionSet::Classic, {}};
  for (const uint8_t* p = padded.data(); p < padded.data() + code.size();) {
    const uint8_t* start = p;
    DecodeInstruction(p, 0, padded.data(), nullptr, uint32_t(code.size()), options);
    const size_t at = size_t(start - padded.data());
    const size_t len = size_t(p - start);
    // An instruction running past the code, such as one cut by the truncated last copy, ends the
    // walk.
    if (at + len > code.size()) break;
    // RIP-relative: the displacement counts from the end of the instruction.
    const uint32_t next = codeRva + uint32_t(at + len);
    // call or jmp through memory, in 64-bit code also with a REX prefix (48h FFh 25h)
    const size_t rex = pe32Plus && len == 7 && (start[0] & 0xF0) == 0x40;
    if (imports > 0 && len == 6 + rex && start[rex] == 0xFF &&
        (start[rex + 1] == 0x15 || start[rex + 1] == 0x25)) {
      // The module changes with every slot and the function every 7 slots, reduced to the module's
      // function count. With 250 imports, slot 15 gives module 0, function 2.
      const int module = int(slot % unsigned((imports + 99) / 100));
      const int function = int((slot / 7) % 100) % std::max(1, std::min(100, imports - module * 100));
      // PE32+ stores the slot's RVA relative to the next instruction; PE32 stores the slot's
      // absolute address.
      Put32(image, codeOffset + at + 2 + rex,
            pe32Plus ? b.ImportSlotRva(module, function) - next : b.ImportSlotAddress(module, function));
      ++slot;
    } else if (!pe32Plus && len == 5 && (start[0] == 0x68 || start[0] == 0xA1)) {
      Put32(image, codeOffset + at + 1, b.Address(test::Ref{data, texts[str++ % texts.size()]}));
    } else if (pe32Plus && len == 7 && (start[0] & 0xF0) == 0x40 &&
               (start[1] == 0x8B || start[1] == 0x8D) && (start[2] & 0xC7) == 0x05) {
      // A REX mov or lea whose ModRM has mod 00 and r/m 101 is RIP-relative; its displacement
      // follows REX, opcode and ModRM.
      Put32(image, codeOffset + at + 3, b.Rva(test::Ref{data, texts[str++ % texts.size()]}) - next);
    }
  }
  return BigPe{std::move(image), codeOffset, uint32_t(code.size())};
}

}  // namespace x86dasm::bench
