/*
 * Runs the log writer in child processes, because it takes over standard error for the whole
 * process. A child starts it on a file in a temporary directory, sends bytes through descriptor 2,
 * then waits in a sync or quits. The parent afterwards reads the file for what was filed and, in
 * the first test, the child's captured standard error for what was echoed. Lines are compared with
 * their wall-clock stamps taken off, since those differ from run to run.
 */
#include "runtime/base/logw.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "tempdir.h"
#include "runtime/base/log.h"

namespace rt::logw {
namespace {

using qvtest::runChild;

// A file that cannot be opened reads as empty text, which the polling loop for the closed pipe
// relies on.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A last line without a line feed still counts, and empty text gives no lines: "a\nb" gives two,
// "\n" gives one empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The wall-clock prefix off a file line; fails the test when it is missing.
std::string body(const std::string& line) {
  static const std::regex prefix(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] )");
  EXPECT_TRUE(std::regex_search(line, prefix)) << line;
  // The stamp is 15 characters: two brackets, 12 for the time and a space. A failed EXPECT does
  // not return, so a shorter line must not reach substr(15), which would throw.
  return line.size() >= 15 ? line.substr(15) : line;
}

void writeRaw(const std::string& s) { (void)!write(2, s.data(), s.size()); }

TEST(LogWriter, LinesAreStampedEchoedAndCleaned) {
  struct Case {
    const char* home;
    const char* sent;
    const char* filed;
  };
  // A home of "/" must leave paths alone, or their slashes would turn into "~". A bare line feed
  // still files a line, the stamp alone.
  const Case cases[] = {
      {"/home/tester", "at /home/tester/x and /home/tester\r\n", "at ~/x and ~"},
      {"/", "at /home/tester/x\n", "at /home/tester/x"},
      {nullptr, "plain\r\n", "plain"},
      {"/home/tester", "\n", ""},
  };
  for (const Case& c : cases) {
    qvtest::TempDir dir("qv_logw");
    std::string path = dir / "a.log";
    auto r = runChild([&] {
      qvtest::setEnv("HOME", c.home);
      start(path);
      writeRaw(c.sent);
      sync(5000);
    });
    EXPECT_EQ(r.exitCode, 0);
    std::string echoed = c.sent;
    // "plain\r\n" is expected back as "plain\n". The size check keeps the lone "\n" from indexing
    // before its start.
    if (echoed.size() > 1 && echoed[echoed.size() - 2] == '\r') echoed.erase(echoed.size() - 2, 1);
    EXPECT_EQ(r.err, echoed) << "the echo is the line as received, without the stamp";
    auto got = lines(readFile(path));
    ASSERT_EQ(got.size(), 1u) << c.sent;
    EXPECT_EQ(body(got[0]), c.filed);
  }
}

TEST(LogWriter, TextWithoutFinalLineFeedReachesTheFile) {
  // Once through the quit path's sync, once through the pipe closing.
  qvtest::TempDir dir("qv_logw");
  std::string path = dir / "a.log";
  auto r = runChild([&] {
    start(path);
    writeRaw("no line feed");
    quit(0);
  });
  EXPECT_EQ(r.exitCode, 0);
  // The exit line carries it on: nothing but a line feed ends a line.
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 1u) << readFile(path);
  // The text is 12 characters, so the 13th is the bracket opening the exit line's own stamp.
  EXPECT_EQ(body(got[0]).substr(0, 13), "no line feed[");
  EXPECT_EQ(qvtest::stripStamps(body(got[0]).substr(12)), "exit 0 after 0:00:00");

  std::string path2 = dir / "b.log";
  r = runChild([&] {
    start(path2);
    writeRaw("tail");
    close(2);
    // Polls for at most about 2 seconds, 200 times 10 ms; if nothing arrives, the line count below
    // fails.
    for (int i = 0; i < 200 && readFile(path2).empty(); ++i) usleep(10000);
  });
  got = lines(readFile(path2));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(body(got[0]), "tail");
}

TEST(LogWriter, OnlyALinesFirstByteIsASyncMarker) {
  qvtest::TempDir dir("qv_logw");
  std::string path = dir / "a.log";
  auto r = runChild([&] {
    start(path);
    // The literal is split because a hex escape takes in every hex digit after it: "\x017" would
    // be the single byte 0x17.
    writeRaw("before \x01" "7 and after\n");
    writeRaw("last\n");
    sync(5000);
  });
  EXPECT_EQ(r.exitCode, 0);
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 2u) << readFile(path);
  EXPECT_EQ(body(got[0]), "before \x01" "7 and after") << "kept whole";
  EXPECT_EQ(body(got[1]), "last");
}

TEST(LogWriter, SyncFromTwoThreadsReturnsInBoth) {
  qvtest::TempDir dir("qv_logw");
  std::string path = dir / "a.log";
  auto r = runChild([&] {
    start(path);
    std::thread a([] {
      logf("t1", "one");
      sync(5000);
    });
    std::thread b([] {
      logf("t2", "two");
      sync(5000);
    });
    a.join();
    b.join();
    // Read inside the child, right after the joins, so that a write finished later, at exit,
    // cannot hide a sync that returned too early.
    std::string text = readFile(path);
    if (text.find("t1    ] one") == std::string::npos || text.find("t2    ] two") == std::string::npos) _exit(2);
  });
  EXPECT_EQ(r.exitCode, 0) << "both lines are in the file once both syncs returned";
}

// 13 MiB of 1 KiB lines: nine in ten would survive the soft cap ("error" or
// a "session" runtime line), one in ten would not.
TEST(LogWriter, SoftAndHardCaps) {
  qvtest::TempDir dir("qv_logw");
  std::string path = dir / "a.log";
  constexpr int kLines = 13 * 1024;
  auto kind = [](int i) { return i % 10 == 3 ? "dropme" : i % 10 == 7 ? "[    0.000 session] sess" : "an error"; };
  auto r = runChild([&] {
    int null = open("/dev/null", O_WRONLY);
    // This has to come before start: done afterwards, it would point descriptor 2 away from the
    // writer and the lines would never reach the file.
    dup2(null, 2);  // keep the echo out of the test's pipe
    start(path);
    for (int i = 0; i < kLines; ++i) {
      char head[64];
      snprintf(head, sizeof head, "%s %06d ", kind(i), i);
      std::string line = head;
      // With its line feed a line is 1024 bytes sent and, with the stamp, 1039 filed. The soft cap
      // therefore falls after about 10,090 lines and the hard cap near number 12,330 of 13,312.
      line.resize(1023, '.');
      writeRaw(line + "\n");
    }
    sync(30000);
  });
  ASSERT_EQ(r.exitCode, 0);
  std::string text = readFile(path);
  auto got = lines(text);
  const std::string notice = "[log] this session's log reached 10 MB: from here only errors, crash reports and the end";
  u64 bytes = 0;
  int next = 0;  // number of the next line expected
  bool capped = false;
  u64 lastStart = 0;
  for (const std::string& l : got) {
    lastStart = bytes;
    // The notice carries no stamp, so it is matched before body() would fail on it.
    if (l == notice) {
      EXPECT_FALSE(capped) << "one notice";
      EXPECT_GE(bytes, kSoftCap) << "the line before the notice reached 10 MiB";
      capped = true;
      bytes += l.size() + 1;
      continue;
    }
    std::string b = body(l);
    // The first " .." follows the six-digit number, whichever kind of line it is.
    size_t pad = b.find(" ..");
    ASSERT_NE(pad, std::string::npos) << b;
    int n = atoi(b.substr(pad - 6, 6).c_str());
    if (!capped) {
      EXPECT_EQ(n, next) << "every line before the notice";
      EXPECT_LT(bytes, kSoftCap);
    } else {
      EXPECT_NE(b.rfind("dropme", 0), 0u) << "only kept lines after the notice: " << b.substr(0, 30);
      // Dropped lines leave gaps in the numbers, but they must still rise.
      EXPECT_GE(n, next);
    }
    next = n + 1;
    bytes += l.size() + 1;
  }
  EXPECT_TRUE(capped);
  EXPECT_EQ(bytes, text.size());
  EXPECT_GE(text.size(), kHardCap) << "kept lines went on to the hard cap";
  // The file may pass the hard cap only by the rest of the line that crosses it.
  EXPECT_LT(lastStart, kHardCap) << "the last line started below 12 MiB";
  EXPECT_LT(next, kLines) << "lines after the hard cap are dropped";
}

}  // namespace
}  // namespace rt::logw
