// A big file of real code for the desktop program's benchmarks: the big PE image followed by
// copies of its code section, so that every part of the file lists as code with labels and
// references.
#pragma once

#include <cstdint>
#include <string>

namespace x86dasm::bench {

struct BigFileInfo {
  uint64_t size = 0;        // bytes written
  uint32_t codeOffset = 0;  // file offset and size of the image's code section
  uint32_t codeSize = 0;
};

// Writes `bytes` bytes to path: the PE image (8 MiB of the runtime code of libs, 4000 imports)
// and then its code section repeated; a file smaller than the image is the image alone. False
// when there is no code or writing fails.
bool WriteBigFile(const std::string& libs, const std::string& path, uint64_t bytes,
                  BigFileInfo* info = nullptr);

}  // namespace x86dasm::bench
