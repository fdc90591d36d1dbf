// Texture packs loaded into zezedo's registry from real folders: which
// folders, in which order, and the switches and the hotkey over them. The
// registry's own selection (by priority and floor) says what a draw gets.
#include "mods/textures/textures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "env_scope.h"
#include "input/neighbours.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "tempdir.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
namespace zt = zezedo::texture;

// Pack file names of two 64x64 RGBA8 textures, and of the program's own
// button prompt (registered at 1000 as the prompt textures are).
const std::string kWall = "tex1_64x64_00000000000000a1_6.png";
const std::string kDoor = "tex1_64x64_00000000000000b2_6.png";
const std::string kPrompt = "tex1_64x64_00000000000000c3_6.png";

// Makes the parent folders first, since an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the text is in the file when this returns.
void touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// An uncompressed 32-bit DDS picture, every texel the same.
std::string ddsRgba8(u32 w, u32 h) {
  // The size is the four bytes of the magic and the 124-byte header; fields not put below stay
  // zero. A 64x64 picture has a pitch of 256 and comes to 128 + 16384 bytes.
  std::string out(128, '\0');
  auto put = [&](size_t at, u32 v) { std::memcpy(out.data() + at, &v, 4); };
  std::memcpy(out.data(), "DDS ", 4);
  put(4, 124), put(8, 0x100F), put(12, h), put(16, w), put(20, w * 4);
  put(76, 32), put(80, 0x41), put(88, 32), put(92, 0xFF), put(96, 0xFF00), put(100, 0xFF0000), put(104, 0xFF000000);
  put(108, 0x1000);
  return out + std::string(size_t(w) * h * 4, '\x7F');
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The registration a draw of the texture that file names would use: its
// priority, or none.
std::optional<int32_t> drawn(const std::string& fileName) {
  const auto key = zt::parse_replacement_filename(fileName);
  if (!key) return std::nullopt;
  // Held until the return: the entry belongs to the registry, so its priority is copied out while
  // the lock still stands.
  std::lock_guard lock(zt::s_registryMutex);
  const zt::ReplacementEntry* e = zt::selected_entry_locked(zt::ReplacementKey(*key));
  return e ? std::optional<int32_t>(e->priority) : std::nullopt;
}

// Each test gets a temporary folder and fresh settings, because the settings, the loaded packs and
// the registry are shared by the whole process. dir is declared before root, which is built from
// it.
struct Packs : ::testing::Test {
  qvtest::TempDir dir{"qv_textures"};
  modstest::EnvScope env;
  std::string root = dir / "textures";
  void SetUp() override {
    for (const char* v : {"J5_HEADLESS", "J5_BACKGROUND", "J5_INPUT", "J5_TEXTURES"}) env.set(v, nullptr);
    env.set("J5_TEXTURES_DIR", root.c_str());
    settings::resetForTest();
    settings::setUserDirForTest(dir / "user/");
    fs::create_directories(dir / "user");
    settings::load();
    texturesResetForTest();
    // Last, so that messages from the set-up stay out of the first log(). googletest allows one
    // stderr capture at a time, so each start needs its matching end: log() ends one and starts
    // the next, TearDown ends the last.
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    texturesResetForTest();
    // Empties the registry of what a test registered by itself, such as the prompt, so the next
    // test starts without it.
    zt::clear_replacements();
    zezedo::gfx::texture_replacement::shutdown();  // the loader's workers too
    settings::resetForTest();
  }
  // What was logged since the last call.
  std::string log() {
    const std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
  }
};

TEST_F(Packs, RootPacksInOrderThenTheChosenFolderEachOnce) {
  touch(root + "/GKVE7Q/" + kWall);
  touch(root + "/Marked/deep/all.txt");  // a pack with nothing in it is listed all the same
  touch(dir / "elsewhere/GKVE7Q/" + kDoor);
  touch(dir / "elsewhere/GKVE7Q/sub/" + kWall);
  struct Case {
    std::string chosen;
    std::vector<std::pair<std::string, u64>> packs;  // path, textures
    std::string chosenPath;                          // the one marked chosen, if any
    std::string line;
  };
  // The cases run on one another's state, each reload replacing the packs of the one before.
  // elsewhere/GKVE7Q has 2 textures because files in subfolders count too. The third case names a
  // root pack with a trailing slash: it is recognised as the same folder, listed once and not
  // marked chosen.
  const Case cases[] = {
      {"", {{root + "/GKVE7Q", 1}, {root + "/Marked", 0}}, "", "texture pack " + root + "/GKVE7Q: 1 textures\n"},
      {dir / "elsewhere",
       {{root + "/GKVE7Q", 1}, {root + "/Marked", 0}, {dir / "elsewhere/GKVE7Q", 2}},
       dir / "elsewhere/GKVE7Q",
       "texture pack " + (dir / "elsewhere/GKVE7Q") + ": 2 textures (chosen folder)\n"},
      {root + "/GKVE7Q/", {{root + "/GKVE7Q", 1}, {root + "/Marked", 0}}, "", ""},
      {dir / "missing",
       {{root + "/GKVE7Q", 1}, {root + "/Marked", 0}},
       "",
       "texture folder " + (dir / "missing") + ": not found\n"},
  };
  texturesInit();
  for (const Case& c : cases) {
    settings::get().textures_folder = c.chosen;
    reloadTextures();
    const std::string text = log();
    std::vector<std::pair<std::string, u64>> got;
    std::string chosen;
    for (const PackInfo& p : loadedPacks()) {
      got.push_back({p.path, p.textures});
      if (p.chosen) chosen = p.path;
    }
    EXPECT_EQ(got, c.packs) << c.chosen;
    EXPECT_EQ(chosen, c.chosenPath) << c.chosen;
    EXPECT_NE(text.find(c.line), std::string::npos) << c.chosen << "\n" << text;
    // Files are counted, not distinct textures: the second case gives 1 + 0 + 2 = 3 although kWall
    // is in two packs.
    u64 sum = 0;
    for (auto& [path, n] : c.packs) sum += n;
    EXPECT_EQ(loadedTextureCount(), sum);
  }
  EXPECT_EQ(drawn(kWall), 0) << "packs register at priority 0";
  EXPECT_EQ(drawn(kDoor), std::nullopt) << "the chosen folder was unloaded with the last reload";
}

TEST_F(Packs, WhereTheRootComesFrom) {
  touch(root + "/GKVE7Q/" + kWall);
  touch(dir / "user/Quorvane/textures/GKV/" + kDoor);
  touch(dir / "chosen/GKV/" + kPrompt);
  // Moves the player's data folder into the temporary one, so the user folder's packs are those
  // under user/Quorvane/textures.
  env.set("XDG_DATA_HOME", (dir / "user").c_str());
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    std::vector<std::string> packs;
  };
  const Case cases[] = {
      {"J5_TEXTURES_DIR", {}, {root + "/GKVE7Q", dir / "chosen/GKV"}},
      {"J5_TEXTURES_DIR empty: no root, the chosen folder still loads",
       {{"J5_TEXTURES_DIR", ""}},
       {dir / "chosen/GKV"}},
      {"the user folder's", {{"J5_TEXTURES_DIR", nullptr}}, {dir / "user/Quorvane/textures/GKV", dir / "chosen/GKV"}},
      {"an automated run: none of the player's",
       {{"J5_TEXTURES_DIR", nullptr}, {"J5_HEADLESS", "1"}},
       {dir / "chosen/GKV"}},
      {"an automated run with J5_TEXTURES",
       {{"J5_TEXTURES_DIR", nullptr}, {"J5_HEADLESS", "1"}, {"J5_TEXTURES", "1"}},
       {dir / "user/Quorvane/textures/GKV", dir / "chosen/GKV"}},
  };
  settings::get().textures_folder = dir / "chosen";
  texturesInit();
  for (const Case& c : cases) {
    // Lives for one case, so that its variables do not reach the next. The reload below has to
    // read the environment afresh, not keep the root that texturesInit found.
    modstest::EnvScope scope;
    for (auto [name, value] : c.env) scope.set(name, value);
    reloadTextures();
    std::vector<std::string> got;
    for (const PackInfo& p : loadedPacks()) got.push_back(p.path);
    EXPECT_EQ(got, c.packs) << c.what;
  }
}

TEST_F(Packs, TheHotkeyHidesAndShowsThePacksButNotTheProgramsOwnReplacements) {
  touch(root + "/GKVE7Q/" + kWall);
  EXPECT_EQ(toggleTexturesShown(), "TEXTURE PACKS: NOT AVAILABLE") << "before the graphics layer";
  setTexturesEnabled(true);
  EXPECT_TRUE(loadedPacks().empty()) << "switches wait for the graphics layer";

  static const std::vector<u8> rgba(64 * 64 * 4, 0x80);
  zt::register_replacement(*zt::parse_replacement_filename(kPrompt), {rgba.data(), rgba.size(), 64, 64, 1, 0x46, ""},
                           {1000});
  texturesInit();
  ASSERT_EQ(loadedPacks().size(), 1u);
  log();
  struct Step {
    std::string toast;
    bool hidden;
    int32_t floor;
    std::optional<int32_t> wall;
    std::string line;
  };
  // Hiding works through the floor: at 1 it shuts out the packs at priority 0 and lets the prompt
  // at 1000 through, while INT32_MIN lets both through. The last step leaves the packs hidden,
  // which is the state that switching off below must clear.
  const Step steps[] = {
      {"TEXTURE PACKS OFF", true, 1, std::nullopt, "texture packs hidden by the hotkey"},
      {"TEXTURE PACKS ON", false, INT32_MIN, 0, "texture packs shown by the hotkey"},
      {"TEXTURE PACKS OFF", true, 1, std::nullopt, "texture packs hidden by the hotkey"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(input::toggleTexturesShown(), s.toast) << "the hotkey's way, through player input's table";
    EXPECT_EQ(texturesHidden(), s.hidden);
    EXPECT_EQ(zt::s_priorityFloor, s.floor);
    EXPECT_EQ(drawn(kWall), s.wall) << s.toast;
    EXPECT_EQ(drawn(kPrompt), 1000) << "the prompts stay: " << s.toast;
    EXPECT_NE(log().find(s.line), std::string::npos) << s.line;
    EXPECT_EQ(loadedPacks().size(), 1u) << "hiding unloads nothing";
  }
  // Switching the packs off and on shows them again.
  setTexturesEnabled(false);
  // Switching off also clears the hidden state and the floor; with the floor left at 1, the packs
  // would load again below and still not be drawn.
  EXPECT_FALSE(texturesHidden());
  EXPECT_EQ(zt::s_priorityFloor, INT32_MIN);
  EXPECT_TRUE(loadedPacks().empty());
  EXPECT_EQ(drawn(kWall), std::nullopt);
  setTexturesEnabled(true);
  EXPECT_EQ(drawn(kWall), 0);
}

TEST_F(Packs, TheHotkeyWithThePacksOffTurnsThemOnAndSavesIt) {
  settings::get().custom_textures = false;
  texturesInit();
  EXPECT_TRUE(loadedPacks().empty()) << "off at start: nothing loads";
  EXPECT_EQ(toggleTexturesShown(), "NO TEXTURE PACK FOUND") << "turned on, but there is nothing";
  EXPECT_TRUE(settings::get().custom_textures);
  EXPECT_NE(readFile(dir / "user/settings.ini").find("\ncustom_textures=1\n"), std::string::npos);
  EXPECT_EQ(toggleTexturesShown(), "NO TEXTURE PACK FOUND") << "on, and still nothing: nothing changes";
  EXPECT_FALSE(texturesHidden());

  settings::get().custom_textures = false;
  // Puts the off state into the file too; otherwise the 1 saved by the first toggle would satisfy
  // the last check of the file by itself.
  settings::save();
  touch(root + "/GKVE7Q/" + kWall);
  log();
  EXPECT_EQ(toggleTexturesShown(), "TEXTURE PACKS ON");
  EXPECT_NE(log().find("texture packs: turned on by the hotkey"), std::string::npos);
  EXPECT_NE(readFile(dir / "user/settings.ini").find("\ncustom_textures=1\n"), std::string::npos);
  EXPECT_EQ(drawn(kWall), 0);
}

TEST_F(Packs, AReloadFindsPacksAddedSinceAndDropsRemovedOnes) {
  touch(root + "/GKVE7Q/" + kWall);
  texturesInit();
  touch(root + "/Extra/all.txt");
  touch(root + "/Extra/" + kDoor);
  // Leaves the folder behind, empty. It still counts as a pack, which is why two are expected
  // after the reload.
  fs::remove(root + "/GKVE7Q/" + kWall);
  EXPECT_EQ(drawn(kDoor), std::nullopt) << "nothing is rescanned until asked";
  reloadTextures();
  EXPECT_EQ(loadedPacks().size(), 2u);
  EXPECT_EQ(drawn(kDoor), 0);
  EXPECT_EQ(drawn(kWall), std::nullopt);
  // Written straight into the settings, past setTexturesEnabled, so the packs stay loaded while
  // the setting says off.
  settings::get().custom_textures = false;
  reloadTextures();
  EXPECT_EQ(loadedPacks().size(), 2u) << "a reload with the packs off changes nothing";
}

TEST_F(Packs, FindPackFileLooksThroughThePacksInLoadOrder) {
  // The two button files differ in the case of their names, and this one lies a folder deeper: the
  // match must ignore case and search subfolders, and the root's pack must win over the chosen
  // folder's. The path returned keeps the file's own spelling.
  touch(root + "/GKVE7Q/prompts/Button_A.png", "first");
  touch(dir / "chosen/GKVE7Q/button_a.png", "second");
  touch(dir / "chosen/GKVE7Q/only_here.png");
  settings::get().textures_folder = dir / "chosen";
  EXPECT_EQ(findPackFile("button_a.png"), "") << "no pack loaded";
  texturesInit();
  EXPECT_EQ(findPackFile("BUTTON_A.PNG"), root + "/GKVE7Q/prompts/Button_A.png");
  EXPECT_EQ(findPackFile("only_here.png"), dir / "chosen/GKVE7Q/only_here.png");
  EXPECT_EQ(findPackFile("missing.png"), "");
}

TEST_F(Packs, TheCountersAddUpFramesAndAreOnlyKeptWhileAPackIsLoaded) {
  zezedo::gx::TextureStats& st = *zezedo::gx::texture_stats();
  st.replacementHits = 3;
  // Two loading, five loaded, 3 MiB. Once a pack is loaded, a frame is the pair of calls, false
  // then true, and adds these once: two frames give 2 x 3 = 6 bound, 2 x 5 = 10 loaded and 2 x 3 =
  // 6 MiB.
  st.streaming = {2, 5, 3u << 20};
  textureFrame(false);
  textureFrame(true);
  EXPECT_EQ(textureStats(), "replacements: 0 bound, 0 loaded (0 MiB), 0 loading") << "no pack: not counted";
  touch(root + "/GKVE7Q/" + kWall);
  texturesInit();
  for (int frame = 0; frame < 2; ++frame) {
    textureFrame(false);
    textureFrame(true);
  }
  // Zeroes the library's counters but not the totals, which are kept apart from them. The next
  // frame then adds nothing and brings the loading count to 0.
  st = {};
  EXPECT_EQ(textureStats(), "replacements: 6 bound, 10 loaded (6 MiB), 2 loading");
  textureFrame(false);
  textureFrame(true);
  EXPECT_EQ(textureStats(), "replacements: 6 bound, 10 loaded (6 MiB), 0 loading") << "the loading count is the last";
}

TEST_F(Packs, PrefetchLoadsEveryPackFileAndABrokenOneIsNamedAndSkipped) {
  const std::string good = root + "/GKVE7Q/" + kDoor.substr(0, kDoor.size() - 4) + ".dds";
  const std::string broken = root + "/GKVE7Q/" + kWall;
  touch(good, ddsRgba8(64, 64));
  touch(broken, "not a picture");
  // The logging lambda captures nothing and reaches these as statics. The mutex is there because
  // the loader's workers may log while the test reads; the clear is for a repeated run in the same
  // process.
  static std::vector<std::string> lines;
  static std::mutex linesMutex;
  lines.clear();
  zezedo::g_config.logCallback = [](ZezedoLogLevel, const char* module, const char* message, uint32_t length) {
    std::lock_guard hold(linesMutex);
    lines.push_back(std::string(module) + ": " + std::string(message, length));
  };
  settings::get().prefetch_textures = true;
  // Taken before texturesInit, which queues the files. The counts can already hold earlier work of
  // this process, so total and done are checked as differences.
  const zt::PrefetchStatus before = zt::prefetch_status();
  texturesInit();
  EXPECT_EQ(zt::prefetch_status().total, before.total + 2);
  // Waits at most 500 x 10 ms = 5 s for the workers. A file that fails counts as done as well,
  // otherwise the broken one would hold this up to the limit.
  for (int i = 0; i < 500 && zt::prefetch_status().done < before.done + 2; ++i) usleep(10000);
  EXPECT_EQ(zt::prefetch_status().done, before.done + 2);
  EXPECT_EQ(zt::prefetch_status().bytes, 64u * 64 * 4) << "the good file only";
  {
    std::lock_guard hold(linesMutex);
    size_t named = 0;
    for (const std::string& l : lines) named += l.find("failed to load texture " + broken) != std::string::npos;
    EXPECT_EQ(named, 1u);
  }
  zezedo::g_config.logCallback = nullptr;
  setTexturesEnabled(false);
  EXPECT_EQ(zt::prefetch_status().bytes, 0u) << "unloading drops what was prefetched";
}

}  // namespace
}  // namespace rt::mods
