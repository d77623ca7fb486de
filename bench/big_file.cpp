/*
 * Builds the big PE image once and writes it to path, then appends copies of its code section
 * until the file reaches bytes; a target below the image size still writes the whole image.
 */
#include "bench/big_file.h"

#include <algorithm>
#include <cstdio>

#include "bench/big_pe.h"

namespace x86dasm::bench {

bool WriteBigFile(const std::string& libs, const std::string& path, uint64_t bytes,
                  BigFileInfo* info) {
  const BigPe pe = MakeBigPe(libs, 8u << 20, 4000);
  if (pe.bytes.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(pe.bytes.data(), 1, pe.bytes.size(), f) == pe.bytes.size();
  uint64_t written = pe.bytes.size();
  const uint8_t* code = pe.bytes.data() + pe.codeOffset;
  while (ok && written < bytes) {
    // Each pass writes at most one code section, and the last pass is clipped to what remains, so
    // written ends exactly at bytes.
    const size_t n = size_t(std::min<uint64_t>(pe.codeSize, bytes - written));
    ok = std::fwrite(code, 1, n, f) == n;
    written += n;
  }
  ok = std::fclose(f) == 0 && ok;
  if (info) *info = BigFileInfo{written, pe.codeOffset, pe.codeSize};
  return ok;
}

}  // namespace x86dasm::bench
