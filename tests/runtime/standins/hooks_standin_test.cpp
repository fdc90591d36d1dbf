// The game's module-link hook runs the game's own OSLink and then tells the
// code check where the module and its bss went, so a module linked at
// another bss is compared again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/tables.h"

namespace {
std::vector<std::pair<rt::u32, rt::u32>> g_linked;
std::vector<rt::u32> g_ran;
}  // namespace

namespace rt {

void hle_OSLink(Ctx& ctx);

namespace codepatch {
void moduleLinked(u32 module, u32 bss) { g_linked.push_back({module, bss}); }
}  // namespace codepatch

// The game's OSLink, kept beside its hook: it answers TRUE for a module at
// 0x7F008000 and FALSE for any other.
void f_80003200(Ctx&) {}
void f_80003200_orig(Ctx& ctx) {
  g_ran.push_back(ctx.gpr[3]);
  ctx.gpr[3] = ctx.gpr[3] == 0x7F008000 ? 1 : 0;
  ctx.gpr[4] = 0xDEAD;  // the body leaves its argument registers as it likes
}

const u32 g_funcCount = 1;
const FuncRange g_funcRange[1] = {};
const u64 g_dolHash = 0;
const FuncEntry g_funcTable[] = {{0x80003200, f_80003200}};
const SymName g_symNames[] = {{0x80003200, "OSLink"}, {0, nullptr}};
const FuncEntry g_origTable[] = {{0x80003200, f_80003200_orig}, {0, nullptr}};
const RelModule g_relModules[] = {{0, 0, nullptr, 0}};
u8 g_fnFlags[1];

namespace {

TEST(HooksStandin, OSLinkReportsTheModuleItLinked) {
  // In a child: the hook says once a process that it is not built, and this
  // process never calls it, so every run starts fresh.
  auto r = qvtest::runChild([] {
    tableInit();
    struct Case {
      u32 module, bss;
      bool reported;
    } cases[] = {{0x7F008000, 0x81100000, true}, {0x7F100000, 0x81200000, false}, {0x7F008000, 0x81000000, true}};
    int n = 0;
    for (const Case& c : cases) {
      ++n;
      g_linked.clear(), g_ran.clear();
      Ctx ctx{};
      ctx.gpr[3] = c.module, ctx.gpr[4] = c.bss;
      hle_OSLink(ctx);
      if (g_ran != std::vector<u32>{c.module}) _exit(10 + n);  // the game's own body ran
      if (ctx.gpr[3] != (c.reported ? 1u : 0u)) _exit(20 + n);  // its answer is the caller's
      const std::vector<std::pair<u32, u32>> want =
          c.reported ? std::vector<std::pair<u32, u32>>{{c.module, c.bss}} : std::vector<std::pair<u32, u32>>{};
      if (g_linked != want) _exit(30 + n);  // the arguments as the game gave them
    }
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string line = "OSLink: not built yet; the game's own code runs";
  const size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "once: " << r.err;
}

}  // namespace
}  // namespace rt
