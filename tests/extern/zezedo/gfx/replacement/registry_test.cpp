// The registry's choice between registrations, and pack folders scanned
// from real temporary folders with links, cycles and the dump folder.
#include <gtest/gtest.h>

#include "support.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"

namespace {

using namespace zezedo;
using namespace zezedo::texture;

// The priority test puts this name in two folders, so both files give the same key and compete for
// it.
constexpr const char* kName = "tex1_64x64_0123456789abcdef_14.dds";

struct Registry : ::testing::Test {
  qvtest::LogCapture log;
  qvtest::TempDir dir;
  // g_config.cachePath points into this string, so whoever assigns a new value must set the
  // pointer again, and the string has to outlive its use by the layer.
  std::string cache;
  void SetUp() override {
    // The folder is named but not created, which lets a test check that loading a pack does not
    // create it.
    cache = (dir / "cache").string();
    g_config.cachePath = cache.c_str();
    g_config.dumpTextures = false;
  }
  void TearDown() override {
    // Shutdown comes first, while the configured path and the temporary folder still exist; the
    // pointer is cleared before the fixture destroys the string behind it.
    gfx::texture_replacement::shutdown();
    g_config.cachePath = nullptr;
    g_config.dumpTextures = false;
  }
  // The path is copied while the lock is held, so no entry pointer leaves this method. An empty
  // path means that no entry is selected.
  static std::filesystem::path selected_path(const TextureSourceKey& key) {
    std::lock_guard lock(s_registryMutex);
    const ReplacementEntry* e = selected_entry_locked(ReplacementKey(key));
    return e ? e->path : std::filesystem::path();
  }
  // The pointer is returned after the lock is released. Callers compare it or read its id at once,
  // and must not keep it across a registration or a removal.
  static const ReplacementEntry* selected(const ReplacementKey& key) {
    std::lock_guard lock(s_registryMutex);
    return selected_entry_locked(key);
  }
  // Looks each registration up by key and id, so one whose entry is gone drops out. The set makes
  // the comparison independent of scan order.
  static std::set<std::string> registered_names(const ReplacementGroup& group, const std::filesystem::path& base) {
    std::set<std::string> names;
    std::lock_guard lock(s_registryMutex);
    for (const auto& r : group.registrations)
      if (const auto* e = find_entry_locked(r.key, r.id)) names.insert(e->path.lexically_relative(base).string());
    return names;
  }
};

TEST_F(Registry, PackScanKeepsOneFilePerKeyInCandidateOrder) {
  const auto pack = dir / "pack";
  // Of the eleven files four remain. The DDS beats the PNG of the same key, A comes before b and
  // Sub before sub, the mip files are no entries of their own, and .txt and .tga are passed over.
  // Sub and sub are two folders only on a case-sensitive file system. One zero byte is no picture,
  // so registration goes by name alone.
  for (const char* f : {"tex1_64x64_0123456789abcdef_14.dds", "tex1_64x64_0123456789abcdef_14.png",
                        "A/tex1_8x8_00000000000000aa_14.dds", "b/tex1_8x8_00000000000000aa_14.dds",
                        "Sub/tex1_4x4_00000000000000bb_6.png", "sub/tex1_4x4_00000000000000bb_6.png",
                        "sub/tex1_64x64_0000000000000001_14_mip1.dds", "sub/tex1_64x64_0000000000000002_14_mip.dds",
                        "x/tex1_16x16_0000000000000003_14.DDS", "x/readme.txt", "x/tex1_16x16_0000000000000004_14.tga"})
    qvtest::write_bytes(pack / f, {0});
  const ReplacementGroup group = load_replacement_directory(pack, {});
  EXPECT_EQ(registered_names(group, pack),
            (std::set<std::string>{"tex1_64x64_0123456789abcdef_14.dds", "A/tex1_8x8_00000000000000aa_14.dds",
                                   "Sub/tex1_4x4_00000000000000bb_6.png", "x/tex1_16x16_0000000000000003_14.DDS"}));
  EXPECT_EQ(log.count("Loaded 4 texture replacement registrations from " + pack.string()), 1u);
  // Every DDS entry has its thumbnail load on its way; a PNG none.
  EXPECT_EQ(s_sourceEntryCount, 4u);
}

TEST_F(Registry, PackScanStaysInsideThePackAndOutOfTheDumpFolder) {
  const auto pack = dir / "pack";
  const auto outside = dir / "elsewhere";
  qvtest::write_bytes(pack / "in/tex1_8x8_0000000000000001_14.dds", {0});
  qvtest::write_bytes(outside / "tex1_8x8_0000000000000002_14.dds", {0});
  qvtest::write_bytes(outside / "tex1_8x8_0000000000000003_14.dds", {0});
  // This folder link hides two files but is counted as one skipped link; the file link below is
  // the second.
  std::filesystem::create_directory_symlink(outside, pack / "out");
  std::filesystem::create_symlink(outside / "tex1_8x8_0000000000000003_14.dds", pack / "tex1_8x8_0000000000000003_14.dds");
  // Back up into the pack itself: a cycle.
  std::filesystem::create_directory_symlink(pack, pack / "in" / "loop");
  // A link to a file inside the pack is a file of the pack.
  std::filesystem::create_symlink(pack / "in/tex1_8x8_0000000000000001_14.dds", pack / "tex1_8x8_0000000000000005_14.dds");
  // The dump folder lives in the pack here; its files are the game's own
  // textures, whatever the case of its name.
  cache = (pack / "cache").string();
  // The assignment may have moved the characters, so the pointer has to be taken again.
  g_config.cachePath = cache.c_str();
  qvtest::write_bytes(pack / "cache/TEXTURE_DUMPS/tex1_8x8_0000000000000004_14.dds", {0});

  const ReplacementGroup group = load_replacement_directory(pack, {});
  // The link inside the pack registers under its own name, ending in 5, although its target ends
  // in 1: the key comes from the link's name, not from the file it leads to.
  EXPECT_EQ(registered_names(group, pack),
            (std::set<std::string>{"in/tex1_8x8_0000000000000001_14.dds", "tex1_8x8_0000000000000005_14.dds"}));
  EXPECT_EQ(log.count("skipped 2 link(s) leading out of " + pack.string()), 1u);
  EXPECT_EQ(log.count("folder link cycle"), 1u);
  EXPECT_EQ(log.count("Loaded 2 texture replacement registrations"), 1u);

  // Loading made nothing: no pack folder, no dump folder while dumping is off.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
  // A missing folder gives an empty group and a log line, and is not created.
  const auto missing = dir / "no-such-pack";
  EXPECT_TRUE(load_replacement_directory(missing, {}).registrations.empty());
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(log.count("texture pack folder " + missing.string() + " does not exist"), 1u);
}

TEST_F(Registry, PrioritiesSequenceAndFloorChooseTheEntry) {
  const auto key = *parse_replacement_filename(kName);
  qvtest::write_bytes(dir / "p1" / kName, {0});
  qvtest::write_bytes(dir / "p2" / kName, {0});
  const ReplacementGroup first = load_replacement_directory(dir / "p1", {});
  ReplacementGroup second = load_replacement_directory(dir / "p2", {});
  EXPECT_EQ(selected_path(key), dir / "p2" / kName) << "the later load wins at equal priority";
  // Removing the later group uncovers the earlier entry, which stayed registered while it was
  // outranked.
  unregister_replacements(second);
  EXPECT_EQ(selected_path(key), dir / "p1" / kName);
  // Reloading registers the folder anew, so it is again the latest at equal priority.
  reload_replacement_directory(dir / "p2", second, {});
  EXPECT_EQ(selected_path(key), dir / "p2" / kName);

  // 64 * 64 pixels of four bytes make 16384 bytes, the size the registration states.
  static const uint8_t pixels[64 * 64 * 4] = {};
  // Priority 1000 puts this entry above both packs, which were loaded with default options.
  const auto raw = register_replacement(key, {pixels, sizeof pixels, 64, 64, 1, 0x46, "host"}, {1000});
  ASSERT_NE(raw.id, 0u);
  EXPECT_EQ(selected(key)->id, raw.id);
  set_replacement_priority_floor(1);
  EXPECT_EQ(selected(key)->id, raw.id);
  // The floor hides entries below it without removing them: 1000 passes a floor of 1 but not one
  // of 2000, and then nothing is selected.
  set_replacement_priority_floor(2000);
  EXPECT_EQ(selected(key), nullptr);
  // The lowest possible floor lets every priority through again, which the checks below rely on.
  set_replacement_priority_floor(INT32_MIN);

  // Refused registrations change nothing.
  EXPECT_EQ(register_replacement(key, {pixels, 0, 64, 64, 1, 0x46, ""}, {}).id, 0u);
  // The 16 bytes fit a 2x2 picture, so the refusal comes from the null pointer in the key. An id
  // of 0 marks a refused registration.
  EXPECT_EQ(register_replacement(TexturePointerKey{nullptr}, {pixels, 16, 2, 2, 1, 0x46, ""}, {}).id, 0u);
  // A default registration names no entry, and removing it must leave the others alone.
  unregister_replacement({});
  EXPECT_EQ(selected(key)->id, raw.id);

  // The callback never finds a file, yet registration succeeds: a virtual entry needs a readable
  // name and a callback, not the file itself.
  VirtualFileSource source{[](void*, const char*, std::vector<uint8_t>&) { return false; }, nullptr};
  const auto v = register_virtual_replacement("prompt_text/tex1_16x16_0123456789abcdef_14.dds", source, {});
  ASSERT_NE(v.id, 0u);
  // The folder part of a virtual path does not enter the key.
  EXPECT_EQ(std::get<TextureSourceKey>(v.key), *parse_replacement_filename("tex1_16x16_0123456789abcdef_14.dds"));
  EXPECT_EQ(register_virtual_replacement("prompt_text/notes.txt", source, {}).id, 0u);
  EXPECT_EQ(register_virtual_replacement("tex1_16x16_0123456789abcdef_14.dds", {}, {}).id, 0u);

  const uint64_t before = v.id;
  // Removal by key takes all entries of that key, whichever call registered them: here both packs
  // and the host pixels.
  unregister_replacements(ReplacementKey(key));
  EXPECT_EQ(selected(key), nullptr);
  clear_replacements();
  EXPECT_EQ(s_sourceEntryCount, 0u);
  // Ids keep rising across a clear, so an old id cannot come to name a new entry.
  EXPECT_GT(register_replacement(key, {pixels, sizeof pixels, 64, 64, 1, 0x46, ""}, {}).id, before);
  (void)first;
}

}  // namespace
