// Dolphin as the reference for the card format. A card Dolphin made and
// formatted is read, takes a save and lists it; the saves our card lists
// are GCI files Dolphin loads (and one we refuse, Dolphin refuses too);
// and a save on a Dolphin-made card, imported with --import-dolphin, is
// what the demo disc finds on its card. Dolphin runs headless with no
// picture or sound, for a few seconds each time (label slow).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "child.h"
#include "dolphin_support.h"
#include "mods/card/card.h"
#include "mods/dolphin/dolphin.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
using cardtest::be16;
using cardtest::makeGci;
using namespace dolphintest;

struct DolphinRun {
  std::string log;
};

// Dolphin names a card after the program's region; an ELF is European.
std::string dolphinRawCard(const qvtest::TempDir& dir) {
  const std::string user = dir / "user";
  runDolphin(dir.path(), user, "-C Dolphin.Core.SlotA=1 -C Dolphin.Core.MemcardAPath=" + (dir / "card_A.raw"),
             [&](const std::string&) { return fs::exists(dir / "card_A.EUR.raw"); });
  return dir / "card_A.EUR.raw";
}

// Dolphin says what it reads and writes at the info level of its EXI log.
void logExi(const std::string& user) {
  writeText(user + "/Config/Logger.ini",
            "[Logs]\nEXI = True\n[Options]\nVerbosity = 4\nWriteToConsole = True\nWriteToFile = False\n");
}

std::vector<Bytes> listed(const Bytes& image) {
  std::vector<Bytes> files;
  std::string why;
  EXPECT_TRUE(card::listFiles(image, files, why)) << why;
  return files;
}

TEST(DolphinCard, ACardDolphinFormattedTakesASave) {
  qvtest::TempDir dir("qv_dolphin_card");
  const std::string path = dolphinRawCard(dir);
  Bytes image = readBytes(path);
  ASSERT_GE(image.size(), 5u * card::kBlockBytes) << "Dolphin made no card";
  EXPECT_TRUE(card::isFormatted(image));
  EXPECT_TRUE(listed(image).empty());
  const u32 free = be16(image, 3 * card::kBlockBytes + 6);
  EXPECT_EQ(free, image.size() / card::kBlockBytes - 5) << "all data blocks free";
  const Bytes gci = makeGci("GKVE7Q", "caldrith", 3);
  std::string why;
  ASSERT_TRUE(card::putFile(image, gci, why)) << why;
  const auto files = listed(image);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Bytes(files[0].begin() + 0x38, files[0].end()), Bytes(gci.begin() + 0x38, gci.end()));
  EXPECT_EQ(be16(image, 3 * card::kBlockBytes + 6), free - 3);
}

TEST(DolphinCard, DolphinLoadsTheSavesOurCardLists) {
  qvtest::TempDir dir("qv_dolphin_card");
  Bytes image(card::kNewCardBytes, 0);
  card::format(image, 30509265600000000ull);
  std::string why;
  for (auto [name, blocks] : {std::pair<const char*, u32>{"one", 1}, {"three", 3}})
    ASSERT_TRUE(card::putFile(image, makeGci("GKVE7Q", name, blocks, 0x21), why)) << why;
  const auto files = listed(image);
  ASSERT_EQ(files.size(), 2u);
  // One more that both of us must refuse: its block count says 2, it holds 1.
  Bytes cut = files[0];
  cardtest::setBe16(cut, 0x38, 2);
  EXPECT_FALSE(card::validGci(cut, why));
  // Dolphin says what it reads at the info level of its EXI log.
  logExi(dir / "user");
  const std::string folder = dir / "user/GC/EUR/Card A/";
  writeBytes(folder + "01-GKVE-one.gci", files[0]);
  writeBytes(folder + "01-GKVE-three.gci", files[1]);
  writeBytes(folder + "01-GKVE-cut.gci", cut);
  const std::string log = runDolphin(dir.path(), dir / "user", "-C Dolphin.Core.SlotA=8", [](const std::string& l) {
    return l.find("Flushing savedata") != std::string::npos;
  });
  for (const char* name : {"one", "three", "cut"}) {
    SCOPED_TRACE(name);
    const std::string file = folder + "01-GKVE-" + name + ".gci";
    EXPECT_NE(log.find("Reading savedata from disk for " + file), std::string::npos) << log;
    const bool refused = log.find(file + "\nwas not loaded because it is an invalid GCI") != std::string::npos;
    EXPECT_EQ(refused, std::string(name) == "cut") << log;
  }
  // What Dolphin writes back on its way out is what it was given.
  EXPECT_EQ(readBytes(folder + "01-GKVE-three.gci"), files[1]);
}

// A card we formatted and filled goes into slot A; a program copies it over
// the card commands onto slot B, a card Dolphin keeps as a GCI folder: Dolphin
// reads the copied directory and allocation table and writes each file out
// as a GCI when it stops. They are the files our card lists.
TEST(DolphinCard, DolphinTakesTheFilesOffACardWeFormatted) {
  qvtest::TempDir dir("qv_dolphin_card");
  Bytes image(card::kNewCardBytes, 0);
  card::format(image, 30509265600000000ull);
  std::string why;
  ASSERT_TRUE(card::putFile(image, makeGci("GKVE7Q", "caldrith", 3, 0x31), why));
  ASSERT_TRUE(card::putFile(image, makeGci("GXXE01", "other", 1, 0x70), why));
  ASSERT_TRUE(card::putFile(image, makeGci("GKVE7Q", "caldrith", 2, 0x41), why));  // replaced: new blocks
  writeBytes(dir / "ours.EUR.raw", image);
  const auto files = listed(image);
  ASSERT_EQ(files.size(), 2u);
  const std::string user = dir / "user", out = user + "/GC/EUR/Card B/";
  // Slot 0 holds the save put last (the replaced one's slot), slot 1 the other.
  auto exported = [&] {
    return readBytes(out + "7Q-GKVE-caldrith.gci") == files[0] && readBytes(out + "01-GXXE-other.gci") == files[1];
  };
  const std::string log = runDolphin(
      dir.path(), user, "-C Dolphin.Core.SlotA=1 -C Dolphin.Core.MemcardAPath=" + (dir / "ours.raw") +
                            " -C Dolphin.Core.SlotB=8",
      [&](const std::string&) {
        if (exported()) return true;
        fs::remove_all(out);  // a run cut short: the next starts without its files
        return false;
      },
      QV_CARDCOPY_ELF);
  EXPECT_TRUE(exported()) << log.substr(0, 20000);
  EXPECT_EQ(card::info(files[0].data()).blocks, 2);
  EXPECT_EQ(log.find("unallocated"), std::string::npos);
}

// The other way: GCI files in a folder Dolphin makes a card of in slot A;
// the program copies that card onto a raw card in slot B, which Dolphin
// writes when it stops. Our reader lists the files on Dolphin's card.
TEST(DolphinCard, ACardDolphinBuiltIsRead) {
  qvtest::TempDir dir("qv_dolphin_card");
  const std::string user = dir / "user";
  const Bytes a = makeGci("GKVE7Q", "caldrith", 3, 0x31), b = makeGci("GXXE01", "other", 2, 0x70);
  writeBytes(user + "/GC/EUR/Card A/01-GKVE-caldrith.gci", a);
  writeBytes(user + "/GC/EUR/Card A/01-GXXE-other.gci", b);
  std::vector<Bytes> files;
  auto read = [&] {
    files.clear();
    std::string why;
    const Bytes copy = readBytes(dir / "copy.EUR.raw");
    return card::isFormatted(copy) && card::listFiles(copy, files, why) && files.size() == 2;
  };
  const std::string log = runDolphin(
      dir.path(), user,
      "-C Dolphin.Core.SlotA=8 -C Dolphin.Core.SlotB=1 -C Dolphin.Core.MemcardBPath=" + (dir / "copy.raw"),
      [&](const std::string&) { return read(); }, QV_CARDCOPY_ELF);
  ASSERT_TRUE(read()) << log.substr(0, 20000);
  // Each as given, but for the first block the card gave it.
  for (const Bytes& want : {a, b}) {
    bool found = false;
    for (const Bytes& f : files)
      found = found || (f.size() == want.size() && std::equal(f.begin(), f.begin() + 0x36, want.begin()) &&
                        std::equal(f.begin() + 0x38, f.end(), want.begin() + 0x38));
    EXPECT_TRUE(found) << card::info(want.data()).fileName;
  }
}

std::string gameLines(const std::string& log) {
  std::string out;
  size_t at = 0;
  while ((at = log.find(" game  ] ", at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    out += log.substr(at + 9, end - at - 9) + "\n";
    at = end;
  }
  return out;
}

TEST(DolphinCard, TheDemoFindsASaveImportedFromADolphinCard) {
  qvtest::TempDir dir("qv_dolphin_card");
  const std::string path = dolphinRawCard(dir);
  Bytes image = readBytes(path);
  ASSERT_TRUE(card::isFormatted(image)) << "Dolphin made no card";
  std::string why;
  ASSERT_TRUE(card::putFile(image, makeGci("GKVE7Q", "caldrith", 3, 0x31, 0x2D000000), why)) << why;
  // Dolphin's user folder from its own run, with the card where a player's
  // Dolphin keeps it for the game's region.
  const std::string user = dir / "user";
  writeBytes(user + "/GC/MemoryCardA.USA.raw", image);
  const std::string ours = dir / "ours/GKVE7Q_A.raw";
  const std::string env = "cd " + dir.path() + " && env -u APPIMAGE J5_LOG_STDERR=1 J5_HEADLESS=1 J5_NO_GFX=1 J5_NO_AUDIO=1 HOME=" +
                          (dir / "home") + " XDG_DATA_HOME=" + (dir / "data") + " J5_DOLPHIN_DIR=" + user +
                          " J5_CARD_A=" + ours + " ";
  int raw = system((env + QV_PROGRAM " --import-dolphin=save > import.log 2>&1").c_str());
  const Bytes importLog = readBytes(dir / "import.log");
  const std::string imported(importLog.begin(), importLog.end());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << imported;
  EXPECT_NE(imported.find("Imported caldrith (saved 2023-12-04 03:12) from Dolphin's card A (MemoryCardA.USA.raw) (" +
                          user + "/GC/MemoryCardA.USA.raw) into " + ours + "."),
            std::string::npos)
      << imported;
  // The demo reads its card over the card's own commands.
  raw = system((env + QV_PROGRAM " --disc " QV_DEMO_ISO " > demo.log 2>&1").c_str());
  const Bytes demoLog = readBytes(dir / "demo.log");
  const std::string demo(demoLog.begin(), demoLog.end());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << demo;
  const std::string lines = gameLines(demo);
  EXPECT_NE(lines.find("card: slot A, 4 Mbit, 56 of 59 blocks free, 1 files\n"
                       "card: GKVE7Q \"caldrith\", 3 blocks from block 5\n"),
            std::string::npos)
      << lines;
}

// The user folder Dolphin makes for itself in a fresh HOME, found by the
// usual search, with what a player keeps there for the game.
TEST(DolphinCard, TheScanFindsTheFolderDolphinMakesInHome) {
  qvtest::TempDir dir("qv_dolphin_home");
  const std::string home = dir / "home", user = home + "/.local/share/dolphin-emu";
  runDolphin(dir.path(), "", "-C Dolphin.Core.SlotA=1",
             [&](const std::string&) { return fs::exists(user + "/GC/MemoryCardA.EUR.raw"); });
  ASSERT_TRUE(fs::is_directory(user + "/GC")) << "Dolphin made no user folder";
  EnvScope env;
  env.set("HOME", home.c_str());
  env.set("J5_DOLPHIN_DIR", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_CONFIG_HOME", nullptr);
  // Dolphin's European card with the game's save on it (not this game's
  // region: not looked at), the same card as the USA one, a GCI beside them,
  // an extra GCI folder in Dolphin's configuration and a texture pack.
  Bytes eur = readBytes(user + "/GC/MemoryCardA.EUR.raw");
  ASSERT_TRUE(card::isFormatted(eur));
  Bytes usa = eur;
  std::string why;
  ASSERT_TRUE(card::putFile(eur, makeGci("GKVE7Q", "european", 1), why));
  ASSERT_TRUE(card::putFile(usa, makeGci("GKVE7Q", "on the card", 2, 0x40, 0x2C000000), why));
  writeBytes(user + "/GC/MemoryCardA.EUR.raw", eur);
  writeBytes(user + "/GC/MemoryCardA.USA.raw", usa);
  writeBytes(user + "/GC/USA/Card A/01-GKVE-caldrith.gci", makeGci("GKVE7Q", "caldrith", 1, 0x50, 0x2D000000));
  writeText(home + "/.config/dolphin-emu/Dolphin.ini", "[Core]\nGCIFolderBPath = " + (dir / "cardB") + "\n");
  writeBytes(dir / "cardB/b.gci", makeGci("GKVE7Q", "on B", 1, 0x60, 0x2E000000));
  writeBytes(user + "/Load/Textures/GKVE7Q/tex1_1x1_0000000000000000_0.png", Bytes(70, 1));
  EXPECT_EQ(dolphinConfigDirs(), std::vector<std::string>{home + "/.config/dolphin-emu"});
  const DolphinScan scan = scanDolphin();
  EXPECT_TRUE(scan.found);
  EXPECT_EQ(scan.userFolder, user);
  std::vector<std::string> saves;
  for (const DolphinSave& s : scan.saves) saves.push_back(card::info(s.gci.data()).fileName + " / " + s.source);
  EXPECT_EQ(saves, (std::vector<std::string>{"on B / Dolphin's card B", "caldrith / Dolphin's card A",
                                             "on the card / Dolphin's card A (MemoryCardA.USA.raw)"}));
  ASSERT_EQ(scan.packs.size(), 1u);
  EXPECT_EQ(scan.packs[0].path, user + "/Load/Textures/GKVE7Q");
  EXPECT_EQ(scan.packs[0].files, 1u);
}

}  // namespace
}  // namespace rt::mods
