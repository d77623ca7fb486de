// A folder of the test's own for notes databases and notes files, removed at the end, and the
// raw SQLite access that plays another program.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "notes/content_hash.h"
#include "notes/file_notes.h"

namespace x86dasm::test {

class NotesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "x86dasm_notes_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    db_ = dir_ + "/data/x86dasm/notes.sqlite";
    // The user's database lives in the test's folder too.
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    std::error_code e;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, e);
    std::filesystem::remove_all(dir_, e);
  }
  // The key of a file of size bytes, each byte its seed.
  static FileKey Key(uint64_t size = 0x10000, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size, seed);
    return *HashContent(bytes.data(), bytes.size());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Runs SQL on the database with a connection of its own; returns the first column of the last
  // row, or "error: ..." .
  static std::string Sql(const std::string& path, const std::string& sql) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string last;
    char* error = nullptr;
    const int r = sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) = values[0] ? values[0] : "";
          return 0;
        },
        &last, &error);
    if (r != SQLITE_OK) last = std::string("error: ") + (error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
    return last;
  }
  // Runs f in a child process (as the user nobody when the test runs as root, so that file
  // modes hold); the child's failures come back as the returned text, empty when none.
  static std::string InChild(const std::function<std::string()>& f, bool unprivileged = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFds[0]);
      if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        _exit(3);
      const std::string failure = f();
      if (::write(pipeFds[1], failure.data(), failure.size()) < 0) _exit(2);
      _exit(0);
    }
    ::close(pipeFds[1]);
    std::string failure;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) failure.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failure += " (the child ended with status " + std::to_string(status) + ")";
    return failure;
  }

  std::string dir_, db_;
};

}  // namespace x86dasm::test
