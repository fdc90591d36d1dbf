#include "runtime/base/log.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "child.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/tables.h"

// Outside any anonymous namespace, so the dynamic symbol table names it.
namespace logtest {
__attribute__((noinline)) void reportFromHere() {
  rt::printHostStack(stderr, 0);
  __asm__ volatile("" ::: "memory");  // keeps the call out of tail position
}
}  // namespace logtest

namespace rt {
const SymName g_symNames[] = {{0x80003100, "__start"}, {0x8002148C, "OSLink"}, {0, nullptr}};
}

namespace rt {
namespace {

using qvtest::runChild;

// Puts "now" at `seconds` of guest time.
void pretendUptime(double seconds) { s_t0Tb = tbNow() - u64(seconds * double(kTbHz)); }

TEST(Log, LineLayout) {
  auto r = runChild([] {
    pretendUptime(1.5);
    logf("disc", "opened %s", "disc.iso");
    logf("session", "long tag");
    logf("x", "%d", 7);
  });
  EXPECT_EQ(r.exitCode, 0);
  // The clock runs on between the lines (a loaded machine may stall the
  // child): allow the last two digits to move.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("\\[    1\\.5[0-9]{2} disc  \\] opened disc\\.iso\n"
                                                 "\\[    1\\.5[0-9]{2} session\\] long tag\n"
                                                 "\\[    1\\.5[0-9]{2} x     \\] 7\n")))
      << r.err;
}

TEST(Log, LongMessagesAreCut) {
  auto r = runChild([] { logf("t", "%s", std::string(5000, 'a').c_str()); });
  size_t start = r.err.find("] ") + 2;
  EXPECT_EQ(r.err.size() - start, 2047u + 1) << "2047 characters and the newline";
}

TEST(Log, EnvFlag) {
  struct Case {
    const char* value;
    bool set;
  };
  const Case cases[] = {{nullptr, false}, {"", false},   {"0", false}, {"00", true},
                        {"1", true},      {"yes", true}, {"no", true}, {"false", true}};
  for (const Case& c : cases) {
    qvtest::setEnv("J5_TEST_FLAG", c.value);
    EXPECT_EQ(envFlag("J5_TEST_FLAG"), c.set) << (c.value ? c.value : "(unset)");
  }
  qvtest::setEnv("J5_TEST_FLAG", nullptr);
}

TEST(Log, SymbolsAndAddressText) {
  EXPECT_STREQ(symName(0x80003100), "__start");
  EXPECT_EQ(symName(0x80003104), nullptr);
  EXPECT_EQ(describeAddr(0x8002148C), "8002148C (OSLink)");
  EXPECT_EQ(describeAddr(0x0000ABCD), "0000ABCD");
}

TEST(Log, FatalPrintsMessageAndExitsOne) {
  auto r = runChild([] {
    pretendUptime(2.25);
    fatal("disc %s is not %d", "x", 3);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  // The uptime runs on from the pretended 2.25 s while the child works.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("\n\\[    2\\.25[0-9]\\] FATAL: disc x is not 3\n"))) << r.err;
}

TEST(Log, HostCrashReportsSignalAndExitsThree) {
  auto r = runChild([] {
    struct sigaction sa = {};
    sa.sa_sigaction = hostCrash;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &sa, nullptr);
    volatile uintptr_t addr = 0x10;  // not a constant, so the compiler lets it fault
    *reinterpret_cast<volatile int*>(addr) = 1;
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err.rfind("\nFATAL: host signal 11 (Segmentation fault) at address 0x10\nhost call stack (thread ", 0),
            0u)
      << r.err;
}

TEST(Log, HostStackIsDemangled) {
  auto r = runChild([] { logtest::reportFromHere(); });
  EXPECT_NE(r.err.find("logtest::reportFromHere()"), std::string::npos) << r.err;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's backtrace interceptor adds a frame of its own
  EXPECT_EQ(r.err.find("printHostStack"), std::string::npos) << "the printer's own frame is skipped";
#endif
}

}  // namespace
}  // namespace rt
