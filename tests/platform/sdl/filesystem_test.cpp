/*
 * Checks path lookup and basic file operations against a temporary directory that stands in for
 * the user's home. The fixture points HOME there and unsets the XDG variables before each test, so
 * results depend on the test's own settings and not on the machine's. Tests then change the
 * environment between calls and expect the next lookup to follow it, which an answer cached from
 * an earlier call would break. Failures are seen as null or false, in places with a check of the
 * error text.
 */
#include "platform/sdl/filesystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child.h"
#include "platform/sdl/init.h"
#include "tempdir.h"

namespace {

using namespace sdl3;
using qvtest::setEnv;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnv("HOME", home_.c_str());
    setEnv("XDG_DATA_HOME", nullptr);
    setEnv("XDG_CONFIG_HOME", nullptr);
  }
  // Turns the allocated result into a string and releases it, so callers can compare by value. A
  // null result becomes "(null)", which no successful path can equal since those start with a
  // slash.
  std::string pref(const char* org, const char* app) {
    char* p = GetPrefPath(org, app);
    std::string s = p ? p : "(null)";
    sdl3::free(p);
    return s;
  }
  static bool isDir(const std::string& p, mode_t* mode = nullptr) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Masks off the file type bits, leaving permissions that compare directly with 0700.
    if (mode) *mode = st.st_mode & 0777;
    return true;
  }
  qvtest::TempDir tmp_{"qv_paths"};
  const std::string home_ = tmp_.path();
};

TEST_F(PathsTest, PrefPathUnderAFakeHome) {
  struct Case {
    const char* xdgData;  // null: unset
    const char* org;
    std::string expect;
  };
  // Must outlive the table below, which keeps a pointer into it.
  const std::string data = home_ + "/data";
  const Case cases[] = {
      {nullptr, nullptr, home_ + "/.local/share/Quorvane/"},
      {nullptr, "", home_ + "/.local/share/Quorvane/"},
      {nullptr, "Org", home_ + "/.local/share/Org/Quorvane/"},
      // Empty or relative values count as unset.
      {"", nullptr, home_ + "/.local/share/Quorvane/"},
      {"relative/dir", nullptr, home_ + "/.local/share/Quorvane/"},
      {data.c_str(), nullptr, data + "/Quorvane/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    setEnv("XDG_DATA_HOME", c.xdgData);
    EXPECT_EQ(pref(c.org, "Quorvane"), c.expect);
    mode_t mode = 0;
    // The lookup also creates the folder, missing parents included, open to its owner alone.
    EXPECT_TRUE(isDir(c.expect, &mode));
    EXPECT_EQ(mode, 0700u);
  }
  EXPECT_EQ(pref(nullptr, nullptr), "(null)");
  setEnv("XDG_DATA_HOME", nullptr);
  setEnv("HOME", nullptr);
  EXPECT_EQ(pref(nullptr, "Quorvane"), "(null)");
  EXPECT_STRNE(GetError(), "");
  // A file where the folder should be.
  const std::string other = home_ + "/other";
  ASSERT_TRUE(CreateDirectory(other.c_str()));
  setEnv("HOME", other.c_str());
  FILE* f = fopen((other + "/.local").c_str(), "w");
  ASSERT_NE(f, nullptr);
  // With a plain file named .local, the share folder beneath it cannot be created, so the lookup
  // has to fail.
  fclose(f);
  EXPECT_EQ(pref(nullptr, "Quorvane"), "(null)");
}

TEST_F(PathsTest, UserFolders) {
  EXPECT_STREQ(GetUserFolder(FOLDER_HOME), (home_ + "/").c_str());
  ASSERT_TRUE(CreateDirectory((home_ + "/.config").c_str()));
  FILE* f = fopen((home_ + "/.config/user-dirs.dirs").c_str(), "w");
  // One entry relative to $HOME and one absolute. Desktop has no entry and falls back to a folder
  // under home, though none was created; Documents has no entry either and yields null.
  fputs("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_MUSIC_DIR=\"/srv/music\"\n", f);
  fclose(f);
  EXPECT_STREQ(GetUserFolder(FOLDER_DOWNLOADS), (home_ + "/Fetched/").c_str());
  EXPECT_STREQ(GetUserFolder(FOLDER_MUSIC), "/srv/music/");
  EXPECT_STREQ(GetUserFolder(FOLDER_DESKTOP), (home_ + "/Desktop/").c_str());
  EXPECT_EQ(GetUserFolder(FOLDER_DOCUMENTS), nullptr);
  EXPECT_EQ(GetUserFolder(FOLDER_SAVEDGAMES), nullptr);
  EXPECT_EQ(GetUserFolder(Folder(99)), nullptr);
  // XDG_CONFIG_HOME moves the file.
  setEnv("XDG_CONFIG_HOME", (home_ + "/elsewhere").c_str());
  // No user-dirs.dirs exists in the new place, so the Downloads entry found a moment ago must be
  // gone.
  EXPECT_EQ(GetUserFolder(FOLDER_DOWNLOADS), nullptr);
  setEnv("HOME", nullptr);
  EXPECT_EQ(GetUserFolder(FOLDER_HOME), nullptr);
}

TEST_F(PathsTest, BasePathIsTheProgramsFolder) {
  const char* base = GetBasePath();
  ASSERT_NE(base, nullptr);
  char exe[4096];
  // readlink adds no terminator, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string e = exe;
  // The + 1 keeps the trailing slash: /x/y/prog gives /x/y/.
  EXPECT_EQ(std::string(base), e.substr(0, e.rfind('/') + 1));
}

TEST_F(PathsTest, CreateRenameRemove) {
  const std::string deep = home_ + "/a/b/c";
  EXPECT_TRUE(CreateDirectory(deep.c_str()));
  EXPECT_TRUE(CreateDirectory(deep.c_str()));  // already there
  EXPECT_TRUE(isDir(deep));
  const std::string tmp = home_ + "/a/file.tmp", dst = home_ + "/a/file";
  FILE* f = fopen(tmp.c_str(), "w");
  fputs("new", f);
  fclose(f);
  f = fopen(dst.c_str(), "w");
  fputs("old", f);
  fclose(f);
  EXPECT_TRUE(RenamePath(tmp.c_str(), dst.c_str()));
  // Zero-filled and larger than the three bytes expected, so the text read stays terminated.
  char buf[8] = {};
  f = fopen(dst.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 3u);
  fclose(f);
  EXPECT_STREQ(buf, "new");
  // The first rename moved the source away, so repeating it fails, and the error must name the
  // path.
  EXPECT_FALSE(RenamePath(tmp.c_str(), dst.c_str()));
  EXPECT_NE(std::string(GetError()).find("file.tmp"), std::string::npos) << GetError();
  EXPECT_TRUE(RemovePath(dst.c_str()));
  // Removing something already gone counts as success.
  EXPECT_TRUE(RemovePath(dst.c_str()));
  EXPECT_FALSE(RemovePath((home_ + "/a").c_str()));  // not empty
}

}  // namespace
