// The "GFX " section: its size and order, damaged sections refused without
// a change, and the replay's stream into zezedo.
#include "gfx/state.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bridge_support.h"
#include "gfx/textures.h"
#include "runtime/settings/settings.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;

class GfxState : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    g::setBridgeEnabled(true);
  }
  std::vector<rt::u8> save() {
    rt::state::Writer w;
    g::bridgeSaveState(w);
    return w.data;
  }
};

TEST_F(GfxState, SectionSizeAndLayout) {
  for (u32 t : {0x000u, 0x100u, 0x020u}) {
    send(bp(0x64, 0x1000 + t));
    send(bp(0x65, t | 1 << 10));
  }
  send(bp(0x41, 0xABCDEF));
  send(xf(0x1050, {7}));
  const std::vector<rt::u8> data = save();
  ASSERT_EQ(data.size(), 27270u);
  EXPECT_EQ(std::memcmp(data.data(), "GFX ", 4), 0);
  u32 word;
  std::memcpy(&word, data.data() + 4 + 4 * 0x41, 4);
  EXPECT_EQ(word, 0xABCDEFu) << "host order";
  u64 n;
  std::memcpy(&n, data.data() + 27270 - 2 - 36 - 8, 8);
  EXPECT_EQ(n, 3u);
  // The loads in TMEM order: offset, address, count.
  u32 first[3];
  std::memcpy(first, data.data() + 27270 - 2 - 36, 12);
  EXPECT_EQ(first[0], 0u);
  EXPECT_EQ(first[1], 0x1000u * 32);
  EXPECT_EQ(first[2], 16u);
  std::memcpy(first, data.data() + 27270 - 2 - 24, 12);
  EXPECT_EQ(first[0], 0x20u);
}

TEST_F(GfxState, RoundTripRestoresTheShadow) {
  send(bp(0x64, 0x100));
  send(bp(0x65, 0x040 | 2 << 10));
  send(bp(0x41, 0x123456));
  send(cp(0x50, 0x600));
  send(xf(0x1000, {1, 2, 3}));
  const std::vector<rt::u8> data = save();
  g::resetBridge();
  rt::state::Reader r(data);
  g::bridgeLoadState(r);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(g::shadow().bp[0x41], 0x123456u);
  EXPECT_EQ(g::shadow().cp[0x50], 0x600u);
  EXPECT_EQ(g::shadow().xfMem[0x1002], 3u);
  EXPECT_EQ(g::shadow().xfBlock[0x1000], 3);
  ASSERT_EQ(g::savedTluts().size(), 1u);
  EXPECT_EQ(g::savedTluts()[0].count, 32u);
  EXPECT_EQ(save(), data);
}

TEST_F(GfxState, DamagedSectionsChangeNothing) {
  send(bp(0x64, 0x100));
  send(bp(0x65, 0x040 | 1 << 10));
  send(bp(0x41, 0x111111));
  const std::vector<rt::u8> good = save();
  send(bp(0x41, 0x222222));
  const std::vector<rt::u8> before = save();

  std::vector<std::vector<rt::u8>> bad;
  for (int i = 0; i < 4; ++i) {
    bad.push_back(good);
    bad.back()[i] ^= 0x20;  // each byte of the tag
  }
  bad.push_back(std::vector<rt::u8>(good.begin(), good.end() - 1));  // cut short
  bad.push_back(std::vector<rt::u8>(good.begin(), good.begin() + 100));
  // Counts that pass a naive 12 × n check once it wraps, and plain large ones.
  for (u64 n : {0x1555555555555556ull, ~0ull, 2ull, 0x100000000ull}) {
    bad.push_back(good);
    std::memcpy(bad.back().data() + good.size() - 2 - 12 - 8, &n, 8);
  }
  for (const auto& b : bad) {
    rt::state::Reader r(b);
    g::bridgeLoadState(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(save(), before) << "a refused section leaves the bridge alone";
  }
}

TEST_F(GfxState, ReplayStreamsTheShadowBack) {
  send(cp(0x50, 0x600));
  send(cp(0xA0, 0x00200000));
  send(xf(0x1050, {1, 2, 3, 4, 5, 6, 7, 8}));
  g::detail::mutableShadow().xfBlock[0x1050] = 16;  // a load that ran past the end
  send(bp(0x41, 0x000001));
  send(bp(0x52, 0x004003));  // a copy: never replayed
  send(bp(0x7E, 0x000123));
  send(bp(0x45, 0x000002));
  send(bp(0xFE, 0x0000FF));  // left pending at the save
  const std::vector<rt::u8> data = save();
  g::resetBridge();
  rt::state::Reader r(data);
  g::bridgeLoadState(r);
  ASSERT_TRUE(r.ok);
  stream();
  g::bridgeAfterLoad();
  // The scissor goes again last (the viewport and projection were never complete).
  const Bytes mask = {0x61, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(stream(), cat({cp(0x50, 0x600), xf(0x1050, {1, 2, 3, 4, 5, 6, 7, 8}), bp(0x41, 0x000001), mask,
                           {0x61, 0x20, 0, 0, 0}, mask, {0x61, 0x21, 0, 0, 0}, bp(0xFE, 0x0000FF)}));
  EXPECT_EQ(g::shadow().arrays[0].base, 0x00200000u) << "the CP base replayed into the shadow";
  EXPECT_EQ(g::shadow().arrays[0].sent, 0u);
  // The re-armed mask applies to the game's next write, in the shadow too.
  send(bp(0x41, 0xFFFFFF));
  EXPECT_EQ(g::shadow().bp[0x41], 0x0000FFu);
}

TEST_F(GfxState, AReplayDropsTheMenuTilesAndKeepsTheTilingSetting) {
  auto f = [](float v) { return std::bit_cast<u32>(v); };
  for (bool setting : {true, false}) {
    rt::settings::get().tile_menus = setting;
    g::setMenuTiling(true);
    send(xf(0x1020, {f(0.003125f), f(-1), f(-0.0041666669f), f(1), 0, f(-1), 1}));
    send(cp(0x60, 1));
    send(bp(0x00, 1));
    for (u32 i = 0; i < 8; ++i) {
      send(bp(0x88, 14u << 20 | 63 | 63 << 10));
      send(bp(0x94, (0x00400000 + 0x800 * i) / 32));
      send(drawCmd(0x80, 4, 0));
    }
    ASSERT_EQ(g::tileTextureCount(), 8u);
    const std::vector<rt::u8> data = save();
    rt::state::Reader r(data);
    g::bridgeLoadState(r);
    ASSERT_TRUE(r.ok);
    g::bridgeAfterLoad();
    EXPECT_EQ(g::tileTextureCount(), 0u);
    EXPECT_EQ(g::menuTiling(), setting);
  }
  rt::settings::get().tile_menus = true;
  g::setMenuTiling(false);
}

// The box offset is cleared by a load and sent again by the replay: the
// game's viewport and projection come back with its shift.
TEST_F(GfxState, ReplaySendsTheBoxOffsetWithScissorViewportAndProjection) {
  auto f = [](float v) { return std::bit_cast<rt::u32>(v); };
  const Bytes viewport = xf(0x101A, {f(320), f(-240), f(16777215), f(660), f(580), f(16777215)});
  auto ortho = [&](float p1) { return xf(0x1020, {f(0.003125f), f(p1), f(-0.0041666669f), f(1), 0, f(-1), 1}); };
  send(viewport);
  send(ortho(-1));
  send(bp(0x59, 120 | 170 << 10));  // offsets -100, 0
  const std::vector<rt::u8> data = save();
  g::resetBridge();
  rt::state::Reader r(data);
  g::bridgeLoadState(r);
  ASSERT_TRUE(r.ok);
  stream();
  g::bridgeAfterLoad();
  const Bytes got = stream();
  const Bytes mask = {0x61, 0xFE, 0xFF, 0xFF, 0xFF};
  const Bytes resent = cat({mask, {0x61, 0x20, 0x06, 0x40, 0x00}, mask, {0x61, 0x21, 0x06, 0x40, 0x00}, viewport,
                            ortho(-1 + 0.3125f)});
  ASSERT_GE(got.size(), resent.size());
  EXPECT_EQ(Bytes(got.end() - resent.size(), got.end()), resent);
  EXPECT_NE(std::search(got.begin(), got.end(), mask.begin(), mask.end()), got.end());
  const Bytes box = cat({mask, {0x61, 0x59, 0x0D, 0x5B, 0x56}});
  EXPECT_NE(std::search(got.begin(), got.end(), box.begin(), box.end()), got.end()) << "the fixed box register";
}

TEST_F(GfxState, NoReplayWithGraphicsOff) {
  send(bp(0x41, 1));
  stream();
  g::setBridgeEnabled(false);
  g::bridgeAfterLoad();
  EXPECT_TRUE(stream().empty());
}

TEST_F(GfxState, SyncWaitsOnlyForTheWorkerInAFrame) {
  // Decoding at drain alone: nothing to wait for.
  send(bp(0x47, 1));
  EXPECT_EQ(g::takeSyncStats().syncs, 0u);
}

}  // namespace
