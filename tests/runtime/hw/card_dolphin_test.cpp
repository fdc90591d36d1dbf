// A raw card image that Dolphin made and formatted for slot A, opened as
// slot A's card: the size, the header fields and the console's flash ID.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/hw/card.h"
#include "runtime/hw/exi.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/io.h"

namespace rt {
namespace {

using Bytes = std::vector<u8>;

std::string findRaw(const std::string& dir) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") == 0) found = dir + "/" + name;
    }
    closedir(d);
  }
  return found;
}

// Dolphin, headless with no picture or sound, boots the idle program for a
// few seconds with a raw card in slot A; it makes and formats the card.
// Dolphin writes the card when it stops; on a busy machine it may not have
// booted far enough in a run's time, so each further run waits longer.
std::string dolphinCard(int seconds) {
  char tmpl[] = "/tmp/qv_dolphin_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string cmd = "cd " + dir + " && mkdir -p home user && HOME=" + dir + "/home timeout -s TERM " +
                    std::to_string(seconds) + " " QV_DOLPHIN " -p headless -v Null -u " + dir +
                    "/user -C Dolphin.Core.SlotA=1 -C Dolphin.Core.MemcardAPath=" + dir +
                    "/card_A.raw -C 'Dolphin.DSP.Backend=No Audio Output' -e " QV_IDLE_ELF " >dolphin.log 2>&1";
  (void)!system(cmd.c_str());
  return findRaw(dir);
}

u32 reg(u32 r) { return ioRead(0xCC006800 + r, 4); }
void regW(u32 r, u32 v) { ioWrite(0xCC006800 + r, v, 4); }
u32 immRead(u32 n) {
  regW(0x0C, (n - 1) << 4 | 1);
  return reg(0x10);
}
void immWrite(u32 data, u32 n) {
  regW(0x10, data);
  regW(0x0C, (n - 1) << 4 | 1 << 2 | 1);
}

TEST(DolphinCard, ReadsBackWithTheHeaderFieldsAndFlashId) {
  std::string path;
  for (int seconds : {8, 30, 90})
    if (path.empty()) path = dolphinCard(seconds);
  ASSERT_FALSE(path.empty()) << "Dolphin made no card";
  std::ifstream f(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(f)), {});
  ASSERT_GE(file.size(), 0x2000u);
  devtest::reset();
  qvtest::setEnv("J5_NO_CARD", "1");
  hwInit();
  qvtest::setEnv("J5_CARD_A", path.c_str());
  testing::internal::CaptureStderr();
  exiSramDefaults();
  exiCardInit();
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  const u32 mbit = u32(file.size() / (128 * 1024));
  EXPECT_NE(err.find("slot A: " + path + " (" + std::to_string(mbit) + " Mbit, " +
                     std::to_string(file.size() / 8192 - 5) + " blocks)"),
            std::string::npos)
      << err;
  // The header: device ID 0 (formatted), the size in Mbit after it, a format time.
  EXPECT_EQ(file[0x20], 0);
  EXPECT_EQ(file[0x21], 0);
  EXPECT_EQ(u32(file[0x22]) << 8 | file[0x23], mbit);
  u64 formatTime = 0;
  for (int i = 0; i < 8; ++i) formatTime = formatTime << 8 | file[0x0C + i];
  EXPECT_NE(formatTime, 0u);
  // The card answers its size as its device ID.
  regW(0x00, 1u << 7);
  immWrite(0x00000000, 2);
  EXPECT_EQ(immRead(4), mbit);
  regW(0x00, 0);
  // The flash ID derived from the serial is the one Dolphin's console holds.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(exiSram() + 0x14), 12), "DOLPHINSLOTA");
  u8 sum = 0;
  for (int i = 0; i < 12; ++i) sum = u8(sum + exiSram()[0x14 + i]);
  EXPECT_EQ(exiSram()[0x3A], u8(~sum));
  cardDetach(0);
  std::filesystem::remove_all(path.substr(0, path.rfind('/')));
}

}  // namespace
}  // namespace rt
