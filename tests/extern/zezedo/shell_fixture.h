#pragma once
// Starts and stops the shell under an Xvfb of the test's own, with log
// lines captured and the per-user folders in a fresh folder.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tempdir.h"
#include "xvfb.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/zezedo.h"

namespace shelltest {

struct Line {
  ZezedoLogLevel level;
  std::string module;
  std::string message;
};

class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A record that logs everything into lines() and opens a Null window.
  static ZezedoInitParams params(ZezedoSurfaceType type = ZEZEDO_SURFACE_SDL_WINDOW);
  ZezedoInitResult start(const ZezedoInitParams& p);
  static const std::vector<Line>& lines();
  static bool logged(const std::string& message);
  // This frame's events, without the closing NONE.
  static std::vector<ZezedoEvent> update();
  static std::vector<uint32_t> types(const std::vector<ZezedoEvent>& events);

  static std::unique_ptr<qvtest::Xvfb> s_xvfb;
  static std::unique_ptr<qvtest::TempDir> s_home;
  bool started_ = false;
};

}  // namespace shelltest
