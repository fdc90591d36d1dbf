// The login token's file where no Secret Service answers: owner-only from
// its creation, replaced whole, several users, damaged lines skipped; and
// the settings choosing it in a run without a session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/credentials.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "tempdir.h"

namespace rt::settings {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(FileCredentialStore, OwnerOnlyWholeAndPerUser) {
  qvtest::TempDir dir("qv_filestore");
  const std::string path = dir / "ra_login";
  auto store = openFileStore(path);
  std::string error;
  EXPECT_EQ(store->read("corvin"), std::string());
  ASSERT_TRUE(store->store("corvin", "tok-1", error)) << error;
  EXPECT_EQ(modeOf(path), 0600u);
  ASSERT_TRUE(store->store("wren", "tok-2", error)) << error;
  ASSERT_TRUE(store->store("corvin", "tok-3", error)) << error;
  EXPECT_EQ(readFile(path), "corvin\ttok-3\nwren\ttok-2\n");
  EXPECT_EQ(store->read("corvin"), std::string("tok-3"));
  ASSERT_TRUE(store->clear("corvin", error)) << error;
  EXPECT_EQ(store->read("corvin"), std::string());
  EXPECT_EQ(store->read("wren"), std::string("tok-2"));
  // Nothing is left beside it.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A file someone opened up is owner-only again after the next write.
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(store->store("wren", "tok-4", error));
  EXPECT_EQ(modeOf(path), 0600u);
  // Values that would break the lines are refused.
  EXPECT_FALSE(store->store("a\nb", "t", error));
  EXPECT_FALSE(store->store("wren", "t\tx", error));
  EXPECT_EQ(store->read("wren"), std::string("tok-4"));
}

TEST(FileCredentialStore, DamagedLinesAndAMissingFolder) {
  qvtest::TempDir dir("qv_filestore");
  const std::string path = dir / "ra_login";
  std::ofstream(path, std::ios::binary) << std::string("\x00\xff garbage\n\twithout user\nwren\ttok\n", 33);
  auto store = openFileStore(path);
  EXPECT_EQ(store->read("wren"), std::string("tok"));
  EXPECT_EQ(store->read("garbage"), std::string());
  // A folder that is not there: the store says why and keeps nothing.
  auto nowhere = openFileStore(dir / "gone/ra_login");
  std::string error;
  EXPECT_FALSE(nowhere->store("wren", "new", error));
  EXPECT_NE(error.find("gone/ra_login: No such file or directory"), std::string::npos) << error;
}

TEST(FileCredentialStore, TheSettingsKeepTheLoginThereWithoutASessionBus) {
  qvtest::TempDir home("qv_filestore");
  auto r = qvtest::runChild([&] {
    for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "J5_BACKGROUND", "J5_HEADLESS", "J5_INPUT", "J5_SET"})
      qvtest::setEnv(v, nullptr);
    qvtest::setEnv("XDG_RUNTIME_DIR", (home / "run").c_str());
    resetForTest();
    setUserDirForTest(home.path() + "/");
    qvtest::setEnv("HOME", home.path().c_str());
    qvtest::setEnv("XDG_DATA_HOME", (home / "data").c_str());
    rt::mods::userDirResetForTest();
    load();
    get().ra_user = "corvin";
    get().ra_token = "tok-9";
    save();
    const std::string dir = rt::mods::userDir();
    if (readFile(dir + "ra_login") != "corvin\ttok-9\n") _exit(2);
    if (modeOf(dir + "ra_login") != 0600) _exit(3);
    if (readFile(home.path() + "/settings.ini").find("tok-9") != std::string::npos) _exit(4);
  });
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("no Secret Service: the achievements login is kept in "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rt::settings
