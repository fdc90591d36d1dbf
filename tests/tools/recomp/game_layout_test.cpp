// The game's own configuration (symbols, hooks, idle loops, context save and
// module row) on an executable and module laid out at the game's addresses
// (gamelike): the build translates them and links them with the whole
// runtime, as a build from a player's disc does. Every hook finds the
// game's own body and runs it.
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "config.h"
#include "image.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"

namespace {

std::vector<std::string> gameHooks() {
  auto bytes = recomp::readFile(QV_GAME_CONFIG_DIR "/recomp.json");
  EXPECT_TRUE(bytes);
  auto cfg = recomp::parseConfig(std::string(bytes->begin(), bytes->end()), QV_GAME_CONFIG_DIR);
  EXPECT_TRUE(cfg.value) << cfg.error;
  return cfg.value ? cfg.value->hooks : std::vector<std::string>{};
}

// The game's own functions the port replaces.
const char* const kGameHooks[] = {"OSLink",      "PADClampCircle",    "TortureUpdate",
                             "RadarUpdate", "VesperineReadCard", "MakeProjection",
                             "OverlayDraw", "XfbToTexture",      "DVDChangeDiskAsync"};

TEST(GameLayout, TheTablesHoldEveryHookAndTheModulesFunctions) {
  ASSERT_TRUE(rt::memInit());
  rt::tableInit();
  for (const std::string& h : gameHooks()) {
    rt::u32 a = rt::gameSym(h.c_str());
    ASSERT_NE(a, 0u) << h;
    EXPECT_NE(rt::lookupFn(a), nullptr) << h;
    EXPECT_NE(rt::lookupOrig(a), nullptr) << h << " keeps its body";
  }
  EXPECT_NE(rt::lookupFn(rt::gameSym("RenderView")), nullptr) << "a function of the module";
  ASSERT_NE(rt::g_relModules[0].path, nullptr);
  EXPECT_STREQ(rt::g_relModules[0].path, "shared/kvro.rel");
  EXPECT_EQ(rt::g_relModules[1].path, nullptr);
}

TEST(GameLayout, TheGamesReplacedFunctionsRunTheGamesBody) {
  std::vector<std::string> hooks = gameHooks();
  for (const char* name : kGameHooks) {
    SCOPED_TRACE(name);
    rt::u32 mark = 0;
    for (size_t i = 0; i < hooks.size(); ++i)
      if (hooks[i] == name) mark = rt::u32(i + 1);  // what gamelike's body leaves in r3
    ASSERT_NE(mark, 0u);
    auto r = qvtest::runChild([&] {
      if (!rt::memInit()) _exit(2);
      rt::tableInit();
      rt::HostFn fn = rt::lookupFn(rt::gameSym(name));
      for (int k = 0; k < 2; ++k) {
        rt::Ctx ctx{};
        ctx.gpr[1] = 0x80F00000;
        ctx.gpr[3] = 0x80E00000;  // a zeroed record in main memory for those that read one
        fn(ctx);
        if (ctx.gpr[3] != mark) _exit(3);
      }
    });
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.exitCode << "\n" << r.err;
    EXPECT_EQ(r.err.find("not hooked"), std::string::npos) << r.err;
  }
}

}  // namespace
