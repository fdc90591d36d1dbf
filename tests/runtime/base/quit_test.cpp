/*
 * Checks how the process ends: the report and status of fatal errors and crashes, SIGTERM during a
 * card write, and the restart into a new program. Apart from SelfExe, each test runs the ending in
 * a child through runChild, and the parent then judges the exit status, the captured standard
 * error and the files left in a temporary directory. Nothing else comes back from the child, so
 * its body reports trouble by exit code: 97 and 98 for a failed setup, 99 for a call that should
 * not have returned.
 */
#include "runtime/base/quit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "child.h"
#include "tempdir.h"
#include "runtime/base/log.h"
#include "runtime/base/logw.h"
#include "runtime/base/quit_calls.h"
#include "common/disc.h"
#include "runtime/hw/card.h"

// Outside any anonymous namespace, so the dynamic symbol table names them.
namespace quittest {
// Kept out of line so that it has a frame of its own: the report tests search the printed call
// stack for this function's name and for crashHere's.
__attribute__((noinline)) void throwFromHere() {
  throw std::runtime_error("thread constructor failed");
  __asm__ volatile("" ::: "memory");
}
__attribute__((noinline)) void crashHere() {
  volatile uintptr_t addr = 0x10;  // not a constant, so the compiler lets it fault
  *reinterpret_cast<volatile int*>(addr) = 1;
  __asm__ volatile("" ::: "memory");
}
}  // namespace quittest

namespace rt {
namespace {

using qvtest::runChild;
using qvtest::stripStamps;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The report, as the terminal and the log file see it, with the exit line.
struct Report {
  int status;
  std::string err;
  std::string file;
};

// Runs body in a child with the log and the handlers installed. A body that returns gives status
// 99, which no case expects. The log file is read while the result is built, before dir is
// destroyed.
Report runReport(const std::function<void()>& body) {
  qvtest::TempDir dir("qv_quit");
  std::string path = dir / "session.log";
  auto r = runChild([&] {
    logw::start(path);
    installProcessHandlers();
    body();
    _exit(99);
  });
  // The handlers turn even a crash into an exit status, so a child killed by a signal is a failure
  // here.
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  return {r.exitCode, stripStamps(r.err), stripStamps(readFile(path))};
}

// Removes the wall-clock prefixes of the log file's lines.
std::string unstamp(const std::string& text) {
  static const std::regex prefix(R"((^|\n)\[\d\d:\d\d:\d\d\.\d{3}\] )");
  return std::regex_replace(text, prefix, "$1");
}

TEST(Reports, StatusesAndTexts) {
  // Signal reports print glibc's raw lines; the terminate handler runs
  // outside any signal handler and demangles.
  const std::string rawFrames = R"((  [^\n]*\(\S*\+0x[0-9a-f]+\) \[0x[0-9a-f]+\]\n|  [^\n]*\[0x[0-9a-f]+\]\n)+)";
  // Accepts any indented lines, at least one, as demangled names may hold spaces and parentheses;
  // frameName checks the one frame that matters.
  const std::string anyFrames = R"((  [^\n]*\n)+)";
  // One way to die and what it must leave behind. body is a plain function pointer, so its lambdas
  // cannot capture; an empty frameName skips the frame check, as for fatal(), which prints no
  // stack.
  struct Case {
    const char* what;
    void (*body)();
    int status;
    std::string pattern;    // the whole report with the exit line
    std::string frameName;  // a frame that must be named
  };
  // The exit lines hold a fixed 0:00:00, so a body has to end within its first second. An uncaught
  // exception shares status 4 with abort(), and its report has the same "abort() called" line
  // followed by the exception's type and text.
  const Case cases[] = {
      {"fatal", [] { fatal("disc %s is not %d", "x", 3); }, 1, "\nFATAL: disc x is not 3\nexit 1 after 0:00:00\n", ""},
      {"abort", [] { abort(); }, 4,
       "\nFATAL: abort\\(\\) called\nhost call stack \\(thread \\d+\\):\n" + rawFrames + "exit 4 after 0:00:00\n",
       "(abort+0x"},
      {"segfault", [] { quittest::crashHere(); }, 3,
       "\nFATAL: host signal 11 \\(Segmentation fault\\) at address 0x10\nhost call stack \\(thread \\d+\\):\n" +
           rawFrames + "exit 3 after 0:00:00\n",
       "(_ZN8quittest9crashHereEv+0x"},
      // noexcept, as a thread's body is: the test framework would catch it.
      {"exception", []() noexcept { quittest::throwFromHere(); }, 4,
       "\nFATAL: abort\\(\\) called\nunhandled exception std::runtime_error: thread constructor failed\n"
       "host call stack \\(thread \\d+\\):\n" +
           anyFrames + "exit 4 after 0:00:00\n",
       "quittest::throwFromHere()"},
  };
  for (const Case& c : cases) {
    Report r = runReport(c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    // regex_match has to consume the whole text, so a stray line before, inside or after the
    // report fails the case too.
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.pattern))) << c.what << ":\n" << r.err;
    EXPECT_EQ(unstamp(r.file), r.err) << c.what << ": the log file has the same report";
    if (!c.frameName.empty()) {
      EXPECT_NE(r.err.find(c.frameName), std::string::npos) << c.what << ":\n" << r.err;
    }
  }
}

// The card's file write, slowed down: 8 KiB at a time.
std::string s_cardPath;
constexpr int kCardBlocks = 64;  // a 4 Mbit card
// Sleeps 5 ms after each chunk, so a full card of 64 blocks takes at least 320 ms. The flush hands
// each chunk to the system at once; left in the stdio buffer, it would not show in the file how
// far the write had come.
bool slowCardWrite(FILE* f, long offset, const u8* data, size_t len) {
  if (fseek(f, offset, SEEK_SET) != 0) return false;
  for (size_t done = 0; done < len; done += 8192) {
    size_t n = std::min<size_t>(8192, len - done);
    if (fwrite(data + done, 1, n, f) != n || fflush(f) != 0) return false;
    usleep(5000);
  }
  return true;
}

// Writes every page of slot A through the card's page-write command, each
// 8 KiB block holding its own number.
void fillCardByBlocks() {
  for (u32 addr = 0; addr < u32(kCardBlocks) * 8192; addr += 128) {
    // The address is split as the command wants it. For addr 8320, the second page of block 1, the
    // four bytes are 0, 16, 1 and 0, and the fill value is 8320 / 8192 = 1.
    u8 cmd[5 + 128] = {0xF2, u8(addr >> 17), u8(addr >> 9), u8((addr >> 7) & 3), u8(addr & 0x7F)};
    std::fill(cmd + 5, cmd + sizeof cmd, u8(addr / 8192));
    cardSelect(0);
    cardExchangeBlock(0, cmd, nullptr, sizeof cmd);
    cardDeselect(0);
  }
}

TEST(Quit, SigtermDuringACardWriteLeavesTheCardComplete) {
  qvtest::TempDir dir("qv_quit");
  s_cardPath = dir / "card.raw";
  auto r = runChild([] {
    installProcessHandlers();
    setenv("J5_CARD_A", s_cardPath.c_str(), 1);
    cardInit();
    fillCardByBlocks();
    cardSetWriteHook(slowCardWrite);
    // The signal comes after 50 ms, well inside the 320 ms or more that writing all 64 blocks
    // takes.
    std::thread([] {
      usleep(50000);
      kill(getpid(), SIGTERM);
    }).detach();
    cardFlushNow();  // the guest's own write-back, under way when SIGTERM comes
    // The main thread never exits by itself, so status 0 can only come from the SIGTERM path.
    for (;;) pause();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("SIGTERM: quitting to the desktop"), std::string::npos) << r.err;
  std::string card = readFile(s_cardPath);
  ASSERT_EQ(card.size(), size_t(kCardBlocks) * 8192);
  // Looks at the last byte of each block, the one missing if a block was cut short: for block 3
  // that is byte 32767, which must be 3.
  for (int i = 0; i < kCardBlocks; ++i) EXPECT_EQ(card[size_t(i) * 8192 + 8191], char(i)) << i;
}

TEST(Quit, RestartStartsCleanAndCanLogFreely) {
  qvtest::TempDir dir("qv_quit");
  std::string logPath = dir / "old.log";
  std::string plain = dir / "plain.bin";
  std::set<std::string> outsidePipes;
  // Notes what this process already has open before the child starts, as targets such as
  // "pipe:[1234]". readlink adds no terminator, hence the explicit length; closed numbers give -1
  // and are skipped.
  for (int fd = 3; fd < 1024; ++fd) {
    char link[256];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n > 0) outsidePipes.insert(std::string(link, size_t(n)));
  }
  auto r = runChild([&] {
    logw::start(logPath);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    int null = open("/dev/null", O_RDONLY);
    int file = open(plain.c_str(), O_WRONLY | O_CREAT, 0644);
    // Catches failed opens and also numbers below 3, which the descriptor checks further down do
    // not look at.
    if (sock < 3 || null < 3 || file < 3) _exit(98);
    static char a0[] = "first-arg", a1[] = "--disc", a2[] = "x.iso";
    static char* argv[] = {a0, a1, a2, nullptr};
    s_argv = argv;
    setRestartProgram(QV_RESTART_HELPER);
    restartGame(true);
    _exit(99);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.signal << " (14: the helper blocked writing)";
  EXPECT_EQ(r.exitCode, 0);
  std::string err = stripStamps(r.err);
  // rfind with position 0 tests for a prefix only. The helper's path has taken the place of
  // "first-arg", the other arguments are passed on, and restartGame(true) shows up as
  // J5_LAUNCHER=1.
  EXPECT_EQ(err.rfind("restarting\nargv: " QV_RESTART_HELPER " --disc x.iso\nJ5_LAUNCHER=1\n", 0), 0u) << err;
  EXPECT_NE(err.find("fd 2 pipe:"), std::string::npos) << "standard error is the test's own pipe again";
  EXPECT_NE(err.find(" " + plain + "\n"), std::string::npos) << "a plain file stays open";
  // Matches descriptors from 3 up, as one digit or several; 0 to 2 may rightly be devices.
  std::regex unwanted(R"(fd ([3-9]|\d\d+) (socket:|/dev/))");
  EXPECT_FALSE(std::regex_search(err, unwanted)) << "no socket or device is left:\n" << err.substr(0, 400);
  // Pipes this test process inherited from outside stay; the writer's does not.
  std::regex pipe(R"(fd ([3-9]|\d\d+) (pipe:\[\d+\]))");
  for (std::sregex_iterator it(err.begin(), err.end(), pipe), end; it != end; ++it) {
    EXPECT_TRUE(outsidePipes.count((*it)[2].str())) << "a pipe of ours was left: " << (*it)[0].str();
  }
  EXPECT_EQ(err.find(logPath), std::string::npos) << "the old log file is not inherited";
  EXPECT_NE(err.find("\ndone\n"), std::string::npos) << "200 KiB logged without blocking";
  // The helper's 200 lines of 1024 bytes make exactly 200 KiB, and its other output takes the
  // total above that.
  EXPECT_GT(err.size(), 200u * 1024);
  std::string old = readFile(logPath);
  EXPECT_NE(old.find("main  ] restarting\n"), std::string::npos) << old;
  EXPECT_EQ(old.find("exit "), std::string::npos) << "a restart writes no exit line";
}

TEST(Quit, RestartInheritsNeitherTheDiscNorTheCard) {
  qvtest::TempDir dir("qv_quit");
  const std::string card = dir / "card.raw";
  auto r = runChild([&] {
    std::string error;
    // image stays in scope across restartGame, so the disc is still open when the program is
    // replaced.
    std::unique_ptr<disc::Image> image = disc::open(QV_DEMO_ISO, error);
    if (!image) _exit(97);
    setenv("J5_CARD_A", card.c_str(), 1);
    cardInit();
    if (!cardPresent(0)) _exit(98);
    static char a0[] = "first-arg", a1[] = "--disc", a2[] = QV_DEMO_ISO;
    static char* argv[] = {a0, a1, a2, nullptr};
    s_argv = argv;
    setRestartProgram(QV_RESTART_HELPER);
    restartGame(true);
    _exit(99);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string err = stripStamps(r.err);
  size_t listed = err.find("\ndone\n");
  ASSERT_NE(listed, std::string::npos) << err.substr(0, 600);
  // The helper lists each inherited descriptor as "fd N target".
  std::istringstream lines(err.substr(0, listed));
  for (std::string line; std::getline(lines, line);) {
    // The argv line names the disc image as well, and rightly so; only descriptor lines may not.
    if (line.rfind("fd ", 0) != 0) continue;
    EXPECT_EQ(line.find(QV_DEMO_ISO), std::string::npos) << line;
    EXPECT_EQ(line.find(card), std::string::npos) << line;
  }
}

// With no saved arguments restartGame returns instead of replacing the process. J5_LAUNCHER is
// already set to 0 by then, and logging and quit() must still work; errno 0 in the message shows
// that no system call had failed.
TEST(Quit, RestartWithoutArgumentsFailsAndCarriesOn) {
  qvtest::TempDir dir("qv_quit");
  std::string logPath = dir / "a.log";
  auto r = runChild([&] {
    logw::start(logPath);
    s_argv = nullptr;
    restartGame(false);
    if (strcmp(getenv("J5_LAUNCHER"), "0") != 0) _exit(2);
    logf("main", "still here");
    quit(0);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(stripStamps(r.err), "restarting\nrestart failed (errno 0)\nstill here\nexit 0 after 0:00:00\n");
}

TEST(Quit, SelfExe) {
  std::string self = selfExe();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_NE(self.find("quit_test"), std::string::npos) << self;
}

}  // namespace
}  // namespace rt
