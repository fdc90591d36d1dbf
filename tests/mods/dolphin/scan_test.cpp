// The Dolphin scan over folders shaped like Dolphin's: user folders found
// and told apart, Dolphin.ini's keys, saves from GCI folders and raw cards
// (this game's only, each distinct one once, newest first), codes from the
// GameSettings files and texture packs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dolphin_support.h"
#include "mods/dolphin/dolphin.h"
#include "mods/dolphin/dolphin_internal.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
using cardtest::cardWith;
using cardtest::makeGci;
using namespace dolphintest;

// Times of the saves, and their UTC text (worked out with date -u).
constexpr u32 kOld = 0x2C000000, kMid = 0x2D000000, kNew = 0x2E000000;

// The Sys folders a test looks at, back to the usual ones when it ends.
struct SysFolders {
  explicit SysFolders(std::vector<std::string> folders) { dolphinSetSysCandidatesForTest(std::move(folders)); }
  ~SysFolders() { dolphinSetSysCandidatesForTest({}); }
};

struct Scene {
  qvtest::TempDir dir{"qv_dolphin"};
  EnvScope env;
  std::string user = dir / "user";
  SysFolders sys{{dir / "no-sys"}};
  Scene() {
    env.set("J5_DOLPHIN_DIR", user.c_str());
    env.set("HOME", (dir / "home").c_str());
    env.set("XDG_DATA_HOME", (dir / "data").c_str());
    env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
  }
};

TEST(DolphinScan, SavesFromGciFoldersAndRawCards) {
  Scene s;
  const Bytes mid = makeGci("GKVE7Q", "mid", 1, 0x20, kMid);
  const Bytes newest = makeGci("GKVE7Q", "new", 2, 0x30, kNew);
  const Bytes old = makeGci("GKVE7Q", "old", 1, 0x40, kOld);
  const std::string cardA = s.user + "/GC/USA/Card A/";
  writeBytes(cardA + "01-GKVE-mid.gci", mid);
  writeBytes(cardA + "SAVE.GCI", newest);                              // capitals: read
  writeBytes(cardA + "save.gci.bak", makeGci("GKVE7Q", "bak", 1));     // not a .gci
  writeBytes(cardA + "01-GXXE-other.gci", makeGci("GXXE01", "x", 1));  // another game
  writeBytes(cardA + "short.gci", Bytes(8255, 1));                     // refused
  fs::create_directories(cardA + "sub.gci");                           // a folder
  // The raw card of slot A as Dolphin names it for the region: the same
  // "mid" (listed once, from the GCI folder), another game's save, and
  // "mid" once more with another first block (other bytes: listed again).
  writeBytes(s.user + "/GC/MemoryCardA.USA.raw", cardWith({makeGci("GXXE01", "x", 1), old, mid}));
  writeBytes(s.user + "/GC/MemoryCardA.raw", Bytes(40960, 0xFF));  // not formatted: passed over
  writeBytes(s.user + "/GC/MemoryCardB.raw", Bytes(40961, 0));     // no whole blocks
  const DolphinScan scan = scanDolphin();
  EXPECT_TRUE(scan.found);
  EXPECT_EQ(scan.userFolder, s.user);
  EXPECT_EQ(scan.sysFolder, "");
  struct Want {
    const char* name;
    const char* source;
    std::string file;
    const char* saved;
  };
  const std::string raw = s.user + "/GC/MemoryCardA.USA.raw";
  const Want want[] = {
      {"new", "Dolphin's card A", cardA + "SAVE.GCI", "2024-06-15 07:32"},
      {"mid", "Dolphin's card A", cardA + "01-GKVE-mid.gci", "2023-12-04 03:12"},
      {"mid", "Dolphin's card A (MemoryCardA.USA.raw)", raw, "2023-12-04 03:12"},
      {"old", "Dolphin's card A (MemoryCardA.USA.raw)", raw, "2023-05-23 22:51"},
  };
  ASSERT_EQ(scan.saves.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const DolphinSave& got = scan.saves[i];
    EXPECT_EQ(card::info(got.gci.data()).fileName, want[i].name);
    EXPECT_EQ(got.source, want[i].source);
    EXPECT_EQ(got.file, want[i].file);
    EXPECT_EQ(got.saved, want[i].saved);
  }
  EXPECT_EQ(scan.saves[0].gci, newest);
  EXPECT_EQ(scan.saves[0].modTime, kNew);
  EXPECT_EQ(scan.saves[1].gci, mid);
}

TEST(DolphinScan, AByteIdenticalCopyOnARawCardIsListedOnce) {
  Scene s;
  // Listed off a card, a save carries the card's first block: the copy in
  // the GCI folder is made the same way, byte for byte.
  Bytes card = cardWith({makeGci("GKVE7Q", "same", 1)});
  std::vector<Bytes> files;
  std::string why;
  ASSERT_TRUE(card::listFiles(card, files, why));
  writeBytes(s.user + "/GC/USA/Card B/same.gci", files[0]);
  writeBytes(s.user + "/GC/MemoryCardB.raw", card);
  const DolphinScan scan = scanDolphin();
  ASSERT_EQ(scan.saves.size(), 1u);
  EXPECT_EQ(scan.saves[0].source, "Dolphin's card B");
}

TEST(DolphinScan, DolphinIniKeysAddFoldersAndCards) {
  Scene s;
  const std::string extra = s.dir / "extra", card = s.dir / "cards/Mine.USA.raw", load = s.dir / "load";
  // Spaces round "=" and after the value, a carriage return, a section in
  // lower case (not used) and a later line that wins.
  writeText(s.user + "/Config/Dolphin.ini",
            "[Core]\r\nGCIFolderBPath = /nowhere\nGCIFolderBPath = " + extra + " \r\nMemcardAPath=" + card +
                "\n[core]\nGCIFolderAPath = " + (s.dir / "ignored") + "\n[General]\nLoadPath = " + load + "\n");
  writeBytes(extra + "/a.gci", makeGci("GKVE7Q", "extra", 1, 1, kNew));
  writeBytes(s.dir / "ignored/b.gci", makeGci("GKVE7Q", "ignored", 1));
  writeBytes(card, cardWith({makeGci("GKVE7Q", "carded", 1, 2, kOld)}));
  writeBytes(card.substr(0, card.size() - 8) + ".USA.USA.raw", cardWith({makeGci("GKVE7Q", "twice", 1)}));
  writeBytes(load + "/Textures/GKVE7Q/tex1_1.png", Bytes(10, 1));
  const DolphinScan scan = scanDolphin();
  ASSERT_EQ(scan.saves.size(), 2u);
  EXPECT_EQ(scan.saves[0].source, "Dolphin's card B");
  EXPECT_EQ(scan.saves[0].file, extra + "/a.gci");
  EXPECT_EQ(scan.saves[1].source, "Dolphin's card A (Mine.USA.raw)");
  ASSERT_EQ(scan.packs.size(), 1u);
  EXPECT_EQ(scan.packs[0].path, load + "/Textures/GKVE7Q");
}

TEST(DolphinScan, CodesFromSysAndUserGameSettings) {
  Scene s;
  const std::string sys = s.dir / "sys";
  SysFolders folders({s.dir / "no-sys", sys});
  writeText(sys + "/GameSettings/GKV.ini", "[ActionReplay]\n$Sys code\n00000000 00000000\n");
  fs::create_directories(s.user + "/Config");
  writeText(s.user + "/GameSettings/GKVE7Q.ini",
            "[Gecko]\n$Fast [me]\n04100000 3F800000\n[Gecko_Enabled]\n$Fast\n");
  writeText(s.user + "/GameSettings/GKVE7Qr0.ini", "[OnFrame]\n$Patch\n0x80101234:word:0x00001234\n");
  writeText(s.user + "/GameSettings/GXXE01.ini", "[Gecko]\n$Other game\n04100000 3F800000\n");
  const DolphinScan scan = scanDolphin();
  EXPECT_EQ(scan.sysFolder, sys);
  ASSERT_EQ(scan.codes.size(), 3u);
  EXPECT_EQ(scan.codes[0].name, "Sys code");
  EXPECT_EQ(scan.codes[1].name, "Fast");
  EXPECT_TRUE(scan.codes[1].enabled);
  EXPECT_EQ(scan.codes[2].kind, kOnFrame);
}

TEST(DolphinScan, TexturePacksAndWhatIsInstalled) {
  Scene s;
  const std::string pack = s.user + "/Load/Textures/GKVE7Q";
  writeBytes(pack + "/tex1_a.png", Bytes(100, 1));
  writeBytes(pack + "/sub/tex1_b.dds", Bytes(28, 2));
  const std::string installed = s.dir / "data/Quorvane/textures/GKVE7Q";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> there;
    bool installed;
  };
  const Case cases[] = {
      {"nothing there", {}, false},
      {"one file there", {{"tex1_a.png", 100}}, false},
      {"one of another size", {{"tex1_a.png", 100}, {"sub/tex1_b.dds", 27}}, false},
      {"all there", {{"tex1_a.png", 100}, {"sub/tex1_b.dds", 28}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(installed);
    for (auto& [rel, size] : c.there) writeBytes(installed + "/" + rel, Bytes(size, 9));
    const DolphinScan scan = scanDolphin();
    ASSERT_EQ(scan.packs.size(), 1u);
    EXPECT_EQ(scan.packs[0].path, pack);
    EXPECT_EQ(scan.packs[0].name, "GKVE7Q");
    EXPECT_EQ(scan.packs[0].files, 2u);
    EXPECT_EQ(scan.packs[0].bytes, 128u);
    EXPECT_EQ(scan.packs[0].installed, c.installed);
  }
  // A pack folder without files is not listed.
  fs::remove_all(pack);
  fs::create_directories(pack + "/empty");
  EXPECT_TRUE(scanDolphin().packs.empty());
}

TEST(DolphinScan, UserFolderCandidates) {
  qvtest::TempDir dir("qv_dolphin");
  EnvScope env;
  const std::string home = dir / "home";
  env.set("HOME", home.c_str());
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("J5_DOLPHIN_DIR", nullptr);
  SysFolders folders({dir / "no-sys"});
  fs::create_directories(home + "/.local/share/dolphin-emu/GC");
  fs::create_directories(home + "/.dolphin-emu/Load");
  fs::create_directories(home + "/Library/Application Support/Dolphin/Nothing");  // no marker
  // A link to a folder already found is the same folder.
  fs::create_directories(home + "/.var/app/org.DolphinEmu.dolphin-emu/data");
  fs::create_directory_symlink(home + "/.dolphin-emu", home + "/.var/app/org.DolphinEmu.dolphin-emu/data/dolphin-emu");
  struct Case {
    const char* what;
    const char* dolphinDir;  // null: unset
    std::vector<std::string> configs;
    bool found;
  };
  const std::string flatpakUser = home + "/flat/.var/app/org.DolphinEmu.dolphin-emu/data/dolphin-emu";
  fs::create_directories(flatpakUser + "/GC");
  const Case cases[] = {
      {"the usual places",
       nullptr,
       {home + "/.config/dolphin-emu", home + "/.var/app/org.DolphinEmu.dolphin-emu/config/dolphin-emu"},
       true},
      {"J5_DOLPHIN_DIR without markers", home.c_str(), {}, false},
      {"J5_DOLPHIN_DIR empty", "", {}, false},
      {"a Flatpak folder", flatpakUser.c_str(), {home + "/flat/.var/app/org.DolphinEmu.dolphin-emu/config/dolphin-emu"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.set("J5_DOLPHIN_DIR", c.dolphinDir);
    EXPECT_EQ(dolphinConfigDirs(), c.configs);
    const DolphinScan scan = scanDolphin();
    EXPECT_EQ(scan.found, c.found);
    EXPECT_EQ(scan.userFolder.empty(), !c.found);
  }
  env.set("J5_DOLPHIN_DIR", nullptr);
  EXPECT_EQ(scanDolphin().userFolder, home + "/.local/share/dolphin-emu");
  // A Config folder of its own wins; XDG_CONFIG_HOME moves the other one.
  fs::create_directories(home + "/.dolphin-emu/Config");
  env.set("XDG_CONFIG_HOME", (dir / "cfg").c_str());
  EXPECT_EQ(dolphinConfigDirs(),
            (std::vector<std::string>{dir / "cfg/dolphin-emu",
                                      home + "/.var/app/org.DolphinEmu.dolphin-emu/data/dolphin-emu/Config"}));
}

// The Dolphin installed on this machine is found where Debian puts it.
TEST(DolphinScan, FindsTheInstalledSysFolder) {
  const std::string debian = "/usr/share/games/dolphin-emu/sys";
  if (!fs::is_directory(debian + "/GameSettings")) GTEST_SKIP() << "no Dolphin installed from Debian";
  qvtest::TempDir dir("qv_dolphin");
  EnvScope env;
  env.set("HOME", (dir / "home").c_str());
  env.set("J5_DOLPHIN_DIR", "");
  const DolphinScan scan = scanDolphin();
  if (!fs::is_directory("/usr/share/dolphin-emu/sys/GameSettings")) EXPECT_EQ(scan.sysFolder, debian);
  EXPECT_TRUE(scan.found);
  EXPECT_TRUE(scan.userFolder.empty());
}

}  // namespace
}  // namespace rt::mods
