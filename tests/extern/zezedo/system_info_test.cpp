// The start-up block of host facts, from fixture files and from this host.
#include "zezedo/lib/core/system_info.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tempdir.h"
#include "zezedo/lib/core/logging.hpp"

namespace {

std::vector<std::string> g_lines;
void capture(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  // Level, module and text are joined into one string, so a single comparison checks all three.
  g_lines.push_back(std::string(zezedo::log_level_name(level)) + " " + module + " " + std::string(message, length));
}

class SystemInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration is global to the process: it is reset before and after each test so that
    // no callback is left behind for the next one.
    zezedo::g_config = {};
    zezedo::g_config.logCallback = capture;
    g_lines.clear();
  }
  void TearDown() override { zezedo::g_config = {}; }
};

TEST_F(SystemInfo, ReadsTheKernelsFiles) {
  qvtest::TempDir dir;
  std::ofstream(dir / "cpuinfo") << "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n";
  std::ofstream(dir / "meminfo") << "MemTotal:       16777216 kB\nMemFree:         1 kB\n";
  std::ofstream(dir / "os-release") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  const std::string cpuinfo = dir / "cpuinfo", meminfo = dir / "meminfo", os = dir / "os-release";
  // The memory total is given in kB and logged in MiB: 16777216 / 1024 = 16384.
  zezedo::detail::log_system_information({cpuinfo.c_str(), meminfo.c_str(), os.c_str()});
  // Architecture and kernel release come from the running host even when the other facts come from
  // fixture files, so the expected text is built from uname.
  utsname uts{};
  ASSERT_EQ(uname(&uts), 0);
  const std::vector<std::string> expected = {
      "info zezedo::system_info CPU model: Test CPU @ 3.00GHz",
      "info zezedo::system_info Memory: 16384 MiB",
      std::string("info zezedo::system_info Architecture: ") + uts.machine,
      std::string("info zezedo::system_info OS: Linux Debian GNU/Linux 12 (bookworm) (kernel ") + uts.release + ")",
  };
  // Comparing whole vectors also fixes the order of the lines and rules out extra ones.
  EXPECT_EQ(g_lines, expected);
}

TEST_F(SystemInfo, MissingFactsLogAnErrorAndCarryOn) {
  qvtest::TempDir dir;
  // An arm64 kernel names no model.
  std::ofstream(dir / "cpuinfo") << "processor\t: 0\nCPU part\t: 0xd0c\n";
  const std::string cpuinfo = dir / "cpuinfo", missing = dir / "missing";
  zezedo::detail::log_system_information({cpuinfo.c_str(), missing.c_str(), missing.c_str()});
  ASSERT_EQ(g_lines.size(), 6u);
  EXPECT_EQ(g_lines[0].rfind("error zezedo::system_info ", 0), 0u);
  EXPECT_EQ(g_lines[1], "info zezedo::system_info CPU model: Unknown");
  EXPECT_EQ(g_lines[2].rfind("error zezedo::system_info ", 0), 0u);
  EXPECT_EQ(g_lines[3], "info zezedo::system_info Memory: 0 MiB");
  // rfind with position 0 is a starts-with test; the rest of the line depends on the host's
  // kernel.
  EXPECT_EQ(g_lines[5].rfind("info zezedo::system_info OS: Linux kernel ", 0), 0u) << g_lines[5];
}

TEST_F(SystemInfo, ThisHost) {
  zezedo::log_system_information();
  // One line for each fact, so an error line for an unreadable file would make the count five.
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0].find("Unknown"), std::string::npos) << g_lines[0];
  EXPECT_NE(g_lines[1], "info zezedo::system_info Memory: 0 MiB");
  EXPECT_EQ(zezedo::detail::system_version_string().find("Unknown"), std::string::npos);
}

}  // namespace
