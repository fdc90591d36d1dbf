// SelectThread's context save on the runtime's own threads: the guest saves
// its context, starts a second thread on a fiber of its own, and that thread
// loads the first context again, which resumes through the jump buffer in
// SelectThread's frame with the registers the save kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "child.h"
#include "image.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/os/threads.h"

namespace rt {

// The end of the run: gpr[3] is SelectThread's result.
void hle_s_report(Ctx& ctx) {
  fprintf(stderr, "result %u\n", ctx.gpr[3]);
  fflush(stderr);
  _exit(0);
}

}  // namespace rt

namespace {

TEST(Scheduler, ResumedSaveComesBackInSelectThreadWithTheSavedRegisters) {
  auto r = qvtest::runChild([] {
    if (!rt::memInit()) _exit(80);
    auto bytes = recomp::readFile(QV_SCHED_DOL);
    if (!bytes) _exit(81);
    auto dol = recomp::loadDol(*bytes);
    if (!dol.value) _exit(82);
    for (const recomp::Segment& s : dol.value->segments)
      memcpy(rt::physPtr(s.addr, rt::u32(s.bytes.size())), s.bytes.data(), s.bytes.size());
    rt::tableInit();
    setenv("J5_IRQ_LOG", "1", 1);
    rt::Ctx* ctx = nullptr;
    rt::threadsInit(ctx);
    ctx->msr = 0x1032;
    ctx->gpr[1] = 0x80100000;
    rt::threadsRun(rt::gameSym("s_main"));
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // 1000 + the other thread's marker (42) + gpr[30] as saved (7).
  EXPECT_NE(r.err.find("result 1049\n"), std::string::npos) << r.err;
  // The save recorded a jump buffer with SelectThread's return address; the
  // second thread ran on a fiber of its own, and its load found the first
  // context saved on the boot fiber.
  std::string err = qvtest::stripStamps(r.err);
  char want[3][96];
  snprintf(want[0], sizeof want[0], "save %08X on fiber 0 (jb 0x", rt::gameSym("s_ctx_a"));
  snprintf(want[1], sizeof want[1], ", lr %08X)\n", rt::gameSym("s_save_point") + 4);
  snprintf(want[2], sizeof want[2], "load %08X from fiber 1: saved\n", rt::gameSym("s_ctx_a"));
  for (const char* w : want) EXPECT_NE(err.find(w), std::string::npos) << w << "\n" << err;
  EXPECT_NE(err.find("fiber 1 starts context"), std::string::npos) << err;
}

}  // namespace
