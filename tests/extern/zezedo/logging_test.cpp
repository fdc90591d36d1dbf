/*
 * Checks which messages pass the log threshold, what the callback receives and what is printed to
 * stderr without one. The settings are global, so the fixture resets them around each test, and
 * captured messages collect in g_lines. Tests of printed text run in a child process, which
 * exposes its stderr and lets a fatal message abort without ending the test run.
 */
#include "zezedo/lib/core/logging.hpp"

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"

namespace {

struct Line {
  ZezedoLogLevel level;
  std::string module;
  std::string message;
};
std::vector<Line> g_lines;

void capture(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  // Copies the text, using the given length rather than relying on a terminator.
  g_lines.push_back({level, module, std::string(message, length)});
}

class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::g_config = {};
    g_lines.clear();
  }
  void TearDown() override { zezedo::g_config = {}; }
};

constexpr zezedo::Module Log{"zezedo::test"};

TEST_F(Logging, ThresholdFiltersBeforeTheCallback) {
  zezedo::g_config.logCallback = capture;
  // The threshold itself passes: warnings are kept, info is dropped.
  zezedo::g_config.logLevel = ZEZEDO_LOG_WARNING;
  Log.info("dropped {}", 1);
  Log.warn("kept {} of {}", 2, 3);
  Log.error("also kept");
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].level, ZEZEDO_LOG_WARNING);
  EXPECT_EQ(g_lines[0].module, "zezedo::test");
  EXPECT_EQ(g_lines[0].message, "kept 2 of 3");
  EXPECT_EQ(g_lines[1].level, ZEZEDO_LOG_ERROR);
}

TEST_F(Logging, StderrLineFormat) {
  struct Case {
    ZezedoLogLevel level;
    const char* module;
    const char* expected;
  };
  const Case cases[] = {
      {ZEZEDO_LOG_DEBUG, "m", "[debug] [m] text\n"},
      {ZEZEDO_LOG_INFO, "m", "[info] [m] text\n"},
      {ZEZEDO_LOG_WARNING, "m", "[warning] [m] text\n"},
      {ZEZEDO_LOG_ERROR, "m", "[error] [m] text\n"},
      {ZEZEDO_LOG_FATAL, "m", "[fatal] [m] text\n"},
      {static_cast<ZezedoLogLevel>(7), "m", "[unknown] [m] text\n"},
      {ZEZEDO_LOG_INFO, nullptr, "[info] [] text\n"},
  };
  for (const Case& c : cases) {
    // Length 4 cuts the message to "text".
    auto r = qvtest::runChild([&] { zezedo::log_internal(c.level, c.module, "text and more", 4); });
    EXPECT_EQ(r.err, c.expected);
  }
}

TEST_F(Logging, FatalPrintsThenAborts) {
  auto r = qvtest::runChild([] { Log.fatal("bad value {}", 9); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, "[fatal] [zezedo::test] bad value 9\n");
}

}  // namespace
