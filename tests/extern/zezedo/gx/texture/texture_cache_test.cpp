// The copy-texture cache, the bind generation and the texture frame, with a
// fake texture factory: the statistics record shows what each step did.
#include "zezedo/lib/gx/texture/texture_cache.hpp"

#include "../commands.hpp"
#include "../support.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"

namespace {

using namespace zezedo::gx;
using Key = GXState::CopyTextureKey;

// One call of the fake factory as it was asked for; tests read the list to see which creation path
// ran and with what format.
struct Made {
  uint32_t width, height, format;
  std::string label;
};
std::vector<Made> g_made;
// The answer the fake gives when asked whether a copy format needs conversion. It selects the
// creation path, which shows up as the label "Copy Conv Texture" or "Resolved Texture".
bool g_convert = false;

// The object has no GPU texture behind it. One mip of RGBA8Unorm gives the cache a size to account
// for: width * height * 4, so 1024 bytes at 16x16.
zezedo::gfx::TextureRef fake(uint32_t w, uint32_t h, uint32_t f, const std::string& label) {
  g_made.push_back({w, h, f, label});
  auto t = std::make_shared<zezedo::gfx::TextureObject>();
  t->width = w, t->height = h, t->gxFormat = f, t->label = label, t->mipCount = 1;
  t->format = zezedo::gfx::TextureFormat::RGBA8Unorm;
  return t;
}
bool converts(uint32_t) { return g_convert; }
// One function fills both creation slots, so the label recorded in g_made is what tells the two
// paths apart.
const TextureFactory kFake{converts, fake, fake};

constexpr uint64_t A = 0x80001000, B = 0x80002000, C = 0x80003000, D = 0x80004000;
// 16×16 RGBA8: 1 KiB a texture.
constexpr uint64_t kTexture = 16 * 16 * 4;

class CopyCache : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    texture::shutdown();
    set_texture_factory(&kFake);
    g_made.clear();
    g_convert = false;
  }
  // The cache is emptied while the fake factory is still installed, and the base fixture is taken
  // down last.
  void TearDown() override {
    texture::shutdown();
    set_texture_factory(nullptr);
    Stream::TearDown();
  }
  // Square keys. The defaults give a 16x16 texture, the size kTexture stands for, so byte
  // expectations hold only for keys that keep the default size.
  static Key key(uint64_t dest, uint32_t size = 16, uint32_t format = 6) { return {dest, size, size, format}; }
  // False both for a texture that is gone and for one held but unpinned. Where the difference
  // matters, a test also asks copy_cache_holds.
  static bool pinned(const Key& k) {
    bool p = false;
    return texture::copy_cache_holds(k, &p) && p;
  }
  // Advances the texture frame counter only; the FIFO and the recording frame stay where they are.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) texture::end_frame();
  }
  const TextureStats& stats() { return *texture_stats(); }
};

TEST_F(CopyCache, TheSameCopyTwiceReusesOneTexture) {
  g_convert = true;
  // Holding a reference keeps the first texture alive, so the comparison below cannot match a new
  // object placed at a reused address.
  const auto first = resolve_copy_texture(key(A)).texture;
  const GXState::CopyTextureRef& e = resolve_copy_texture(key(A));
  EXPECT_EQ(e.texture, first);
  EXPECT_EQ(e.copyVersion, 2u);
  EXPECT_EQ(stats().copyTexturesCreated, 1u);
  EXPECT_EQ(stats().copyTextureHits, 1u);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].label, "Copy Conv Texture");
  EXPECT_EQ(g_made[0].format, 6u);
  EXPECT_TRUE(pinned(key(A)));
  EXPECT_EQ(stats().copyPinnedBytes, kTexture);
  EXPECT_EQ(stats().copyCacheBytes, 0u) << "pinned bytes are not in the unpinned gauge";

  g_convert = false;
  // A new address forces a new texture, and the requested format 0x28 differs from the 6 expected
  // below, so the format check cannot pass by coincidence.
  resolve_copy_texture(key(B, 16, 0x28));
  EXPECT_EQ(g_made.back().label, "Resolved Texture");
  EXPECT_EQ(g_made.back().format, 6u) << "render textures take the EFB's own format";
}

TEST_F(CopyCache, ANewSizeAtAnAddressUnpinsTheOldTexture) {
  resolve_copy_texture(key(A, 16));
  resolve_copy_texture(key(A, 32));
  EXPECT_TRUE(texture::copy_cache_holds(key(A, 16)));
  EXPECT_FALSE(pinned(key(A, 16)));
  EXPECT_TRUE(pinned(key(A, 32)));
  // Two textures are held at this point, but the entry gauge, like the byte gauge, counts the
  // unpinned one alone.
  EXPECT_EQ(stats().copyCacheEntries, 1u);
  EXPECT_EQ(stats().copyCacheBytes, kTexture);
  EXPECT_EQ(g_gxState.copyTextures.at(A).key, key(A, 32));


  // Over budget the unpinned one goes at once.
  texture::shutdown();
  // The budget is 1124 bytes. The 16x16 copy (1024) fits; adding the 8x8 one (256) makes 1280, so
  // the newly unpinned 16x16 texture leaves and 256 bytes remain, all pinned.
  texture::set_copy_cache_budget_for_testing(kTexture + 100);
  resolve_copy_texture(key(A, 16));
  resolve_copy_texture(key(A, 8));
  EXPECT_FALSE(texture::copy_cache_holds(key(A, 16)));
  EXPECT_TRUE(pinned(key(A, 8)));
  EXPECT_EQ(stats().copyTexturesRetired, 1u);
  EXPECT_EQ(stats().copyCacheBytes, 0u);
}

TEST_F(CopyCache, EvictingAnAddressDropsEveryTextureThere) {
  resolve_copy_texture(key(A, 16));
  resolve_copy_texture(key(A, 32));
  resolve_copy_texture(key(B, 16));
  // Reading the generation also takes the requests left pending by the three copies, so the step
  // of 1 checked at the end belongs to the eviction.
  const uint64_t before = texture::current_bind_generation();
  evict_copy_texture(reinterpret_cast<const void*>(uintptr_t(A)));
  EXPECT_FALSE(g_gxState.copyTextures.contains(A));
  EXPECT_FALSE(texture::copy_cache_holds(key(A, 16)));
  EXPECT_FALSE(texture::copy_cache_holds(key(A, 32)));
  EXPECT_TRUE(texture::copy_cache_holds(key(B, 16)));
  EXPECT_EQ(stats().copyTexturesRetired, 2u);
  EXPECT_EQ(texture::current_bind_generation(), before + 1);
}

TEST_F(CopyCache, UnpinnedCopiesAgeOutOnEverySixteenthTick) {
  // Starting at tick 15 puts the two unpinned textures on either side of the age limit when the
  // sweep at tick 48 runs.
  frames(15);
  resolve_copy_texture(key(A, 16));
  resolve_copy_texture(key(A, 32));  // A/16 last used at tick 15
  frames(1);
  resolve_copy_texture(key(B, 16));
  resolve_copy_texture(key(B, 32));  // B/16 last used at tick 16
  frames(31);                        // tick 47
  EXPECT_TRUE(texture::copy_cache_holds(key(A, 16)));
  frames(1);  // tick 48: 33 behind goes, 32 behind stays
  EXPECT_FALSE(texture::copy_cache_holds(key(A, 16)));
  EXPECT_TRUE(texture::copy_cache_holds(key(B, 16)));
  EXPECT_TRUE(texture::copy_cache_holds(key(A, 32))) << "pinned ones stay whatever their age";
  // Tick 64 is the next sweep; B/16 is now 48 ticks behind and goes.
  frames(16);
  EXPECT_FALSE(texture::copy_cache_holds(key(B, 16)));
  EXPECT_TRUE(texture::copy_cache_holds(key(B, 32)));
}

TEST_F(CopyCache, PinnedCopiesCountAgainstTheBudget) {
  texture::set_copy_cache_budget_for_testing(3 * kTexture);
  // Three textures fill the budget exactly, and reaching it evicts nothing; only going past it
  // does.
  for (uint64_t dest : {A, B, C}) resolve_copy_texture(key(dest));
  EXPECT_EQ(stats().copyTexturesRetired, 0u);
  resolve_copy_texture(key(D));
  EXPECT_FALSE(texture::copy_cache_holds(key(A))) << "the oldest pinned copy leaves";
  EXPECT_FALSE(g_gxState.copyTextures.contains(A)) << "draws at A read guest memory again";
  for (uint64_t dest : {B, C, D}) EXPECT_TRUE(pinned(key(dest)));
  EXPECT_EQ(stats().copyPinnedBytes, 3 * kTexture);
  // A comes back as the newest copy, which makes B the oldest and the next to leave.
  resolve_copy_texture(key(A));
  EXPECT_FALSE(texture::copy_cache_holds(key(B)));
  size_t warnings = 0;
  for (const std::string& l : gxtest::lines(ZEZEDO_LOG_WARNING)) warnings += l.find("copy budget") != std::string::npos;
  EXPECT_LE(warnings, 1u) << "said at most once a process";
  // Lowering the budget drops the oldest pinned copies; one texture larger
  // than the whole budget still serves its copy.
  texture::set_copy_cache_budget_for_testing(kTexture / 2);
  EXPECT_EQ(texture::copy_cache_size(), 0u);
  EXPECT_TRUE(g_gxState.copyTextures.empty());
  // The texture takes 1024 bytes against a budget of 512: the copy being resolved is never the one
  // evicted to make room.
  EXPECT_TRUE(resolve_copy_texture(key(A, 16)).texture);
  EXPECT_EQ(texture::copy_cache_size(), 1u);
  // Unpinned copies go before any pinned one.
  texture::set_copy_cache_budget_for_testing(3 * kTexture);
  resolve_copy_texture(key(B));
  resolve_copy_texture(key(B, 8));  // B/16 unpinned: 1 + 1 + ¼ KiB
  // 1024 + 1024 + 256 + 1024 = 3328 bytes against 3072. Dropping B/16 brings it to 2304, so A
  // stays although it is older.
  resolve_copy_texture(key(C));     // past the budget: B/16 leaves, A stays
  EXPECT_FALSE(texture::copy_cache_holds(key(B)));
  for (const Key& k : {key(A), key(B, 8), key(C)}) EXPECT_TRUE(pinned(k));
}

TEST_F(CopyCache, BindGenerationCountsEveryPendingRequest) {
  EXPECT_EQ(texture::current_bind_generation(), 1u);
  texture::invalidate_bindings();
  texture::invalidate_bindings();
  clear_static_texture_cache();
  EXPECT_EQ(texture::current_bind_generation(), 4u) << "two invalidations and one cache clear advance it by 3";
  EXPECT_EQ(texture::current_bind_generation(), 4u) << "taken once";
  texture::invalidate_bindings();
  texture::end_frame();
  // 5 and not 6: ending a frame adds no step of its own.
  EXPECT_EQ(texture::current_bind_generation(), 5u) << "the end of a frame takes them too";
}

TEST_F(CopyCache, ShutdownStartsOver) {
  resolve_copy_texture(key(A));
  frames(3);
  resolve_copy_texture(key(B));
  // Left pending on purpose: had shutdown kept the request, the generation read below would be 2.
  texture::invalidate_bindings();
  texture::shutdown();
  EXPECT_EQ(texture::frame_count(), 0u);
  EXPECT_EQ(texture::current_bind_generation(), 1u);
  EXPECT_EQ(texture::copy_cache_size(), 0u);
  EXPECT_TRUE(g_gxState.copyTextures.empty());
  const TextureStats zero{};
  // Comparing the whole record covers each counter and gauge without naming them.
  EXPECT_EQ(std::memcmp(texture_stats(), &zero, sizeof zero), 0);
}

TEST_F(CopyCache, PerFrameCountersRestartAtTheFrameEnd) {
  resolve_copy_texture(key(A));
  resolve_copy_texture(key(A));
  texture::end_frame();
  EXPECT_EQ(stats().copyTexturesCreated, 0u);
  EXPECT_EQ(stats().copyTextureHits, 0u);
  EXPECT_EQ(stats().copyPinnedBytes, kTexture) << "gauges are measured again";
  // The stamp is the frame of the last copy, so ending the frame leaves it at 0 until A is copied
  // again.
  EXPECT_EQ(g_gxState.copyTextures.at(A).lastCopyFrame, 0u);
  resolve_copy_texture(key(A));
  EXPECT_EQ(g_gxState.copyTextures.at(A).lastCopyFrame, 1u);
}

// Through the stream: GX copies find their textures in the cache.
TEST_F(CopyCache, StreamCopiesGoThroughTheCache) {
  // The buffer's address becomes the cache key, so the lookup and the eviction below must use this
  // same buffer.
  uint8_t memory[4096] = {};
  for (int i = 0; i < 2; ++i) {
    gxcmd::tex_copy_src(0, 0, 16, 16);
    gxcmd::tex_copy_dst(16, 16, 0x28, false);
    gxcmd::tex_copy_target(memory);
    // This write starts the copy, so the source, size and target have to be set before it.
    gxcmd::bp(0x52, 0);
    decode_written();
  }
  EXPECT_EQ(stats().copyTexturesCreated, 1u);
  EXPECT_EQ(stats().copyTextureHits, 1u);
  EXPECT_EQ(g_gxState.copyTextures.at(uint64_t(uintptr_t(memory))).copyVersion, 2u);
  evict_copy_texture(memory);
  EXPECT_EQ(texture::copy_cache_size(), 0u);
}

// A copy advances the bind generation, so the next draw binds its textures again.
uint32_t g_binds = 0;
DrawConfig configured(uint32_t, uint32_t, const zezedo::gfx::RenderTargetLayout&, bool) {
  DrawConfig c;
  c.pipeline = 7;
  // A bit mask: bit 0 marks map 0 as sampled, which gives the draw a texture to bind.
  c.usedTexMaps = 1;
  return c;
}
bool ready(uint64_t) { return true; }
// Returns the running count, so each bind yields a different, nonzero group.
uint64_t count_binds(const DrawConfig&) { return ++g_binds; }

TEST_F(CopyCache, DrawsBindAgainAfterACopy) {
  g_binds = 0;
  g_drawHooks.configure = configured;
  g_drawHooks.pipeline_ready = ready;
  g_drawHooks.bind_textures = count_binds;
  gxcmd::position_only_format();
  decode_written();
  auto draw = [&] {
    // Two vertices of 12 bytes each, matching the position-only format set above.
    gxcmd::draw(GX_LINES, 0, 2, std::vector<uint8_t>(24));
    decode_written();
  };
  draw();
  draw();
  EXPECT_EQ(g_binds, 1u);
  uint8_t memory[4096] = {};
  // No texture object is loaded here, so the copy target is not something the draws sample. The
  // generation is shared by all bindings, and a copy to any address makes the next draw bind
  // again.
  gxcmd::tex_copy_src(0, 0, 16, 16);
  gxcmd::tex_copy_dst(16, 16, 0x28, false);
  gxcmd::tex_copy_target(memory);
  gxcmd::bp(0x52, 0);
  decode_written();
  draw();
  EXPECT_EQ(g_binds, 2u);
  // The rebind happens once per advance; with no further copy this draw reuses the group.
  draw();
  EXPECT_EQ(g_binds, 2u);
}

}  // namespace
