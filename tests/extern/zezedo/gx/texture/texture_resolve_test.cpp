// Per-draw texture resolution through the stream: texture objects and
// palettes loaded, draws that sample map 0, and what ends up bound on the
// recorded draw. A fake factory names each bind group by the textures in
// it; the statistics record and the cache views show each step.
#include "zezedo/lib/gx/texture/texture_resolve.hpp"

#include <cstring>
#include <map>

#include "../commands.hpp"
#include "../support.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"

namespace {

using namespace zezedo::gx;
namespace zg = zezedo::gfx;
namespace pal = zezedo::gfx::tex_palette_conv;
using Kind = zg::RecordingFrame::Command::Kind;

struct Made {
  uint32_t width, height, mips, format;
  std::string label;
  std::vector<uint8_t> bytes;
};
std::vector<Made> g_made;
std::vector<std::weak_ptr<zg::TextureObject>> g_textures;  // every texture made

zg::TextureRef record(uint32_t w, uint32_t h, uint32_t mips, uint32_t f, const std::string& label) {
  auto t = std::make_shared<zg::TextureObject>();
  t->width = w, t->height = h, t->mipCount = mips, t->gxFormat = f, t->label = label;
  t->format = zg::TextureFormat::RGBA8Unorm;
  g_textures.push_back(t);
  return t;
}
zg::TextureRef fake_static(uint32_t w, uint32_t h, uint32_t mips, uint32_t f, std::span<const uint8_t> data, bool,
                           const std::string& label) {
  g_made.push_back({w, h, mips, f, label, {data.begin(), data.end()}});
  return record(w, h, mips, f, label);
}
zg::TextureRef fake_target(uint32_t w, uint32_t h, uint32_t f, const std::string& label) {
  g_made.push_back({w, h, 1, f, label, {}});
  return record(w, h, 1, f, label);
}
bool converts(uint32_t) { return false; }
// The bind group "names" the texture of map 0.
uint64_t fake_groups(const ShaderInfo& info) {
  if (!(info.usedTexMaps & 1)) return 0;
  return uint64_t(reinterpret_cast<uintptr_t>(g_gxState.textureBinds[0].texture.get())) | 1;
}
const TextureFactory kFake{converts, fake_target, fake_target, fake_static, fake_groups};

uint64_t group_of(const zg::TextureRef& t) { return uint64_t(reinterpret_cast<uintptr_t>(t.get())) | 1; }

// Packs answer from a table keyed by data pointer or by base-level hash.
struct Packs {
  static inline std::map<const void*, ReplacementAnswer> byPointer;
  static inline std::map<uint64_t, ReplacementAnswer> byHash;
  static inline uint32_t sourceLookups = 0;
  static ReplacementAnswer pointer(const GXTexObj_& t) {
    auto it = byPointer.find(t.data);
    return it == byPointer.end() ? ReplacementAnswer{} : it->second;
  }
  static ReplacementAnswer source(const GXTexObj_&, const zezedo::texture::TextureSourceKey& key) {
    ++sourceLookups;
    auto it = byHash.find(key.textureHash);
    return it == byHash.end() ? ReplacementAnswer{} : it->second;
  }
  static bool wants() { return true; }
  static inline uint32_t frames = 0;
  static TextureStats::Streaming streaming() {
    ++frames;
    return {2, frames, 4096};
  }
};
const ReplacementLookups kPacks{Packs::pointer, Packs::source, Packs::wants, Packs::streaming};

constexpr uint32_t kNoGx = 0xFFFFFFFF;
constexpr uint32_t kI8 = 1, kRGBA8 = 6, kC4 = 8, kC8 = 9, kC14X2 = 10;

class Resolve : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    set_texture_factory(&kFake);
    set_replacement_lookups(nullptr);
    Packs::byPointer.clear();
    Packs::byHash.clear();
    Packs::sourceLookups = 0;
    Packs::frames = 0;
    g_made.clear();
    g_textures.clear();
    gxcmd::position_only_format();
    // One generator; stage 0 puts map 0's colour out through coordinate 0.
    gxcmd::bp(0x00, 1);
    gxcmd::xf(0x103F, {1});
    gxcmd::bp(0x28, 0 | (0 << 3) | (1 << 6));
    gxcmd::bp(0xC0, 0xFFF8);
    decode_written();
  }
  void TearDown() override {
    texture::shutdown();
    set_texture_factory(nullptr);
    set_replacement_lookups(nullptr);
    Stream::TearDown();
  }
  // One draw; the bind group it was recorded with.
  uint64_t draw() {
    gxcmd::draw(GX_LINES, 0, 2, std::vector<uint8_t>(24));
    decode_written();
    return frame().commands_of(Kind::Draw).back()->draw.bindGroups;
  }
  static void load(const void* data, uint32_t w, uint32_t h, uint32_t fmt, uint32_t id, uint32_t version,
                   uint32_t tlut = 0) {
    gxcmd::load_texobj({0, data, w, h, fmt, tlut, false, id, version});
  }
  static const zg::TextureBind& bind() { return g_gxState.textureBinds[0]; }
  static const TextureStats& stats() { return *texture_stats(); }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) texture::end_frame();
  }
  std::vector<const zg::RecordingFrame::Command*> passes() { return frame().commands_of(Kind::PaletteConv); }
  // An EFB copy of 16x16 into `dest`.
  void copy_to(void* dest, uint32_t format = 0x28) {
    gxcmd::tex_copy_src(0, 0, 16, 16);
    gxcmd::tex_copy_dst(16, 16, format, false);
    gxcmd::tex_copy_target(dest);
    gxcmd::bp(0x52, 0);
    decode_written();
  }
};

alignas(32) uint8_t g_texels[4][64 * 64 * 4];
alignas(32) uint8_t g_palette[2][512];
alignas(32) uint8_t g_copy[64 * 64];  // what the objects below claim, read once the copy is evicted

TEST_F(Resolve, ADrawSamplingALoadedTextureBindsItsDecodedTexture) {
  std::fill(std::begin(g_texels[0]), std::end(g_texels[0]), 0x5A);
  load(g_texels[0], 8, 8, kRGBA8, 7, 1);
  const uint64_t group = draw();

  ASSERT_TRUE(bind().texture);
  EXPECT_EQ(group, group_of(bind().texture)) << "the recorded draw carries the bound texture";
  EXPECT_EQ(bind().texture->label, "GX Static Texture");
  EXPECT_EQ(bind().texObj.fmt, kRGBA8);
  EXPECT_EQ(bind().texObj.id, 7u);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].bytes.size(), 8u * 8 * 4) << "exactly the object's texel bytes";
  EXPECT_EQ(stats().texturesCreated, 1u);
  EXPECT_EQ(stats().uploadedBytes, 8u * 8 * 4);
  EXPECT_EQ(stats().hashedBytes, 8u * 8 * 4);
  EXPECT_TRUE(texture::object_cache_holds(7));

  // Unchanged state: the draw path does not even ask again.
  EXPECT_EQ(draw(), group);
  EXPECT_EQ(stats().objectCacheHits, 0u);

  // Any invalidation advances the generation: the binding is resolved again,
  // from the object cache, without hashing.
  texture::invalidate_bindings();
  EXPECT_EQ(draw(), group);
  EXPECT_EQ(stats().objectCacheHits, 1u);
  EXPECT_EQ(stats().hashedBytes, 8u * 8 * 4);

  // A new content version decodes again; the same bytes come from the content cache.
  load(g_texels[0], 8, 8, kRGBA8, 7, 2);
  EXPECT_EQ(draw(), group);
  EXPECT_EQ(stats().contentCacheHits, 1u);
  EXPECT_EQ(g_made.size(), 1u);
}

TEST_F(Resolve, TheFastPathOnlyRefreshesStamps) {
  load(g_texels[0], 4, 4, kRGBA8, 3, 1);
  draw();
  frames(10);
  // The binding is current and names the same id and version.
  ShaderInfo info;
  info.usedTexMaps = 1;
  const zg::TextureRef before = bind().texture;
  resolve_sampled_textures(info);
  EXPECT_EQ(bind().texture, before);
  EXPECT_EQ(stats().objectCacheHits, 0u) << "no lookup beyond the stamp";
  // Stamped at frame 10: it outlives frame 610 and goes at 611.
  frames(600);
  EXPECT_TRUE(texture::object_cache_holds(3));
  frames(1);
  EXPECT_FALSE(texture::object_cache_holds(3));
}

TEST_F(Resolve, ObjectCacheSweepAt600And601Frames) {
  load(g_texels[0], 4, 4, kRGBA8, 5, 1);
  frames(100);
  draw();
  frames(600);  // counter 700: 600 frames unused
  EXPECT_TRUE(texture::object_cache_holds(5));
  frames(1);  // counter 701
  EXPECT_FALSE(texture::object_cache_holds(5));
  // The content cache has no age: the next resolution finds the bytes there.
  texture::invalidate_bindings();
  draw();
  EXPECT_EQ(stats().contentCacheHits, 1u);
  EXPECT_EQ(stats().texturesCreated, 0u);
}

TEST_F(Resolve, AnonymousDataGoesThroughTheContentCacheEveryTime) {
  std::fill(std::begin(g_texels[1]), std::end(g_texels[1]), 0x11);
  std::fill(std::begin(g_texels[2]), std::end(g_texels[2]), 0x11);
  load(g_texels[1], 8, 8, kRGBA8, 9, 1);
  draw();
  // Only the pointer changes: id and version become 0.
  gxcmd::texmap_data(0, g_texels[2]);
  decode_written();
  const uint64_t group = draw();
  EXPECT_EQ(bind().texObj.id, 0u);
  EXPECT_EQ(stats().contentCacheHits, 1u) << "equal bytes elsewhere: the same texture";
  EXPECT_EQ(group, group_of(bind().texture));
  EXPECT_EQ(texture::object_cache_size(), 1u) << "id 0 is never stored";
  texture::invalidate_bindings();
  draw();
  EXPECT_EQ(stats().contentCacheHits, 2u);
  EXPECT_EQ(stats().objectCacheHits, 0u);
}

TEST_F(Resolve, MapsWithoutDataBindNothing) {
  struct Case {
    const void* data;
    uint32_t fmt, tlut;
    const char* what;
  } cases[] = {
      {reinterpret_cast<const void*>(uintptr_t(0xFFF0)), kRGBA8, 0, "pointer below 0x10000"},
      {g_texels[0], kC8, 20, "palette slot above 19"},
      {g_texels[0], kC8, 3, "palette slot without data"},
      {g_texels[0], 0x0D, 0, "not a texture format"},
  };
  for (const Case& c : cases) {
    load(c.data, 4, 4, c.fmt, 0, 0, c.tlut);
    EXPECT_EQ(draw(), 1u) << c.what;  // the fake's group of no texture
    EXPECT_FALSE(bind().texture) << c.what;
    EXPECT_EQ(bind().texObj.fmt, kRGBA8) << c.what;
  }
  EXPECT_TRUE(g_made.empty());
}

TEST_F(Resolve, ReadsStopAtTheEndOfGuestMemory) {
  // Guest memory ends 100 bytes into the texture: only that much is read,
  // and the level that does not fit is not made from bytes beyond it.
  set_guest_memory(g_texels[3], 100);
  load(g_texels[3], 8, 8, kRGBA8, 0, 0);
  draw();
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].bytes.size(), 100u);
  EXPECT_EQ(stats().hashedBytes, 100u);
  set_guest_memory(nullptr, 0);
}

TEST_F(Resolve, AnEfbCopyAtTheDataAddressIsBoundWhateverTheObjectSays) {
  copy_to(g_copy);
  const zg::TextureRef copy = g_gxState.copyTextures.at(uint64_t(uintptr_t(g_copy))).texture;
  ASSERT_TRUE(copy);
  load(g_copy, 64, 32, kI8, 12, 1);
  EXPECT_EQ(draw(), group_of(copy));
  EXPECT_EQ(bind().texture, copy);
  EXPECT_EQ(bind().texObj.fmt, copy->gxFormat);
  EXPECT_FALSE(texture::object_cache_holds(12)) << "copies are not object-cache entries";

  // Evicting the copy destination: the map reads guest memory again.
  gxcmd::evict_copy(g_copy);
  decode_written();
  draw();
  ASSERT_TRUE(bind().texture);
  EXPECT_EQ(bind().texture->label, "GX Static Texture");
}

TEST_F(Resolve, PalettesOnEfbCopiesRunOnTheGpuOncePerChange) {
  struct Case {
    uint32_t fmt;
    uint8_t variant;
  } cases[] = {{kC4, pal::FromFloat4}, {kC8, pal::FromFloat8}, {kC14X2, pal::FromFloat8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    texture::shutdown();
    frame_ = std::make_unique<zg::RecordingFrame>();
    zg::set_current_frame(frame_.get());
    copy_to(g_copy);
    const zg::TextureRef copy = g_gxState.copyTextures.at(uint64_t(uintptr_t(g_copy))).texture;
    gxcmd::load_tlut({2, g_palette[0], 1, 16, 40, 1});
    load(g_copy, 32, 32, c.fmt, 0, 0, 2);
    const uint64_t group = draw();
    ASSERT_TRUE(bind().texture);
    EXPECT_EQ(group, group_of(bind().texture));
    EXPECT_EQ(bind().texture->label, "GX Dynamic Palette Texture");
    EXPECT_EQ(bind().texture->width, 16u) << "the copy's size, not the object's";
    ASSERT_EQ(passes().size(), 1u);
    const pal::ConvRequest& r = passes()[0]->palette;
    EXPECT_EQ(r.variant, c.variant);
    EXPECT_EQ(r.source, copy);
    EXPECT_EQ(r.destination, bind().texture);
    ASSERT_TRUE(r.palette);
    EXPECT_EQ(r.palette->label, "Loaded TLUT");
    EXPECT_EQ(r.palette->width, 16u);

    // Same copy, same palette: resolved again, no second pass.
    texture::invalidate_bindings();
    draw();
    EXPECT_EQ(passes().size(), 1u);
    // A new copy raises its version: the pass runs again into the same texture.
    copy_to(g_copy);
    const zg::TextureRef destination = bind().texture;
    draw();
    ASSERT_EQ(passes().size(), 2u);
    EXPECT_EQ(passes()[1]->palette.destination, destination);
  }
}

TEST_F(Resolve, ANewPaletteVersionDropsWhatTheOldOneMade) {
  // A CPU palette texture and an EFB copy through the same palette id.
  gxcmd::load_tlut({1, g_palette[0], 1, 16, 50, 1});
  load(g_texels[0], 8, 8, kC8, 21, 1, 1);
  draw();
  EXPECT_EQ(bind().texture->label, "GX Static Palette Texture");
  EXPECT_EQ(bind().texObj.fmt, 0x46u);
  size_t palettes = 0, dependents = 0;
  ASSERT_TRUE(texture::tlut_cache_holds(50, &palettes, &dependents));
  EXPECT_EQ(dependents, 1u);

  copy_to(g_copy);
  gxcmd::load_tlut({1, g_palette[0], 1, 16, 50, 2});
  load(g_copy, 16, 16, kC8, 0, 0, 1);
  draw();
  ASSERT_TRUE(texture::tlut_cache_holds(50, &palettes, &dependents));
  EXPECT_EQ(palettes, 1u);
  EXPECT_EQ(dependents, 0u);
  EXPECT_FALSE(texture::object_cache_holds(21)) << "dropped before the new palette texture was made";

  // The CPU palette texture merely misses and is stored under the new version.
  gxcmd::load_tlut({1, g_palette[0], 1, 16, 50, 3});
  load(g_texels[0], 8, 8, kC8, 21, 1, 1);
  draw();
  EXPECT_TRUE(texture::object_cache_holds(21));
  EXPECT_EQ(stats().contentCacheHits, 1u) << "same bytes, same palette bytes";
}

TEST_F(Resolve, PaletteTexturesGoWithTheirCopyTexture) {
  copy_to(g_copy);
  gxcmd::load_tlut({1, g_palette[0], 1, 16, 60, 1});
  load(g_copy, 16, 16, kC4, 0, 0, 1);
  draw();
  size_t palettes = 0;
  ASSERT_TRUE(texture::tlut_cache_holds(60, &palettes));
  EXPECT_EQ(palettes, 1u);
  // A copy of another size at the address leaves the old texture unpinned;
  // a budget of nothing trims it, and its palette textures with it.
  copy_to(g_copy, 0x29);
  texture::set_copy_cache_budget_for_testing(0);
  ASSERT_TRUE(texture::tlut_cache_holds(60, &palettes));
  EXPECT_EQ(palettes, 0u);
}

TEST_F(Resolve, EvictingATextureObjectKeepsItsBindingUntilTheNextAdvance) {
  load(g_texels[0], 4, 4, kRGBA8, 31, 1);
  const uint64_t group = draw();
  gxcmd::evict_texobj(31);
  decode_written();
  EXPECT_FALSE(texture::object_cache_holds(31));
  EXPECT_EQ(g_gxState.textures[0].flags & 0x80, 0x80);
  ShaderInfo info;
  info.usedTexMaps = 1;
  resolve_sampled_textures(info);
  EXPECT_EQ(group_of(bind().texture), group) << "no invalidation: the binding stays";

  // Resolved again, but not stored until the stream loads the map anew.
  texture::invalidate_bindings();
  draw();
  EXPECT_TRUE(bind().texture);
  EXPECT_FALSE(texture::object_cache_holds(31));
  load(g_texels[0], 4, 4, kRGBA8, 31, 1);
  draw();
  EXPECT_FALSE(texture::object_cache_holds(31)) << "the binding names the same object: it stays";
  texture::invalidate_bindings();
  draw();
  EXPECT_TRUE(texture::object_cache_holds(31));
}

TEST_F(Resolve, EvictingAPaletteDropsItsDependents) {
  gxcmd::load_tlut({4, g_palette[1], 2, 16, 70, 1});
  load(g_texels[0], 8, 8, kC4, 41, 1, 4);
  draw();
  ASSERT_TRUE(texture::object_cache_holds(41));
  const uint64_t generation = texture::current_bind_generation();
  gxcmd::evict_tlut(70);
  decode_written();
  EXPECT_FALSE(texture::object_cache_holds(41));
  EXPECT_FALSE(texture::tlut_cache_holds(70));
  EXPECT_EQ(g_gxState.tluts[4].flags & 0x80, 0x80);
  EXPECT_GT(texture::current_bind_generation(), generation);
  // Resolved while the palette is marked: used, not stored.
  draw();
  EXPECT_TRUE(bind().texture);
  EXPECT_FALSE(texture::object_cache_holds(41));
}

TEST_F(Resolve, CacheClearsForgetObjectsAndKeepContent) {
  load(g_texels[0], 4, 4, kRGBA8, 51, 1);
  draw();
  const uint64_t generation = texture::current_bind_generation();
  texture::invalidate_bindings();
  texture::invalidate_bindings();
  clear_static_texture_cache();
  EXPECT_EQ(texture::current_bind_generation(), generation + 3);
  EXPECT_EQ(texture::object_cache_size(), 0u);
  EXPECT_EQ(texture::content_cache_size(), 1u);
}

TEST_F(Resolve, PointerReplacementLoadingAndArriving) {
  std::fill(std::begin(g_texels[0]), std::end(g_texels[0]), 0x33);
  set_replacement_lookups(&kPacks);
  Packs::byPointer[g_texels[0]] = {true, nullptr, 900};  // registered, not loaded
  load(g_texels[0], 8, 8, kRGBA8, 61, 1);
  draw();
  ASSERT_TRUE(bind().texture);
  EXPECT_EQ(bind().texture->label, "GX Static Texture") << "the game's own texture meanwhile";
  uint64_t replacement = 0;
  ASSERT_TRUE(texture::object_cache_holds(61, &replacement));
  EXPECT_EQ(replacement, 900u);
  EXPECT_EQ(stats().replacementHits, 0u);
  EXPECT_EQ(Packs::sourceLookups, 0u) << "a registered pointer replacement is not looked up by content";

  // Its file arrives: the users go, and the next resolution takes it.
  const zg::TextureRef file = record(32, 32, 1, kNoGx, "pack file");
  Packs::byPointer[g_texels[0]] = {true, file, 900};
  texture::invalidate_replacement(900);
  EXPECT_FALSE(texture::object_cache_holds(61));
  texture::invalidate_bindings();
  EXPECT_EQ(draw(), group_of(file));
  EXPECT_EQ(bind().texObj.fmt, 0x46u) << "a texture of no GX format binds as RGBA8";
  EXPECT_EQ(stats().replacementHits, 1u);
  // Nothing uses 901: nothing happens.
  texture::invalidate_replacement(901);
  EXPECT_TRUE(texture::object_cache_holds(61));
}

TEST_F(Resolve, EachFrameEndRunsPackStreamingOnce) {
  set_replacement_lookups(&kPacks);
  load(g_texels[0], 4, 4, kRGBA8, 0, 0);
  draw();
  frames(1);
  EXPECT_EQ(Packs::frames, 1u);
  EXPECT_EQ(stats().texturesCreated, 0u) << "the per-frame counters start again";
  EXPECT_EQ(stats().streaming.pendingLoads, 2u);
  EXPECT_EQ(stats().streaming.publishedTextures, 1u);
  EXPECT_EQ(stats().streaming.publishedBytes, 4096u);
  frames(1);
  EXPECT_EQ(stats().streaming.publishedTextures, 2u);
}

TEST_F(Resolve, TinySingleColourTexturesAreNeverReplacedByContent) {
  set_replacement_lookups(&kPacks);
  std::fill(std::begin(g_texels[0]), std::end(g_texels[0]), 0x77);
  load(g_texels[0], 4, 4, kI8, 0, 0);
  draw();
  EXPECT_EQ(Packs::sourceLookups, 0u);
  // A pointer replacement still applies.
  Packs::byPointer[g_texels[0]] = {true, record(4, 4, 1, kNoGx, "pack file"), 5};
  texture::invalidate_bindings();
  draw();
  EXPECT_EQ(bind().texture->label, "pack file");
  // An I8 texture of two colours is looked up by content.
  g_texels[0][3] = 0;
  Packs::byPointer.clear();
  texture::invalidate_bindings();
  draw();
  EXPECT_EQ(Packs::sourceLookups, 1u);
}

TEST_F(Resolve, ContentBudgetEdges) {
  // 8x8 RGBA8: 256 bytes a texture.
  texture::set_content_cache_budget_for_testing(256);
  std::fill(std::begin(g_texels[0]), std::end(g_texels[0]), 1);
  load(g_texels[0], 8, 8, kRGBA8, 0, 0);
  draw();
  EXPECT_EQ(texture::content_cache_size(), 1u) << "a texture equal to the budget is kept";
  EXPECT_EQ(stats().contentCacheBytes, 256u);

  texture::shutdown();
  texture::set_content_cache_budget_for_testing(255);
  g_gxState.textureBinds = {};
  texture::invalidate_bindings();
  draw();
  EXPECT_EQ(texture::content_cache_size(), 0u) << "one byte more is not cached";
  EXPECT_TRUE(bind().texture) << "but still bound";

  // Lowering the budget evicts from the least recently used end at once.
  texture::shutdown();
  for (int i = 0; i < 3; ++i) {
    std::fill(std::begin(g_texels[i]), std::end(g_texels[i]), uint8_t(10 + i));
    load(g_texels[i], 8, 8, kRGBA8, 0, 0);
    draw();
  }
  EXPECT_EQ(texture::content_cache_size(), 3u);
  texture::set_content_cache_budget_for_testing(256);
  EXPECT_EQ(texture::content_cache_size(), 1u);
  EXPECT_EQ(stats().contentEvictions, 2u);
  EXPECT_EQ(stats().contentCacheBytes, 256u);
}

TEST_F(Resolve, TwoThousandDistinctTexturesStayWithinTheBudget) {
  // 32x32 RGBA8: 4 KiB a texture, each object drawn once, under a 64 KiB
  // budget: what stays alive is the content cache's and the object
  // cache's share of it, never the 8 MiB drawn.
  constexpr uint64_t kTexture = 32 * 32 * 4, kBudget = 64 << 10;
  texture::set_content_cache_budget_for_testing(kBudget);
  alignas(32) static uint8_t texels[32 * 32 * 4];
  for (uint32_t i = 1; i <= 2000; ++i) {
    std::memcpy(texels, &i, sizeof i);
    load(texels, 32, 32, kRGBA8, i, 1);
    draw();
    ASSERT_LE(texture::object_cache_bytes(), kBudget) << i;
    frames(1);
  }
  uint64_t alive = 0;
  for (const auto& t : g_textures) alive += t.expired() ? 0 : kTexture;
  EXPECT_EQ(g_textures.size(), 2000u);
  EXPECT_LE(alive, 2 * kBudget);
  EXPECT_EQ(texture::object_cache_bytes(), texture::object_cache_size() * kTexture);
  // The most recent stay; the oldest went first.
  EXPECT_TRUE(texture::object_cache_holds(2000));
  EXPECT_TRUE(texture::object_cache_holds(1995));
  EXPECT_FALSE(texture::object_cache_holds(1));
  // A second look at a recent one is an object-cache hit, no new texture.
  load(texels, 32, 32, kRGBA8, 1999, 1);
  draw();
  EXPECT_EQ(stats().objectCacheHits, 1u);
  EXPECT_EQ(g_textures.size(), 2000u);
  // Sweeps and clears keep the count in step.
  frames(700);
  EXPECT_EQ(texture::object_cache_bytes(), texture::object_cache_size() * kTexture);
  texture::shutdown();
  EXPECT_EQ(texture::object_cache_bytes(), 0u);
}

TEST_F(Resolve, ShutdownResetsEverything) {
  load(g_texels[0], 4, 4, kRGBA8, 71, 1);
  draw();
  frames(3);
  texture::invalidate_bindings();
  texture::shutdown();
  EXPECT_EQ(texture::frame_count(), 0u);
  EXPECT_EQ(texture::current_bind_generation(), 1u);
  EXPECT_EQ(texture::object_cache_size(), 0u);
  EXPECT_EQ(texture::tlut_cache_size(), 0u);
  EXPECT_EQ(texture::content_cache_size(), 0u);
  const TextureStats zero{};
  EXPECT_EQ(std::memcmp(&stats(), &zero, sizeof zero), 0);
}

}  // namespace
