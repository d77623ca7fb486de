// The user's notes at scale.
//   notes_bench [COUNT (1000000)] [RUNS (5)]: a database with COUNT names and comments of one file
//     (half of each, in a temporary folder): the time of an import of them all, of opening the
//     database and loading them into the index (the medians of RUNS), of a screen of 60 noted lines
//     after it, and of the notes file's export and check.
//   notes_bench --json FILE OUT: writes the notes file OUT for FILE with a note at each hexadecimal
//     offset read from stdin, names and comments in turn (print_notes.sh).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "listing/print_text.h"
#include "notes/file_notes.h"
#include "notes/notes_json.h"

namespace {

using namespace x86dasm;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The process's processor time in ms: what a run costs on a machine shared with other work.
double CpuMs() {
  timespec t;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::vector<NoteChange> Notes(const std::vector<uint32_t>& offsets) {
  std::vector<NoteChange> notes;
  notes.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    const bool name = i % 2 == 0;
    notes.push_back(NoteChange{name ? NoteKind::Name : NoteKind::Comment, offsets[i], {},
                               name ? "function_" + std::to_string(i)
                                    : "checks the header of entry " + std::to_string(i)});
  }
  return notes;
}

int WriteJson(const char* file, const char* out) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const FileKey key = *HashContent(bytes.data(), bytes.size());
  std::vector<uint32_t> offsets;
  for (char line[64]; std::fgets(line, sizeof line, stdin);)
    offsets.push_back(uint32_t(std::strtoul(line, nullptr, 16)));
  NoteIndex index;
  index.Apply(Notes(offsets));
  const NoteStatus s = ExportNotes(out, key, index);
  if (!s) std::fprintf(stderr, "%s\n", s.message.c_str());
  return s ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--json") == 0) return WriteJson(argv[2], argv[3]);
  const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string dir = (std::filesystem::temp_directory_path() / "notes_bench_XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  const std::string db = dir + "/notes.sqlite";
  const FileKey key{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, uint64_t(count) * 16};
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) offsets[i] = i / 2 * 32 + (i % 2) * 16;

  auto t = Clock::now();
  {
    FileNotes notes(key, db);
    const NoteStatus s = notes.SetMany(Notes(offsets));
    if (!s || !s.message.empty()) {
      std::fprintf(stderr, "%s\n", s.message.c_str());
      return 1;
    }
  }
  std::printf("%u notes (%u names, %u comments) of one file; database %.1f MiB\n", count,
              (count + 1) / 2, count / 2, double(std::filesystem::file_size(db)) / (1 << 20));
  std::printf("import (one transaction):           %8.1f ms\n", Ms(t));

  std::vector<double> loads, cpus;
  double screen = 0;
  for (int r = 0; r < runs; ++r) {
    t = Clock::now();
    const double cpu = CpuMs();
    FileNotes notes(key, db);
    if (!notes.Load() || notes.Index().Count(NoteKind::Name) != (count + 1) / 2) return 1;
    loads.push_back(Ms(t));
    cpus.push_back(CpuMs() - cpu);
    // A screen of 60 lines in the middle, 16 bytes a line.
    t = Clock::now();
    std::string out;
    const uint32_t top = count / 2 * 16;
    NoteCursor cursor(&notes.Index(), top);
    for (uint32_t i = 0; i < 60; ++i)
      AppendNotedLine(out, " 00000000 90                   nop\t", top + i * 16, top + i * 16 + 16, cursor);
    screen = Ms(t);
  }
  std::sort(loads.begin(), loads.end());
  std::sort(cpus.begin(), cpus.end());
  const double load = loads[loads.size() / 2], cpu = cpus[cpus.size() / 2];
  std::printf("open and load into the index:       %8.1f ms, %.1f ms of processor time (medians of "
              "%d)  %s (0.5 s)\n",
              load, cpu, runs, load <= 500 ? "met" : cpu <= 500 ? "met in processor time" : "MISSED");
  std::printf("a screen of 60 noted lines:         %8.3f ms\n", screen);

  FileNotes notes(key, db);
  (void)notes.Load();
  t = Clock::now();
  const std::string json = dir + "/notes.json";
  if (!ExportNotes(json, key, notes.Index())) return 1;
  std::printf("export to JSON (%.1f MiB):         %8.1f ms\n",
              double(std::filesystem::file_size(json)) / (1 << 20), Ms(t));
  t = Clock::now();
  std::vector<NoteChange> read;
  if (!ReadNotesFile(json, key, read) || read.size() != count) return 1;
  std::printf("read and check the JSON:            %8.1f ms\n", Ms(t));
  std::filesystem::remove_all(dir);
  return 0;
}
