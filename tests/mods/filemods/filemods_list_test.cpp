// The mod folders, their order and the switches, on real folders.
#include "filemods_support.h"
#include "mods/filemods/filemods_internal.h"

namespace rt::filemods {
namespace {

using namespace filemodstest;

// Flattens list() into plain strings, so one comparison checks the names, their order and the
// switches: a mod beta that is off becomes "beta (off)".
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const Mod& m : list()) out.push_back(m.name + (m.on ? "" : " (off)"));
  return out;
}

// Reads s_mods itself, because the path keys are not taken from list(). It holds s_mutex while
// doing so, so it must not be called with that lock already held. An unknown name gives an empty
// result, the same as a mod without files.
std::vector<std::string> keys(const std::string& name) {
  std::lock_guard hold(s_mutex);
  for (const ModFolder& m : s_mods)
    if (m.name == name) {
      std::vector<std::string> out;
      for (auto& [key, path] : m.files) out.push_back(key);
      return out;
    }
  return {};
}

TEST_F(Mods, WhatCountsAsAModAndTheKeysOfItsFiles) {
  mod(".git/config", "x");
  mod(".hidden/a.bin", "x");
  mod("plain.bin", "not a mod");
  mod("B/files/x.bin", "123");
  mod("B/readme.txt", "outside files/: not the mod's");
  mod("C/x.bin", "4567");
  mod("D/Sound/BGM.ADP", "ab");
  mod("D/dir/Sub/File.Bin", "c");
  fs::create_directories(mods + "/Empty");
  init();
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "D", "Empty"}));
  EXPECT_EQ(keys("B"), std::vector<std::string>{"x.bin"});
  EXPECT_EQ(keys("C"), std::vector<std::string>{"x.bin"});
  EXPECT_EQ(keys("D"), (std::vector<std::string>{"dir/sub/file.bin", "sound/bgm.adp"}));
  // The indices follow the order checked above: 0 is B, 2 is D, 3 is Empty. B's 3 bytes are x.bin
  // alone, as readme.txt lies outside files/; D's 3 are 2 + 1 from its two files.
  const std::vector<Mod> l = list();
  EXPECT_EQ(l[0].files, 1u);
  EXPECT_EQ(l[0].bytes, 3u);
  EXPECT_EQ(l[2].bytes, 3u);
  EXPECT_EQ(l[3].files, 0u);
  EXPECT_EQ(log(),
            "file mods in " + mods + "/: B (on, 1 files), C (on, 1 files), D (on, 2 files), Empty (on, 0 files)\n");
}

TEST_F(Mods, OrderIgnoresCaseAndTheSwitchesAreKeptInModsOff) {
  for (const char* name : {"zeta", "Alpha", "beta", "alphabet"}) mod(std::string(name) + "/f.bin", "x");
  struct Case {
    std::string off;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"", {"Alpha", "alphabet", "beta", "zeta"}},
      {"Alpha|beta", {"Alpha (off)", "alphabet", "beta (off)", "zeta"}},
      {"alpha||Gone|", {"Alpha", "alphabet", "beta", "zeta"}},  // case counts; empty and missing names are nothing
  };
  for (const Case& c : cases) {
    settings::get().mods_off = c.off;
    init();
    EXPECT_EQ(names(), c.list) << c.off;
  }
  settings::get().mods_off = "Alpha|Gone|beta";
  init();
  // Drops the lines init() wrote, so the check below sees only what setOn() logs.
  log();
  setOn("zeta", false);
  EXPECT_EQ(settings::get().mods_off, "Alpha|beta|zeta") << "list order; the missing name dropped";
  EXPECT_NE(readFile(dir / "user/settings.ini").find("\nmods_off=Alpha|beta|zeta\n"), std::string::npos);
  EXPECT_EQ(log().find("file mod zeta switched off\n") != std::string::npos, true);
  setOn("Alpha", true);
  EXPECT_EQ(settings::get().mods_off, "beta|zeta");
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "alphabet", "beta (off)", "zeta (off)"}));
  // Two switches were flipped, but gameStarted() was not called, so nothing counts as changed.
  EXPECT_FALSE(changedSinceStart());
}

TEST_F(Mods, TheModsFolder) {
  struct Case {
    const char* env;
    std::string dir;
  };
  const Case cases[] = {
      {"/some/mods", "/some/mods/"},     {"/some/mods/", "/some/mods/"},         {"C:\\mods\\", "C:\\mods\\"},
      {"", dir / "user/Quorvane/mods/"}, {nullptr, dir / "user/Quorvane/mods/"},
  };
  // Set before the loop because the last two cases fall back to the user folder under it. An empty
  // J5_MODS_DIR must give the same answer as an unset one.
  env.set("XDG_DATA_HOME", (dir / "user").c_str());
  for (const Case& c : cases) {
    env.set("J5_MODS_DIR", c.env);
    EXPECT_EQ(modsDir(), c.dir) << (c.env ? c.env : "unset");
  }
  env.set("J5_MODS_DIR", (dir / "missing").c_str());
  init();
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(log(), "") << "a missing folder says nothing";
}

TEST_F(Mods, RescansComeAtMostEveryTwoSecondsAndStopWhenTheGameStarts) {
  mod("A/f.bin", "x");
  init();
  refresh();
  mod("B/g.bin", "y");
  // 81,000,000 ticks are two seconds of the guest clock. One tick less must still hold the rescan
  // back, and the single tick added further down must let it through.
  g_now += 81'000'000 - 1;
  refresh();
  EXPECT_EQ(names(), std::vector<std::string>{"A"}) << "within 2 s of the last rescan";
  g_now += 1;
  refresh();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  gameStarted();
  mod("C/h.bin", "z");
  // Ten seconds is far beyond the two-second limit, so only gameStarted() can be what keeps C out
  // of the list.
  g_now += 10 * kTbHz;
  refresh();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"})) << "settled at the start";
}

}  // namespace
}  // namespace rt::filemods
