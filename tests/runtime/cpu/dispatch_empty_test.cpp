// A build with nothing translated (the stand-in tables): every guest
// address in memory is interpreted.
#include <gtest/gtest.h>

#include "runtime/cpu/dispatch.h"
#include "runtime/base/log.h"
#include "interp_hook.h"
#include "runtime/cpu/trace.h"

namespace rt {
namespace {

u32 g_interpreted = 0;

TEST(DispatchEmpty, EverythingIsInterpreted) {
  ASSERT_EQ(g_funcCount, 0u);
  tableInit();
  EXPECT_TRUE(tableRegions().empty());
  EXPECT_EQ(lookupFn(0x80003100), nullptr);
  EXPECT_EQ(lookupOrig(0x80003100), nullptr);
  g_trace = 1;
  traceFlagsApply();  // no flag bytes to touch
  testhook::g_interpretHook = [](Ctx&, u32 ea) { g_interpreted = ea; };
  Ctx ctx{};
  dispatch(ctx, 0x80003100);
  EXPECT_EQ(g_interpreted, 0x80003100u);
}

}  // namespace
}  // namespace rt
