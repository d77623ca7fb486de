// x86dasm-print run as a program: command line, listing views, --info, real and hostile files.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "listing/file_image.h"
#include "listing/print_text.h"
#include "listing/xrefs.h"
#include "notes/content_hash.h"
#include "pe/labels.h"
#include "tests/support/pe_builder.h"
#include "tests/support/text_lines.h"
#include "x86dasm_version.h"

namespace {

struct PrintRun {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the printer with args; stdout goes to /dev/null when discardOutput is set, or to
// stdoutPath when that is given. A watchdog alarm ends a printer that blocks (exit code 142).
PrintRun RunPrinter(const std::vector<std::string>& args, bool discardOutput = false,
                    const char* stdoutPath = nullptr, bool checkLeaks = true) {
  // Under the sanitizers the leak check at exit costs a printer as much as a small listing; the
  // sweeps over the corpus check leaks in one run a file.
  const char* asanOptions = getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      std::string("ASAN_OPTIONS=") + (asanOptions ? asanOptions : "") + ":detect_leaks=0";
  std::string dir = testing::TempDir();
  std::string tag = "/print_" + std::to_string(getpid());
  std::string outPath = dir + tag + ".out", errPath = dir + tag + ".err";
  if (stdoutPath) discardOutput = true;
  pid_t pid = fork();
  if (pid == 0) {
    int out = stdoutPath ? open(stdoutPath, O_WRONLY)
                         : open(discardOutput ? "/dev/null" : outPath.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(PRINTER)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    alarm(120);
    if (!checkLeaks) putenv(const_cast<char*>(noLeakCheck.c_str()));
    execv(PRINTER, argv.data());
    _exit(127);
  }
  PrintRun r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!discardOutput) r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return r;
}

std::string Fixture(const char* name) { return std::string(FIXTURE_DIR) + "/" + name; }

std::string WriteTemp(const char* name, const std::vector<uint8_t>& bytes) {
  std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

bool HasLineMatching(const std::string& text, const std::string& pattern) {
  std::regex re(pattern);
  for (const std::string& line : x86dasm::test::SplitLines(text))
    if (std::regex_search(line, re)) return true;
  return false;
}

TEST(PrintCommandLine, UsageErrorsAndFailures) {
  const std::string dos = Fixture("dosprog.exe");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* stdoutHas;
    const char* stderrHas;
  } cases[] = {
      {{}, 2, "", "Usage: x86dasm-print"},
      {{"--help"}, 0, "Usage: x86dasm-print", ""},
      // The message names the option or the value that is wrong.
      {{"--view", "asm65", dos}, 2, "", "--view takes asm64, asm32, asm16 or hex, not 'asm65'\n"},
      {{"--isa", "sse", dos}, 2, "", "--isa takes classic or full, not 'sse'\n"},
      {{"--isa"}, 2, "", "--isa needs a value"},
      {{"--isa", "classic", "--view", "asm64", dos}, 2, "",
       "--isa classic cannot decode 64-bit code: --view asm64 always decodes the full instruction "
       "set\n"},
      {{"--view=asm64", "--isa=classic", dos}, 2, "", "--isa classic cannot decode 64-bit code"},
      {{"--info", "--isa", "full", dos}, 2, "", "--info takes no listing options"},
      {{"--find", "00", "--isa", "full", dos}, 2, "", "--find and --find-text take no listing options"},
      {{"--view", "asm64", "--isa", "full", "--lines", "1", dos}, 0, " 00000000 4D", ""},
      {{"--isa", "full", "--lines", "1", dos}, 0, " 00000000 4D", ""},
      {{"--view"}, 2, "", "--view needs a value"},
      {{"--bogus", dos}, 2, "", "unknown option '--bogus'\n"},
      {{"--bogus=1", dos}, 2, "", "unknown option '--bogus=1'\n"},
      {{dos, dos}, 2, "", "only one file"},
      {{"--from", "12G", dos}, 2, "", "--from takes a hexadecimal offset, not '12G'\n"},
      {{"--from=", dos}, 2, "", "--from takes a hexadecimal offset, not ''\n"},
      {{"--from=0x", dos}, 2, "", "--from takes a hexadecimal offset, not '0x'\n"},
      {{"--lines", "-1", dos}, 2, "", "--lines takes a decimal count, not '-1'\n"},
      {{"--lines"}, 2, "", "--lines needs a value"},
      {{"--info", "--strings", dos}, 2, "", "--info takes no listing options"},
      {{"--json", dos}, 2, "", "--json needs --info"},
      {{"--info", "--json=1", dos}, 2, "", "--json takes no value"},
      {{"--info", "--json", "/nonexistent/file"}, 1, "", "Couldn't open file!"},
      {{"--strings=yes", dos}, 2, "", "--strings takes no value"},
      // The loader's message, then the system's reason.
      {{"/nonexistent/file"}, 1, "",
       "x86dasm-print: /nonexistent/file: Couldn't open file! (No such file or directory)\n"},
      {{testing::TempDir()}, 1, "", "Couldn't open file! (Is a directory)\n"},
      {{"/dev/zero"}, 1, "", "x86dasm-print: /dev/zero: Not a regular file!\n"},
      {{"/proc/self/maps"}, 1, "", "Not a regular file!\n"},
      // The go-to operation's message for an offset outside the file (555 bytes), however far
      // outside.
      {{"--from", "22B", dos}, 1, "", "Invalid goto address: 0000022B\n"},
      {{"--from", "FFFFFFFF", dos}, 1, "", "Invalid goto address: FFFFFFFF\n"},
      {{"--from", "100000000", dos}, 1, "", "Invalid goto address: 100000000\n"},
      {{"--from", "0x00000000000000000022b", dos}, 1, "", "Invalid goto address: 0000022B\n"},
      {{"--from", "123456789abcdef0123456789", dos}, 1, "",
       "Invalid goto address: 123456789ABCDEF0123456789\n"},
      {{"--from=0x22A", "--lines=1", dos}, 0, " 0000022A CB", ""},
      {{"--from=000000000022a", "--lines=1", dos}, 0, " 0000022A CB", ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    PrintRun r = RunPrinter(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.out.find(c.stdoutHas), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// A FIFO with no writer and a pipe that stays silent are refused at once (the watchdog of
// RunPrinter turns a printer that waits into a failure).
TEST(PrintCommandLine, StreamsAreRefusedWithoutWaiting) {
  const std::string fifo = testing::TempDir() + "/print_fifo_" + std::to_string(getpid());
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int silent[2];
  ASSERT_EQ(pipe(silent), 0);
  for (const std::string& path : {fifo, "/dev/fd/" + std::to_string(silent[0])}) {
    SCOPED_TRACE(path);
    PrintRun r = RunPrinter({path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "x86dasm-print: " + path + ": Not a regular file!\n");
    EXPECT_EQ(r.out, "");
  }
  close(silent[0]);
  close(silent[1]);
  unlink(fifo.c_str());
}

// A file name goes to stderr with its control characters escaped; UTF-8 text stays as it is.
TEST(PrintCommandLine, FileNamesWithControlCharactersAreEscaped) {
  const std::string dir = testing::TempDir() + "/print_names_" + std::to_string(getpid());
  const std::string name = "a\x1b]0;title\x07\x1b[2J\n\rb\x7f\xc2\x9b\xff\xc3\xa9\\x";
  PrintRun r = RunPrinter({dir + "/" + name});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "x86dasm-print: " + dir +
                       "/a\\x1B]0;title\\x07\\x1B[2J\\x0A\\x0Db\\x7F\\xC2\\x9B\\xFF\xc3\xa9\\\\x: "
                       "Couldn't open file! (No such file or directory)\n");
  // The same for a bad option value.
  r = RunPrinter({"--view", "\x1b[31m", Fixture("dosprog.exe")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--view takes asm64, asm32, asm16 or hex, not '\\x1B[31m'\n"),
            std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// --version: the name and the project's version, and nothing else is done.
TEST(PrintCommandLine, Version) {
  PrintRun r = RunPrinter({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("x86dasm-print ") + x86dasm::kVersion + "\n");
  EXPECT_EQ(r.err, "");
  r = RunPrinter({"--version", "/nonexistent/file"});
  EXPECT_EQ(r.exitCode, 0) << "the file is not read";
  r = RunPrinter({"--version=2"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--version takes no value"), std::string::npos) << r.err;
  EXPECT_NE(RunPrinter({"--help"}).out.find("  --version "), std::string::npos);
}

// Output that cannot be written: exit code 1 with the system's reason, for --help too, and the
// listing stops at the first failed write.
TEST(PrintCommandLine, FailedWritesAreReported) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                       {"--version"},
                                       {Fixture("hello.exe")},
                                       {"--view", "hex", Fixture("hello.exe")},
                                       {"--info", Fixture("hello.exe")},
                                       {"--find", "00", Fixture("hello.exe")},
                                       {"--xrefs", "220", Fixture("dosprog.exe")}}) {
    SCOPED_TRACE(args[0]);
    PrintRun r = RunPrinter(args, true, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "x86dasm-print: write error: No space left on device\n");
  }
}

// The nasm DOS program: 16-bit by default, branch targets counted from the load module, string
// search, the far call, and ret with its tab.
TEST(PrintListing, DosProgramIn16BitWithStrings) {
  PrintRun r = RunPrinter({"--strings", "--from", "200", Fixture("dosprog.exe")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            " 00000200 48656C6C6F2066726F6D+db\t\"Hello from DOS$\"\n"
            " 0000020F 8CC8                 mov\tax,cs\n"
            " 00000211 8ED8                 mov\tds,ax\n"
            " 00000213 BA0000               mov\tdx,0000\n"
            " 00000216 E80700               call\t0020\n"
            " 00000219 9A25000000           call\t0000:0025\n"
            " 0000021E EBEF                 jmp\t000F\n"
            " 00000220 B409                 mov\tah,09\n"
            " 00000222 CD21                 int\t21\n"
            " 00000224 C3                   ret\t\n"
            " 00000225 B8004C               mov\tax,4C00\n"
            " 00000228 CD21                 int\t21\n"
            " 0000022A CB                   retf\t\n");
}

TEST(PrintListing, ProgramOffsetsAndLineCount) {
  PrintRun r = RunPrinter({"--program-offsets", "--lines", "1", Fixture("dosprog.exe")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first byte of the 512-byte header has a negative program offset.
  EXPECT_EQ(r.out, ":FFFFFE00 4D" + std::string(19, ' ') + "dec\tbp\n");
}

TEST(PrintListing, TailLineAndHexView) {
  // Not an MZ file: 32-bit by default; the call at 2 is cut off by the end of the file.
  std::string path = WriteTemp("tail.bin", {0x90, 0x55, 0xE8, 0x00, 0x00});
  PrintRun r = RunPrinter({path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            " 00000000 90                   nop\t\n"
            " 00000001 55                   push\tebp\n"
            " 00000002 E80000\n");

  std::vector<uint8_t> bytes;
  for (int i = 0; i < 20; ++i) bytes.push_back(uint8_t(i + 0x3E));
  path = WriteTemp("hex.bin", bytes);
  r = RunPrinter({"--view", "hex", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            " 00000000  3E3F 4041 4243 4445-4647 4849 4A4B 4C4D  >?@ABCDEFGHIJKLM\n"
            " 00000010  4E4F 5051" + std::string(32, ' ') + "NOPQ\n");
  r = RunPrinter({"--view=hex", "--from=3", "--lines=1", path});
  EXPECT_EQ(r.out, " 00000003  4142 4344 4546 4748-494A 4B4C 4D4E 4F50  ABCDEFGHIJKLMNOP\n");

  path = WriteTemp("empty.bin", {});
  r = RunPrinter({path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  r = RunPrinter({"--view", "hex", path});
  EXPECT_EQ(r.out, " 00000000 " + std::string(42, ' ') + "\n");
}

// The mingw-w64 program: imports through the IAT and through jump stubs, quoted texts with their
// escapes, string lines.
TEST(PrintListing, PeProgramLabels) {
  PrintRun r = RunPrinter({Fixture("hello.exe")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(HasLineMatching(r.out, R"(^ [0-9A-F]{8} FF15[0-9A-F]{8}\s+call\t\[[0-9A-F]{8}\] -> MessageBoxA$)"));
  EXPECT_TRUE(HasLineMatching(r.out, R"(^ [0-9A-F]{8} E8[0-9A-F]{8}\s+call\t[0-9A-F]{8} => GetVersion$)"));
  EXPECT_TRUE(HasLineMatching(r.out, R"(^ [0-9A-F]{8} FF25[0-9A-F]{8}\s+jmp\t\[[0-9A-F]{8}\] -> GetVersion$)"));
  EXPECT_TRUE(HasLineMatching(r.out, R"(,[0-9A-F]{8} -> "x86dasm fixture"$)"));
  // Pointers to texts with a double quote and a tab, kept as the label has them.
  EXPECT_TRUE(HasLineMatching(r.out, R"( -> [0-9A-F]{8} -> "Hello, \\"world\\""$)"));
  EXPECT_TRUE(HasLineMatching(r.out, R"( -> [0-9A-F]{8} -> "Second text\tline"$)"));

  r = RunPrinter({"--strings", Fixture("hello.exe")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(HasLineMatching(r.out, R"(\+db\t"Hello, "world"",0$)"));
  EXPECT_TRUE(HasLineMatching(r.out, R"(\+db\t"Second text.line",0$)"));
}

// Label lines ("name:" before the line that holds the name's first byte): an ELF file's always, a
// PE image's exported names with --label-lines only; otherwise the listing is as without them.
// The same text on any number of threads, with lines split over chunks of 512 bytes.
TEST(PrintListing, LabelLinesByKindOfFile) {
  struct Case {
    const char* file;
    bool byDefault;   // label lines without --label-lines
    bool withOption;  // label lines with it
  };
  const Case cases[] = {
      {"exports.dll", false, true}, {"exports64.dll", false, true}, {"hello.exe", false, false},
      {"dosprog.exe", false, false}, {"elf64-pie", true, true},      {"elfobj.o", true, true},
  };
  // The label lines of a listing, and the listing without them.
  auto split = [](const std::string& text, std::vector<std::string>& labels) {
    std::string rest;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != ' ') labels.push_back(line);
      else rest += line + "\n";
    }
    return rest;
  };
  setenv("X86DASM_CHUNK_BYTES", "512", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const PrintRun plain = RunPrinter({Fixture(c.file)});
    const PrintRun with = RunPrinter({"--label-lines", Fixture(c.file)});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(with.exitCode, 0) << with.err;
    std::vector<std::string> plainLabels, labels;
    EXPECT_EQ(split(plain.out, plainLabels), split(with.out, labels));
    EXPECT_EQ(!plainLabels.empty(), c.byDefault);
    EXPECT_EQ(!labels.empty(), c.withOption);
    if (c.byDefault == c.withOption) {
      EXPECT_EQ(plain.out, with.out);
    }
    for (const std::string& label : labels) EXPECT_EQ(label.back(), ':') << label;
    EXPECT_EQ(RunPrinter({"--threads", "3", "--label-lines", Fixture(c.file)}).out, with.out);
    EXPECT_EQ(RunPrinter({"--threads", "1", "--label-lines", Fixture(c.file)}).out, with.out);
  }
  unsetenv("X86DASM_CHUNK_BYTES");
  // A PE image's exported functions, in the order of their code.
  const std::vector<uint8_t> dll = [] {
    std::ifstream in(Fixture("exports.dll"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  std::vector<std::string> expected;
  for (const x86dasm::LineName& name :
       x86dasm::ExportLineNames(x86dasm::ImageView{dll.data(), uint32_t(dll.size())}))
    expected.push_back(name.text + ":");
  std::vector<std::string> labels;
  split(RunPrinter({"--label-lines", Fixture("exports.dll")}).out, labels);
  EXPECT_EQ(labels, expected);
  EXPECT_GE(labels.size(), 2u);
}

// A label quoting text with line breaks from the file (the TLS message of the corpus' tls.exe):
// they go out as \n and \r, and every listing line is one output line.
TEST(PrintListing, LineBreaksInLabelsStayOnTheLine) {
  PrintRun r = RunPrinter({std::string(CORPUS_DIR) + "/tls.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& line : x86dasm::test::SplitLines(r.out)) {
    EXPECT_TRUE(std::regex_search(line, std::regex("^ [0-9A-F]{8} "))) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  EXPECT_TRUE(HasLineMatching(
      r.out, R"(^ 00000200 C705381040005D104000 mov\tdword ptr \[00401038\] -> 0040103C -> )"
             R"(" \* simple TLS:\\n  # 1st TLS call\\n",0040105D -> "  # 2nd TLS call\\n"$)"))
      << r.out;

  // A carriage return too, beside the label's own escapes.
  x86dasm::test::PeBuilder pe;
  const int text = pe.AddSection(".text", x86dasm::test::kCode);
  const int data = pe.AddSection(".data", x86dasm::test::kData);
  pe.AppendString(data, "say \"hi\"\\\r\nnext\r");
  pe.Append(text, {0xB8});
  pe.AppendAddressOf(text, x86dasm::test::Ref{data, 0});
  pe.AddImport("KERNEL32.dll", {x86dasm::test::Import::Name("GetVersion")});
  r = RunPrinter({"--lines", "1", "--from", "200", WriteTemp("crlf.exe", pe.Build())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, R"( 00000200 B800204000           mov	eax,00402000 -> "say \"hi\"\\\r\nnext\r")"
                   "\n");
  // An import's name is no quoted text, but its line breaks stay on the line too.
  x86dasm::test::PeBuilder named;
  const int code = named.AddSection(".text", x86dasm::test::kCode);
  named.Append(code, {0xFF, 0x15});
  named.AppendAddressOf(code, x86dasm::test::PeBuilder::ImportSlotRef(0, 0));
  named.AddImport("KERNEL32.dll", {x86dasm::test::Import::Name("Get\nVer\rsion")});
  r = RunPrinter({"--lines", "1", "--from", "200", WriteTemp("named.exe", named.Build())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(HasLineMatching(r.out, R"(^ 00000200 FF15[0-9A-F]{8}\s+call\t\[[0-9A-F]{8}\] -> Get\\nVer\\rsion$)"))
      << r.out;
  EXPECT_EQ(x86dasm::test::SplitLines(r.out).size(), 1u);
}

TEST(PrintInfo, PeProgramAndDll) {
  PrintRun r = RunPrinter({"--info", Fixture("hello.exe")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = x86dasm::test::SplitLines(r.out);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "kind\tPE image");
  EXPECT_EQ(lines[1], "size\t" + std::to_string(ReadAll(Fixture("hello.exe")).size()));
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("entry\t[0-9A-F]{8}")));
  EXPECT_EQ(lines[3], "header\tNumberOfSections\t" +
                          std::to_string(std::count_if(lines.begin(), lines.end(), [](auto& l) {
                            return l.starts_with("section\t");
                          })));
  EXPECT_EQ(lines[5], "header\tImageBase\t400000");
  EXPECT_EQ(lines[8], "header\tNumberOfRvaAndSizes\t10");
  EXPECT_TRUE(HasLineMatching(r.out, R"(^section\t\.text\t[0-9A-F]+\t1000\t[0-9A-F]+\t[0-9A-F]+\tCode,Executable,(Init\. data,)?Readable$)"));
  EXPECT_TRUE(HasLineMatching(r.out, "^import\tUSER32.dll\tMessageBoxA$"));
  EXPECT_TRUE(HasLineMatching(r.out, "^import\tKERNEL32.dll\tGetVersion$"));
  EXPECT_TRUE(HasLineMatching(r.out, "^exports\tThis programm doesn't export any functions!$"));

  // The entry point's offset is where the listing goes to.
  std::string entry = lines[2].substr(6);
  PrintRun at = RunPrinter({"--from", entry, "--lines", "1", Fixture("hello.exe")});
  EXPECT_EQ(at.out.substr(0, 10), " " + entry + " ");

  r = RunPrinter({"--info", Fixture("exports.dll")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch m;
  std::string out = r.out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\nexport\tfixture_add\t([0-9A-F]{8})\n"))) << out;
  EXPECT_TRUE(HasLineMatching(r.out, "^export\tfixture_counter\t[0-9A-F]{8}$"));
  EXPECT_TRUE(HasLineMatching(r.out, "^export\tfixture_name\t[0-9A-F]{8}$"));
  // fixture_add's code reads fixture_counter (42: no text, no pointer); fixture_name's returns a text.
  PrintRun code = RunPrinter({"--from", m[1].str(), "--lines", "8", Fixture("exports.dll")});
  EXPECT_TRUE(HasLineMatching(code.out, R"(add\teax,dword ptr \[[0-9A-F]{8}\]#$)")) << code.out;
  EXPECT_TRUE(HasLineMatching(code.out, R"(mov\teax,[0-9A-F]{8} -> "x86dasm export fixture"$)"));

  r = RunPrinter({"--info", Fixture("dosprog.exe")});
  EXPECT_EQ(r.out, "kind\tDOS program\nsize\t555\nentry\t0000020F\n");
  r = RunPrinter({"--info", WriteTemp("small.bin", {'M', 'Z', 0, 0})});
  EXPECT_EQ(r.out, "kind\tother\nsize\t4\nentry\tNo entry point: neither a PE image nor a DOS "
                   "program with its entry in the file\n");
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(CORPUS_DIR)) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrintCorpus, IsThere) { EXPECT_GT(CorpusFiles().size(), 200u) << "corpus missing at " CORPUS_DIR; }

// Every hand-made hostile PE file of the corpus: the information and the whole listing in every
// view with string search, without a crash or a sanitizer report (the suite runs under ASan and
// UBSan too).
class PrintCorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(PrintCorpusFile, EveryView) {
  std::string path = std::string(CORPUS_DIR) + "/" + GetParam();
  bool checkLeaks = true;
  for (std::vector<std::string> args : {std::vector<std::string>{"--view", "asm32", "--strings", path},
                                       {"--info", path},
                                       {"--view", "asm16", "--strings", path},
                                       {"--view", "hex", path}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    PrintRun r = RunPrinter(args, /*discardOutput=*/true, nullptr, checkLeaks);
    checkLeaks = false;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
  }  // The cross-references of the entry point's line in the code that the section headers give, and
  // a search: found or not, without a message.
  PrintRun info = RunPrinter({"--info", path}, false, nullptr, /*checkLeaks=*/false);
  std::smatch m;
  const std::string entry =
      std::regex_search(info.out, m, std::regex("\nentry\t([0-9A-F]{8})\n")) ? m[1].str() : "0";
  for (std::vector<std::string> args : {std::vector<std::string>{"--xrefs", entry, path},
                                       {"--strings", "--xrefs", "0", path},
                                       {"--find", "E8 ?? ?? ?? ?? ?? 00", path}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    PrintRun r = RunPrinter(args, /*discardOutput=*/true, nullptr, /*checkLeaks=*/false);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Corkami, PrintCorpusFile, testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(uint8_t(c))) c = '_';
                           return name;
                         });

// The listing, the string search, the hex view and the cross-references of the programs built for
// the tests and of every twentieth corpus file (below 256 KiB), printed with 1, 2 and 7 threads
// listing chunks of 512 bytes (seams everywhere): the same text, byte for byte.
TEST(PrintThreads, SameTextOnAnyNumberOfThreads) {
  std::vector<std::string> files = {Fixture("hello.exe"), Fixture("hello64.exe"),
                                    Fixture("exports.dll"), Fixture("dosprog.exe")};
  const std::vector<std::string> corpus = CorpusFiles();
  for (size_t i = 0; i < corpus.size(); i += 20) {
    const std::string path = std::string(CORPUS_DIR) + "/" + corpus[i];
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size < (256 << 10)) files.push_back(path);
  }
  setenv("X86DASM_CHUNK_BYTES", "512", 1);
  for (const std::string& path : files) {
    const std::string entry = [&] {
      std::smatch m;
      const std::string info = RunPrinter({"--info", path}, false, nullptr, false).out;
      return std::regex_search(info, m, std::regex("\nentry\t([0-9A-F]{8})\n")) ? m[1].str() : "0";
    }();
    for (std::vector<std::string> args : {std::vector<std::string>{path},
                                         {"--strings", "--program-offsets", path},
                                         {"--view", "hex", "--from", "10", path},
                                         {"--strings", "--xrefs", entry, path}}) {
      SCOPED_TRACE(path + " " + args[0]);
      args.insert(args.begin(), {"--threads", "1"});
      const PrintRun one = RunPrinter(args, false, nullptr, /*checkLeaks=*/false);
      EXPECT_TRUE(one.exitCode == 0 || (one.exitCode == 1 && args[2] == "--strings")) << one.err;
      for (const char* threads : {"2", "7"}) {
        args[1] = threads;
        const PrintRun r = RunPrinter(args, false, nullptr, /*checkLeaks=*/threads[0] == '7');
        EXPECT_EQ(r.exitCode, one.exitCode);
        EXPECT_EQ(r.err, one.err);
        EXPECT_TRUE(r.out == one.out) << threads << " threads";
      }
    }
  }
  unsetenv("X86DASM_CHUNK_BYTES");
}

// A reader that goes away, or output that cannot be written, stops the printer and every worker
// of a listing on several threads: the process ends (the watchdog of RunPrinter and the wait here
// would see one that hangs), killed by SIGPIPE or with exit code 1.
TEST(PrintThreads, BrokenPipeAndWriteErrorStopEveryWorker) {
  std::vector<uint8_t> noise(8 << 20);
  uint32_t seed = 9;
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  const std::string path = WriteTemp("threads_noise.bin", noise);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    alarm(120);
    execl(PRINTER, PRINTER, "--threads", "7", "--isa", "full", path.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  size_t got = 0;
  while (got < 100000) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_GE(got, 100000u);
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 1))
      << status;

  for (const char* threads : {"2", "7"}) {
    PrintRun r = RunPrinter({"--threads", threads, path}, true, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "x86dasm-print: write error: No space left on device\n");
  }
  std::remove(path.c_str());
}

// --threads takes a number from 1 to 256.
TEST(PrintThreads, ThreadsOption) {
  for (const char* bad : {"0", "x", "257", "-1"}) {
    PrintRun r = RunPrinter({"--threads", bad, Fixture("dosprog.exe")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(std::string("--threads takes a number of threads from 1 to 256, not '") +
                         bad + "'"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(RunPrinter({"--threads=3", "--lines", "1", Fixture("dosprog.exe")}).exitCode, 0);
}


// A strict JSON checker (RFC 8259): one value and nothing after it but white space.
class JsonChecker {
 public:
  explicit JsonChecker(const std::string& text) : s_(text) {}
  bool Valid() {
    Space();
    if (!Value()) return false;
    Space();
    return p_ == s_.size();
  }

 private:
  bool Value() {
    if (p_ >= s_.size() || ++depth_ > 64) return false;
    bool ok = false;
    switch (s_[p_]) {
      case '{': ok = Members('}', true); break;
      case '[': ok = Members(']', false); break;
      case '"': ok = String(); break;
      case 't': ok = Word("true"); break;
      case 'f': ok = Word("false"); break;
      case 'n': ok = Word("null"); break;
      default: ok = Number();
    }
    --depth_;
    return ok;
  }
  bool Members(char close, bool object) {
    ++p_;
    Space();
    if (p_ < s_.size() && s_[p_] == close) return ++p_, true;
    for (;;) {
      Space();
      if (object) {
        if (p_ >= s_.size() || s_[p_] != '"' || !String()) return false;
        Space();
        if (p_ >= s_.size() || s_[p_++] != ':') return false;
        Space();
      }
      if (!Value()) return false;
      Space();
      if (p_ >= s_.size()) return false;
      if (s_[p_] == close) return ++p_, true;
      if (s_[p_++] != ',') return false;
    }
  }
  bool String() {
    ++p_;
    while (p_ < s_.size()) {
      const uint8_t c = uint8_t(s_[p_++]);
      if (c == '"') return true;
      if (c < 0x20 || c >= 0x80) return false;  // the printer writes ASCII only
      if (c != '\\') continue;
      if (p_ >= s_.size()) return false;
      const char e = s_[p_++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i)
          if (p_ >= s_.size() || !isxdigit(uint8_t(s_[p_++]))) return false;
      } else if (!std::strchr("\"\\/bfnrt", e)) {
        return false;
      }
    }
    return false;
  }
  bool Number() {
    const size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    if (p_ >= s_.size() || !isdigit(uint8_t(s_[p_]))) return false;
    if (s_[p_] == '0' && p_ + 1 < s_.size() && isdigit(uint8_t(s_[p_ + 1]))) return false;
    while (p_ < s_.size() && isdigit(uint8_t(s_[p_]))) ++p_;
    return p_ > start;
  }
  bool Word(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(p_, n, w) != 0) return false;
    p_ += n;
    return true;
  }
  void Space() {
    while (p_ < s_.size() && std::strchr(" \t\r\n", s_[p_]) && s_[p_] != 0) ++p_;
  }

  const std::string& s_;
  size_t p_ = 0;
  int depth_ = 0;
};

TEST(PrintJson, Checker) {
  for (const char* good : {"{}", "{\"a\":[1,\"x\\u00ff\",true,null,{}]}", " [ 0 , -12 ] "})
    EXPECT_TRUE(JsonChecker(good).Valid()) << good;
  for (const char* bad : {"", "{", "{\"a\":1,}", "[01]", "\"\t\"", "{\"a\" 1}", "[1] x", "\"\\x\""})
    EXPECT_FALSE(JsonChecker(bad).Valid()) << bad;
}

TEST(PrintJson, SameItemsAsInfo) {
  // A PE32+ image with a section name, module and function of every kind of byte.
  x86dasm::test::PeBuilder b;
  b.SetPe32Plus(0x140000000ull);
  const int text = b.AddSection(std::string("t\"\\\x01\x7F\xC4", 6), x86dasm::test::kCode, {0xC3});
  b.SetEntryPoint(x86dasm::test::Ref{text, 0});
  b.AddImport("K\tL.dll", {x86dasm::test::Import::Name("A\xFF"), x86dasm::test::Import::Ordinal(7),
                          x86dasm::test::Import::Raw(0x70000000)});
  b.AddExport("exp", x86dasm::test::Ref{text, 0});
  const std::string path = WriteTemp("wide.exe", b.Build());
  PrintRun info = RunPrinter({"--info", path});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out,
            "kind\tPE32+ image\nsize\t" + std::to_string(ReadAll(path).size()) +
                "\nentry\t00000200\n"
                "header\tNumberOfSections\t3\nheader\tAddressOfEntryPoint\t1000\n"
                "header\tImageBase\t140000000\nheader\tSectionAlignment\t1000\n"
                "header\tFileAlignment\t200\nheader\tNumberOfRvaAndSizes\t10\n"
                "section\tt\"\\..\xC4\t1\t1000\t200\t200\tCode,Executable,Readable\n"
                "section\t.idata\t76\t2000\t200\t400\tInit. data,Readable,Writeable\n"
                "section\t.edata\t41\t3000\t200\t600\tInit. data,Readable\n"
                "import\tK.L.dll\tA\xFF\nimport\tK.L.dll\tOZ: 0007\n"
                "import\tK.L.dll\t<Address error!>\n"
                "export\texp\t00000200\n");
  PrintRun json = RunPrinter({"--info", "--json", path});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
  EXPECT_TRUE(json.out.starts_with(
      "{\"kind\":\"PE32+ image\",\"size\":" + std::to_string(ReadAll(path).size()) +
      ",\"entry\":512,\"header\":{\"NumberOfSections\":3,\"AddressOfEntryPoint\":4096,"
      "\"ImageBase\":5368709120,\"SectionAlignment\":4096,\"FileAlignment\":512,"
      "\"NumberOfRvaAndSizes\":16},\"sections\":[{\"name\":\"t\\\"\\\\\\u0001\\u007F\\u00C4\","
      "\"VirtualSize\":1,\"VirtualAddress\":4096,\"SizeOfRawData\":512,\"PointerToRawData\":512,"
      "\"flags\":[\"Code\",\"Executable\",\"Readable\"]},")) << json.out;
  EXPECT_NE(json.out.find("],\"imports\":[{\"module\":\"K\\u0009L.dll\",\"function\":\"A\\u00FF\"},"
                          "{\"module\":\"K\\u0009L.dll\",\"ordinal\":7},"
                          "{\"module\":\"K\\u0009L.dll\",\"address_error\":true}],"
                          "\"exports\":[{\"name\":\"exp\",\"offset\":512}]}\n"),
            std::string::npos) << json.out;

  // The messages that stand for items, and the other kinds of file.
  json = RunPrinter({"--info", "--json", Fixture("hello.exe")});
  EXPECT_NE(json.out.find(",\"exports_message\":\"This programm doesn't export any functions!\"}"),
            std::string::npos);
  json = RunPrinter({"--info", "--json", Fixture("dosprog.exe")});
  EXPECT_EQ(json.out, "{\"kind\":\"DOS program\",\"size\":555,\"entry\":527}\n");
  json = RunPrinter({"--info", "--json", WriteTemp("small.bin", {'M', 'Z', 0, 0})});
  EXPECT_EQ(json.out, "{\"kind\":\"other\",\"size\":4,\"entry_message\":\"No entry point: neither "
                      "a PE image nor a DOS program with its entry in the file\"}\n");
}

TEST(PrintJson, EveryCorpusFileIsValid) {
  std::vector<std::string> paths{Fixture("hello.exe"), Fixture("exports.dll"), Fixture("dosprog.exe")};
  for (const std::string& name : CorpusFiles()) paths.push_back(std::string(CORPUS_DIR) + "/" + name);
  for (const std::string& path : paths) {
    PrintRun r = RunPrinter({"--info", "--json", path}, false, nullptr, /*checkLeaks=*/false);
    EXPECT_EQ(r.exitCode, 0) << path;
    EXPECT_TRUE(JsonChecker(r.out).Valid()) << path;
  }
}

TEST(PrintInfo, WideAndDotNetImages) {
  const struct {
    const char* file;
    const char* kind;
    const char* imageBase;
    const char* item;
    const char* entry = "entry\t00000200";
  } cases[] = {
      {"ibknoreloc64.exe", "kind\tPE32+ image", "header\tImageBase\tFFFFFFFFFFFF0000",
       "import\tkernel32.dll\tExitProcess"},
      {"ldrsnaps64.exe", "kind\tPE32+ image", "header\tImageBase\t400000",
       "import\tntdll.dll\tRtlGetNtGlobalFlags"},
      {"no_dd64.exe", "kind\tPE32+ image", "header\tNumberOfRvaAndSizes\t0",
       "imports\tThis programm doesn't import any functions!?!"},
      {"dotnet20.exe", "kind\tPE image", "header\tImageBase\t400000",
       "clr\t.NET assembly: its code is CIL, not x86", "entry\t0000053E"},
  };
  for (const auto& c : cases) {
    PrintRun r = RunPrinter({"--info", std::string(CORPUS_DIR) + "/" + c.file});
    ASSERT_EQ(r.exitCode, 0) << c.file;
    const std::vector<std::string> lines = x86dasm::test::SplitLines(r.out);
    EXPECT_EQ(lines.at(0), c.kind) << c.file;
    EXPECT_EQ(lines.at(2), c.entry) << c.file;
    for (const char* item : {c.imageBase, c.item})
      EXPECT_NE(std::find(lines.begin(), lines.end(), item), lines.end()) << c.file << ": " << item;
  }
}

// A PE32+ program: its default view is asm64, which always decodes the full set; --isa classic
// needs --view asm32 for it; --strings, --from and --xrefs work in the 64-bit view.
TEST(PrintWideCode, DefaultViewAndInstructionSet) {
  x86dasm::test::PeBuilder b;
  b.SetPe32Plus(0x140000000ull);
  // push rbp; mov rbp,rsp; lea rcx,[rip+text]; call [rip+slot]; ret; then a text.
  const int text = b.AddSection(".text", x86dasm::test::kCode, {0x55, 0x48, 0x89, 0xE5, 0x48, 0x8D, 0x0D});
  const int data = b.AddSection(".data", x86dasm::test::kData);
  const uint32_t hello = b.AppendString(data, "Hello, 64-bit world");
  b.AppendRipDisplacement(text, x86dasm::test::Ref{data, hello});
  b.Append(text, {0xFF, 0x15});
  b.AppendRipDisplacement(text, x86dasm::test::PeBuilder::ImportSlotRef(0, 0));
  b.Append(text, {0xC3});
  b.SetEntryPoint(x86dasm::test::Ref{text, 0});
  b.AddImport("KERNEL32.dll", {x86dasm::test::Import::Name("ExitProcess")});
  const std::string path = WriteTemp("wide_code.exe", b.Build());
  auto hex = [](uint64_t v, int digits) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.*llX", digits, static_cast<unsigned long long>(v));
    return std::string(buf);
  };
  const std::string code = hex(b.SectionFileOffset(text), 8);
  const std::string slot = hex(b.ImportSlotAddress64(0, 0), 8);

  const PrintRun byDefault = RunPrinter({path});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  for (std::vector<std::string> args : {std::vector<std::string>{"--view", "asm64"},
                                        {"--isa", "full"},
                                        {"--view=asm64", "--isa=full"}}) {
    args.push_back(path);
    const PrintRun r = RunPrinter(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.out, byDefault.out) << args[0];
  }
  const PrintRun narrow = RunPrinter({"--view", "asm32", path});
  EXPECT_EQ(narrow.exitCode, 0);
  EXPECT_NE(narrow.out, byDefault.out);
  EXPECT_EQ(RunPrinter({"--view", "asm32", "--isa", "classic", path}).out, narrow.out);

  // --isa classic alone names a set that cannot decode the default view of a PE32+ image.
  const PrintRun refused = RunPrinter({"--isa", "classic", path});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with(
      "x86dasm-print: --isa classic cannot decode 64-bit code: a PE32+ image is shown as --view "
      "asm64 by default (give --view asm32 to decode it as 32-bit code)\n"))
      << refused.err;

  // --from, --lines and --strings in the 64-bit view: the lines of the whole listing.
  const PrintRun strings = RunPrinter({"--strings", path});
  ASSERT_EQ(strings.exitCode, 0);
  EXPECT_TRUE(HasLineMatching(strings.out, R"(\+db\t"Hello, 64-bit world",0$)")) << strings.out;
  // The listing from the code's first byte (a walk from offset 0 through the headers need not
  // meet it).
  const PrintRun fromCode = RunPrinter({"--from", code, path});
  ASSERT_EQ(fromCode.exitCode, 0);
  const std::vector<std::string> all = x86dasm::test::SplitLines(fromCode.out);
  const PrintRun part = RunPrinter({"--from", code, "--lines", "2", "--view", "asm64", path});
  ASSERT_EQ(part.exitCode, 0);
  ASSERT_GE(all.size(), 2u);
  EXPECT_TRUE(all[0].starts_with(" " + code)) << all[0];
  EXPECT_EQ(x86dasm::test::SplitLines(part.out), std::vector<std::string>(all.begin(), all.begin() + 2));

  {
    EXPECT_TRUE(HasLineMatching(fromCode.out, " call\t\\[" + slot + "\\] -> ExitProcess$")) << fromCode.out;
    EXPECT_TRUE(HasLineMatching(fromCode.out,
                                R"( lea\trcx,qword ptr \[14000[0-9A-F]{4}\] -> "Hello, 64-bit world"$)"))
        << fromCode.out;
    // The import slot is referred to by the call through it.
    const PrintRun xrefs =
        RunPrinter({"--xrefs", hex(b.FileOffset(x86dasm::test::PeBuilder::ImportSlotRef(0, 0)), 1), path});
    EXPECT_EQ(xrefs.exitCode, 0);
    EXPECT_TRUE(HasLineMatching(xrefs.out, " call\t\\[" + slot + "\\] -> ExitProcess$")) << xrefs.out;
  }

  // --info names the image and says nothing of 32-bit code.
  for (std::vector<std::string> args : {std::vector<std::string>{"--info", path}, {"--info", "--json", path}}) {
    const PrintRun info = RunPrinter(args);
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.out.find("PE32+ image"), std::string::npos);
    EXPECT_EQ(info.out.find("32-bit"), std::string::npos) << info.out;
  }
  const PrintRun help = RunPrinter({"--help"});
  for (const char* text : {"--view asm64|asm32|asm16|hex", "--isa classic|full", "64-bit for PE32+ images"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

TEST(PrintInfo, TablesSharingOneLongName) {
  // Every item is written, each name whole up to the list's limit.
  const std::string name = x86dasm::test::SharedName(1024);
  PrintRun r = RunPrinter({"--info", WriteTemp("names.dll", x86dasm::test::MakeSharedNameExports(3000, 1024))});
  ASSERT_EQ(r.exitCode, 0);
  std::vector<std::string> lines = x86dasm::test::SplitLines(r.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "export\t" + name + "\t00000200"), 3000);
  r = RunPrinter({"--info", WriteTemp("modules.exe", x86dasm::test::MakeSharedModuleImports(3000, 1024))});
  ASSERT_EQ(r.exitCode, 0);
  lines = x86dasm::test::SplitLines(r.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "import\t" + name + "\tF1"), 3000);
}

}  // namespace

namespace {

TEST(PrintFind, OffsetsOfEveryMatch) {
  // 0 1 2 3 4 5 6 7 8 9
  const std::string path =
      WriteTemp("find.bin", {0xAA, 0xAA, 0xAA, 0xE8, 0x01, 0x02, 0x03, 0x04, 'h', 'I'});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    const char* err;
  } cases[] = {
      {{"--find", "AA AA"}, 0, "00000000\n00000001\n", ""},  // overlapping matches
      {{"--find", "e8????????"}, 0, "00000003\n", ""},
      {{"--find=?? 49"}, 0, "00000008\n", ""},
      {{"--find", "49 ??"}, 1, "", ""},  // the wildcard lies past the end of the file
      {{"--find", "AA AA AA E8 01 02 03 04 68 49 00"}, 1, "", ""},  // longer than the file
      {{"--find-text", "hI"}, 0, "00000008\n", ""},
      {{"--find-text", "HI"}, 1, "", ""},  // case-sensitive
      {{"--find", "E8 0"}, 2, "",
       "x86dasm-print: --find takes a hexadecimal byte pattern, not 'E8 0': each byte needs two "
       "hexadecimal digits\n"},
      {{"--find", "E8 ?"}, 2, "", "not 'E8 ?': a wildcard is two question marks, ??\n"},
      {{"--find", ""}, 2, "", "not '': no bytes\n"},
      {{"--find-text", ""}, 2, "", "--find-text needs a text\n"},
      {{"--find", "AA", "--find-text", "a"}, 2, "", "only one --find or --find-text"},
      {{"--find", "AA", "--from", "1"}, 2, "", "--find and --find-text take no listing options"},
      {{"--find", "AA", "--info"}, 2, "", "cannot be combined"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(path);
    SCOPED_TRACE(args[0] + " " + args[1]);
    PrintRun r = RunPrinter(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exitCode != 2) {
      EXPECT_EQ(r.err, "");
    }
  }
  // An empty file has nothing to find.
  PrintRun r = RunPrinter({"--find", "??", WriteTemp("find_empty.bin", {})});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
}

// The nasm DOS program: its load module is the code; the lines in the default (16-bit) view.
TEST(PrintXrefs, DosProgram) {
  const std::string dos = Fixture("dosprog.exe");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    const char* err;
  } cases[] = {
      {{"--xrefs", "220"}, 0, " 00000216 E80700               call\t0020\n", ""},
      {{"--xrefs", "0x225"}, 0, " 00000219 9A25000000           call\t0000:0025\n", ""},
      {{"--xrefs", "20F", "--program-offsets"}, 0, ":0000001E EBEF                 jmp\t000F\n", ""},
      {{"--strings", "--xrefs", "20F"}, 0, " 0000021E EBEF                 jmp\t000F\n", ""},
      {{"--xrefs", "216"}, 1, "", ""},
      {{"--xrefs", "22B"}, 1, "", "x86dasm-print: Invalid goto address: 0000022B\n"},
      {{"--xrefs", "100000000"}, 1, "", "Invalid goto address: 100000000\n"},
      {{"--xrefs", "xyz"}, 2, "", "--xrefs takes a hexadecimal offset, not 'xyz'\n"},
      {{"--xrefs", "220", "--view", "hex"}, 2, "", "--xrefs lists assembler lines"},
      {{"--xrefs", "220", "--lines", "1"}, 2, "", "--xrefs lists assembler lines"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dos);
    SCOPED_TRACE(args[0] + " " + args[1]);
    PrintRun r = RunPrinter(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The mingw-w64 program: the lines --xrefs prints are lines of the listing that name the target,
// and a file without code sections has none.
TEST(PrintXrefs, PeProgram) {
  const std::string exe = Fixture("hello.exe");
  PrintRun listing = RunPrinter({exe});
  ASSERT_EQ(listing.exitCode, 0);
  const std::vector<std::string> lines = x86dasm::test::SplitLines(listing.out);
  // The jump stub of GetVersion and the calls of it.
  std::string stub;
  for (const std::string& l : lines)
    if (l.find("jmp\t[") != std::string::npos && l.ends_with("] -> GetVersion")) stub = l.substr(1, 8);
  ASSERT_FALSE(stub.empty());
  PrintRun r = RunPrinter({"--xrefs", stub, exe});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> refs = x86dasm::test::SplitLines(r.out);
  ASSERT_FALSE(refs.empty());
  for (const std::string& l : refs) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
    EXPECT_TRUE(std::regex_search(l, std::regex(R"(\t)" + stub + " => GetVersion$"))) << l;
  }
  EXPECT_TRUE(std::is_sorted(refs.begin(), refs.end()));

  x86dasm::test::PeBuilder pe;
  pe.AddSection(".data", x86dasm::test::kData, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF});
  const std::string noCode = WriteTemp("nocode.exe", pe.Build());
  r = RunPrinter({"--xrefs", "200", noCode});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace x86dasm {
namespace {

// The window's copy and cross-reference list come from the same core functions as the printer's
// output: for real files, in their default views, they agree byte for byte.
TEST(PrintAgainstCore, CopyTextAndCrossReferences) {
  const struct {
    std::string path;
    std::vector<std::string> view;  // options of the view; none: the default view
    InstructionSet isa;
  } files[] = {
      {Fixture("hello.exe"), {}, InstructionSet::Classic},
      {Fixture("dosprog.exe"), {}, InstructionSet::Classic},
      {std::string(CORPUS_DIR) + "/tls.exe", {}, InstructionSet::Classic},
      // A PE32+ image in its default view, asm64; a PE32 image with the full set.
      {std::string(CORPUS_DIR) + "/normal64.exe", {}, InstructionSet::Full},
      {Fixture("hello.exe"), {"--isa", "full"}, InstructionSet::Full},
      {Fixture("hello.exe"), {"--view", "asm64"}, InstructionSet::Full},
  };
  for (const auto& f : files) {
    const std::string& path = f.path;
    SCOPED_TRACE(path + (f.view.empty() ? "" : " " + f.view[0] + " " + f.view[1]));
    FileImage file;
    const LoadResult load = LoadFile(file, path.c_str());
    ASSERT_TRUE(load.Ok());
    ImageLock lock(file);
    const ImageView image = lock.View();
    const int mode = load.kind == ImageKind::DosProgram       ? 16
                     : load.pe32Plus || (!f.view.empty() && f.view.back() == "asm64") ? 64
                                                              : 32;
    for (bool strings : {false, true}) {
      const ListingSettings settings =
          MakeListingSettings(image, mode, PeLabels(file.Labels(), mode), strings, false,
                              load.programOffsetsAvailable, f.isa);
      std::vector<std::string> args = f.view;
      if (strings) args.push_back("--strings");
      args.push_back(path);
      PrintRun printed = RunPrinter(args);
      ASSERT_EQ(printed.exitCode, 0);
      std::string copied;
      EXPECT_TRUE(AppendAsmText(settings, 0, image.size, UINT64_MAX, copied).ended);
      EXPECT_EQ(copied, printed.out);

      // The cross-references of the targets of a few lines, by the window's index.
      const ReferenceContext context =
          MakeReferenceContext(image, mode, load.IsPe(), load.programOffsetsAvailable);
      const std::vector<CodeRange> ranges = FindCodeRanges(image, load.kind);
      XrefIndex index;
      ASSERT_TRUE(BuildXrefIndex(settings, context, ranges, index));
      EXPECT_GT(index.Size(), 0u);
      const std::vector<std::string> lines = x86dasm::test::SplitLines(printed.out);
      // The first six lines that are referred to, and the first one that is not.
      int referred = 0, unreferred = 0;
      for (size_t i = 0; i < lines.size() && (referred < 6 || unreferred < 1); ++i) {
        const std::string target = lines[i].substr(1, 8);
        const std::vector<uint32_t> sources = index.SourcesOf(uint32_t(std::stoul(target, nullptr, 16)));
        if (sources.empty() ? unreferred++ > 0 : referred++ >= 6) continue;
        std::string expected;
        ListingLine line;
        for (uint32_t source : sources) {
          BuildAsmLine(settings, source, line);
          AppendPrintedLine(expected, line.text.View());
        }
        std::vector<std::string> xargs = f.view;
        if (strings) xargs.push_back("--strings");
        xargs.insert(xargs.end(), {"--xrefs", target, path});
        PrintRun r = RunPrinter(xargs);
        EXPECT_EQ(r.exitCode, expected.empty() ? 1 : 0) << target;
        EXPECT_EQ(r.out, expected) << target;
      }
      EXPECT_GT(referred, 0);
    }
    std::string hex;
    EXPECT_TRUE(AppendHexText(image, 0, image.size + 1, UINT64_MAX, hex).ended);
    EXPECT_EQ(hex, RunPrinter({"--view", "hex", path}).out);
  }
}

// ELF files: --info names them and lists their segments, sections, libraries and symbols as
// readelf does; the default view follows their code; C++ names demangled unless asked.
TEST(PrintElf, InfoAndDefaultView) {
  const PrintRun info = RunPrinter({"--info", Fixture("elf64-pie")});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("kind\tELF64 x86-64 position-independent executable\n"), std::string::npos);
  EXPECT_NE(info.out.find("\nsection\t.text\tPROGBITS\t"), std::string::npos);
  EXPECT_NE(info.out.find("\nsegment\tINTERP\t"), std::string::npos);
  EXPECT_NE(info.out.find("\nneeded\tlibc.so.6\n"), std::string::npos);
  EXPECT_NE(info.out.find("\nimport\tlibc.so.6\tputs\tGLIBC_2.2.5\n"), std::string::npos);
  EXPECT_NE(info.out.find("\nentry\t000010"), std::string::npos) << info.out;
  const PrintRun json = RunPrinter({"--info", "--json", Fixture("libelftest.so")});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"kind\":\"ELF64 x86-64 shared object\",", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("{\"name\":\"lib_new\",\"version\":\"LIBTEST_2.0\",\"address\":"),
            std::string::npos);
  const PrintRun object = RunPrinter({"--info", Fixture("elfobj.o")});
  EXPECT_NE(object.out.find("entry\tNo entry point: e_entry is 0\n"), std::string::npos);

  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* expected;  // a text of the listing
  };
  const Case cases[] = {
      {"elf64-pie", {}, "add\trsp,08\n"},        // x86-64 code in the 64-bit view
      {"elf64-pie", {}, "@plt\n"},               // calls of PLT stubs named
      {"elf32-nopie", {}, " -> puts@plt\n"},     // i386 code, its PLT names
      {"elf64-cpp", {}, " -> shapes::Scale(shapes::Circle const&, int)\n"},
      {"elf64-cpp", {"--names-as-stored"}, " -> _ZN6shapes5ScaleERKNS_6CircleEi\n"},
      // Label lines, their names as the demangling setting has them.
      {"elf64-pie", {}, "\nmain:\n "},
      {"elf64-pie", {}, "\nputs@plt:\n "},
      {"elf64-cpp", {}, "\nshapes::Scale(shapes::Circle const&, int):\n "},
      {"elf64-cpp", {"--names-as-stored"}, "\n_ZN6shapes5ScaleERKNS_6CircleEi:\n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.expected);
    std::vector<std::string> args = c.args;
    args.push_back(Fixture(c.file));
    const PrintRun r = RunPrinter(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos);
  }
  // i386 code is decoded with the full set by default, as --isa full does.
  EXPECT_EQ(RunPrinter({Fixture("elf32-nopie")}).out,
            RunPrinter({"--isa", "full", "--view", "asm32", Fixture("elf32-nopie")}).out);
  const PrintRun classic = RunPrinter({"--isa", "classic", Fixture("elf64-pie")});
  EXPECT_EQ(classic.exitCode, 2);
  EXPECT_NE(classic.err.find("an x86-64 ELF file is shown as --view asm64"), std::string::npos);
}

}  // namespace
}  // namespace x86dasm

namespace x86dasm {
namespace {

// The user's notes in the printer: a data folder of the test's own in place of the user's.
class PrintNotes : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "print_notes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    // push ebp; mov ebp,esp; nop; ret, then 12 bytes of zeros.
    bytes_ = {0x55, 0x89, 0xE5, 0x90, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file_ = dir_ + "/code.bin";
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    key_ = *HashContent(bytes_.data(), bytes_.size());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string NotesJson(const std::string& notes) const {
    return "{\"format\":\"x86dasm-notes\",\"version\":1,\n \"file\":{\"size\":17,\"xxh3_128\":\"" +
           key_.HashHex() + "\"},\n \"notes\":[" + notes + "\n ]}\n";
  }
  std::string Db() const { return dir_ + "/data/x86dasm/notes.sqlite"; }

  std::string dir_, file_;
  std::vector<uint8_t> bytes_;
  FileKey key_;
};

TEST_F(PrintNotes, NamesAndCommentsOfTheDatabaseInTheListing) {
  const PrintRun plain = RunPrinter({file_});
  ASSERT_EQ(plain.exitCode, 0);
  // Printing creates no database.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data"));

  const std::string notes = NotesJson(
      "\n  {\"offset\":0,\"name\":\"frame\",\"comment\":\"saves ebp\"},"
      "\n  {\"offset\":4,\"comment\":\"returns \\\"nothing\\\"\"}");
  PrintRun r = RunPrinter({"--import-notes", Write("in.json", notes), file_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "3 notes set in " + Db() + "\n");
  const std::string noted =
      "frame:\n"
      " 00000000 55                   push\tebp  ; saves ebp\n"
      " 00000001 89E5                 mov\tebp,esp\n"
      " 00000003 90                   nop\t\n"
      " 00000004 C3                   ret\t  ; returns \"nothing\"\n";
  r = RunPrinter({"--lines", "4", file_});
  EXPECT_EQ(r.out, noted);
  EXPECT_EQ(r.err, "");
  // Split over threads at every byte, each line keeps its notes.
  setenv("X86DASM_CHUNK_BYTES", "1", 1);
  EXPECT_EQ(RunPrinter({"--threads", "7", "--lines", "4", file_}).out, noted);
  EXPECT_EQ(RunPrinter({"--threads", "7", "--view", "hex", file_}).out,
            RunPrinter({"--threads", "1", "--view", "hex", file_}).out);
  unsetenv("X86DASM_CHUNK_BYTES");
  EXPECT_EQ(RunPrinter({"--no-notes", file_}).out, plain.out);
  EXPECT_EQ(RunPrinter({"--from", "1", "--lines", "1", file_}).out, " 00000001 89E5                 mov\tebp,esp\n");
  r = RunPrinter({"--view", "hex", file_});
  EXPECT_EQ(x86dasm::test::SplitLines(r.out).at(0), "frame:");
  EXPECT_TRUE(r.out.find("  ; saves ebp  ; returns \"nothing\"\n") != std::string::npos) << r.out;

  // Exported as the notes file was written, read back instead of the database.
  const std::string exported = dir_ + "/out.json";
  r = RunPrinter({"--export-notes", exported, file_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(exported), notes);
  const std::string moved = dir_ + "/moved.sqlite";
  std::filesystem::rename(Db(), moved);
  EXPECT_EQ(RunPrinter({"--lines", "4", file_}).out,
            RunPrinter({"--no-notes", "--lines", "4", file_}).out);
  EXPECT_EQ(RunPrinter({"--lines", "4", "--notes-json", exported, file_}).out, noted);
  EXPECT_EQ(RunPrinter({"--lines", "4", "--notes-db", moved, file_}).out, noted);
  // Another file's notes are not its own.
  const std::string other = Write("other.bin", "\x90\x90\x90");
  EXPECT_EQ(RunPrinter({"--notes-db", moved, other}).out,
            RunPrinter({"--no-notes", other}).out);
}

TEST_F(PrintNotes, ProblemsAreNamedAndChangeNothing) {
  ASSERT_EQ(RunPrinter({"--import-notes", Write("ok.json", NotesJson("{\"offset\":1,\"name\":\"kept\"}")), file_}).exitCode, 0);
  const std::string db = ReadAll(Db());
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"--import-notes", Write("far.json", NotesJson("{\"offset\":1,\"name\":\"new\"},{\"offset\":17,\"name\":\"far\"}")), file_},
       1, "x86dasm-print: " + dir_ + "/far.json: line 3, column 47: note 2: offset 17 lies past the end of the file (size 17). Nothing was imported.\n"},
      {{"--import-notes", Write("other.json", "{\"format\":\"x86dasm-notes\",\"version\":1,\"file\":{\"size\":17,\"xxh3_128\":\"" +
                                                  std::string(32, '0') + "\"},\"notes\":[]}"), file_},
       1, "the notes were made for another file"},
      {{"--notes-json", dir_ + "/far.json", file_}, 1, "note 2: offset 17 lies past the end"},
      {{"--notes-json", dir_ + "/missing.json", file_}, 1, "Couldn't open " + dir_ + "/missing.json (No such file"},
      {{"--notes-db", Write("bad.sqlite", std::string(4096, 'x')), file_}, 1, "bad.sqlite is damaged (file is not a database)"},
      {{"--import-notes", dir_ + "/ok.json", "--notes-db", dir_ + "/bad.sqlite", file_}, 1,
       "bad.sqlite is damaged (file is not a database); it is left as it is. Nothing was imported.\n"},
      {{"--export-notes", dir_ + "/x.json", "--import-notes", dir_ + "/ok.json", file_}, 2,
       "--export-notes and --import-notes cannot be combined"},
      {{"--export-notes", dir_ + "/x.json", "--view", "hex", file_}, 2, "take no other options than --notes-db"},
      {{"--notes-json", dir_ + "/ok.json", "--no-notes", file_}, 2, "--notes-json cannot be combined"},
      {{"--notes-db", file_}, 2, "no file given"},
      {{"--notes-db=", file_}, 2, "--notes-db needs a file"},
      {{"--no-notes=1", file_}, 2, "--no-notes takes no value"},
  };
  for (const auto& c : cases) {
    const PrintRun r = RunPrinter(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exitCode == 1) {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(ReadAll(Db()), db);
  EXPECT_EQ(ReadAll(dir_ + "/bad.sqlite"), std::string(4096, 'x'));
  // A damaged database of the user's own: the listing without notes, and a warning.
  std::ofstream(Db(), std::ios::binary) << std::string(4096, 'y');
  const PrintRun r = RunPrinter({"--lines", "1", file_});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, " 00000000 55                   push\tebp\n");
  EXPECT_EQ(r.err, "x86dasm-print: notes not shown: The notes database " + Db() +
                       " is damaged (file is not a database); it is left as it is.\n");
}

}  // namespace
}  // namespace x86dasm
