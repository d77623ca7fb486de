// In-memory file images for the listing tests: the bytes followed by 16 zero bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/image_view.h"

namespace x86dasm::test {

class TestImage {
 public:
  TestImage() : TestImage(std::vector<uint8_t>{}) {}
  explicit TestImage(std::vector<uint8_t> bytes)
      : bytes_(std::move(bytes)), size_(uint32_t(bytes_.size())) {
    bytes_.resize(bytes_.size() + 16, 0);
  }
  ImageView View() const { return {bytes_.data(), size_}; }
  uint32_t size() const { return size_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t size_;
};

// bytes placed at offset in a file of at least offset + bytes.size() bytes filled with fill.
inline std::vector<uint8_t> At(uint32_t offset, const std::vector<uint8_t>& bytes,
                               uint8_t fill = 0x90, uint32_t size = 0) {
  std::vector<uint8_t> out(offset + bytes.size() > size ? offset + bytes.size() : size, fill);
  for (size_t i = 0; i < bytes.size(); ++i) out[offset + i] = bytes[i];
  return out;
}

}  // namespace x86dasm::test
