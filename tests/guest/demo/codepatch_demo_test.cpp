// The demo's translated code patched in memory: a guest store into a
// translated function, then the demo's own cache flush, sends that function
// to the interpreter, which runs the new code. The disc is booted through
// the drive as the program does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "session/drive.h"

namespace rt {
namespace {

constexpr u32 kStack = 0x81700000;

u32 call(Ctx& ctx, u32 ea, std::initializer_list<u32> args = {}) {
  u32 r = 3;
  for (u32 a : args) ctx.gpr[r++] = a;
  ctx.gpr[1] = kStack;
  ctx.lr = 0;
  dispatch(ctx, ea);
  return ctx.gpr[3];
}

u32 indexOf(u32 ea) {
  for (u32 i = 0; i < g_funcCount; ++i)
    if (g_funcTable[i].addr == ea) return i;
  return ~0u;
}

TEST(DemoCodePatch, StoreAndFlushSendTheFunctionToTheInterpreter) {
  auto r = qvtest::runChild([] {
    qvtest::setEnv("J5_CODE_SCAN", "1");
    if (!memInit()) _exit(10);
    tableBuild(g_funcTable, g_funcCount, g_origTable);
    if (!discOpen(QV_DEMO_ISO)) _exit(11);
    loadFst();
    bootDisc();
    codepatch::checkNow();
    if (!g_codeWatch) _exit(12);
    const u32 fn = gameSym("DemoCodeValue"), flush = gameSym("__flush_range"), index = indexOf(fn);
    if (!fn || !flush || index == ~0u) _exit(13);
    Ctx ctx{};
    if (call(ctx, fn) != 0x1234) _exit(14);
    // li r3,0x1234 becomes li r3,0x4321: a store, as a cheat or the game
    // would make it. Until the cache is flushed the translation still runs.
    const u32 li = rd32(fn);
    if (li != 0x38601234) _exit(15);
    wr32(fn, 0x38604321);
    if (call(ctx, fn) != 0x1234) _exit(16);
    call(ctx, flush, {fn, 4});
    if (!(g_fnFlags[index] & kFnChanged)) _exit(17);
    if (call(ctx, fn) != 0x4321) _exit(18);
    for (u32 i = 0; i < g_funcCount; ++i)
      if (i != index && g_fnFlags[i]) _exit(19);
  });
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("a mod changed the game's code at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(DemoCodeValue): that function runs in the interpreter from now on"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace rt
