// Arrays, palettes and textures as the filter hands them to zezedo before a
// draw: sizes by doubling, palette ids and slots, texture ids and versions
// under the rehash throttle, and EFB copy destinations overwritten by the game.
#include "gfx/textures.h"

#include <xxhash.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge_support.h"
#include "gfx/state.h"
#include "runtime/base/timebase.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u16;
using rt::u32;
using rt::u64;
using rt::u8;
namespace g = rt::gfx;

u64 g_tb = 0;
u64 fakeClock() { return g_tb; }

u32 be16at(const Bytes& b, size_t at) { return u32(b[at]) << 8 | b[at + 1]; }
u32 be32at(const Bytes& b, size_t at) { return be16at(b, at) << 16 | be16at(b, at + 2); }
u64 be64at(const Bytes& b, size_t at) { return u64(be32at(b, at)) << 32 | be32at(b, at + 4); }

// One command of the stream, split out.
struct Cmd {
  u8 op;
  u16 sub;  // extensions
  Bytes body;
};

// Splits what the bridge wrote; draws in these tests have one-byte vertices
// unless `vsize` says otherwise.
std::vector<Cmd> split(const Bytes& b, u32 vsize = 1) {
  std::vector<Cmd> out;
  size_t p = 0;
  while (p < b.size()) {
    const u8 op = b[p];
    size_t len = 1;
    u16 sub = 0;
    if (op == 0x50) {
      sub = u16(be16at(b, p + 1));
      const size_t body = sub >= 0x10 && sub <= 0x1F ? 13 : sub == 0x30 ? 34 : sub == 0x31 ? 23 : sub == 0x34 ? 8 : 0;
      EXPECT_NE(body, 0u) << "unexpected extension " << sub;
      len = 3 + body;
    } else if (op == 0x61) {
      len = 5;
    } else if (op == 0x08) {
      len = 6;
    } else if (op >= 0x80) {
      len = 3 + be16at(b, p + 1) * vsize;
    }
    EXPECT_LE(p + len, b.size()) << "a command cut short";
    if (p + len > b.size()) break;
    out.push_back({op, sub, Bytes(b.begin() + p + (op == 0x50 ? 3 : 0), b.begin() + p + len)});
    p += len;
  }
  return out;
}

std::vector<Cmd> ext(const std::vector<Cmd>& cmds, u16 sub) {
  std::vector<Cmd> out;
  for (const Cmd& c : cmds)
    if (c.op == 0x50 && c.sub == sub) out.push_back(c);
  return out;
}

struct TexCmd {
  u32 map;
  u64 ptr;
  u32 w, h, fmt, slot;
  bool mip;
  u32 id, version;
};
TexCmd texCmd(const Cmd& c) {
  const Bytes& b = c.body;
  return {b[0],          be64at(b, 1), be32at(b, 9),  be32at(b, 13), be32at(b, 17),
          be32at(b, 21), b[25] != 0,   be32at(b, 26), be32at(b, 30)};
}

class Textures : public Bridge {
 protected:
  void SetUp() override {
    g_tb = 1;
    rt::tbSetSource(fakeClock);
    Bridge::SetUp();
  }
  void TearDown() override { rt::tbSetSource(nullptr); }

  // Map 0 set up as the game sets it: mode registers, image size and
  // format, address, palette register.
  void map0(u32 address, u32 w, u32 h, u32 fmt, u32 mode0 = 0, u32 mode1 = 0, u32 tlut = 0) {
    send(bp(0x80, mode0));
    send(bp(0x84, mode1));
    send(bp(0x88, (w - 1) | (h - 1) << 10 | fmt << 20));
    send(bp(0x94, address / 32));
    send(bp(0x98, tlut));
    stream();
  }
  void loadPalette(u32 address, u32 tmem, u32 entries) {
    send(bp(0x64, address / 32));
    send(bp(0x65, tmem | (entries / 16) << 10));
  }
  std::vector<Cmd> draw() {
    send(drawCmd(0x90, 3, 0));  // vertices of no bytes
    return split(stream(), 0);
  }
};

TEST_F(Textures, ArraysGrowByDoubling) {
  constexpr u32 kPos = 0x00200000;
  send(cp(0x50, 2 << 9));  // position by 8-bit index
  send(cp(0x70, 0));
  send(cp(0xA0, kPos));
  send(cp(0xB0, 12));
  stream();
  auto drawIndex = [&](u8 index) {
    const Bytes d = {0x90, 0x00, 0x01, index};
    send(d);
    return split(stream());
  };
  // Index 23 needs 24 × 12 + 16 = 304 bytes: 512 are sent.
  std::vector<Cmd> c = drawIndex(23);
  ASSERT_EQ(ext(c, 0x10).size(), 1u);
  EXPECT_EQ(be32at(ext(c, 0x10)[0].body, 8), 512u);
  EXPECT_EQ(be64at(ext(c, 0x10)[0].body, 0), reinterpret_cast<uintptr_t>(rt::physPtr(kPos, 512)));
  // 604 bytes: 1,024; then 1,024 again: nothing.
  c = drawIndex(48);
  ASSERT_EQ(ext(c, 0x10).size(), 1u);
  EXPECT_EQ(be32at(ext(c, 0x10)[0].body, 8), 1024u);
  EXPECT_TRUE(ext(drawIndex(83), 0x10).empty());
  EXPECT_EQ(g::takeArrayStats().bytes, 1536u);
  // A new base starts again from 256.
  send(cp(0xA0, kPos + 0x1000));
  EXPECT_EQ(be32at(ext(drawIndex(0), 0x10)[0].body, 8), 256u);
}

TEST_F(Textures, ArraysStopAtTheEndOfMemory) {
  constexpr u32 kPos = 0x2000000 - 100;
  send(cp(0x50, 3 << 9));  // 16-bit indices
  send(cp(0xA0, kPos));
  send(cp(0xB0, 4));
  stream();
  auto drawIndex = [&](u16 index) {
    send({0x90, 0x00, 0x01, u8(index >> 8), u8(index)});
    return ext(split(stream(), 2), 0x10);
  };
  std::vector<Cmd> c = drawIndex(10);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(be32at(c[0].body, 8), 100u);
  EXPECT_TRUE(drawIndex(15).empty()) << "within the 100 bytes";
  EXPECT_EQ(drawIndex(1000).size(), 1u) << "a larger need sends again";
}

TEST_F(Textures, AnArrayZezedoCannotBeGivenGoesAsNoArray) {
  // zezedo keeps the last array it was given: a base it cannot have must
  // replace that with none, once, or indexed draws read the old array.
  constexpr u32 kPos = 0x00200000, kPast = 0x02100000;
  send(cp(0x50, 2 << 9));
  send(cp(0x70, 0));
  send(cp(0xB0, 12));
  send(cp(0xA0, kPos));
  stream();
  auto arrays = [&] {
    send({0x90, 0x00, 0x01, 0x05});
    std::vector<std::pair<u64, u32>> out;
    for (const Cmd& c : ext(split(stream()), 0x10)) out.push_back({be64at(c.body, 0), be32at(c.body, 8)});
    return out;
  };
  using Sent = std::vector<std::pair<u64, u32>>;
  const Sent real = {{reinterpret_cast<uintptr_t>(rt::physPtr(kPos, 256)), 256}};
  const Sent none = {{0, 0}};
  EXPECT_EQ(arrays(), real);
  testing::internal::CaptureStderr();
  send(cp(0xA0, kPast));
  EXPECT_EQ(arrays(), none);
  EXPECT_EQ(arrays(), Sent{}) << "zezedo already holds none";
  send(cp(0xA0, kPast + 0x100));
  EXPECT_EQ(arrays(), Sent{});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("array 0 at 02100000 lies outside main memory: draws through it are dropped"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("02100100"), std::string::npos) << "said once: " << log;
  // Back in memory it goes whole again; a base of 0 is no array either.
  send(cp(0xA0, kPos));
  EXPECT_EQ(arrays(), real);
  send(cp(0xA0, 0));
  EXPECT_EQ(arrays(), none);
  // A save state's replay forgets the sizes, not what zezedo holds.
  send(cp(0xA0, kPos));
  EXPECT_EQ(arrays(), real);
  g::forgetHandedOver();
  send(cp(0xA0, kPast));
  EXPECT_EQ(arrays(), none);
}

TEST_F(Textures, PalettesShareIdsBySharingContents) {
  constexpr u32 kPal1 = 0x00300000, kPal2 = 0x00300100, kTex = 0x00310000;
  for (u32 i = 0; i < 32; ++i) rt::physPtr(kPal1, 32)[i] = rt::physPtr(kPal2, 32)[i] = u8(i);
  loadPalette(kPal1, 0x000, 16);
  loadPalette(kPal2, 0x100, 16);
  EXPECT_EQ(stream(), cat({bp(0x64, kPal1 / 32), bp(0x64, kPal2 / 32)})) << "palette loads are not forwarded";
  map0(kTex, 8, 4, 9, 0, 0, 0x000 | 1 << 10);
  std::vector<Cmd> c = draw();
  ASSERT_EQ(ext(c, 0x31).size(), 1u);
  const Bytes first = ext(c, 0x31)[0].body;
  EXPECT_EQ(first[0], 0);  // slot
  EXPECT_EQ(be64at(first, 1), reinterpret_cast<uintptr_t>(rt::physPtr(kPal1, 32)));
  EXPECT_EQ(be32at(first, 9), 1u);  // RGB565
  EXPECT_EQ(be16at(first, 13), 16u);
  const u32 id = be32at(first, 15);
  EXPECT_EQ(id, 1u);
  send(bp(0x98, 0x100 | 1 << 10));
  c = draw();
  ASSERT_EQ(ext(c, 0x31).size(), 1u);
  EXPECT_EQ(ext(c, 0x31)[0].body[0], 1) << "another TMEM offset takes the next slot";
  EXPECT_EQ(be32at(ext(c, 0x31)[0].body, 15), id) << "the same bytes, format and count: the same id";
  // Another format is another palette.
  send(bp(0x98, 0x100 | 2 << 10));
  c = draw();
  ASSERT_EQ(ext(c, 0x31).size(), 1u);
  EXPECT_EQ(be32at(ext(c, 0x31)[0].body, 15), 2u);
}

TEST_F(Textures, SixteenSlotsAreReusedInTurn) {
  constexpr u32 kTex = 0x00310000;
  std::vector<u32> slots;
  for (u32 k = 0; k < 18; ++k) {
    const u32 pal = 0x00300000 + 0x40 * k;
    rt::physPtr(pal, 1)[0] = u8(k);  // distinct contents, distinct ids
    loadPalette(pal, 0x10 * k, 16);
    map0(kTex, 8, 4, 9, 0, 0, 0x10 * k);
    const std::vector<Cmd> t = ext(draw(), 0x31);
    ASSERT_EQ(t.size(), 1u) << k;
    slots.push_back(t[0].body[0]);
    EXPECT_EQ(be32at(t[0].body, 15), k + 1) << "ids count from 1";
  }
  const std::vector<u32> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1};
  EXPECT_EQ(slots, want);
}

TEST_F(Textures, AnIndexedTextureDrawnOftenIsDescribedOnce) {
  constexpr u32 kPal = 0x00300000, kTex = 0x00310000;
  loadPalette(kPal, 0x20, 16);
  map0(kTex, 8, 4, 9, 0, 0, 0x20);
  size_t tluts = 0, texs = 0;
  for (int i = 0; i < 100; ++i) {
    const std::vector<Cmd> c = draw();
    tluts += ext(c, 0x31).size();
    texs += ext(c, 0x30).size();
  }
  EXPECT_EQ(tluts, 1u);
  EXPECT_EQ(texs, 1u);
  // The next frame describes it again, the palette slot still holds it.
  g::endFrame();
  const std::vector<Cmd> c = draw();
  EXPECT_EQ(ext(c, 0x31).size(), 0u);
  EXPECT_EQ(ext(c, 0x30).size(), 1u);
}

// The radio snapshot is written by the CPU: every texture is looked at
// again, but zezedo still holds the palettes and arrays it was given.
TEST_F(Textures, TheRadioSnapshotRehashesTexturesButKeepsPalettesAndArrays) {
  constexpr u32 kPal = 0x00300000, kTex = 0x00310000, kPos = 0x00200000, kSnapshot = 0x00500000;
  loadPalette(kPal, 0x20, 16);
  map0(kTex, 8, 4, 9, 0, 0, 0x20);
  send(cp(0x50, 2 << 9));  // position by 8-bit index
  send(cp(0x70, 0));
  send(cp(0xA0, kPos));
  send(cp(0xB0, 12));
  stream();
  auto drawIndexed = [&] {
    send({0x90, 0x00, 0x01, 0x05});
    return split(stream());
  };
  std::vector<Cmd> c = drawIndexed();
  ASSERT_EQ(ext(c, 0x31).size(), 1u);
  ASSERT_EQ(ext(c, 0x10).size(), 1u);
  ASSERT_EQ(ext(c, 0x30).size(), 1u);
  const TexCmd before = texCmd(ext(c, 0x30)[0]);
  rt::physPtr(kTex, 1)[0] ^= 0xFF;
  g::setBridgeEnabled(true);
  g::tallcomSnapshotWritten(kSnapshot, 160, 120, true);
  g::setBridgeEnabled(false);
  c = drawIndexed();
  EXPECT_TRUE(ext(c, 0x31).empty()) << "the palette's slot still holds it";
  EXPECT_TRUE(ext(c, 0x10).empty()) << "the array is still large enough";
  ASSERT_EQ(ext(c, 0x30).size(), 1u) << "the map is described again";
  const TexCmd after = texCmd(ext(c, 0x30)[0]);
  EXPECT_EQ(after.slot, before.slot);
  EXPECT_EQ(after.version, before.version + 1) << "rehashed within the same frame";
  // A save state's replay forgets both.
  g::forgetHandedOver();
  c = drawIndexed();
  EXPECT_EQ(ext(c, 0x31).size(), 1u);
  EXPECT_EQ(ext(c, 0x10).size(), 1u);
}

TEST_F(Textures, J5TexLogNamesEachDescribedMap) {
  constexpr u32 kPal = 0x00300000, kTex = 0x00310000, kDirect = 0x00320000;
  setenv("J5_TEX_LOG", "1", 1);
  loadPalette(kPal, 0x20, 16);
  map0(kTex, 8, 4, 9, 0, 0, 0x20);
  testing::internal::CaptureStderr();
  draw();
  draw();  // described once a frame
  map0(kDirect, 16, 8, 4, 1 << 5, 1 << 12 | 0x0100);
  draw();
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("J5_TEX_LOG");
  char indexed[160], direct[160];
  std::snprintf(indexed, sizeof indexed,
                "tex   ] map 0: 00310000 8x4 fmt 9 tlut 0 mips 0 mode0 000000 mode1 000000: tex1_8x4_%016llx_<tlut>_9\n",
                (unsigned long long)XXH64(rt::physPtr(kTex, 32), 32, 0));
  std::snprintf(direct, sizeof direct,
                "tex   ] map 0: 00320000 16x8 fmt 4 tlut 0 mips 1 mode0 000020 mode1 001100: tex1_16x8_m_%016llx_4\n",
                (unsigned long long)XXH64(rt::physPtr(kDirect, 256), 256, 0));
  EXPECT_NE(log.find(indexed), std::string::npos) << log;
  EXPECT_EQ(log.find(indexed, log.find(indexed) + 1), std::string::npos) << "once: " << log;
  EXPECT_NE(log.find(direct), std::string::npos) << log;
}

TEST_F(Textures, TextureCommandAndMissingPalette) {
  constexpr u32 kTex = 0x00320000;
  map0(kTex, 16, 8, 4);
  std::vector<Cmd> c = draw();
  ASSERT_EQ(ext(c, 0x30).size(), 1u);
  const TexCmd t = texCmd(ext(c, 0x30)[0]);
  EXPECT_EQ(t.map, 0u);
  EXPECT_EQ(t.ptr, reinterpret_cast<uintptr_t>(rt::physPtr(kTex, 256)));
  EXPECT_EQ(t.w, 16u);
  EXPECT_EQ(t.h, 8u);
  EXPECT_EQ(t.fmt, 4u);
  EXPECT_EQ(t.slot, 0u);
  EXPECT_FALSE(t.mip);
  EXPECT_EQ(t.id, 1u);
  EXPECT_EQ(t.version, 1u);
  // A colour-indexed map without a palette load uses slot 0 and sends no palette.
  send(bp(0x88, 7 | 3 << 10 | 9 << 20));
  send(bp(0x98, 0x3F0));
  c = draw();
  EXPECT_TRUE(ext(c, 0x31).empty());
  ASSERT_EQ(ext(c, 0x30).size(), 1u);
  EXPECT_EQ(texCmd(ext(c, 0x30)[0]).slot, 0u);
}

TEST_F(Textures, MipmappedTexturesHashEveryLevel) {
  constexpr u32 kTex = 0x00400000;
  // 64 x 64 RGBA8, mip mode 1 (bits 5-6 of mode0), max LOD 2 (mode1 bits 8-15 set, 12-15 = 2).
  map0(kTex, 64, 64, 6, 1 << 5, 2 << 12 | 0x0200);
  std::vector<Cmd> c = draw();
  ASSERT_EQ(ext(c, 0x30).size(), 1u);
  TexCmd t = texCmd(ext(c, 0x30)[0]);
  EXPECT_TRUE(t.mip);
  EXPECT_EQ(t.version, 1u);
  auto versionAfter = [&](u32 offset) {
    rt::physPtr(kTex + offset, 1)[0] ^= 0xFF;
    g_tb += 675000;
    g::endFrame();
    send(bp(0x80, 1 << 5));  // dirty again
    const std::vector<Cmd> d = draw();
    return texCmd(ext(d, 0x30)[0]).version;
  };
  EXPECT_EQ(versionAfter(16384 + 4096 + 1023), 2u) << "the last byte of level 2";
  EXPECT_EQ(versionAfter(16384 + 4096 + 1024), 2u) << "past the three levels";
}

TEST_F(Textures, RehashIsThrottledByFrameAndGuestTime) {
  constexpr u32 kTex = 0x00410000;
  map0(kTex, 4, 4, 4);
  EXPECT_EQ(texCmd(ext(draw(), 0x30)[0]).version, 1u);
  auto redraw = [&] {
    rt::physPtr(kTex, 1)[0] += 1;
    send(bp(0x80, 0));
    return texCmd(ext(draw(), 0x30)[0]).version;
  };
  EXPECT_EQ(redraw(), 1u) << "the same frame";
  g::endFrame();
  g_tb += 675000 - 1;
  EXPECT_EQ(redraw(), 1u) << "a new frame, but less than 1/60 s";
  g_tb += 1;
  EXPECT_EQ(redraw(), 2u);
  g::forgetHandedOver();
  g::endFrame();
  EXPECT_EQ(redraw(), 3u) << "a save-state load rehashes at the next use";
}

TEST_F(Textures, LevelCountAndAddressBitsNeverShareAKey) {
  // Same image word and mip flag; the addresses differ in bit 24, the level
  // counts in bit 0.
  constexpr u32 kLow = 0x00100000, kHigh = 0x01100000;
  map0(kLow, 8, 8, 4, 1 << 5, 1 << 12 | 0x0100);  // two levels
  const TexCmd a = texCmd(ext(draw(), 0x30)[0]);
  map0(kHigh, 8, 8, 4, 1 << 5, 2 << 12 | 0x0100);  // three levels
  const TexCmd b = texCmd(ext(draw(), 0x30)[0]);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(g::textureIdentity(kLow, 7 | 7 << 10 | 4 << 20, true, 2, rt::physPtr(kLow, 1)).id, a.id);
}

TEST_F(Textures, ATextureRunningPastMemoryIsDropped) {
  // 256 x 256 RGBA8 (256 KiB) starting 32 bytes before the end of main memory.
  constexpr u32 kTex = 0x2000000 - 32;
  map0(kTex, 256, 256, 6);
  std::vector<Cmd> c = draw();
  EXPECT_TRUE(ext(c, 0x30).empty()) << "zezedo holds no texture yet";
  EXPECT_EQ(c.back().op, 0x90) << "the draw itself still goes";
  EXPECT_EQ(g::textureIdentity(kTex, 255 | 255 << 10 | 6 << 20, false, 1, rt::physPtr(kTex, 32)).id, 0u);
}

TEST_F(Textures, AMapThatCannotBeDrawnReplacesTheTextureBeforeWithNone) {
  // A good texture, then the same map past the end of memory or at 0: the
  // map goes as no texture, once, and the next good one goes whole again.
  constexpr u32 kGood = 0x00340000, kPast = 0x2000000 - 32;
  struct Step {
    u32 address;
    bool sent, none;
  } steps[] = {{kGood, true, false}, {kPast, true, true}, {kPast, false, false}, {kGood, true, false},
               {0, true, true},      {0, false, false},   {kPast, false, false}};
  for (const Step& st : steps) {
    map0(st.address, 64, 64, 6);
    const std::vector<Cmd> texs = ext(draw(), 0x30);
    ASSERT_EQ(texs.size(), st.sent ? 1u : 0u) << std::hex << st.address;
    if (!st.sent) continue;
    const TexCmd t = texCmd(texs[0]);
    EXPECT_EQ(t.ptr, st.none ? 0 : reinterpret_cast<uintptr_t>(rt::physPtr(st.address, 1)));
    EXPECT_EQ(t.id == 0 && t.version == 0, st.none);
    EXPECT_EQ(t.w, 64u);
    EXPECT_EQ(t.fmt, 6u);
  }
}

TEST_F(Textures, IdentitiesUnusedFor600FramesAreForgotten) {
  // Two thousand distinct textures, each drawn once: their identities go
  // once unused long enough, and one still in use keeps its id.
  const size_t before = g::textureIdentityCount();
  const u32 keptImage = 63 | 63 << 10 | 6 << 20;
  constexpr u32 kKept = 0x00400000;
  const u32 kept = g::textureIdentity(kKept, keptImage, false, 1, rt::physPtr(kKept, 1)).id;
  for (u32 i = 0; i < 2000; ++i) {
    const u32 a = 0x00500000 + i * 0x800;
    g::textureIdentity(a, 15 | 15 << 10 | 6 << 20, false, 1, rt::physPtr(a, 1));
  }
  EXPECT_GE(g::textureIdentityCount(), before + 2000);
  for (u32 f = 0; f < 1300; ++f) {
    send(bp(0x80, 0));  // opens a frame
    stream();
    g::endFrame();
    if (f % 100 == 0) EXPECT_EQ(g::textureIdentity(kKept, keptImage, false, 1, rt::physPtr(kKept, 1)).id, kept);
  }
  g::textureIdentity(kKept, keptImage, false, 1, rt::physPtr(kKept, 1));
  EXPECT_LE(g::textureIdentityCount(), 1u);
  // A forgotten texture seen again is a new one to zezedo.
  const g::TexIdentity again =
      g::textureIdentity(0x00500000, 15 | 15 << 10 | 6 << 20, false, 1, rt::physPtr(0x00500000, 1));
  EXPECT_GT(again.id, kept + 2000);
  EXPECT_EQ(again.version, 1u);
}

TEST_F(Textures, OverwrittenCopyDestinations) {
  constexpr u32 kCopy = 0x00500000;
  auto noteCopy = [&](u32 w, u32 h, u32 bits) {
    const u32 bytes = w * h * bits / 8;
    std::memset(rt::physPtr(kCopy, bytes), 0x11, bytes);
    g::noteCopyDest(kCopy, {bytes, w, h, bits, XXH3_64bits(rt::physPtr(kCopy, bytes), bytes), ~0ull});
  };
  // Overwritten with a texture of the copy's own size and bits: kept.
  noteCopy(16, 16, 16);
  rt::physPtr(kCopy, 1)[0] = 0x22;
  map0(kCopy, 16, 16, 4);
  std::vector<Cmd> c = draw();
  EXPECT_TRUE(ext(c, 0x34).empty());
  ASSERT_EQ(ext(c, 0x30).size(), 1u);
  EXPECT_EQ(texCmd(ext(c, 0x30)[0]).id, 0u) << "copy destinations have no identity";
  EXPECT_TRUE(g::isCopyDest(kCopy));

  // Overwritten with a texture of another size: forgotten, once.
  noteCopy(16, 16, 16);
  rt::physPtr(kCopy, 1)[0] = 0x33;
  g::endFrame();
  map0(kCopy, 8, 8, 4);
  c = draw();
  ASSERT_EQ(ext(c, 0x34).size(), 1u);
  EXPECT_EQ(be64at(ext(c, 0x34)[0].body, 0), reinterpret_cast<uintptr_t>(rt::physPtr(kCopy, 1)));
  EXPECT_FALSE(g::isCopyDest(kCopy));
  EXPECT_NE(texCmd(ext(c, 0x30)[0]).id, 0u);
  g::endFrame();
  send(bp(0x80, 0));
  EXPECT_TRUE(ext(draw(), 0x34).empty());

  // A display-copy destination keeps its copy whatever is drawn from it.
  noteCopy(16, 16, 16);
  g::noteDisplayDest(kCopy);
  rt::physPtr(kCopy, 1)[0] = 0x44;
  g::endFrame();
  map0(kCopy, 8, 8, 4);
  EXPECT_TRUE(ext(draw(), 0x34).empty());
  EXPECT_TRUE(g::isCopyDest(kCopy));
}

TEST_F(Textures, GeometryTables) {
  struct Case {
    u32 fmt, w, h, bytes, bits;
  } cases[] = {{0, 16, 16, 128, 4}, {6, 10, 10, 576, 32}, {14, 8, 8, 32, 4}, {9, 9, 4, 64, 8},
               {10, 4, 4, 32, 16},  {7, 4, 4, 32, 16},    {2, 8, 5, 64, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(g::levelBytes(c.fmt, c.w, c.h), c.bytes) << c.fmt;
    EXPECT_EQ(g::texelBits(c.fmt), c.bits) << c.fmt;
  }
}

}  // namespace
