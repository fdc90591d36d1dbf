// Lookups as draws make them, and the dump of textures nothing matches,
// through to the dumped file replacing its texture when it is a pack file.
#include <gtest/gtest.h>

#include "support.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/replacement/dds_io.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"

namespace {

using namespace zezedo;
using namespace zezedo::texture;
namespace tr = zezedo::gfx::texture_replacement;

// Replacement entries, configuration and GX state are global, so the fixture sets them up and
// clears them around each test. The log and the uploader are members and outlive TearDown, which
// stops the replacement code while both still exist.
struct Lookup : ::testing::Test {
  qvtest::LogCapture log;
  qvtest::RecordingUploader uploader;
  qvtest::TempDir dir;
  std::string cache;
  void SetUp() override {
    cache = (dir / "cache").string();
    // The configuration keeps a bare pointer into `cache`, so that string must not change or go
    // away while the pointer is in use.
    g_config.cachePath = cache.c_str();
    g_config.dumpTextures = false;
    gx::g_gxState = {};
  }
  void TearDown() override {
    // First, while the temporary folder, the cache path and the recording uploader are still there
    // for work in progress.
    tr::shutdown();
    g_config.cachePath = nullptr;
    g_config.dumpTextures = false;
    webgpu::g_bcTexturesSupported = false;
  }
  // What a draw does for one texture.
  static std::optional<tr::ReplacementTexture> resolve(const gx::GXTexObj_& t) {
    // A found entry ends the search even when its texture is null, as after a failed load. Callers
    // therefore check the optional and the texture separately.
    if (auto hit = tr::find_pointer_replacement(t)) return hit;
    // A source key carries hashes of the texels and the palette, so it is built after the cheap
    // pointer lookup has missed and when something asks for it.
    if (!tr::should_build_source_key()) return std::nullopt;
    return tr::find_source_replacement(t, build_source_key(t));
  }
  // Repeatable bytes in place of real texels. Different seeds give different contents, and so
  // different hashes for the tests to work with.
  static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed);
    return v;
  }
};

TEST_F(Lookup, PointerFirstThenSourceWithWildcardsAndTheFloor) {
  // CMPR takes half a byte per texel, 512 bytes here. Static storage keeps the data valid through
  // TearDown, since the texture object holds a raw pointer to it.
  static const std::vector<uint8_t> texels = pattern(32 * 32 / 2, 1);  // 32x32 CMPR
  static const std::vector<uint8_t> rgba(16 * 16 * 4, 0x80);
  gx::GXTexObj_ t;
  t.data = texels.data();
  t.width = 32, t.height = 32, t.fmt = 14;
  const TextureSourceKey key = build_source_key(t);

  EXPECT_FALSE(resolve(t)) << "nothing registered, dumping off";
  const auto bySource = register_replacement(key, {rgba.data(), rgba.size(), 16, 16, 1, 0x46, "by source"}, {});
  const auto byPointer =
      register_replacement(TexturePointerKey{t.data}, {rgba.data(), rgba.size(), 16, 16, 1, 0x46, ""}, {});
  auto hit = resolve(t);
  ASSERT_TRUE(hit && hit->texture);
  // Both entries fit this texture, and the one registered for its address wins.
  EXPECT_EQ(hit->id, byPointer.id);
  EXPECT_EQ(hit->texture->label, fmt::format("TextureReplacement {}", byPointer.id)) << "an empty name";
  EXPECT_TRUE(hit->texture->isReplacement);
  // With the pointer entry gone the same lookup falls through to the source key.
  unregister_replacement(byPointer);
  hit = resolve(t);
  ASSERT_TRUE(hit && hit->texture);
  EXPECT_EQ(hit->id, bySource.id);
  EXPECT_EQ(hit->texture->label, "by source");
  EXPECT_TRUE(tr::has_replacement(t));

  // A key whose only entry is below the floor does not fall through to the
  // wildcard entry.
  TextureSourceKey any = key;
  any.textureHash = kTextureWildcard;
  // Priority 5 clears the floor of 1 set next, while bySource with its default options does not.
  // The lookup still finds nothing, because the exact key has an entry and that ends the search.
  const auto wildcard = register_replacement(any, {rgba.data(), rgba.size(), 16, 16, 1, 0x46, ""}, {5});
  set_replacement_priority_floor(1);
  EXPECT_FALSE(resolve(t));
  // The lowest possible floor lets all priorities through again.
  set_replacement_priority_floor(INT32_MIN);
  // With its last entry removed the exact key no longer stands in the way, and the wildcard is
  // reached.
  unregister_replacement(bySource);
  hit = resolve(t);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, wildcard.id);
}

TEST_F(Lookup, PaletteWildcardMatchesAndDoubleWildcardNever) {
  static const std::vector<uint8_t> texels = pattern(8 * 4, 3);  // one C8 tile
  static const std::vector<uint8_t> palette = pattern(512, 9);
  static const std::vector<uint8_t> rgba(8 * 4 * 4, 1);
  gx::g_gxState.tluts[2].data = palette.data();
  // 256 entries of two bytes, the 512 bytes of `palette`. The texture picks this palette through
  // its slot number, 2.
  gx::g_gxState.tluts[2].count = 256;
  gx::GXTexObj_ t;
  t.data = texels.data();
  t.width = 8, t.height = 4, t.fmt = 9, t.tlut = 2;
  TextureSourceKey key = build_source_key(t);
  // Zero is the value for no palette, so the wildcard would not be tested against a real hash
  // without this.
  ASSERT_NE(key.tlutHash, 0u);

  TextureSourceKey both = key;
  // With both hashes open such a key would fit all textures of the same size and format, so
  // lookups pass it over.
  both.textureHash = kTextureWildcard, both.tlutHash = kTlutWildcard;
  register_replacement(both, {rgba.data(), rgba.size(), 8, 4, 1, 0x46, ""}, {});
  EXPECT_FALSE(resolve(t));
  TextureSourceKey anyPalette = key;
  anyPalette.tlutHash = kTlutWildcard;
  const auto r = register_replacement(anyPalette, {rgba.data(), rgba.size(), 8, 4, 1, 0x46, ""}, {});
  const auto hit = resolve(t);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, r.id);
  // The two-argument query takes the palette it is given.
  gx::GXTlutObj_ other;
  other.data = nullptr;
  EXPECT_TRUE(tr::has_replacement(t, other)) << "tlutHash 0 still falls under the palette wildcard";
}

TEST_F(Lookup, MisalignedRawPictureFailsOnceAndStaysFailed) {
  webgpu::g_bcTexturesSupported = true;
  // 30x30 rounds up to 8x8 blocks of 8 bytes, 512. The data is long enough, so the alignment is
  // left as the reason for the failure.
  static const std::vector<uint8_t> bc1(8 * 8 * 8, 0);
  static const std::vector<uint8_t> texels(32, 0);
  gx::GXTexObj_ t;
  t.data = texels.data();
  t.width = 8, t.height = 8, t.fmt = 14;
  const auto r = register_replacement(TexturePointerKey{t.data}, {bc1.data(), bc1.size(), 30, 30, 1, 0x4E, "odd"}, {});
  // Three draws, one message: the failure is remembered with the entry, which is still found under
  // its id but has no texture, and no upload is tried.
  for (int i = 0; i < 3; ++i) {
    const auto hit = resolve(t);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, r.id);
    EXPECT_EQ(hit->texture, nullptr);
  }
  EXPECT_EQ(log.count("failed to load texture odd because 30x30 is not aligned to 4x4 texel blocks"), 1u);
  EXPECT_TRUE(uploader.labels.empty());
}

TEST_F(Lookup, DumpReportsOnceListsCandidatesAndTheDumpReplacesTheTextureNextRun) {
  g_config.dumpTextures = true;
  // Ten pack files of the same width and format: close to the missing key.
  const auto pack = dir / "pack";
  // Heights run from 32 to 41, so none equals the 64 of the texture looked up below. The one-byte
  // contents are no valid DDS; the candidates are judged by the names.
  for (int i = 0; i < 10; ++i)
    qvtest::write_bytes(pack / fmt::format("tex1_64x{}_{:016x}_14.dds", 32 + i, 0x100 + i), {0});
  load_replacement_directory(pack, {});

  static const std::vector<uint8_t> texels = pattern(64 * 64 / 2, 7);  // 64x64 CMPR
  gx::GXTexObj_ t;
  t.data = texels.data();
  t.width = 64, t.height = 64, t.fmt = 14;
  const TextureSourceKey key = build_source_key(t);
  const std::string name = tr::build_texture_replacement_name(key);
  EXPECT_FALSE(resolve(t));
  EXPECT_FALSE(resolve(t));
  EXPECT_EQ(log.count("texture_replacement: missing runtime key " + format_source_key_for_log(key)), 1u);
  // Ten entries share width and format; eight are listed and the other two are just counted.
  EXPECT_EQ(log.count("texture_replacement: candidate (same width/format)"), 8u);
  EXPECT_EQ(log.count("texture_replacement: omitted 2 additional candidate(s) for missing key"), 1u);
  const auto dumped = dir / "cache" / "texture_dumps" / name;
  const auto files = std::distance(std::filesystem::directory_iterator(dir / "cache" / "texture_dumps"), {});
  EXPECT_EQ(files, 1);
  // One uncompressed level: 64 * 64 * 4 = 16384 bytes after the 128-byte header.
  ASSERT_EQ(std::filesystem::file_size(dumped), 128u + 64 * 64 * 4);
  EXPECT_EQ(qvtest::run("identify -format '%m %wx%h' " + qvtest::quoted(dumped)), "DDS 64x64");
  // The decoded pixels, as the decoder gives them.
  const auto decoded = gfx::convert_texture(14, 64, 64, 1, texels);
  const auto file = gfx::dds::load_dds_file(dumped);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->data, decoded.data);

  // Next run: the dump, moved into a pack, replaces the texture.
  tr::shutdown();
  g_config.dumpTextures = false;
  const auto pack2 = dir / "pack2";
  std::filesystem::create_directories(pack2);
  // The file name is the key in text form, so it has to survive the move for the pack to match the
  // texture.
  std::filesystem::rename(dumped, pack2 / name);
  const auto group = load_replacement_directory(pack2, {});
  ASSERT_EQ(group.registrations.size(), 1u);
  auto hit = resolve(t);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, group.registrations[0].id);
  // 64x64 is within the thumbnail size: once the thumbnail is stored the
  // lookup has the whole texture, else the full load brings it.
  if (!hit->texture) {
    // Either a finished load is waiting, or the first streaming step publishes it.
    ASSERT_TRUE(tr::testing::wait_for_completions(hit->id, 1, 10000) ||
                tr::process_streaming().publishedTextures == 1);
    // Plays up to 100 frames, looking up and then letting streaming publish. The bound turns a
    // load that never finishes into a failure at the check below instead of a hang.
    for (int frame = 0; frame < 100 && !(hit = resolve(t))->texture; ++frame) {
      tr::testing::wait_for_completions(hit->id, 1, 100);
      tr::process_streaming();
    }
  }
  ASSERT_TRUE(hit->texture);
  EXPECT_EQ(hit->texture->label, "TextureReplacement " + name);
  EXPECT_EQ(hit->texture->format, gfx::TextureFormat::RGBA8Unorm);
  EXPECT_EQ(hit->texture->width, 64u);
  EXPECT_EQ(log.count("missing runtime key"), 1u);
}

TEST_F(Lookup, UndumpablePaletteTextureIsReportedNotDumped) {
  g_config.dumpTextures = true;
  static const std::vector<uint8_t> texels = pattern(8 * 8 / 2, 2);  // one C4 tile
  gx::GXTexObj_ t;
  t.data = texels.data();
  // SetUp reset the GX state, so slot 4 has no palette and the C4 indices cannot be turned into
  // colours.
  t.width = 8, t.height = 8, t.fmt = 8, t.tlut = 4;  // the slot holds no palette
  EXPECT_FALSE(resolve(t));
  EXPECT_EQ(log.count("missing runtime key"), 1u);
  // Not even the folder is made, so the dump is given up before any file work starts.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "texture_dumps"));
  EXPECT_FALSE(resolve(t));
  EXPECT_EQ(log.count("missing runtime key"), 1u);
}

TEST_F(Lookup, FailedDumpIsReportedOnceAndTriedAgain) {
  g_config.dumpTextures = true;
  // The cache folder is a file: nothing can be written below it.
  qvtest::write_bytes(dir / "blocked", {1});
  std::string blocked = (dir / "blocked").string();
  g_config.cachePath = blocked.c_str();
  static const std::vector<uint8_t> texels = pattern(16 * 16 * 2, 5);  // 16x16 RGB565
  gx::GXTexObj_ t;
  t.data = texels.data();
  t.width = 16, t.height = 16, t.fmt = 4;
  const std::string name = tr::build_texture_replacement_name(build_source_key(t));
  EXPECT_FALSE(resolve(t));
  EXPECT_FALSE(resolve(t));
  const auto failures = log.matching("texture_replacement: failed to dump texture to");
  // Both lookups tried to write and failed, but the key is complained about once, which keeps a
  // draw loop from flooding the log.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find((dir / "blocked" / "texture_dumps" / name).string()), std::string::npos);
  EXPECT_EQ(log.count("missing runtime key"), 1u);
  // Once the folder can be written the retry succeeds, and then stops.
  g_config.cachePath = cache.c_str();
  // Reporting and dumping are remembered separately: the key counts as reported, yet its dump is
  // still owed and is now written.
  EXPECT_FALSE(resolve(t));
  EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "texture_dumps" / name));
  // Removing the file shows that a finished dump is remembered in memory and not looked up on
  // disk, since the next lookup does not bring it back.
  std::filesystem::remove(dir / "cache" / "texture_dumps" / name);
  EXPECT_FALSE(resolve(t));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "texture_dumps" / name));
  // After a clear the key is reported and dumped again.
  clear_replacements();
  EXPECT_FALSE(resolve(t));
  EXPECT_EQ(log.count("missing runtime key"), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "texture_dumps" / name));
}

TEST_F(Lookup, CompleteThumbnailIsReturnedWithoutAFullLoad) {
  // A 64x64 RGBA DDS: its whole chain is within the thumbnail size.
  const auto pack = dir / "pack";
  static const std::vector<uint8_t> texels = pattern(64 * 64 / 2, 4);
  gx::GXTexObj_ t;
  t.data = texels.data();
  t.width = 64, t.height = 64, t.fmt = 14;
  // Named from the key of the texels, so loading the folder ties the file to this texture. The
  // picture inside has other contents than the texels.
  const std::string name = tr::build_texture_replacement_name(build_source_key(t));
  ASSERT_TRUE(gfx::dds::write_rgba8_dds(pack / name, 64, 64, pattern(64 * 64 * 4, 1)));
  const auto group = load_replacement_directory(pack, {});
  ASSERT_EQ(group.registrations.size(), 1u);
  const uint64_t id = group.registrations[0].id;
  // No lookup has happened yet, so the thumbnail load was started by loading the folder.
  ASSERT_TRUE(tr::testing::wait_for_completions(id, 1, 10000));
  const auto hit = resolve(t);
  ASSERT_TRUE(hit && hit->texture);
  {
    // The job queues are shared with the loading threads and may be read only under this mutex.
    // Had the lookup found the thumbnail incomplete, a full load would be waiting in one of them.
    std::lock_guard lock(s_jobMutex);
    EXPECT_TRUE(s_pendingFullLoads.empty());
    EXPECT_TRUE(s_highPriorityJobs.empty());
  }
  // The last upload holds the complete 64x64 level, 16384 bytes, and not a reduced one.
  EXPECT_EQ(uploader.bytes.back(), 64u * 64 * 4);
}

}  // namespace
