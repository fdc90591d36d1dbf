// A program without a scheduler (no OSInitContext or OSSaveContext among its
// symbols: the stand-in tables have none) boots; only a call of a context
// hook needs its routine, and the stop names this build's symbol list.
#include <gtest/gtest.h>
#include <unistd.h>

#include "child.h"
#include "runtime/cpu/memory.h"
#include "runtime/os/threads.h"

namespace {

TEST(NoScheduler, TheThreadsStartWithoutTheContextRoutines) {
  auto r = qvtest::runChild([] {
    if (!rt::memInit()) _exit(2);
    rt::Ctx* ctx = nullptr;
    rt::threadsInit(ctx);
    if (!ctx) _exit(3);
  });
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(NoScheduler, AContextHookWithoutItsRoutineNamesTheBuildsSymbols) {
  for (bool save : {true, false}) {
    auto r = qvtest::runChild([save] {
      if (!rt::memInit()) _exit(2);
      rt::Ctx* ctx = nullptr;
      rt::threadsInit(ctx);
      ctx->gpr[3] = 0x80400000;
      save ? rt::hle_OSSaveContext(*ctx) : rt::hle_OSInitContext(*ctx);
    });
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string want = std::string("FATAL: symbol ") + (save ? "OSSaveContext" : "OSInitContext") +
                       " missing from " QV_BUILD_SYMBOLS "\n";
    EXPECT_NE(qvtest::stripStamps(r.err).find(want), std::string::npos) << r.err;
  }
}

}  // namespace
