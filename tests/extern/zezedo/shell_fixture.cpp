/*
 * Runs shell tests against one virtual X server and one data folder, both shared by the whole
 * suite, while the captured log and the started flag belong to a single test. The suite set-up
 * points the environment at both before SDL is first used, and the per-test set-up then waits
 * until SDL can open the display. Tests start the shell through the fixture, because the tear-down
 * shuts down only what was started that way.
 */
#include "shell_fixture.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "platform/sdl/init.h"

namespace shelltest {
namespace {
std::vector<Line> g_lines;
void capture(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  g_lines.push_back({level, module, std::string(message, length)});
  // A fatal line ends the test: let it be seen.
  if (level >= ZEZEDO_LOG_ERROR) fprintf(stderr, "[%s] %.*s\n", module, int(length), message);
}
}  // namespace

std::unique_ptr<qvtest::Xvfb> Shell::s_xvfb;
std::unique_ptr<qvtest::TempDir> Shell::s_home;

void Shell::SetUpTestSuite() {
  s_xvfb = std::make_unique<qvtest::Xvfb>("1600x1200x24");
  s_home = std::make_unique<qvtest::TempDir>("zezedo_shell");
  setenv("DISPLAY", s_xvfb->display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("XDG_DATA_HOME", s_home->path().c_str(), 1);
}

void Shell::TearDownTestSuite() {
  s_xvfb.reset();
  s_home.reset();
}

void Shell::SetUp() {
  ASSERT_FALSE(s_xvfb->display().empty()) << "Xvfb did not start";
  // On a loaded machine SDL's first look at a new server can fail for a
  // while; the shell's own start treats that as fatal, so wait it out here.
  bool video = false;
  // Fifty tries with 100 ms after each failure give the server at least five seconds. A successful
  // probe is closed again, so the shell still makes its own video start.
  for (int i = 0; i < 50 && !video; ++i) {
    video = sdl3::InitSubSystem(sdl3::INIT_VIDEO);
    if (video)
      sdl3::QuitSubSystem(sdl3::INIT_VIDEO);
    else
      usleep(100000);
  }
  ASSERT_TRUE(video) << "SDL cannot reach " << s_xvfb->display() << ": " << sdl3::GetError();
  g_lines.clear();
}

void Shell::TearDown() {
  if (started_) zezedo_shutdown();
  zezedo::g_config = {};
}

ZezedoInitParams Shell::params(ZezedoSurfaceType type) {
  ZezedoInitParams p{};
  p.logCallback = capture;
  p.logLevel = ZEZEDO_LOG_DEBUG;
  p.desiredBackend = ZEZEDO_BACKEND_NULL;
  p.surface.type = type;
  return p;
}

ZezedoInitResult Shell::start(const ZezedoInitParams& p) {
  // Set before the call, so even a failed initialize is followed by a shutdown in TearDown.
  started_ = true;
  return zezedo_initialize(0, nullptr, &p);
}

const std::vector<Line>& Shell::lines() { return g_lines; }

bool Shell::logged(const std::string& message) {
  for (const Line& l : g_lines)
    if (l.message == message) return true;
  return false;
}

std::vector<ZezedoEvent> Shell::update() {
  std::vector<ZezedoEvent> out;
  // The array ends at its NONE entry, so a frame without events gives an empty vector.
  for (const ZezedoEvent* e = zezedo_update(); e->type != ZEZEDO_EVENT_NONE; ++e) out.push_back(*e);
  return out;
}

std::vector<uint32_t> Shell::types(const std::vector<ZezedoEvent>& events) {
  std::vector<uint32_t> out;
  for (const ZezedoEvent& e : events) out.push_back(e.type);
  return out;
}

}  // namespace shelltest
