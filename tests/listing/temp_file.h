// Temporary files for the loader tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace x86dasm::test {

// A file in the test's temporary directory, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) : path_(NewPath()) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      }
      std::fclose(f);
    }
  }
  // A sparse file of the given size.
  static TempFile Sparse(uint64_t size) {
    TempFile t(std::vector<uint8_t>{});
    EXPECT_EQ(::truncate(t.path_.c_str(), off_t(size)), 0);
    return t;
  }
  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  const char* path() const { return path_.c_str(); }

 private:
  static std::string NewPath() {
    static int counter = 0;
    return ::testing::TempDir() + "x86dasm_listing_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++);
  }
  std::string path_;
};

}  // namespace x86dasm::test
