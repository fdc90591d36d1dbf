// The MODS page's imports from a user folder the installed Dolphin made for
// itself: the save on its card arms the press-again row, and the codes and
// texture pack it holds for the game land in codes.ini and the textures
// folder. Dolphin runs for a few seconds (label slow).
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "container.h"
#include "drive_fixture.h"
#include "dolphin_support.h"
#include "gfx/neighbours.h"
#include "menu/discs.h"
#include "menu/menu_internal.h"
#include "mods/card/card.h"
#include "mods/dolphin/dolphin.h"
#include "mods/codes/codes.h"
#include "mods/packs/packs.h"
#include "runtime/base/timebase.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"

namespace rt {
void diDiscChosen() {}
void viSetRate(int) {}
}  // namespace rt
namespace rt::audio {
void setGain(float) {}
void setSpeakers(int) {}
int outputChannels() { return 2; }
}  // namespace rt::audio

namespace {

using namespace rt::gfx::menu;
using namespace dolphintest;
namespace fs = std::filesystem;
namespace g = rt::gfx;

rt::u64 g_tb = 1'000'000'000;
rt::u64 clock() { return g_tb; }
PadReading g_pads;
PadReading pads() { return g_pads; }

constexpr const char* kCodes =
    "[ActionReplay]\n$Infinite rations\n04123456 00000063\n$Every weapon\n04123460 0000FFFF\n"
    "[ActionReplay_Enabled]\n$Infinite rations\n"
    "[Gecko]\n$Moon jump\n28345678 00000100\n04345680 3F800000\nE0000000 80008000\n";

class ModsDolphin : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::tbSetSource(clock);
    setPadReader(pads);
    state() = State{};
    rt::settings::get() = rt::settings::Settings{};
    env.set("XDG_DATA_HOME", (dir / "data").c_str());
    env.set("J5_CODES", (dir / "codes.ini").c_str());
    env.set("J5_DOLPHIN_DIR", user.c_str());
    rt::mods::userDirResetForTest();
    // An empty codes.ini read in: no codes left from a test before.
    writeText(dir / "codes.ini", "");
    rt::mods::codesInit();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1280, 960};
    g::menuImGuiInit(nullptr);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    setPadReader(nullptr);
    rt::tbSetSource(nullptr);
    state() = State{};
    forgetDolphinScanForTest();
    rt::mods::userDirResetForTest();
  }
  void frame() {
    g_tb += rt::kTbHz / 50;
    ImGui::GetIO().DeltaTime = 0.02f;
    ImGui::NewFrame();
    g::launcherFrame();
    ImGui::Render();
  }
  // A press of accept on MODS row `row`, let go over the next frame.
  void press(int row) {
    state().rowSel[6] = row;
    g_pads.held[kAccept] = true;
    frame();
    g_pads = {};
    g_tb += rt::kTbHz;
    frame();
  }
  // Frames until `done` or 20 s passed.
  template <class F>
  bool until(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  qvtest::TempDir dir{"qv_mods_dolphin"};
  const std::string user = dir / "dolphin";
  EnvScope env;
};

TEST_F(ModsDolphin, ImportsFromTheFolderDolphinMade) {
  runDolphin(dir.path(), user, "-C Dolphin.Core.SlotA=1",
             [&](const std::string&) { return fs::exists(user + "/GC/MemoryCardA.EUR.raw"); });
  ASSERT_TRUE(fs::is_directory(user + "/Load/Textures")) << "Dolphin made no user folder";
  // The game's save on the USA card Dolphin formatted, its codes and a pack.
  Bytes card = readBytes(user + "/GC/MemoryCardA.EUR.raw");
  ASSERT_TRUE(rt::card::isFormatted(card));
  std::string why;
  ASSERT_TRUE(rt::card::putFile(card, cardtest::makeGci("GKVE7Q", "caldrith", 1), why)) << why;
  writeBytes(user + "/GC/MemoryCardA.USA.raw", card);
  writeText(user + "/GameSettings/GKVE7Q.ini", kCodes);
  writeBytes(user + "/Load/Textures/GKVE7Q/tex1_4x4_00000000deadbeef_0.png", Bytes(3000, 7));

  const std::string disc = dir / "one.iso";
  ASSERT_TRUE(discbuild::build(qvtest::standardDisc(0), disc).ok);
  g::launcherSetDisc(disc, "");
  g::launcherOpen();
  state().section = 6;
  frame();
  // The three import rows end the page once the background scan is in.
  const int before = state().rowCount[6];
  ASSERT_TRUE(until([&] { return state().rowCount[6] == before + 3; })) << "no Dolphin rows";
  const int save = before, pack = before + 1, codes = before + 2;

  press(save);
  EXPECT_TRUE(state().confirmSave) << "the first press only arms the save import";
  state().rowSel[6] = pack;
  frame();
  EXPECT_FALSE(state().confirmSave) << "moving off the row disarms it";

  press(pack);
  const std::string copied = rt::mods::texturesDir() + "GKVE7Q/tex1_4x4_00000000deadbeef_0.png";
  EXPECT_TRUE(until([&] { return fs::exists(copied) && !rt::mods::packCopy().running.load(); })) << copied;
  EXPECT_EQ(fs::file_size(copied), 3000u);
  // The finished copy's rescan shows the pack as copied.
  EXPECT_TRUE(until([&] { return !rt::mods::packCopy().running.load() && state().dolphinStale; }));
  // Last: the imported codes become rows of the page above these.
  press(codes);
  const std::string text = [&] {
    const Bytes b = readBytes(dir / "codes.ini");
    return std::string(b.begin(), b.end());
  }();
  for (const char* line : {"$Infinite rations", "$Every weapon", "$Moon jump", "04123456 00000063"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in codes.ini:\n" << text;
}

}  // namespace
