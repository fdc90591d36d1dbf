// The extension calls that stand on the console's record: the sync flushes
// what the console calls marked, and peeks read alpha as last poked.
#include "console.hpp"
#include "zezedo/GXZezedo.hpp"

namespace {

class Sync : public gxtest::Stream {};

TEST_F(Sync, ZezedoSyncSendsTheMarkedRegistersBeforeItDrains) {
  GXInit(nullptr, 0);
  GXSetNumTevStages(4);
  GXSetCullMode(0);
  ZezedoGXSync();
  const auto& s = zezedo::gx::g_gxState;
  EXPECT_EQ(s.numTevStages, 4);
  EXPECT_EQ(s.cullMode, 0u);
  EXPECT_EQ(zezedo::gx::fifo::get_buffer_size(), 0u);
  EXPECT_EQ(__gx->dirtyState, 0u);
}

TEST_F(Sync, ZezedoSyncWithoutTheRecordOnlyDrains) {
  __gx = nullptr;
  ZezedoGXSync();
  EXPECT_EQ(zezedo::gx::fifo::get_buffer_size(), 0u);
}

TEST_F(Sync, PeeksReadAlphaAsLastPoked) {
  GXInit(nullptr, 0);
  EXPECT_EQ(zezedo::gx::g_peekAlphaReadMode, zezedo::gx::GX_READ_FF);
  GXPokeAlphaRead(2);
  EXPECT_EQ(zezedo::gx::g_peekAlphaReadMode, zezedo::gx::GX_READ_NONE);
  EXPECT_EQ(__gx->alphaReadMode, 2u);
}

}  // namespace
