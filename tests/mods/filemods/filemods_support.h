#pragma once
// What the file-mod tests share: a mods folder and a settings file in a
// scratch directory, a guest clock the test moves, captured log lines, and
// a small disc from the disc-image builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "discbuild.h"
#include "drive_fixture.h"
#include "env_scope.h"
#include "mods/filemods/filemods.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "tempdir.h"

namespace filemodstest {

namespace fs = std::filesystem;

inline rt::u64 g_now = 1;
inline rt::u64 now() { return g_now; }

inline void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// n bytes that differ from position to position.
inline std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + i / 251);
  return s;
}

struct Mods : ::testing::Test {
  qvtest::TempDir dir{"qv_filemods"};
  modstest::EnvScope env;
  std::string mods = dir / "mods";
  void SetUp() override {
    for (const char* v : {"J5_HEADLESS", "J5_BACKGROUND", "J5_INPUT"}) env.set(v, nullptr);
    env.set("J5_MODS_DIR", mods.c_str());
    fs::create_directories(mods);
    fs::create_directories(dir / "user");
    rt::settings::resetForTest();
    rt::settings::setUserDirForTest(dir / "user/");
    rt::settings::load();
    rt::filemods::resetForTest();
    g_now = 1000;
    rt::tbSetSource(now);
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    rt::tbSetSource(nullptr);
    rt::filemods::resetForTest();
    rt::settings::resetForTest();
  }
  // The "mods" lines logged since the last call, without time stamps.
  std::string log() {
    std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t close = line.find("] ");
      if (close != std::string::npos && close >= 6 && line.compare(close - 6, 6, "mods  ") == 0)
        out += line.substr(close + 2) + "\n";
    }
    return out;
  }
  void mod(const std::string& path, const std::string& bytes) { writeFile(mods + "/" + path, bytes); }
};

}  // namespace filemodstest
