// A save from Dolphin put on the slot-A card file: a new card, a card with
// other saves, a card to replace, and every way the import can fail (each
// leaves the card file as it was), with the game running and without.
// Each case runs in a child: the card hardware is the process's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "child.h"
#include "dolphin_support.h"
#include "mods/dolphin/dolphin.h"
#include "mods/dolphin/dolphin_internal.h"
#include "runtime/hw/card.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
using cardtest::cardWith;
using cardtest::makeGci;
using namespace dolphintest;

// 2023-11-14 22:13:20 UTC: the card's format time is then 30,509,265,600,000,000 ticks.
time_t fixedClock() { return 1700000000; }

DolphinSave dolphinSave(Bytes gci) {
  DolphinSave s;
  s.gci = std::move(gci);
  s.source = "Dolphin's card A";
  s.file = "/dolphin/GC/USA/Card A/01-GKVE-caldrith.gci";
  s.saved = "2023-12-04 03:12";
  return s;
}

std::vector<std::string> names(const Bytes& image) {
  std::vector<Bytes> files;
  std::string why;
  std::vector<std::string> out;
  if (!card::listFiles(image, files, why)) return {"(" + why + ")"};
  for (const Bytes& f : files) out.push_back(card::info(f.data()).gameCode + card::info(f.data()).makerCode + "/" +
                                             card::info(f.data()).fileName);
  return out;
}

std::vector<std::string> backups(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir + "/backup", ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Outcome {
  bool ok = false;
  std::string message;
  std::string log;
};

// The import in a child with the card file at `card` (J5_CARD_A) and the
// clock fixed; `before` runs first in the child.
Outcome importIn(const std::string& card, const DolphinSave& save, const std::function<void()>& before = nullptr) {
  qvtest::TempDir out("qv_import_out");
  auto r = qvtest::runChild([&] {
    setenv("J5_CARD_A", card.c_str(), 1);
    importSetClockForTest(fixedClock);
    if (before) before();
    std::string message;
    const bool ok = importSave(save, message);
    writeText(out / "message", std::string(ok ? "1" : "0") + message);
  });
  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
  const Bytes m = readBytes(out / "message");
  Outcome run;
  if (m.empty()) return run;
  run.ok = m[0] == '1';
  run.message.assign(m.begin() + 1, m.end());
  run.log = qvtest::stripStamps(r.err);
  return run;
}

TEST(ImportSave, NoCardYetMakesANewOne) {
  qvtest::TempDir dir("qv_import");
  const std::string card = dir / "saves/GKVE7Q_A.raw";
  const Bytes gci = makeGci("GKVE7Q", "caldrith", 3);
  const Outcome r = importIn(card, dolphinSave(gci));
  ASSERT_TRUE(r.ok) << r.message;
  const std::string want = "Imported caldrith (saved 2023-12-04 03:12) from Dolphin's card A "
                           "(/dolphin/GC/USA/Card A/01-GKVE-caldrith.gci) into " +
                           card + ".";
  EXPECT_EQ(r.message, want);
  EXPECT_NE(r.log.find(want + "\n"), std::string::npos) << r.log;
  const Bytes made = readBytes(card);
  ASSERT_EQ(made.size(), 524288u);
  EXPECT_EQ(names(made), std::vector<std::string>{"GKVE7Q/caldrith"});
  // Formatted now: the serial of 2023-11-14 22:13:20.
  const u8 serial[12] = {0x3E, 0x35, 0x5B, 0x60, 0x80, 0x7F, 0xE1, 0x6F, 0x0F, 0x6E, 0x25, 0x33};
  EXPECT_EQ(Bytes(made.begin(), made.begin() + 12), Bytes(serial, serial + 12));
  EXPECT_TRUE(backups(dir / "saves").empty());
  EXPECT_FALSE(fs::exists(card + ".import"));
}

TEST(ImportSave, WhatTheCardHeldBeforeIsKept) {
  struct Case {
    const char* what;
    Bytes before;
    std::vector<std::string> after;
  };
  const Bytes gci = makeGci("GKVE7Q", "caldrith", 2, 0x50);
  const Case cases[] = {
      {"other games' saves stay",
       cardWith({makeGci("GXXE01", "other", 1), makeGci("GYYE02", "more", 4)}),
       {"GXXE01/other", "GYYE02/more", "GKVE7Q/caldrith"}},
      {"the same save is replaced", cardWith({makeGci("GKVE7Q", "caldrith", 5, 0x10)}), {"GKVE7Q/caldrith"}},
      {"a 2 MiB card is replaced by a new one", cardWith({makeGci("GXXE01", "other", 1)}, 2 << 20),
       {"GKVE7Q/caldrith"}},
      {"an unformatted card too", Bytes(524288, 0xFF), {"GKVE7Q/caldrith"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir dir("qv_import");
    const std::string card = dir / "GKVE7Q_A.raw";
    writeBytes(card, c.before);
    const Outcome r = importIn(card, dolphinSave(gci));
    ASSERT_TRUE(r.ok) << r.message;
    const Bytes now = readBytes(card);
    EXPECT_EQ(now.size(), 524288u);
    EXPECT_EQ(names(now), c.after);
    // The save's blocks as Dolphin had them.
    std::vector<Bytes> files;
    std::string why;
    card::listFiles(now, files, why);
    for (const Bytes& f : files)
      if (card::info(f.data()).fileName == "caldrith") EXPECT_EQ(Bytes(f.begin() + 64, f.end()), Bytes(gci.begin() + 64, gci.end()));
    // The card as it was, in "backup" under the local time of the import.
    struct tm tm {};
    const time_t t = fixedClock();
    localtime_r(&t, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string backup = std::string("GKVE7Q_A-") + stamp + ".raw";
    EXPECT_EQ(backups(dir.path()), std::vector<std::string>{backup});
    EXPECT_EQ(readBytes(dir / ("backup/" + backup)), c.before);
    EXPECT_NE(r.message.find(" The previous card is kept as " + dir.path() + "/backup/" + backup + "."),
              std::string::npos)
        << r.message;
    // A second import in the same second keeps both backups.
    ASSERT_TRUE(importIn(card, dolphinSave(gci)).ok);
    EXPECT_EQ(backups(dir.path()).size(), 2u);
    EXPECT_EQ(readBytes(dir / ("backup/" + backup)), c.before);
  }
}

TEST(ImportSave, FailuresLeaveTheCardAsItWas) {
  const Bytes small = Bytes(40960, 0xFF);  // no card yet worth keeping, but kept
  const Bytes full = cardWith({makeGci("GXXE01", "big", 58)});
  struct Case {
    const char* what;
    Bytes before;
    Bytes gci;
    rlim_t sizeLimit;  // 0: none
    std::string message;  // "%c" stands for the card's path
    bool backupLeft;
  };
  const Case cases[] = {
      {"not a save", full, Bytes(8255, 0), 0, "The save is not usable: not a GCI file (too small)", false},
      {"no room", full, makeGci("GKVE7Q", "caldrith", 2), 0,
       "Could not put the save on Quorvane's memory card: not enough free blocks on the memory card (2 needed, 1 free)",
       false},
      // A disk that takes 100 KiB: the 512 KiB backup is cut short.
      {"backup cut short", full, makeGci("GKVE7Q", "caldrith", 1), 100 << 10, "Could not write %b", false},
      // The 40 KiB backup fits, the new card does not.
      {"new card cut short", small, makeGci("GKVE7Q", "caldrith", 1), 100 << 10, "Could not write %c.import", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir dir("qv_import");
    const std::string card = dir / "GKVE7Q_A.raw";
    writeBytes(card, c.before);
    const Outcome r = importIn(card, dolphinSave(c.gci), [&] {
      if (!c.sizeLimit) return;
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {c.sizeLimit, c.sizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_FALSE(r.ok);
    std::string want = c.message;
    if (auto at = want.find("%c"); at != std::string::npos) want.replace(at, 2, card);
    if (auto at = want.find("%b"); at != std::string::npos) {
      ASSERT_EQ(r.message.rfind("Could not write " + dir.path() + "/backup/GKVE7Q_A-", 0), 0u) << r.message;
      want = r.message;
    }
    EXPECT_EQ(r.message, want);
    EXPECT_EQ(r.log.find("Imported"), std::string::npos) << "a failure is not logged as done";
    EXPECT_EQ(readBytes(card), c.before);
    EXPECT_FALSE(fs::exists(card + ".import"));
    EXPECT_EQ(backups(dir.path()).size(), c.backupLeft ? 1u : 0u);
  }
}

// Something at the card's path that cannot be read as a file would be
// replaced without a backup: it is left alone.
TEST(ImportSave, ACardFileThatCannotBeReadIsLeftAlone) {
  qvtest::TempDir dir("qv_import");
  const std::string card = dir / "GKVE7Q_A.raw";
  writeText(card + "/inside", "kept");
  const Outcome r = importIn(card, dolphinSave(makeGci("GKVE7Q", "caldrith", 1)));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Could not read " + card + " to keep it as a backup; it is left as it was");
  EXPECT_EQ(readBytes(card + "/inside"), Bytes({'k', 'e', 'p', 't'}));
  EXPECT_FALSE(fs::exists(card + ".import"));
  EXPECT_TRUE(backups(dir.path()).empty());
}

// The card open in a running game: its pending writes reach the old card
// (and the backup) first; after the import nothing the game writes reaches
// the new file; when the rename fails, the game goes on writing to the old.
void writePage(u32 address, u8 fill) {
  const u8 cmd[5] = {0xF2, u8(address >> 17 & 0x7F), u8(address >> 9), u8(address >> 7 & 3), u8(address & 0x7F)};
  u8 data[128];
  memset(data, fill, sizeof data);
  cardSelect(0);
  cardExchangeBlock(0, cmd, nullptr, 5);
  cardExchangeBlock(0, data, nullptr, 128);
  cardDeselect(0);
}

TEST(ImportSave, WithTheGameRunning) {
  const u32 spare = 40 * 8192;  // a data block no file uses
  for (bool renameFails : {false, true}) {
    SCOPED_TRACE(renameFails ? "the rename fails" : "the rename works");
    qvtest::TempDir dir("qv_import");
    const std::string card = dir / "GKVE7Q_A.raw";
    writeBytes(card, cardWith({makeGci("GXXE01", "other", 1)}));
    if (renameFails && system(("chattr +i " + card + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr here";
    if (renameFails) (void)!system(("chattr -i " + card).c_str());
    qvtest::TempDir out("qv_import_out");
    auto r = qvtest::runChild([&] {
      setenv("J5_CARD_A", card.c_str(), 1);
      importSetClockForTest(fixedClock);
      cardInit();
      writePage(spare, 0xA1);  // pending when the import starts
      if (renameFails) {
        cardFlushNow();
        (void)!system(("chattr +i " + card).c_str());
      }
      std::string message;
      const bool ok = importSave(dolphinSave(makeGci("GKVE7Q", "caldrith", 1)), message);
      if (renameFails) (void)!system(("chattr -i " + card).c_str());
      writeText(out / "message", message);
      writePage(spare + 128, 0xB2);  // after the import
      cardFlushNow();
      _exit(ok ? 10 : 11);
    });
    if (renameFails) (void)!system(("chattr -i " + card + " 2>/dev/null").c_str());
    ASSERT_TRUE(r.exited) << r.err;
    const Bytes said = readBytes(out / "message");
    const std::string message(said.begin(), said.end());
    const Bytes now = readBytes(card);
    ASSERT_EQ(now.size(), 524288u);
    const auto b = backups(dir.path());
    ASSERT_EQ(b.size(), 1u);
    const Bytes backup = readBytes(dir / ("backup/" + b[0]));
    EXPECT_EQ(backup[spare], 0xA1) << "the pending write is in the card that was backed up";
    if (!renameFails) {
      EXPECT_EQ(r.exitCode, 10) << message;
      EXPECT_EQ(names(now), (std::vector<std::string>{"GXXE01/other", "GKVE7Q/caldrith"}));
      EXPECT_EQ(now[spare], 0xA1);
      EXPECT_EQ(now[spare + 128], 0xFF) << "a write after the import reached the new card";
    } else {
      EXPECT_EQ(r.exitCode, 11);
      EXPECT_EQ(message, "Could not replace " + card + ": Operation not permitted");
      EXPECT_EQ(names(now), std::vector<std::string>{"GXXE01/other"});
      EXPECT_EQ(now[spare + 128], 0xB2) << "the game's card stayed attached to its file";
      EXPECT_FALSE(fs::exists(card + ".import"));
    }
  }
}

}  // namespace
}  // namespace rt::mods
