// The stall watchdog on an injected clock, guest peeks and the thread list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "child.h"
#include "tempdir.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/memory.h"
#include "session/session.h"

namespace {

using rt::u32;
using rt::u64;
using rt::u8;

// The injected clock in timebase ticks. Only stallRun moves it, so pauses of many seconds take no
// real time.
u64 s_now = 1;
u64 fakeNow() { return s_now; }

// Presents frames at 60 Hz for a while, pauses `pauseMs`, then presents
// again, polling the watchdog as its thread would.
std::string stallRun(u64 pauseMs) {
  auto r = qvtest::runChild([&] {
    rt::tbSetSource(fakeNow);
    rt::diag::StallWatch w;
    for (int i = 0; i < 10; ++i) {
      s_now += rt::kTbHz / 60;
      rt::diagFramePresented(1, 0);
      rt::diag::stallPoll(w, s_now);
    }
    // Milliseconds to ticks, multiplying before dividing so the division does not cut the tick
    // rate first.
    u64 end = s_now + pauseMs * rt::kTbHz / 1000;
    while (s_now < end) {
      // The clock moves by exactly the sleep the poll asked for, so that value must be above zero
      // for the loop to end. The last step may pass `end` by part of one sleep.
      int ms = rt::diag::stallPoll(w, s_now);
      s_now += u64(ms) * rt::kTbHz / 1000;
    }
    // This frame ends the pause, and the poll after it is the one that can report how long it
    // lasted.
    rt::diagFramePresented(1, 0);
    rt::diag::stallPoll(w, s_now);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return qvtest::stripStamps(r.err);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches would be counted as
  // well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Stall, ShortPauseGivesOneLine) {
  std::string err = stallRun(300);
  EXPECT_EQ(count(err, "frames again after"), 1) << err;
  EXPECT_EQ(count(err, "still waiting"), 0) << err;
  size_t at = err.find("frames again after ");
  // 19 is the length of "frames again after ", which puts atoi on the first digit. The bounds
  // below allow the 6 ms that polling may add to the 300 ms pause.
  int ms = atoi(err.c_str() + at + 19);
  EXPECT_GE(ms, 300);
  EXPECT_LE(ms, 306);
  EXPECT_NE(err.find("without a new frame (level 0)"), std::string::npos);
}

// A pause of 25 s passes the 10 s and 20 s marks but not 30 s. The total of two also rules out a
// waiting line at any other time.
TEST(Stall, LongPauseReportsEveryTenSeconds) {
  std::string err = stallRun(25000);
  EXPECT_EQ(count(err, "still waiting: 10"), 1) << err;
  EXPECT_EQ(count(err, "still waiting: 20"), 1) << err;
  EXPECT_EQ(count(err, "still waiting"), 2) << err;
  EXPECT_EQ(count(err, "frames again after"), 1) << err;
  EXPECT_LT(err.find("still waiting: 20"), err.find("frames again"));
}

TEST(MemDump, LengthsTheRangeCannotHoldAreRefused) {
  struct Case {
    const char* setting;
    const char* line;  // null: dumped
    const char* file;
  };
  // The third case ends exactly at the window's last byte and must still be dumped. The fourth
  // shows the physical address in the file name.
  const Case cases[] = {
      {"1,7E000000,FFFFFFFF", "J5_MEM_DUMP: FFFFFFFF bytes at 7E000000 run past the end of the paged window", nullptr},
      {"1,80001000,FFFFFFFF", "J5_MEM_DUMP: FFFFFFFF bytes at 80001000 run past the end of main memory", nullptr},
      {"1,7FFFF000,1000", nullptr, "build/mem_1_7FFFF000.bin"},
      {"1,80001000,10", nullptr, "build/mem_1_00001000.bin"},
  };
  for (const Case& c : cases) {
    qvtest::TempDir dir("qv_memdump");
    auto r = qvtest::runChild([&] {
      // Dumps go to "build/" under the working directory and the dump code does not create it, so
      // each case gets its own. The exit codes tell a failed setup (2) from a failed memInit (3).
      if (chdir(dir.path().c_str()) != 0 || mkdir("build", 0755) != 0) _exit(2);
      // viFrameHook reads its switches once per process, so they are set before the first call and
      // each case has its own child.
      setenv("J5_MEM_DUMP", c.setting, 1);
      setenv("J5_NO_GFX", "1", 1);
      if (!rt::memInit()) _exit(3);
      // One call is enough: it counts retrace 1, the frame named in every setting.
      rt::viFrameHook();
    });
    EXPECT_EQ(r.exitCode, 0) << c.setting << "\n" << r.err;
    if (c.line) EXPECT_NE(r.err.find(c.line), std::string::npos) << c.setting << "\n" << r.err;
    if (c.file) EXPECT_EQ(access((dir / c.file).c_str(), F_OK), 0) << c.setting << "\n" << r.err;
  }
}

TEST(Peek, MainMemoryMirrorsAndUnmapped) {
  auto r = qvtest::runChild([] {
    ASSERT_TRUE(rt::memInit());
    u8* p = rt::g_base + 0x80001000;
    // Written byte by byte, high byte first, to show that the peek returns guest order as a host
    // number.
    p[0] = 0x12, p[1] = 0x34, p[2] = 0x56, p[3] = 0x78;
    EXPECT_EQ(rt::peekGuest32(0x80001000), 0x12345678u);
    EXPECT_EQ(rt::peekGuest32(0xC0001000), 0x12345678u);
    EXPECT_EQ(rt::peekGuest32(0x7E000000), 0u);  // window page not resident
    EXPECT_EQ(rt::peekGuest32(0x90000000), 0u);
    EXPECT_EQ(rt::peekGuest32(0x81FFFFFE), 0u);  // would run past the end
    // Turns a failed check in the child into an exit code, which the parent tests below.
    if (::testing::Test::HasFailure()) _exit(1);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Stores a word in guest byte order, high byte first, at a guest address counted from g_base;
// memInit must have run.
void put(u32 ea, u32 v) {
  u8* p = rt::g_base + ea;
  p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
}

TEST(Peek, CountsTheRangeCannotHoldAreRefused) {
  struct Case {
    const char* setting;
    const char* line;
  };
  // 81FFFFF0 is 0x10 bytes from the end, so 0x14 is refused and 0x10 still read. 0x24 bytes make
  // nine words, and the word at 80001020 is the ninth, the first after the " | ".
  const Case cases[] = {
      {"80001000:FFFFFFFF", "J5_PEEK: FFFFFFFF bytes at 80001000 run past the end of main memory; not read"},
      {"7E000000:FFFFFFF0", "J5_PEEK: FFFFFFF0 bytes at 7E000000 run past the end of the paged window; not read"},
      {"81FFFFF0:14", "J5_PEEK: 14 bytes at 81FFFFF0 run past the end of main memory; not read"},
      {"80001000:24", "v1 80001000: 12345678 00000000 00000000 00000000 00000000 00000000 00000000 00000000 | 9ABCDEF0"},
      {"80001000:FFFFFFFF,80001020", "v1 80001020: 9ABCDEF0"},  // the next entry still peeks
      {"81FFFFF0:10", "v1 81FFFFF0: 00000000 00000000 00000000 00000000"},
  };
  for (const Case& c : cases) {
    auto r = qvtest::runChild([&] {
      alarm(20);  // a count that wrapped would never end
      setenv("J5_PEEK", c.setting, 1);
      // At the default of 30 the single retrace made here would print no peek.
      setenv("J5_PEEK_EVERY", "1", 1);
      setenv("J5_NO_GFX", "1", 1);
      if (!rt::memInit()) _exit(3);
      put(0x80001000, 0x12345678);
      put(0x80001020, 0x9ABCDEF0);
      rt::viFrameHook();
    });
    EXPECT_EQ(r.exitCode, 0) << c.setting << "\n" << r.err;
    // The added line break pins the end of the line, so extra words after the expected ones fail
    // the test.
    EXPECT_NE(qvtest::stripStamps(r.err).find(std::string(c.line) + "\n"), std::string::npos) << c.setting << "\n"
                                                                                             << r.err;
  }
}

TEST(Threads, ListLinesAndLoopStopsAt32) {
  auto r = qvtest::runChild([] {
    if (!rt::memInit()) _exit(2);
    // Two threads that point at each other: the list loops.
    put(0x800000DC, 0x80010000);
    // These two links close the loop, so the walk alternates between the threads until the cap
    // stops it at 32 lines.
    put(0x80010000 + 0x2FC, 0x80020000);
    put(0x80020000 + 0x2FC, 0x80010000);
    // The state sits in the upper half of the word, so this is 2.
    put(0x80010000 + 0x2C8, 0x00020000);  // running
    put(0x80010000 + 0x2D0, 16);
    put(0x80010000 + 0x004, 0x80030000);  // stack: one frame back to 0x80030100
    put(0x80030000, 0x80030100);
    // The return address is read 4 bytes into the caller's frame. The word at 80030100 is left at
    // zero, which ends the trace after this one entry.
    put(0x80030104, 0x80005555);
    rt::dumpThreads();
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string err = qvtest::stripStamps(r.err);
  EXPECT_EQ(count(r.err, "thread] "), 32) << r.err;
  EXPECT_NE(err.find("80010000 running  prio 16 waits on 00000000 ctx lr 00000000 srr0 00000000 | stack: 80005555"),
            std::string::npos)
      << err;
  // The second thread's fields were left at zero, and state 0 has no name, so it prints as "?"
  // padded to eight columns.
  EXPECT_NE(err.find("80020000 ?        prio  0"), std::string::npos) << err;
}

}  // namespace
