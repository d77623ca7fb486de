// The program under a limited address space, as a smaller machine limits it (ulimit -v): each case
// runs again in a child process, this test program with the case selected and
// X86DASM_LIMITED_CHILD set, whose address space is limited before it starts. The child runs the commands on huge results,
// then some of them again with its limit lowered to a little above what it uses, so that their
// allocations fail; every command must answer (with "Not enough memory!" where it gave up), the
// program must answer afterwards, and the child must exit with 0.
//
// A sanitized build cannot run these: AddressSanitizer reserves terabytes of address space.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QMimeData>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/dialogs/xrefs_dlg.h"
#include "gui/shell/commands.h"
#include "tests/gui/gui_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define X86DASM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define X86DASM_SANITIZED 1
#endif
#endif

namespace x86dasm::test {
namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr char kNotEnoughMemory[] = "Not enough memory!";

// A field of /proc/self/status in bytes ("VmSize").
uint64_t StatusBytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t value = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      value = std::strtoull(line + n + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(f);
  return value;
}

// Lowers the address space's limit to extra bytes above what the process has mapped, until the
// object goes; the limit the child started with comes back then.
class ShortOfMemory {
 public:
  explicit ShortOfMemory(uint64_t extra) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit low = saved_;
    low.rlim_cur = StatusBytes("VmSize") + extra;
    setrlimit(RLIMIT_AS, &low);
  }
  ~ShortOfMemory() { setrlimit(RLIMIT_AS, &saved_); }

 private:
  rlimit saved_{};
};

constexpr char kChildVariable[] = "X86DASM_LIMITED_CHILD";

#ifndef X86DASM_SANITIZED
struct ChildRun {
  int status = -1;
  std::string output;
};

extern "C" char** environ;

// Runs this program's case LimitedAddressSpace.<name> as the child, with its address space
// limited to limit bytes; its standard output and error are collected.
ChildRun RunLimited(const std::string& name, uint64_t limit) {
  ChildRun run;
  const std::string filter = "--gtest_filter=LimitedAddressSpace." + name;
  const std::string self = "/proc/self/exe";
  char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                        nullptr};
  const std::string mark = std::string(kChildVariable) + "=1";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(mark.c_str()));
  env.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    execve(argv[0], argv, env.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return run;
  }
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, size_t(n));
  close(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

#endif

void ExpectChildPassed(const std::string& name, uint64_t limit) {
#ifdef X86DASM_SANITIZED
  (void)name;
  (void)limit;
  GTEST_SKIP() << "a sanitized build's address space cannot be limited";
#else
  const ChildRun run = RunLimited(name, limit);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
      << "status " << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
  // What the child saw, for the log.
  for (size_t at = run.output.find("child: "); at != std::string::npos;
       at = run.output.find("child: ", at + 1))
    std::printf("%s\n", run.output.substr(at, run.output.find('\n', at) - at).c_str());
#endif
}

class LimitedAddressSpace : public GuiTest {
 protected:
  static bool InChild() { return std::getenv(kChildVariable) != nullptr; }

  // The program answers: keys move the listing, it paints, and File > Exit closes it.
  void ExpectAnswersAndExits() {
    ListingWindow* w = app->Listing();
    app->activateWindow();
    w->setFocus();
    const int32_t top = w->Model()->State().view.top;
    QTest::keyClick(w, top == 0 ? Qt::Key_End : Qt::Key_Home);
    EXPECT_NE(w->Model()->State().view.top, top);
    w->viewport()->grab();
    Command(kCmExit);
    QApplication::processEvents();
    EXPECT_FALSE(app->isVisible());
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const platform::MessageBoxCall& m : messages) texts.push_back(m.text);
    return texts;
  }
};

// 24 MiB of calls to offset 0: X lists 5,033,164 callers; short of memory, a new scan gives up.
TEST_F(LimitedAddressSpace, CrossReferencesOfManyCallers) {
  if (!InChild()) return ExpectChildPassed("CrossReferencesOfManyCallers", 4 * kGiB);
  constexpr uint32_t kCalls = (24u << 20) / 5;
  ListingWindow* w = Open(WriteFile("limited_callers.bin", ManyCallers(kCalls)));
  Command(kCmCrossReferences);
  ASSERT_TRUE(messages.empty()) << messages[0].text;
  XrefsDialog* list = w->CrossReferences()->Dialog();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Model()->rowCount(), int(kCalls));
  list->List()->scrollToBottom();
  list->List()->viewport()->grab();
  std::printf("child: %d rows listed, peak %llu MiB\n", list->Model()->rowCount(),
              static_cast<unsigned long long>(StatusBytes("VmHWM") / kMiB));
  list->close();
  // The string search needs an index of its own, for which there is no room now.
  Command(kCmAutoStringSearch);
  {
    ShortOfMemory low(24 * kMiB);
    Command(kCmCrossReferences);
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{kNotEnoughMemory});
  EXPECT_EQ(w->CrossReferences()->Dialog(), nullptr);
  std::printf("child: short of memory, X said \"%s\"\n",
              messages.empty() ? "" : messages[0].text.c_str());
  // With room again it works.
  messages.clear();
  Command(kCmCrossReferences);
  EXPECT_TRUE(messages.empty());
  ASSERT_NE(w->CrossReferences()->Dialog(), nullptr);
  EXPECT_EQ(w->CrossReferences()->Dialog()->Model()->rowCount(), int(kCalls));
  ExpectAnswersAndExits();
}

// A copy whose text is just under the limit, and its text asked for; a selection whose text
// passes the limit; short of memory, a copy gives up and the clipboard keeps what it had.
TEST_F(LimitedAddressSpace, CopiesUpToTheLimit) {
  if (!InChild()) return ExpectChildPassed("CopiesUpToTheLimit", 4 * kGiB);
  // A nop's line is 36 bytes of text.
  const uint64_t nops = kMaxCopyText / 36;
  Open(WriteFile("limited_nops.bin", std::string(size_t(nops), '\x90')));
  Command(kCmSelectAll);
  Command(kCmCopyLines);
  ASSERT_TRUE(messages.empty()) << messages[0].text;
  QClipboard* clipboard = QGuiApplication::clipboard();
  EXPECT_EQ(uint64_t(clipboard->mimeData()->data("text/plain").size()), nops * 36);
  EXPECT_EQ(uint64_t(clipboard->text().size()), nops * 36);
  std::printf("child: %llu bytes copied, peak %llu MiB\n",
              static_cast<unsigned long long>(nops * 36),
              static_cast<unsigned long long>(StatusBytes("VmHWM") / kMiB));
  // Asked for as a string (two bytes a character) with no room for it: nothing, and the message
  // once the event loop runs.
  {
    ShortOfMemory low(64 * kMiB);
    EXPECT_TRUE(clipboard->text().isEmpty());
  }
  QApplication::processEvents();
  EXPECT_EQ(Texts(), std::vector<std::string>{kNotEnoughMemory});
  messages.clear();
  // A second 256 MiB of text with no room for it: the clipboard keeps the first.
  {
    ShortOfMemory low(64 * kMiB);
    Command(kCmCopyLines);
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{kNotEnoughMemory});
  EXPECT_EQ(uint64_t(clipboard->mimeData()->data("text/plain").size()), nops * 36);
  // With room again.
  Command(kCmCopyBytes);
  EXPECT_EQ(uint64_t(clipboard->mimeData()->data("text/plain").size()), nops * 3 - 1);
  // 32 MiB of nops: 1.2 GB of text, refused.
  messages.clear();
  OpenWithDialog(WriteFile("limited_nops32.bin", std::string(32 << 20, '\x90')));
  Command(kCmSelectAll);
  Command(kCmCopyLines);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Copy");
  std::printf("child: 32 MiB of nops: \"%s\"\n", messages[0].text.c_str());
  ExpectAnswersAndExits();
}

// Short of memory, every command of the menus, keys and mouse in every view: those that need
// memory in proportion to the file (cross-references, copies) give up with "Not enough memory!",
// the others work, and nothing ends the program.
TEST_F(LimitedAddressSpace, EveryCommandShortOfMemory) {
  if (!InChild()) return ExpectChildPassed("EveryCommandShortOfMemory", 4 * kGiB);
  ListingWindow* w = Open(WriteFile("short_callers.bin", ManyCallers((24u << 20) / 5)));
  w->Finder()->Find(FindRequest{FindKind::ListingText, "call\t00000000", false, false}, true);
  static constexpr int kCommands[] = {
      kCmSelectAll,  kCmCopyLines,  kCmCopyBytes,       kCmClearSelection, kCmCrossReferences,
      kCmFindNext,   kCmFindPrevious, kCmBack,          kCmForward,        kCmGotoEP,
      kCmZoomIn,     kCmZoomOut,    kCmZoomNormal,      kCmFileOffsets,    kCmProgramOffsets,
      kCmGoto,       kCmImageProps, kCmImports,         kCmExports,        kCmReturn,
      kCmJmpReturn};
  int failed = 0;
  for (int view : {kCm32Bit, kCm16Bit, kCmHexDump, kCmAutoStringSearch, kCm32Bit}) {
    const size_t before = messages.size();
    {
      ShortOfMemory low(32 * kMiB);
      Command(view);
      for (int id : kCommands) Command(id);
      QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 60));
      Command(kCmCopyLines);
      for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_Up, Qt::Key_Home, Qt::Key_Down})
        QTest::keyClick(w, key);
      QTest::keyClick(w, Qt::Key_Down, Qt::ShiftModifier);
      w->Wheel(WheelTurn{-120, false, false});
      w->viewport()->grab();
    }
    // The commands that gave up said why, and none said anything else.
    for (size_t i = before; i < messages.size(); ++i) {
      const std::string& text = messages[i].text;
      if (text == kNotEnoughMemory) ++failed;
      else EXPECT_NE(messages[i].title, "Copy") << text;
    }
    if (QWidget* xrefs = w->CrossReferences()->Dialog()) xrefs->close();
  }
  EXPECT_GT(failed, 0);
  std::printf("child: short of memory, %d commands gave up with \"%s\"\n", failed,
              kNotEnoughMemory);
  // With room again the commands work.
  messages.clear();
  Command(kCmSelectAll);
  Command(kCmCopyBytes);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("text/plain").size(),
            qsizetype(w->Model()->State().view.fileSize) * 3 - 1);
  ExpectAnswersAndExits();
}

}  // namespace
}  // namespace x86dasm::test
