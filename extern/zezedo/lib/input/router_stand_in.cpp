// The least of the input router: layers are kept but no events are routed
// to them; a text session starts SDL's text input and places its area.
#include <mutex>
#include <unordered_map>

#include "input/router.hpp"
#include "logging.hpp"
#include "platform/sdl/video.h"
#include "window.hpp"

namespace zezedo::input {
namespace {

// Keeps layers and text sessions in two maps under one mutex. Beginning or updating a session
// passes its options straight to SDL through apply, and text input stops when the last session
// ends.
constexpr Module Log{"zezedo::input"};

std::mutex g_mutex;
std::unordered_map<uint64_t, LayerDescriptor> g_layers;
std::unordered_map<uint64_t, TextInputOptions> g_sessions;
// Ids start at 1, so 0 never names a layer or session.
uint64_t g_nextLayer = 1;
uint64_t g_nextSession = 1;

// Text-input state of a running session.
constexpr TextInputState Active = 2;

void apply(const TextInputOptions& options) {
  sdl3::Window* window = window::get_sdl_window();
  // Without a window nothing is started, yet the session is still recorded and reported as Active.
  if (!window) return;
  // With no area given, the one set earlier is left alone.
  if (options.area) {
    const TextInputArea& a = *options.area;
    sdl3::SetTextInputArea(window, a.x, a.y, a.width, a.height, a.cursor);
  }
  sdl3::StartTextInput(window);
}

}  // namespace

uint64_t register_layer(const LayerDescriptor& layer) {
  static std::once_flag once;
  std::call_once(once, [] { Log.warn("Input router stand-in: layers are registered but no events reach them"); });
  std::lock_guard lock(g_mutex);
  g_layers[g_nextLayer] = layer;
  return g_nextLayer++;
}

void unregister_layer(uint64_t layer) {
  std::lock_guard lock(g_mutex);
  g_layers.erase(layer);
}

// The layer id is ignored, so one layer can hold several sessions; the options applied last are in
// force.
uint64_t begin_text_input(uint64_t, const TextInputOptions& options) {
  std::lock_guard lock(g_mutex);
  g_sessions[g_nextSession] = options;
  apply(options);
  return g_nextSession++;
}

void update_text_input(uint64_t session, const TextInputOptions& options) {
  std::lock_guard lock(g_mutex);
  const auto it = g_sessions.find(session);
  if (it == g_sessions.end()) return;
  it->second = options;
  apply(options);
}

void end_text_input(uint64_t session) {
  if (session == 0) return;
  std::lock_guard lock(g_mutex);
  // With sessions 1 and 2 open, ending 1 leaves text input running and ending 2 stops it. An
  // unknown id stops nothing.
  if (g_sessions.erase(session) == 0 || !g_sessions.empty()) return;
  if (sdl3::Window* window = window::get_sdl_window()) sdl3::StopTextInput(window);
}

TextInputState text_input_state(uint64_t session) {
  std::lock_guard lock(g_mutex);
  return g_sessions.count(session) ? Active : 0;
}

// Nothing to do, as changes here take effect at once.
void reconcile() {}

namespace detail {
const sdl3::Event* current_sdl_event() { return nullptr; }
}  // namespace detail

}  // namespace zezedo::input
