// Crash reports taken while a guest thread runs on its fiber: the abort
// report, a host crash signal and a guest fault, each with tracing on and
// off. Their guest parts come from the writers the thread and trace code
// register for signal handlers.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "threads_fakes.h"

namespace rt {
namespace {

using qvtest::runChild;

constexpr u32 kCallerOne = 0x80030000;
constexpr u32 kCallerTwo = 0x80031000;
constexpr u32 kStack = 0x80300000;

enum class Crash { Abort, HostSignal, GuestFault };
Crash g_crash;

// A guest thread two calls deep, having entered both callers through the
// trace, then the crash.
void crashingThread(Ctx& ctx) {
  wr32(kStack, kStack + 0x40);
  wr32(kStack + 0x40, 0);
  wr32(kStack + 0x44, kCallerTwo);
  ctx.gpr[1] = kStack;
  ctx.lr = kCallerOne;
  traceEnter(ctx, kCallerTwo);
  traceEnter(ctx, kCallerOne);
  switch (g_crash) {
    case Crash::Abort:
      abort();
    case Crash::HostSignal: {
      volatile uintptr_t addr = 0x10;
      *reinterpret_cast<volatile int*>(addr) = 1;
      break;
    }
    case Crash::GuestFault: {
      volatile u8* unmapped = g_base + 0x50000000u;
      (void)*unmapped;
      break;
    }
  }
  _exit(70);
}

const char kFrames[] = "guest calls (fiber 0, newest first): 80030000 (CallerOne) < 80031000 (CallerTwo)\n";
const char kHeader[] = "recent guest functions (oldest first):\n";
const char kRing[] = "  80031000 CallerTwo\n  80030000 CallerOne\n";

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

TEST(CrashReport, GuestPartsOfEachReport) {
  struct Case {
    const char* what;
    Crash crash;
    bool trace;
    int status;
    const char* head;
    bool frames, header, ring;
  };
  // The crash-signal report shows the ring alone, without its header and
  // without the guest frames.
  const Case cases[] = {
      {"abort, traced", Crash::Abort, true, 4, "FATAL: abort() called\n", true, true, true},
      {"abort", Crash::Abort, false, 4, "FATAL: abort() called\n", true, false, false},
      {"host signal, traced", Crash::HostSignal, true, 3, "FATAL: host signal 11 (Segmentation fault)", false, false,
       true},
      {"host signal", Crash::HostSignal, false, 3, "FATAL: host signal 11 (Segmentation fault)", false, false, false},
      {"guest fault, traced", Crash::GuestFault, true, 1, "FATAL: guest read of unmapped address 50000000", true,
       true, true},
      {"guest fault", Crash::GuestFault, false, 1, "FATAL: guest read of unmapped address 50000000", true, false,
       false},
  };
  for (const Case& c : cases) {
    auto r = runChild([&] {
      g_crash = c.crash;
      g_trace = c.trace ? 1 : 0;
      installProcessHandlers();
      fake::boot(crashingThread);
    });
    EXPECT_EQ(r.exitCode, c.status) << c.what << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.head)) << c.what << "\n" << r.err;
    EXPECT_EQ(has(r.err, kFrames), c.frames) << c.what << "\n" << r.err;
    EXPECT_EQ(has(r.err, kHeader), c.header) << c.what << "\n" << r.err;
    EXPECT_EQ(has(r.err, kRing), c.ring) << c.what << "\n" << r.err;
    if (c.header) EXPECT_TRUE(has(r.err, (std::string(kHeader) + kRing).c_str())) << c.what << "\n" << r.err;
  }
}

}  // namespace
}  // namespace rt
