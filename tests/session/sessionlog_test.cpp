/*
 * Checks how a session log's name is recognised, how old logs are pruned, how clashing names are
 * resolved and how the environment decides where a log goes. The tests work on real files in
 * temporary folders and compare sorted directory listings or returned paths. Pruning and numbering
 * both rely on names sorting in start order. Environment changes either happen in a forked child
 * or are undone before the test ends, because they would otherwise leak into later tests.
 */
#include "session/sessionlog.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "tempdir.h"

namespace rt {
namespace {

// The temporary stream closes at the end of the statement, so the file is on disk when this
// returns.
void touch(const std::string& path) { std::ofstream(path) << "old"; }

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    // Skips "." and ".." along with hidden files. The sort below is needed because readdir
    // promises no order.
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// A valid name has a complete numeric time stamp and may add a number such as "_02". A bare "_" or
// text after ".log" makes it foreign, which matters because foreign files are not pruned.
TEST(SessionLog, OwnNames) {
  struct Case {
    const char* name;
    bool own;
  };
  const Case cases[] = {
      {"korva_port_2026-01-02_03-04-05.log", true},      {"korva_port_2026-01-02_03-04-05_02.log", true},
      {"korva_port_2026-01-02_03-04-05.log.txt", false}, {"korva_port_notes.log", false},
      {"korva_port_2026-01-02_03-04-05_.log", false},    {"korva_port_2026-01-02_03-04-0x.log", false},
      {"xkorva_port_2026-01-02_03-04-05.log", false},    {"korva_port.log", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOwnLogName(c.name), c.own) << c.name;
}

TEST(SessionLog, TwelveOldLogsLeaveNinePlusTheNewOne) {
  qvtest::TempDir tmp("qv_slog");
  const std::string& dir = tmp.path();
  std::vector<std::string> old;
  for (int i = 0; i < 12; ++i) {
    char name[64];
    snprintf(name, sizeof name, "korva_port_2020-01-%02d_10-00-00.log", i + 1);
    old.push_back(name);
    touch(dir + "/" + name);
  }
  // Not ours: kept whatever their names sort like.
  for (const char* other : {"korva_port_2000-01-01_00-00-00.log.txt", "korva_port_notes.log", "other.log"}) {
    touch(dir + "/" + other);
  }
  qvtest::setEnv("J5_LOG_DIR", dir.c_str());
  qvtest::setEnv("J5_HEADLESS", "1");  // J5_LOG_DIR wins over an automated run
  LogChoice c = chooseSessionLog();
  // Cleared before the first ASSERT, so a failure can't leave the variables set for later tests.
  qvtest::setEnv("J5_LOG_DIR", nullptr);
  qvtest::setEnv("J5_HEADLESS", nullptr);
  ASSERT_TRUE(c.wanted);
  ASSERT_EQ(c.path.rfind(dir + "/korva_port_", 0), 0u) << c.path;
  std::string fresh = c.path.substr(dir.size() + 1);
  EXPECT_TRUE(isOwnLogName(fresh)) << fresh;

  // Of the twelve, days 01 to 03 go and nine stay; the fresh log makes ten. The three foreign
  // files don't count towards that limit.
  std::vector<std::string> want(old.begin() + 3, old.end());
  for (const char* other : {"korva_port_2000-01-01_00-00-00.log.txt", "korva_port_notes.log", "other.log"}) {
    want.push_back(other);
  }
  want.push_back(fresh);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listDir(dir), want);
}

TEST(SessionLog, TwoStartsInOneSecondGetTwoFiles) {
  qvtest::TempDir tmp("qv_slog");
  const std::string& dir = tmp.path();
  // One fixed time for all three calls forces the clash, whatever the real clock does.
  time_t now = time(nullptr);
  std::string a = createLogFile(dir, now);
  std::ofstream(a) << "first session";
  std::string b = createLogFile(dir, now);
  // The test never writes to `b`, so getting "_03" here shows that createLogFile itself creates
  // the file it names.
  std::string c = createLogFile(dir, now);
  EXPECT_NE(a, b);
  EXPECT_EQ(b, a.substr(0, a.size() - 4) + "_02.log");
  EXPECT_EQ(c, a.substr(0, a.size() - 4) + "_03.log");
  std::ifstream f(a);
  std::string text;
  std::getline(f, text);
  EXPECT_EQ(text, "first session") << "the first log is not truncated";
  // Byte order stays start order, so pruning removes the oldest first.
  EXPECT_LT(a, b);
  // '.' (0x2E) sorts before '_' (0x5F), which puts the unnumbered first log ahead of "_02".
  EXPECT_LT(b, c);
}

TEST(SessionLog, Choice) {
  qvtest::TempDir tmp("qv_slog");
  const std::string& home = tmp.path();
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    bool wanted;
    std::string pathStart;  // empty: no file
  };
  const std::vector<Case> cases = {
      {"stderr only, even empty", {{"J5_LOG_STDERR", ""}}, false, ""},
      {"automated run", {{"J5_INPUT", "0"}}, true, ""},
      {"user folder", {{"XDG_DATA_HOME", nullptr}}, true, home + "/.local/share/Quorvane/logs/korva_port_"},
  };
  for (const Case& c : cases) {
    auto r = qvtest::runChild([&] {
      // Cleared first so that settings of the shell running the tests can't decide a case. The
      // case's own values come last and may also unset a variable.
      for (const char* v : {"J5_LOG_STDERR", "J5_LOG_DIR", "J5_BACKGROUND", "J5_HEADLESS", "J5_INPUT"}) {
        qvtest::setEnv(v, nullptr);
      }
      qvtest::setEnv("HOME", home.c_str());
      for (auto& [k, v] : c.env) qvtest::setEnv(k, v);
      LogChoice got = chooseSessionLog();
      if (got.wanted != c.wanted) _exit(2);
      // An empty pathStart demands an empty path; otherwise the path must begin with it. The path
      // goes to standard error so that the parent can show it.
      if (c.pathStart.empty() ? !got.path.empty() : got.path.rfind(c.pathStart, 0) != 0) {
        fprintf(stderr, "%s", got.path.c_str());
        _exit(3);
      }
    });
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
  }
}

}  // namespace
}  // namespace rt
