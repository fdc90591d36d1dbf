// The button prompts and the text prompts, driven with textures of the
// game's sizes and formats drawn through the bridge's command filter; what
// reaches zezedo's texture registry is read back from it. The content
// hashes are those of the tests' own textures.
#include "gfx/prompts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xxhash.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bridge_support.h"
#include "gfx/bc.h"
#include "gfx/prompt_text.h"
#include "gfx/tex_dump.h"
#include "mods/textures/textures.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "tempdir.h"
#include "zezedo/lib/gfx/replacement/texture_replacement.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"

// Draws made-up textures through the bridge and checks which replacement the registry then picks
// for their keys, and checks the drawing and block-encoding helpers directly. A test using the
// fixture writes the hash of its own bytes into the shared prompt hashes, sets the style and g_in,
// runs buttonIconsUpdate or promptTextUpdate, draws, and reads the result through picked or
// pickedName. Hashes, inputs, settings and registry are global state, so the fixture saves or
// resets them around each test. Captured stderr is the second channel: log() hands over what was
// written since its last call, so a test empties it before the step it wants to observe.
BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::i32;
using rt::u32;
using rt::u64;
using rt::u8;
namespace g = rt::gfx;
namespace zt = zezedo::texture;
namespace fs = std::filesystem;

// Both addresses are multiples of 32, because the registers that receive them hold the address
// divided by 32.
constexpr u32 kTex = 0x00310000, kPal = 0x00300000;

// What player input reports, as each test sets it.
struct FakeInput {
  // kbm set with layoutA clear means keyboard layout B. The defaults describe a pad that is not a
  // PlayStation one, with the KVR2 layout off.
  bool kbm = false, layoutA = false, kvr2 = false, playStation = false;
  // Indexed by GameCube button in the order A, B, X, Y; the values are 0 south, 1 east, 2 west, 3
  // north. With -1 the button shows its default face.
  std::array<int, 4> faces = {-1, -1, -1, -1};
};
// Global because the input hooks are lambdas without captures. They read it at each call, so a
// test can change it halfway and run an update again.
FakeInput g_in;

// The registry's pick for a key: the entry a draw of that texture gets.
struct Picked {
  int32_t priority = -1;
  zt::ReplacementSourceKind kind{};
  // Points at the registry entry's own pixels, not at a copy: read it only while that entry stays
  // registered. Tests also compare this pointer to tell whether two keys share one picture.
  const u8* data = nullptr;
  u32 width = 0, height = 0;
  std::string name;
  std::vector<u8> file;  // a virtual entry's bytes
};
// Empty when the registry has no entry for the key. The lock covers the lookup and the copying of
// the entry's fields, but not later reads through data.
std::optional<Picked> picked(const zt::TextureSourceKey& key) {
  std::lock_guard lock(zt::s_registryMutex);
  const zt::ReplacementEntry* e = zt::selected_entry_locked(zt::ReplacementKey(key));
  if (!e) return std::nullopt;
  Picked p{e->priority, e->kind, static_cast<const u8*>(e->raw.data), e->raw.width, e->raw.height, e->name, {}};
  // A virtual entry has its bytes produced by a callback, so its file is fetched here, still under
  // the lock that keeps the entry in place.
  if (e->kind == zt::ReplacementSourceKind::Virtual) e->source.read(e->source.user, e->virtualPath.c_str(), p.file);
  return p;
}
// Goes through the registry's own file name parser, so a name that does not parse fails the test
// as well as returning nothing.
std::optional<Picked> pickedName(const std::string& fileName) {
  const auto key = zt::parse_replacement_filename(fileName);
  EXPECT_TRUE(key) << fileName;
  return key ? picked(*key) : std::nullopt;
}

// Rows are stored top to bottom without padding, four bytes per pixel. There is no bounds check: x
// must be below width and y within the picture.
std::array<u8, 4> at(const u8* rgba, u32 width, u32 x, u32 y) {
  const u8* p = rgba + (size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void putLe32(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(&b[at], &v, 4); }

// A DDS header; `dxgi` makes it a "DX10" file.
std::vector<u8> ddsHeader(const char* fourcc, u32 w, u32 h, u32 dxgi = 0) {
  // 128 bytes are the 4-byte magic and the 124-byte header; a DX10 file has 20 more, and its
  // blocks start at 148.
  std::vector<u8> b(dxgi ? 148 : 128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  // In order: header size, height, width and number of levels. Three levels are declared although
  // the callers append blocks for the base level alone; the BC7 test relies on this when it
  // expects a rebuilt file to declare one.
  putLe32(b, 4, 124), putLe32(b, 12, h), putLe32(b, 16, w), putLe32(b, 28, 3);
  std::memcpy(&b[84], fourcc, 4);
  if (dxgi) putLe32(b, 128, dxgi);
  return b;
}

// BC7 as the standard defines it, for mode 6 only: the reference the
// written blocks are read back with.
std::array<u8, 64> decodeMode6(const u8* block) {
  u32 bit = 0;
  auto take = [&](u32 n) {
    u32 v = 0;
    // Fields are packed from the lowest bit of the first byte upwards, and a field may cross
    // bytes. The bits taken add up to the whole block: 7 for the mode, 56 for colours, 2 p-bits
    // and 63 for indices make 128.
    for (u32 i = 0; i < n; ++i, ++bit) v |= u32(block[bit / 8] >> (bit % 8) & 1) << i;
    return v;
  };
  std::array<u8, 64> out{};
  // Mode 6 is six zero bits and then a one, which reads as 0x40. Another mode yields 64 zero
  // bytes, which the callers' comparisons with white or coloured pixels then report.
  if (take(7) != 0x40) return out;
  u32 e[2][4];
  // The channels are interleaved, both end points' red first, then green, blue and alpha. The
  // comma fixes the order of the two reads, which matters because take moves the bit position on.
  for (u32 c = 0; c < 4; ++c) e[0][c] = take(7), e[1][c] = take(7);
  const u32 p0 = take(1), p1 = take(1);
  // The p-bit becomes the lowest bit of all four channels of its end point, so they are all even
  // or all odd: 127 turns into 254 with p-bit 0 and 255 with 1.
  for (u32 c = 0; c < 4; ++c) e[0][c] = e[0][c] << 1 | p0, e[1][c] = e[1][c] << 1 | p1;
  static const u32 w[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
  for (u32 i = 0; i < 16; ++i) {
    // Pixel 0 stores three bits, its top index bit being implied zero. It can therefore reach just
    // the first eight weights, and an encoder must swap the end points when that pixel lies nearer
    // the second.
    const u32 k = take(i == 0 ? 3 : 4);
    // Weights are out of 64 and 32 rounds to nearest: between 0 and 255, weight 4 gives (4 * 255 +
    // 32) >> 6 = 16.
    for (u32 c = 0; c < 4; ++c) out[i * 4 + c] = u8(((64 - w[k]) * e[0][c] + w[k] * e[1][c] + 32) >> 6);
  }
  return out;
}

// GX C4 texels of a column pattern: 8x8 tiles, high nibble first.
std::vector<u8> c4Columns(u32 w, u32 h, u8 (*index)(u32 column)) {
  // Sizes round up to whole tiles of 32 bytes: 222x14 becomes 28 by 2 tiles, 1792 bytes. The hash
  // is taken over these padded bytes, so the padding is part of the texture's identity.
  const u32 tilesW = (w + 7) / 8, tilesH = (h + 7) / 8;
  std::vector<u8> out(size_t(tilesW) * tilesH * 32, 0);
  for (u32 y = 0; y < tilesH * 8; ++y)
    for (u32 x = 0; x < tilesW * 8; ++x) {
      const u8 v = x < w ? index(x) : 0;
      // Tile first, then the row of 4 bytes within it, then the pair of texels. For x = 9, y = 1
      // that is 32 + 4 + 0 = byte 36, and the odd column puts the index into the low nibble.
      u8& b = out[((y / 8) * tilesW + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
      b |= x % 2 ? v : u8(v << 4);
    }
  return out;
}

// Gives each test its own folders, settings and inputs and an empty set of prompts, with stderr
// captured from the end of SetUp to the start of TearDown.
class Prompts : public Bridge {
 protected:
  // Declared before root, whose initialiser uses it.
  qvtest::TempDir dir{"qv_prompts"};
  std::string root = dir / "textures";
  // Copied when the fixture is constructed, before a test can overwrite the shared hashes, and
  // written back in TearDown so that later tests see the original ones.
  g::detail::PromptHashes savedHashes = g::detail::promptHashes();
  g::detail::PromptInputs savedInputs = g::detail::promptInputs();

  void SetUp() override {
    Bridge::SetUp();
    g_in = FakeInput{};
    g::detail::promptInputs() = {[] { return g_in.kbm; }, [] { return g_in.layoutA; }, [] { return g_in.kvr2; },
                                 [] { return g_in.playStation; }, [] { return g_in.faces; }};
    // The folder does not exist yet; pack() creates it, so a test that never calls pack() runs
    // without a texture pack.
    setenv("J5_TEXTURES_DIR", root.c_str(), 1);
    // A value inherited from the environment would make buttonIconsUpdate write preview pictures
    // in tests that do not ask for them.
    unsetenv("J5_BUTTON_PREVIEW");
    rt::settings::resetForTest();
    rt::settings::setUserDirForTest(dir / "user/");
    fs::create_directories(dir / "user");
    rt::settings::load();
    rt::mods::texturesResetForTest();
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    // Ends the capture that SetUp or the last log() began. GoogleTest permits one stderr capture
    // at a time, so one left running would break the next SetUp.
    testing::internal::GetCapturedStderr();
    g::detail::resetPrompts();
    rt::mods::texturesResetForTest();
    zt::clear_replacements();
    zezedo::gfx::texture_replacement::shutdown();
    g::detail::promptHashes() = savedHashes;
    g::detail::promptInputs() = savedInputs;
    rt::settings::resetForTest();
    unsetenv("J5_TEXTURES_DIR");
  }
  // Returns the text since the previous call and starts a new capture at once. Calling it without
  // using the result discards what the setup steps logged.
  std::string log() {
    const std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
  }
  // Changes the setting alone; registrations follow at the next buttonIconsUpdate or
  // promptTextUpdate.
  void prompts(rt::settings::ButtonPrompts p) { rt::settings::get().button_prompts = p; }

  // A pack folder with one file, loaded as the program loads packs.
  void pack(const std::string& name, const std::vector<u8>& bytes) {
    fs::create_directories(root + "/GKVE7Q");
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before texturesInit looks for it.
    std::ofstream(root + "/GKVE7Q/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    rt::mods::texturesInit();
    ASSERT_NE(rt::mods::loadedTextureCount(), 0u);
  }

  // The texture in guest memory, bound to map 0 and drawn.
  void drawTexture(const std::vector<u8>& bytes, u32 w, u32 h, u32 fmt, u32 tlut = 0) {
    // Each call overwrites the previous texture at the same address. A prompt that is rebuilt
    // later without a new draw therefore cannot depend on these bytes still being there.
    std::memcpy(rt::physPtr(kTex, u32(bytes.size())), bytes.data(), bytes.size());
    send(bp(0x80, 0));
    send(bp(0x84, 0));
    // Width and height are stored less one in ten bits each, with the format above them: 608x48 in
    // format 14 is 607 | 47 << 10 | 14 << 20 = 0xE0BE5F.
    send(bp(0x88, (w - 1) | (h - 1) << 10 | fmt << 20));
    send(bp(0x94, kTex / 32));
    send(bp(0x98, tlut));
    send(drawCmd(0x90, 3, 0));
    stream();
  }
  // An RGB565 palette of 16 entries loaded at TMEM 0; the map's register for it.
  u32 palette(const std::array<rt::u16, 16>& colours) {
    u8* p = rt::physPtr(kPal, 32);
    // Guest memory is big-endian, so the high byte of each colour goes first.
    for (u32 i = 0; i < 16; ++i) p[2 * i] = u8(colours[i] >> 8), p[2 * i + 1] = u8(colours[i]);
    send(bp(0x64, kPal / 32));
    // One group of 16 entries is loaded, at TMEM offset 0. The equal value returned below means
    // something else: in the map's palette register, bit 10 selects RGB565.
    send(bp(0x65, 0 | 1 << 10));
    return 0 | 1 << 10;
  }
  // With entries above 0 the palette is read from guest memory, since it is part of the name;
  // palette() must have run first. With 0 no palette is passed.
  std::string ddsName(const std::vector<u8>& bytes, u32 w, u32 h, u32 fmt, u32 entries = 0) {
    return g::texdump::name(fmt, w, h, false, bytes.data(), entries ? rt::physPtr(kPal, 32) : nullptr, entries) +
           ".dds";
  }
};

// A fixed seed gives the same bytes, and so the same content hash, on each run.
std::vector<u8> randomBytes(size_t n, u32 seed) {
  std::mt19937 r(seed);
  std::vector<u8> b(n);
  for (u8& v : b) v = u8(r());
  return b;
}

// The key of one of the game's 32x32 RGBA8 button pictures (format 6), with i counting GameCube A,
// B, X, Y.
zt::TextureSourceKey iconKey(u32 i) { return {g::detail::promptHashes().icons[i], 0, 32, 32, 6, false}; }

// ---------------------------------------------------------------- faces

TEST(DrawButton, PixelsOfTheDiscRimHighlightAndGlyph) {
  struct Case {
    // Style 0 is Xbox and 1 PlayStation; face is 0 south, 1 east, 2 west, 3 north, so style 1 with
    // face 3 is the triangle.
    i32 style, face;
    u32 x, y;
    std::array<u8, 4> want;  // worked out by hand from the drawing's formulas
  };
  const Case cases[] = {
      {0, 0, 64, 110, {56, 135, 41, 255}},   // Xbox A: the green disc below the letter
      {0, 2, 64, 64, {247, 247, 247, 255}},  // Xbox X: the crossing of its strokes
      {1, 0, 64, 64, {125, 181, 237, 255}},  // cross: the symbol in its own colour
      {1, 3, 64, 4, {92, 92, 103, 255}},     // triangle: the lighter rim of the dark disc
      {1, 0, 40, 30, {64, 64, 69, 255}},     // the highlight over the top
      {0, 1, 0, 0, {0, 0, 0, 0}},            // outside the disc
  };
  for (const Case& c : cases) {
    const std::vector<u8> px = g::drawButton(c.style, c.face, 128);
    ASSERT_EQ(px.size(), 128u * 128 * 4);
    EXPECT_EQ(at(px.data(), 128, c.x, c.y), c.want) << c.style << " " << c.face << " " << c.x << "," << c.y;
  }
}

TEST_F(Prompts, IconsShowTheBoundFacesAboveEveryPack) {
  prompts(rt::settings::ButtonPrompts::Xbox);
  // A pack's picture of GameCube A at priority 0 never displaces the prompt.
  const std::vector<u8> packPixels(32 * 32 * 4, 9);
  zt::register_replacement(iconKey(0), {packPixels.data(), packPixels.size(), 32, 32, 1, 0x46, "pack"}, {0});
  g::buttonIconsUpdate();
  EXPECT_NE(log().find("button prompts: Xbox (GameCube A/B/X/Y show A X B Y)"), std::string::npos);
  // Read by GameCube button: A shows south, B west, X east and Y north, which in Xbox letters is
  // the A X B Y of the log line.
  const i32 defaults[4] = {0, 2, 1, 3};  // south, west, east, north
  for (u32 i = 0; i < 4; ++i) {
    const auto p = picked(iconKey(i));
    ASSERT_TRUE(p) << i;
    EXPECT_EQ(p->priority, 1000);
    EXPECT_EQ(p->name, "Xbox button");
    ASSERT_EQ(p->width, 128u);
    EXPECT_EQ(std::memcmp(p->data, g::drawButton(0, defaults[i], 128).data(), 128 * 128 * 4), 0) << i;
  }

  // A and B bound to east on a PlayStation pad; X and Y bound to nothing.
  g_in.faces = {1, 1, -1, -1};
  g_in.playStation = true;
  prompts(rt::settings::ButtonPrompts::Auto);
  g::buttonIconsUpdate();
  EXPECT_NE(log().find("button prompts: PlayStation (GameCube A/B/X/Y show circle circle circle triangle)"),
            std::string::npos);
  const auto a = picked(iconKey(0)), b = picked(iconKey(1));
  ASSERT_TRUE(a && b);
  // Equal pointers, not just equal pixels: a picture is kept once per style and face and shared by
  // the buttons that show it.
  EXPECT_EQ(a->data, b->data) << "one face, one picture";
  EXPECT_EQ(std::memcmp(a->data, g::drawButton(1, 1, 128).data(), 128 * 128 * 4), 0);
  EXPECT_EQ(a->name, "PlayStation button");

  // Nothing changed: the same pictures stay registered, unchanged.
  const std::vector<u8> before(a->data, a->data + 128 * 128 * 4);
  g::buttonIconsUpdate();
  EXPECT_EQ(log(), "");
  ASSERT_EQ(picked(iconKey(0))->data, a->data);
  EXPECT_EQ(std::memcmp(a->data, before.data(), before.size()), 0);

  prompts(rt::settings::ButtonPrompts::GameCube);
  g::buttonIconsUpdate();
  EXPECT_NE(log().find("button prompts: GameCube"), std::string::npos);
  // Removing the prompt uncovers the priority 0 entry registered at the start. The other three
  // keys had nothing below the prompt, so they end up empty.
  EXPECT_EQ(picked(iconKey(0))->priority, 0) << "the pack's own shows again";
  for (u32 i = 1; i < 4; ++i) EXPECT_FALSE(picked(iconKey(i))) << i;
}

// The log line marks a change of style. Here the style is GameCube from the first update on, so
// there is nothing to take back and nothing to report.
TEST_F(Prompts, ARunStartingWithGameCubeRegistersAndLogsNothing) {
  prompts(rt::settings::ButtonPrompts::GameCube);
  g::buttonIconsUpdate();
  g::promptTextUpdate();
  EXPECT_EQ(log(), "");
  for (u32 i = 0; i < 4; ++i) EXPECT_FALSE(picked(iconKey(i)));
}

TEST_F(Prompts, ThePreviewWritesEveryFaceOnce) {
  setenv("J5_BUTTON_PREVIEW", (dir / "preview").c_str(), 1);
  g::buttonIconsUpdate();
  g::buttonIconsUpdate();
  unsetenv("J5_BUTTON_PREVIEW");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "preview")) {
    ++files;
    std::ifstream in(e.path(), std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    // A PNG file starts with the byte 0x89, so the three letters are at positions 1 to 3.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG") << e.path();
  }
  // Four faces in two styles.
  EXPECT_EQ(files, 8u);
  for (const char* name : {"xbox_A", "xbox_Y", "playstation_cross", "playstation_triangle"})
    EXPECT_TRUE(fs::exists(dir / "preview/" + std::string(name) + ".png")) << name;
}

// ---------------------------------------------------------------- prompt line

struct LineCase {
  const char* what;
  u32 packW, packH;  // 0: no pack
  // Whether the pack's picture is the base of the rebuilt line. If not, the game's own texture is
  // enlarged four times instead.
  bool taken;
};

TEST_F(Prompts, ThePromptLineFromAPackOrFourTimesTheGameTexture) {
  // The game's texture: CMPR of zeros decodes to opaque black.
  const std::vector<u8> game(608 * 48 / 2, 0);
  // Makes the bridge recognise the test's bytes as the prompt line; this has to come before the
  // draw.
  g::detail::promptHashes().line = XXH64(game.data(), game.size(), 0);
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "tex1_608x48_%016llx_14.dds",
                (unsigned long long)g::detail::promptHashes().line);
  const zt::TextureSourceKey key{g::detail::promptHashes().line, 0, 608, 48, 14, false};
  const LineCase cases[] = {
      {"a pack of four times the size", 2432, 192, true},
      {"a pack not a multiple of 608x48", 2000, 192, false},
      {"no pack", 0, 0, false},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The prompts remember a line they have seen, and the registry and pack loader keep their
    // entries too. Without clearing all of them and the folder, one case's pack would leak into
    // the next.
    g::detail::resetPrompts();
    rt::mods::texturesResetForTest();
    zt::clear_replacements();
    fs::remove_all(root);
    if (c.packW) {
      // DXT5, one colour: 565 0x8410 (grey 132, 130, 132), alpha 200.
      std::vector<u8> file = ddsHeader("DXT5", c.packW, c.packH);
      // Two equal alpha end points of 200 and six bytes of alpha indices, then two equal colours
      // 0x8410, low byte first, and their indices. With zero indices every pixel takes the first
      // end point.
      const u8 block[16] = {200, 200, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
      for (u32 i = 0; i < (c.packW / 4) * (c.packH / 4); ++i) file.insert(file.end(), block, block + 16);
      pack(fileName, file);
    }
    prompts(rt::settings::ButtonPrompts::Xbox);
    g::buttonIconsUpdate();
    log();
    drawTexture(game, 608, 48, 14);
    drawTexture(game, 608, 48, 14);  // seen once
    const std::string text = log();
    EXPECT_EQ(text.find("from the texture pack") != std::string::npos, c.taken) << text;
    const auto p = picked(key);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->priority, 1000) << "above the pack's own file";
    EXPECT_EQ(p->width, 2432u);
    EXPECT_EQ(p->height, 192u);
    EXPECT_EQ(p->name, "Xbox prompt");
    // Game column 500 at four times the size, far to the right of the icon, so the pixel shows
    // which base picture was used.
    const std::array<u8, 4> far = at(p->data, 2432, 2000, 100);
    const std::array<u8, 4> want = c.taken ? std::array<u8, 4>{132, 130, 132, 200} : std::array<u8, 4>{0, 0, 0, 255};
    EXPECT_EQ(far, want);
    EXPECT_NE(text.find("button prompts: 608x48 prompt texture rebuilt (2432x192) with Xbox B"), std::string::npos)
        << "GameCube X shows east by default\n"
        << text;
  }
}

TEST_F(Prompts, APackAtTheGameSizeGetsA26By21IconAt17And17) {
  // Random content, so that a line rebuilt from the game's texture by mistake could not come out
  // plain green.
  const std::vector<u8> game = randomBytes(608 * 48 / 2, 7);
  g::detail::promptHashes().line = XXH64(game.data(), game.size(), 0);
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "tex1_608x48_%016llx_14.dds",
                (unsigned long long)g::detail::promptHashes().line);
  // DXT1, one colour everywhere: c0 = c1 = pure green.
  std::vector<u8> file = ddsHeader("DXT1", 608, 48);
  // 0x07E0 twice, low byte first: full green in RGB565.
  const u8 block[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
  for (u32 i = 0; i < 152 * 12; ++i) file.insert(file.end(), block, block + 8);
  pack(fileName, file);
  const std::array<u8, 4> kGreen = {0, 255, 0, 255};
  prompts(rt::settings::ButtonPrompts::PlayStation);
  g::buttonIconsUpdate();
  drawTexture(game, 608, 48, 14);
  const auto p = picked({g::detail::promptHashes().line, 0, 608, 48, 14, false});
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 608u);
  // The bounds start inside out, so the first pixel that is not green sets all four. They end at
  // columns 17 to 37 and rows 17 to 42: the icon is 21 wide and 26 high, the test's name giving
  // the height first.
  u32 x0 = 608, x1 = 0, y0 = 48, y1 = 0;
  for (u32 y = 0; y < 48; ++y)
    for (u32 x = 0; x < 608; ++x)
      if (at(p->data, 608, x, y) != kGreen)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  EXPECT_EQ(x0, 17u);
  EXPECT_EQ(y0, 17u);
  EXPECT_EQ(x1 - x0 + 1, 21u);
  EXPECT_EQ(y1 - y0 + 1, 26u);
  EXPECT_EQ(p->name, "PlayStation prompt");
}

TEST_F(Prompts, APromptTextureRunningPastMemoryIsNeverRead) {
  // The prompt line's size and format 64 bytes before the end of main
  // memory: its base level does not fit, so it is not looked at.
  constexpr u32 kEnd = 0x2000000 - 64;
  std::memset(rt::physPtr(kEnd, 64), 0, 64);
  g::detail::promptHashes().line = 0;
  prompts(rt::settings::ButtonPrompts::Xbox);
  g::buttonIconsUpdate();
  log();
  // The registers are sent by hand because drawTexture places its texture at kTex.
  send(bp(0x88, 607 | 47 << 10 | 14 << 20));
  send(bp(0x94, kEnd / 32));
  send(drawCmd(0x90, 3, 0));
  EXPECT_NE(log().find("runs past main memory"), std::string::npos);
  EXPECT_FALSE(picked({0, 0, 608, 48, 14, false}));
}

TEST_F(Prompts, ALineSeenBeforePromptsWereOnIsRegisteredWhenTheyTurnOn) {
  const std::vector<u8> game(608 * 48 / 2, 0);
  g::detail::promptHashes().line = XXH64(game.data(), game.size(), 0);
  const zt::TextureSourceKey key{g::detail::promptHashes().line, 0, 608, 48, 14, false};
  prompts(rt::settings::ButtonPrompts::GameCube);
  g::buttonIconsUpdate();
  drawTexture(game, 608, 48, 14);
  EXPECT_FALSE(picked(key));
  prompts(rt::settings::ButtonPrompts::Xbox);
  g::buttonIconsUpdate();
  // No draw happens after the switch: the line drawn under the GameCube style was remembered, and
  // the update registers it from that.
  EXPECT_TRUE(picked(key));
  prompts(rt::settings::ButtonPrompts::GameCube);
  g::buttonIconsUpdate();
  // The four icons and the line are withdrawn together.
  EXPECT_FALSE(picked(key)) << "all five go";
}

// ---------------------------------------------------------------- BC7

TEST(Bc7, WhiteAlphaBlocksDecodeToTheNearestAlphaTheyCanHold) {
  // Alphas the sixteen weights hold exactly ((w × 255 + 32) >> 6), in both
  // orders: a high first alpha swaps the end points.
  const std::array<u8, 16> rising = {0, 16, 36, 52, 68, 84, 104, 120, 135, 151, 171, 187, 203, 219, 239, 255};
  std::array<u8, 16> falling;
  for (u32 i = 0; i < 16; ++i) falling[i] = rising[15 - i];
  for (const auto& alphas : {rising, falling}) {
    const std::array<u8, 64> px = decodeMode6(g::bc::encodeWhiteAlpha(alphas).data());
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(px[i * 4 + 3], alphas[i]) << i;
      // An end point with alpha 0 needs p-bit 0, and the colours share that bit, so 254 is the
      // nearest it gets to white.
      EXPECT_GE(px[i * 4], 254) << "white";
    }
  }
  // 10 lies between 4 and 16: the nearer is taken.
  std::array<u8, 16> between{};
  between[3] = 10;
  EXPECT_EQ(decodeMode6(g::bc::encodeWhiteAlpha(between).data())[3 * 4 + 3], 16);
}

TEST(Bc7, TwoColourBlocksDecodeToTheirEndPoints) {
  // End points keep 7 bits and a p-bit, 0 for the earlier pixel of the
  // farthest pair: even channels first and odd ones second come back whole.
  // Started with the odd colour, each comes back with the other low bit.
  const std::array<u8, 4> even = {30, 110, 216, 254}, odd = {201, 1, 77, 255};
  for (bool oddFirst : {false, true}) {
    std::array<u8, 64> px, want;
    for (u32 i = 0; i < 16; ++i) {
      // Pixel 0, where i % 3 is 0, takes the odd colour exactly when oddFirst is set; every third
      // pixel after it follows.
      const bool useOdd = (i % 3 == 0) == oddFirst;
      const std::array<u8, 4>& c = useOdd ? odd : even;
      std::memcpy(&px[i * 4], c.data(), 4);
      // With the odd colour first its p-bit is 0 and the even colour's is 1, so both lose their
      // true low bit: 201 comes back as 200 and 30 as 31.
      for (u32 k = 0; k < 4; ++k) want[i * 4 + k] = oddFirst ? u8(c[k] ^ 1) : c[k];
    }
    EXPECT_EQ(decodeMode6(g::bc::encodeFullColour(px).data()), want) << oddFirst;
  }
}

// ---------------------------------------------------------------- text prompts

u8 radioColumns(u32 c) { return c <= 2 ? 1 : c >= 84 && c <= 88 ? 2 : c >= 110 && c <= 114 ? 3 : c >= 219 ? 4 : 0; }
// Indices 1 to 4 are red, green, blue and white; the entries not listed are 0, black. The coloured
// stripes lie at the cuts of the layout, so a piece cut one column off shows a wrong colour.
const std::array<rt::u16, 16> kColours = {0x0000, 0xF800, 0x07E0, 0x001F, 0xFFFF};
constexpr std::array<u8, 4> kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255},
                            kWhite = {255, 255, 255, 255};

TEST_F(Prompts, TheRadioPromptIsLaidOutAgainTheCallKeepsItsOwnUntilAControllerStyle) {
  const std::vector<u8> radio = c4Columns(222, 14, radioColumns);
  const std::vector<u8> call = randomBytes(g::texdump::byteSize(14, 330, 14), 3);
  g::detail::promptHashes().texts[1] = XXH64(radio.data(), radio.size(), 0);
  g::detail::promptHashes().texts[2] = XXH64(call.data(), call.size(), 0);
  g_in.kvr2 = true;
  prompts(rt::settings::ButtonPrompts::GameCube);
  g::promptTextUpdate();
  EXPECT_NE(log().find("prompts: Start alone; the call's as the game's"), std::string::npos);

  const u32 tlut = palette(kColours);
  // Drawn three times to show that the prompt is reported once; the search for a second mention
  // below must find nothing.
  for (int i = 0; i < 3; ++i) drawTexture(radio, 222, 14, 8, tlut);
  const std::string radioName = ddsName(radio, 222, 14, 8, 16);
  drawTexture(call, 330, 14, 14);
  const std::string callName = ddsName(call, 330, 14, 14);
  const std::string text = log();
  EXPECT_NE(text.find("KVR2 layout: tallcom prompt " + radioName + " seen\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("KVR2 layout: tallcom", text.find("KVR2 layout: tallcom") + 1), std::string::npos) << "seen once";
  EXPECT_FALSE(pickedName(callName)) << "its button stays the game's in the GameCube style";

  const auto p = pickedName(radioName);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->priority, 1000);
  EXPECT_EQ(p->name, "KVR2 layout prompt");
  ASSERT_EQ(p->width, 888u);
  ASSERT_EQ(p->height, 56u);
  // Pieces [0, 87) and [112, 222) centred; the 25 columns left over repeat
  // the first column.
  struct Column {
    u32 out;
    std::array<u8, 4> want;
  };
  // The pieces take 87 + 110 = 197 of 222 columns, leaving 12 before and 13 after. Output 12 is
  // source 0, 98 is source 86 (green), 99 is source 112 (blue) and 208 is source 221 (white).
  for (const Column& c :
       {Column{0, kRed}, {11, kRed}, {12, kRed}, {98, kGreen}, {99, kBlue}, {208, kWhite}, {209, kRed}, {221, kRed}})
    for (u32 k : {1u, 2u}) EXPECT_EQ(at(p->data, 888, c.out * 4 + k, 20), c.want) << c.out;

  // An Xbox pad: the call is rebuilt with the controller icon in its 18
  // columns from output column 137; then a PlayStation one.
  prompts(rt::settings::ButtonPrompts::Xbox);
  // The call is not drawn again: it was remembered when drawn under the GameCube style, and this
  // update rebuilds it with the icon.
  g::promptTextUpdate();
  auto q = pickedName(callName);
  ASSERT_TRUE(q);
  ASSERT_EQ(q->width, 1320u);
  // The icon is white throughout and its shape is in the alpha alone, so red must be 255 even
  // where nothing is visible.
  for (u32 x = 137 * 4; x < 155 * 4; ++x)
    for (u32 y = 0; y < 56; ++y) ASSERT_EQ(at(q->data, 1320, x, y)[0], 255) << x << "," << y;
  EXPECT_EQ(at(q->data, 1320, (137 + 7) * 4 + 1, 25)[3], 255) << "the front rectangle's edge";
  EXPECT_EQ(at(q->data, 1320, (137 + 12) * 4 + 1, 33)[3], 0) << "inside it";
  EXPECT_EQ(at(q->data, 1320, (137 + 4) * 4 + 1, 17)[3], 0) << "inside the back one";
  prompts(rt::settings::ButtonPrompts::PlayStation);
  g::promptTextUpdate();
  q = pickedName(callName);
  ASSERT_TRUE(q);
  EXPECT_EQ(at(q->data, 1320, (137 + 4) * 4 + 1, 17)[3], 255) << "the left stroke of PlayStation's icon";

  g_in.kvr2 = false;
  g::promptTextUpdate();
  EXPECT_FALSE(pickedName(callName));
  EXPECT_FALSE(pickedName(radioName));
  EXPECT_NE(log().find("prompts: the game's own"), std::string::npos);
}

TEST_F(Prompts, SixtyStyleChangesAreLoggedAndTheRestOnlyApplied) {
  prompts(rt::settings::ButtonPrompts::GameCube);
  u32 lines = 0;
  for (int i = 0; i < 70; ++i) {
    // Switching the layout back and forth makes every update a real change; an update without one
    // would log nothing and spoil the count.
    g_in.kvr2 = !g_in.kvr2;
    g::promptTextUpdate();
    const std::string text = log();
    for (size_t at = text.find("prompts: "); at != std::string::npos; at = text.find("prompts: ", at + 1)) ++lines;
  }
  EXPECT_EQ(lines, 60u);
}

TEST_F(Prompts, TheTabKeyCapOnThePauseScreenIs24ColumnsWide) {
  // C8, every texel index 1 (red).
  const std::vector<u8> pause(g::texdump::byteSize(9, 224, 12), 1);
  g::detail::promptHashes().texts[0] = XXH64(pause.data(), pause.size(), 0);
  g_in.kbm = true;
  g_in.layoutA = true;
  g::promptTextUpdate();
  EXPECT_NE(log().find("prompts: Trevanine keyboard layout A's keys (Tab, Esc, U)\n"), std::string::npos);
  drawTexture(pause, 224, 12, 9, palette(kColours));
  const auto p = pickedName(ddsName(pause, 224, 12, 9, 16));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 896u);
  // Right-aligned: [0, 46), the cap, [171, 224) from column 101.
  std::vector<u32> white;
  u32 covered = 0;
  // 46 + 24 + 53 columns make 123, so the prompt starts at 224 - 123 = 101. The cap follows the
  // first piece at 147 and ends at 170.
  for (u32 c = 0; c < 224; ++c) {
    bool isWhite = true;
    for (u32 y = 0; y < 48; ++y) {
      const auto px = at(p->data, 896, c * 4 + 1, y);
      isWhite &= px[0] == 255 && px[1] == 255 && px[2] == 255;
      // Counts visible pixels while the column is still white. A red column fails at its first row
      // and adds nothing.
      covered += isWhite && px[3] != 0;
    }
    if (isWhite)
      white.push_back(c);
    else
      EXPECT_EQ(at(p->data, 896, c * 4 + 1, 20), kRed) << c;
  }
  ASSERT_EQ(white.size(), 24u);
  EXPECT_EQ(white.front(), 147u);
  EXPECT_EQ(white.back(), 170u);
  EXPECT_GT(covered, 100u) << "the cap's outline and letters";
}

TEST(BoxIcons, RoundIconsOnBlackInBothBoxesOnly) {
  const g::prompts::Prompt& torture = g::prompts::kPrompts[3];
  // Filled with 7 so that a pixel the call does not touch can be recognised.
  std::vector<u8> pic(170 * 42 * 4, 7);
  // The last two arguments are the scale and the style: game size and Xbox here, with -1 for
  // GameCube below.
  g::prompts::boxIcons(pic, torture, 1, 0);
  EXPECT_EQ(at(pic.data(), 170, 155, 9), (std::array<u8, 4>{30, 110, 217, 255})) << "icon 0's blue disc";
  EXPECT_EQ(at(pic.data(), 170, 151, 9), (std::array<u8, 4>{0, 0, 0, 255})) << "its X";
  EXPECT_EQ(at(pic.data(), 170, 106, 31), (std::array<u8, 4>{165, 165, 165, 255})) << "icon 1's grey disc";
  EXPECT_EQ(at(pic.data(), 170, 120, 40), (std::array<u8, 4>{0, 0, 0, 255})) << "black around";
  EXPECT_EQ(at(pic.data(), 170, 143, 5), (std::array<u8, 4>{7, 7, 7, 7})) << "outside the boxes";
  std::vector<u8> gamecube(170 * 42 * 4, 7);
  g::prompts::boxIcons(gamecube, torture, 1, -1);
  EXPECT_EQ(gamecube, pic) << "the GameCube style draws Xbox's icons";
}

struct PackBlocks {
  std::vector<u8> file;
  u32 header;
};
// A BC7 or other pack picture whose blocks name their place: bytes 0-1 the
// block column, 2 the block row.
PackBlocks packOf(const char* fourcc, u32 dxgi, u32 w, u32 h, u32 blockBytes) {
  PackBlocks p{ddsHeader(fourcc, w, h, dxgi), dxgi ? 148u : 128u};
  for (u32 b = 0; b < h / 4; ++b)
    for (u32 c = 0; c < w / 4; ++c) {
      std::vector<u8> block(blockBytes, 0x5A);
      // The column needs two bytes, since a 1320 pixel wide picture has 330 block columns. The
      // remaining bytes are filler.
      block[0] = u8(c), block[1] = u8(c >> 8), block[2] = u8(b);
      p.file.insert(p.file.end(), block.begin(), block.end());
    }
  return p;
}

TEST_F(Prompts, ABc7PackForTheCallIsRearrangedWithIconBlocks) {
  const std::vector<u8> call = randomBytes(g::texdump::byteSize(14, 330, 14), 5);
  g::detail::promptHashes().texts[2] = XXH64(call.data(), call.size(), 0);
  const std::string name = ddsName(call, 330, 14, 14);
  // At four times the game's size one 4x4 block covers exactly one game texel, so the layout can
  // move columns by copying blocks whole, without encoding them again.
  const PackBlocks pk = packOf("DX10", 98, 1320, 56, 16);
  pack(name, pk.file);
  g_in.kvr2 = true;
  prompts(rt::settings::ButtonPrompts::Xbox);
  g::promptTextUpdate();
  drawTexture(call, 330, 14, 14);
  EXPECT_NE(log().find("KVR2 layout: incoming call prompt " + name + " seen (from the texture pack)"),
            std::string::npos);
  const auto p = pickedName(name);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->priority, 1000);
  EXPECT_EQ(p->kind, zt::ReplacementSourceKind::Virtual);
  ASSERT_EQ(p->file.size(), 148u + 330 * 14 * 16);
  EXPECT_EQ(std::memcmp(p->file.data() + 128, pk.file.data() + 128, 4), 0) << "the DXGI format";
  EXPECT_EQ(p->file[28], 1) << "one level";
  auto block = [&](u32 b, u32 c) { return p->file.data() + 148 + (size_t(b) * 330 + c) * 16; };
  auto source = [&](const u8* blk) { return u32(blk[0]) | u32(blk[1]) << 8; };
  struct Moved {
    u32 out, from;
  };
  // The pieces [0, 80) and [212, 330) with 18 icon columns between take 216 of 330, leaving 57 on
  // each side filled with column 0. So output 136 is source 136 - 57 = 79, and 155 is source 212.
  for (const Moved& m : {Moved{0, 0}, {56, 0}, {57, 0}, {136, 79}, {155, 212}, {272, 329}, {273, 0}, {329, 0}})
    for (u32 b = 0; b < 14; ++b) {
      EXPECT_EQ(source(block(b, m.out)), m.from) << m.out;
      EXPECT_EQ(block(b, m.out)[2], b);
    }
  // The icon's blocks: white with its coverage, as near as BC7 holds it.
  std::vector<u8> icon;
  u32 iconWidth = 0;
  // Draws the icon alone at four times the size, 72 pixels wide, as the reference for the encoded
  // blocks.
  g::prompts::layoutFor(g::prompts::kPrompts[2], 0, 4, icon, iconWidth);
  ASSERT_EQ(iconWidth, 18u);
  EXPECT_EQ(icon[((25 * 72) + 7 * 4 + 1) * 4 + 3], 255) << "the front rectangle's edge";
  u32 worst = 0;
  for (u32 b = 0; b < 14; ++b)
    for (u32 c = 137; c < 155; ++c) {
      const std::array<u8, 64> px = decodeMode6(block(b, c));
      for (u32 i = 0; i < 16; ++i) {
        // Pixel i of block column c lies in row b * 4 + i / 4 of the icon and in column (c - 137)
        // * 4 + i % 4, the icon starting at output column 137.
        const int a = icon[((b * 4 + i / 4) * 72 + (c - 137) * 4 + i % 4) * 4 + 3];
        worst = std::max<u32>(worst, u32(std::abs(int(px[i * 4 + 3]) - a)));
        EXPECT_GE(px[i * 4], 254);
      }
    }
  // Neighbouring weights are at most 5 apart, which is up to 20 in alpha (16 to 36, for example),
  // so the nearest one is at most 10 off.
  EXPECT_LE(worst, 10u) << "half the widest step between two weights";
}

TEST_F(Prompts, ADxt5PackCannotTakeTheIconAndTheRebuiltPictureIsUsed) {
  const std::vector<u8> call = randomBytes(g::texdump::byteSize(14, 330, 14), 6);
  g::detail::promptHashes().texts[2] = XXH64(call.data(), call.size(), 0);
  const std::string name = ddsName(call, 330, 14, 14);
  pack(name, packOf("DXT5", 0, 1320, 56, 16).file);
  g_in.kbm = true;  // layout B
  g::promptTextUpdate();
  drawTexture(call, 330, 14, 14);
  EXPECT_NE(log().find("seen (the texture pack's is not block-compressed at a multiple of the size: the game's own "
                       "is used)"),
            std::string::npos);
  const auto p = pickedName(name);
  ASSERT_TRUE(p);
  // A raw entry holds the picture rebuilt from the game's texture; blocks taken from a pack would
  // come as a virtual file.
  EXPECT_EQ(p->kind, zt::ReplacementSourceKind::Raw);
  EXPECT_EQ(p->width, 1320u);
}

TEST(PackDds, WhichPackPicturesCanServe) {
  struct Case {
    const char* what;
    u32 row;
    // 0 is Xbox and 2 the keyboard's key caps. The style matters because a cap has to be drawn
    // into the picture, while row 0 in the Xbox style only moves blocks.
    i32 style;
    const char* fourcc;
    u32 dxgi, w, h, blockBytes;
    bool accepted;
  };
  // Row 0 is the 224x12 pause prompt, so 896x48 is four times its size. The last case is 8960x480,
  // forty times in both directions, so its width alone rules it out.
  const Case cases[] = {
      {"DXT1 at 4x, Xbox: blocks only move", 0, 0, "DXT1", 0, 896, 48, 8, true},
      {"DXT1 at 4x, a key cap", 0, 2, "DXT1", 0, 896, 48, 8, false},
      {"4x wide, 8x high", 0, 0, "DXT1", 0, 896, 96, 8, false},
      {"DX10 not block-compressed", 0, 0, "DX10", 28, 896, 48, 16, false},
      {"BC7 at 4x, a key cap", 0, 2, "DX10", 98, 896, 48, 16, true},
      {"the call as DXT5, Xbox", 2, 0, "DXT5", 0, 1320, 56, 16, false},
      {"twice the size: not a multiple of 4", 0, 0, "DXT1", 0, 448, 24, 8, false},
      {"wider than 8192", 0, 0, "DXT1", 0, 224 * 40, 12 * 40, 8, false},
  };
  for (const Case& c : cases) {
    g::prompts::Variant v;
    v.row = &g::prompts::kPrompts[c.row];
    v.pack = packOf(c.fourcc, c.dxgi, c.w, c.h, c.blockBytes).file;
    EXPECT_EQ(!g::prompts::packDds(v, c.style).empty(), c.accepted) << c.what;
    // The header still promises the full base level, so even a picture accepted above must be
    // refused when its last block is cut short.
    v.pack.resize(v.pack.size() - 1);
    EXPECT_TRUE(g::prompts::packDds(v, c.style).empty()) << c.what << ", one byte short";
  }
}

TEST_F(Prompts, ABc7TorturePackChangesOnlyTheBoxes) {
  const std::vector<u8> torture = randomBytes(g::texdump::byteSize(14, 170, 42), 8);
  g::detail::promptHashes().texts[3] = XXH64(torture.data(), torture.size(), 0);
  const std::string name = ddsName(torture, 170, 42, 14);
  const PackBlocks pk = packOf("DX10", 98, 680, 168, 16);
  pack(name, pk.file);
  g_in.kvr2 = true;
  prompts(rt::settings::ButtonPrompts::PlayStation);
  g::promptTextUpdate();
  drawTexture(torture, 170, 42, 14);
  const auto p = pickedName(name);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->file.size(), pk.file.size());
  std::vector<u8> boxes(680 * 168 * 4, 0);
  // The expected boxes at four times the size in the PlayStation style, drawn on an empty picture;
  // pixels outside the boxes are not compared.
  g::prompts::boxIcons(boxes, g::prompts::kPrompts[3], 4, 1);
  u64 changed = 0, error = 0, pixels = 0;
  for (u32 b = 0; b < 42; ++b)
    for (u32 c = 0; c < 170; ++c) {
      const size_t off = 148 + (size_t(b) * 170 + c) * 16;
      const u32 x = c * 4, y = b * 4;
      // Two boxes in pixels at four times the size, both ending at x = 640. Their edges are
      // multiples of 4, so a block lies wholly inside or outside and the rest of the pack can stay
      // byte for byte the same.
      const bool inBox = x < 640 && ((y >= 8 && y < 72 && x >= 576) || (y >= 76 && y < 164 && x >= 412));
      const bool same = std::memcmp(&p->file[off], &pk.file[off], 16) == 0;
      EXPECT_EQ(!same, inBox) << c << "," << b;
      if (!inBox) continue;
      ++changed;
      const std::array<u8, 64> px = decodeMode6(&p->file[off]);
      for (u32 i = 0; i < 16; ++i, ++pixels)
        for (u32 k = 0; k < 4; ++k)
          error += u32(std::abs(int(px[i * 4 + k]) - int(boxes[((y + i / 4) * 680 + x + i % 4) * 4 + k])));
    }
  // The upper box is 64x64 pixels, 16 by 16 blocks; the lower is 228x88, 57 by 22 blocks.
  EXPECT_EQ(changed, 16u * 16 + 57u * 22);
  // BC7 loses some precision, so the mean difference per channel is bounded rather than each
  // pixel.
  EXPECT_LT(double(error) / double(pixels * 4), 2.0) << "the box icons, as BC7 holds them";
}

}  // namespace
