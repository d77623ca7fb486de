#include "bench/big_pe.h"

#include <cstring>

#include "decoder/decoder.h"
#include "tests/decoder/mingw_code.h"
#include "tests/support/pe_builder.h"

namespace x86dasm::bench {

namespace {

void Put32(std::vector<uint8_t>& code, size_t at, uint32_t value) {
  std::memcpy(&code[at], &value, 4);
}

}  // namespace

BigPe MakeBigPe(const std::string& libs, uint32_t codeBytes, int imports) {
  std::vector<uint8_t> runtime;
  for (const test::CodeSection& s : test::ReadLibrariesCode(libs))
    runtime.insert(runtime.end(), s.bytes.begin(), s.bytes.end());
  if (runtime.empty()) return {};
  std::vector<uint8_t> code;
  code.reserve(codeBytes + 16);
  while (code.size() < codeBytes) {
    size_t n = std::min<size_t>(runtime.size(), codeBytes - code.size());
    code.insert(code.end(), runtime.begin(), runtime.begin() + std::ptrdiff_t(n));
  }

  test::PeBuilder b;
  const int text = b.AddSection(".text", test::kCode);
  const int data = b.AddSection(".data", test::kData);
  std::vector<uint32_t> texts;
  for (int i = 0; i < 256; ++i)
    texts.push_back(b.AppendString(data, "Text number " + std::to_string(i) + " of the data"));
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
  padded.resize(code.size() + 16);
  unsigned slot = 0, str = 0;
  for (const uint8_t* p = padded.data(); p < padded.data() + code.size();) {
    const uint8_t* start = p;
    DecodeInstruction(p, 0, padded.data(), nullptr, uint32_t(code.size()), DecodeOptions{});
    const size_t at = size_t(start - padded.data());
    const size_t len = size_t(p - start);
    if (at + len > code.size()) break;
    if (imports > 0 && len == 6 && start[0] == 0xFF && (start[1] == 0x15 || start[1] == 0x25)) {
      const int module = int(slot % unsigned((imports + 99) / 100));
      const int function = int((slot / 7) % 100) % std::max(1, std::min(100, imports - module * 100));
      Put32(image, codeOffset + at + 2, b.ImportSlotAddress(module, function));
      ++slot;
    } else if (len == 5 && (start[0] == 0x68 || start[0] == 0xA1)) {
      Put32(image, codeOffset + at + 1, b.Address(test::Ref{data, texts[str++ % texts.size()]}));
    }
  }
  return BigPe{std::move(image), codeOffset, uint32_t(code.size())};
}

}  // namespace x86dasm::bench
