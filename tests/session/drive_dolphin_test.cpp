// An RVZ made by dolphin-tool from a disc boots into the same guest memory
// as the disc itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "container.h"
#include "drive_fixture.h"
#include "runtime/cpu/memory.h"
#include "session/drive.h"

namespace rt {
namespace {

// Boots the image at `path` from a cleared start and copies out main memory. Clearing first
// matters because both boots share one guest memory: bytes left by the ISO boot would otherwise
// hide something the RVZ boot failed to write.
std::vector<uint8_t> bootAndSnapshot(const std::string& path) {
  memset(physPtr(0x80000000, kMem1Size), 0, kMem1Size);
  {
    std::lock_guard lock(s_imageMutex);
    // With the old image gone, discInsert(0) has to open the new path. Disc 0 could otherwise
    // count as already inserted.
    s_image.reset();
  }
  s_discPaths = {path, ""};
  s_discNow = 0;
  EXPECT_TRUE(discInsert(0));
  EXPECT_EQ(bootDisc(), 0x80003100u);
  const u8* p = physPtr(0x80000000, kMem1Size);
  return std::vector<uint8_t>(p, p + kMem1Size);
}

TEST(DriveDolphin, AnRvzOfTheDiscBootsIdentically) {
  ASSERT_TRUE(memInit());
  std::string dir = qvtest::tempDir();
  discbuild::Disc d = qvtest::standardDisc();
  d.junk = true;  // stored by Dolphin as seeds, so the RVZ is rebuilt from them
  discbuild::Result built = discbuild::build(d, dir + "/disc.iso");
  ASSERT_TRUE(built.ok) << built.error;
  ASSERT_TRUE(qvtest::patch32(dir + "/disc.iso", 0x42C, 0x1234));
  // HOME and the user folder both point into the temporary directory, so the tool's settings stay
  // out of the real home.
  std::string cmd = "HOME='" + dir + "' QT_QPA_PLATFORM=offscreen '" DOLPHIN_TOOL "' convert -u '" + dir +
                    "/user' -i '" + dir + "/disc.iso' -o '" + dir + "/disc.rvz' -f rvz -b 131072 -c zstd -l 5 >'" +
                    dir + "/convert.log' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "dolphin-tool failed; see " << dir;

  std::vector<uint8_t> fromIso = bootAndSnapshot(dir + "/disc.iso");
  // Copied now because the second boot replaces s_files.
  std::vector<DiscFile> isoFiles = s_files;
  std::vector<uint8_t> fromRvz = bootAndSnapshot(dir + "/disc.rvz");
  EXPECT_STREQ(s_image->kind(), "RVZ");
  EXPECT_TRUE(fromIso == fromRvz) << "guest memory differs after booting the RVZ";
  ASSERT_EQ(s_files.size(), isoFiles.size());
  for (size_t i = 0; i < isoFiles.size(); ++i) {
    EXPECT_EQ(s_files[i].path, isoFiles[i].path);
    EXPECT_EQ(s_files[i].offset, isoFiles[i].offset);
  }
  // Memory ends at 0x81800000; less 0x1234 that is 0x817FEDCC, aligned down to 0x817FEDC0.
  EXPECT_EQ(fromRvz[0x38] << 24 | fromRvz[0x39] << 16 | fromRvz[0x3A] << 8 | fromRvz[0x3B], 0x817FEDC0);
}

}  // namespace
}  // namespace rt
