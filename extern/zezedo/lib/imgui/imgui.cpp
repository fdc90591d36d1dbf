/*
 * Runs Dear ImGui for the layer: settings, frame timing, pointer and text input, texture uploads
 * and drawing. create_context comes first, then initialize; each frame goes through new_frame, the
 * caller's widgets, freeze, and render with the frozen copy. Input reaches ImGui by two paths: a
 * registered input layer for keyboard and mouse events, and a bounded queue of pointer states that
 * new_frame takes from. A text-input session follows the focused field through set_ime_pos and
 * freeze. The mutex covers creating device objects, rendering and renderer shutdown.
 */
#include "zezedo/lib/imgui/imgui.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/host/time.hpp"
#include "zezedo/lib/imgui/imgui_files.hpp"
#include "zezedo/lib/imgui/imgui_renderer.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::imgui {

// Owns what a frozen frame points at: the cloned draw lists, deleted here, and references to the
// texture views, which keep them alive until the frame is drawn. data.CmdLists points into lists,
// so lists must not grow once that pointer is set.
struct DrawData::Impl {
  ImDrawData data;
  std::vector<ImDrawList*> lists;
  std::vector<wgpu::TextureView> views;
  ~Impl() {
    for (ImDrawList* l : lists) IM_DELETE(l);
  }
};

namespace {

constexpr Module Log{"zezedo::imgui"};
// The ImGui this layer is written against.
constexpr const char* ExpectedVersion = "1.86";

std::string g_imguiSettings;
std::string g_imguiLog;
bool g_useSdlPlatform = false;
std::mutex g_rendererMutex;

struct Pointer {
  float x = -FLT_MAX, y = -FLT_MAX;
  bool down = false;
};
constexpr size_t MaxPointerStates = 64;
std::deque<Pointer> g_pointerQueue;
Pointer g_pointer;
bool g_pointerActive = false;
bool g_pointerFullSaid = false;

void push_pointer(const Pointer& p) {
  if (g_pointerQueue.size() >= MaxPointerStates) {
    if (!g_pointerFullSaid) Log.warn("touch pointer: {} states wait already; later ones are dropped", MaxPointerStates);
    g_pointerFullSaid = true;
    return;
  }
  g_pointerQueue.push_back(p);
}

// Takes queued moves up to and including the next press or release, then stops, so ImGui sees each
// change in a frame of its own. For move, press, release, one frame takes the first two and the
// next frame the release; drained at once, the tap would vanish.
void apply_pointer(ImGuiIO& io) {
  while (!g_pointerQueue.empty()) {
    const Pointer next = g_pointerQueue.front();
    g_pointerQueue.pop_front();
    const bool change = next.down != g_pointer.down;
    g_pointer = next;
    g_pointerActive = true;
    if (change) break;
  }
  if (!g_pointerActive) return;
  io.MousePos = {g_pointer.x, g_pointer.y};
  io.MouseDown[0] = g_pointer.down;
  // Once the pointer is gone and ImGui has been told so, this queue stops writing the mouse fields
  // and leaves them to the platform backend.
  if (!g_pointer.down && g_pointer.x == -FLT_MAX && g_pointerQueue.empty()) g_pointerActive = false;
}
uint64_t g_lastFrameTime = 0;
bool g_cursorManaged = false;
std::vector<wgpu::Texture> g_wgpuTextures;
uint64_t g_inputLayer = 0;
uint64_t g_textSession = 0;
ImGuiID g_textWidget = 0;
input::TextInputOptions g_textOptions;

// Native time, not game time, so the interface keeps moving while the game clock is paused or
// slowed.
uint64_t now_ns() { return uint64_t(time::native_clock::now().time_since_epoch().count()); }

void load_settings() {
  const std::vector<char> ini = files::read_all(g_imguiSettings.c_str());
  if (!ini.empty()) ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
}

// ImGui's input-method hook: where the text cursor is, in display units.
void set_ime_pos(int x, int y);

}  // namespace

const std::string& settings_path() { return g_imguiSettings; }
const std::string& log_path() { return g_imguiLog; }

bool create_context() {
  // imgui_internal.h is used here, so a library with another version or struct layout than the
  // headers would be read wrongly; both are checked before a context exists.
  if (std::strcmp(ImGui::GetVersion(), ExpectedVersion) != 0 || !IMGUI_CHECKVERSION()) {
    Log.error("Dear ImGui {} found, {} expected", ImGui::GetVersion(), ExpectedVersion);
    return false;
  }
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  g_imguiSettings = std::string(g_config.configPath ? g_config.configPath : ".") + "/imgui.ini";
  g_imguiLog = std::string(g_config.cachePath ? g_config.cachePath : ".") + "/imgui.log";
  // Settings go through the SDL streams rather than ImGui's own stdio.
  io.IniFilename = nullptr;
  // ImGui keeps the pointer and not the text, so g_imguiLog must not change while the context
  // lives.
  io.LogFilename = g_imguiLog.c_str();
  load_settings();
  return true;
}

bool is_initialized() { return ImGui::GetCurrentContext() != nullptr; }

void initialize() {
  if (!is_initialized()) return;
  g_useSdlPlatform = false;
  if (window::get_sdl_window()) g_useSdlPlatform = platform_init(window::get_sdl_window());
  renderer::initialize(webgpu::g_device, webgpu::g_efbFormat);
  initialize_input();
}

void save_settings() {
  if (!is_initialized() || g_imguiSettings.empty()) return;
  size_t size = 0;
  const char* ini = ImGui::SaveIniSettingsToMemory(&size);
  if (!files::write_all(g_imguiSettings.c_str(), ini, size))
    Log.warn("Could not save ImGui settings to {}", g_imguiSettings);
  // With no IniFilename, ImGui only raises this flag and waits for the program to clear it; left
  // set, it would make freeze save on each frame.
  ImGui::GetIO().WantSaveIniSettings = false;
}

void shutdown() {
  if (!is_initialized()) return;
  // Input goes first because its hook lives in the ImGui context, and the settings are saved while
  // that context still exists.
  shutdown_input();
  {
    std::lock_guard lock(g_rendererMutex);
    renderer::shutdown();
  }
  if (g_useSdlPlatform) platform_shutdown();
  g_useSdlPlatform = false;
  g_lastFrameTime = 0;
  g_cursorManaged = false;
  save_settings();
  ImGui::DestroyContext();
  g_wgpuTextures.clear();
}

void queue_pointer(float x, float y, bool down) { push_pointer({x, y, down}); }

void queue_pointer_gone() { push_pointer({-FLT_MAX, -FLT_MAX, false}); }

void new_frame(const ZezedoWindowSize& size) {
  ImGuiIO& io = ImGui::GetIO();
  // A window 1280 wide with a 2560-pixel framebuffer gives 2.0; a zero size gives 1 instead of
  // dividing by zero.
  const ImVec2 fbScale{size.width ? float(size.nativeFbWidth) / float(size.width) : 1.0f,
                       size.height ? float(size.nativeFbHeight) / float(size.height) : 1.0f};
  const ImVec2 display{float(size.width), float(size.height)};
  {
    std::lock_guard lock(g_rendererMutex);
    if (io.Fonts->Fonts.empty() || !io.Fonts->IsBuilt()) renderer::create_device_objects();
  }
  if (g_useSdlPlatform && window::get_sdl_window()) {
    platform_new_frame();
  } else {
    const uint64_t now = now_ns();
    // ImGui needs a step above zero, so the first frame and a clock that has not advanced count as
    // 1/60 s. A gap of 16000000 ns gives 0.016 s.
    io.DeltaTime = g_lastFrameTime != 0 && g_lastFrameTime < now ? float(double(now - g_lastFrameTime) / 1e9)
                                                                  : 1.0f / 60.0f;
    g_lastFrameTime = now;
  }
  // Comes after platform_new_frame, so queued pointer states have the last word on the mouse, and
  // before NewFrame, which reads them.
  apply_pointer(io);
  io.DisplayFramebufferScale = fbScale;
  io.DisplaySize = display;
  ImGui::NewFrame();
  input::reconcile();
}

// Ends the ImGui frame and returns a deep copy, because ImGui reuses its own draw lists for the
// next frame while this one may still wait to be drawn.
DrawData freeze() {
  ImGui::Render();
  // ImGui 1.86 calls its IME hook only when the position moves, never when
  // the text field lets go: end the session here then.
  if (g_textSession != 0 && !ImGui::GetIO().WantTextInput) {
    input::end_text_input(g_textSession);
    g_textSession = 0;
    g_textWidget = 0;
  }
  // Nor does it call the hook again once the field wants text: it learns
  // that at the next frame's start, after the hook ran for the new position.
  // Without this a field that stays put never gets its session and area.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (ImGui::GetIO().WantTextInput && g.PlatformImeLastPos.x != FLT_MAX &&
      (g_textSession == 0 || g.ActiveId != g_textWidget))
    set_ime_pos(int(g.PlatformImeLastPos.x), int(g.PlatformImeLastPos.y));
  ImDrawData* src = ImGui::GetDrawData();
  if (ImGui::GetIO().WantSaveIniSettings) save_settings();
  if (!src) return {};
  src->FramebufferScale = ImGui::GetIO().DisplayFramebufferScale;
  auto impl = std::make_shared<DrawData::Impl>();
  impl->data = *src;
  impl->lists.reserve(size_t(src->CmdListsCount));
  for (int i = 0; i < src->CmdListsCount; ++i) {
    ImDrawList* copy = src->CmdLists[i]->CloneOutput();
    impl->lists.push_back(copy);
    for (const ImDrawCmd& cmd : copy->CmdBuffer) {
      if (cmd.UserCallback || !cmd.TextureId) continue;
      impl->views.push_back(renderer::view_of(cmd.TextureId));
    }
  }
  // The struct copy above still points at ImGui's own array; this turns it to the clones, after
  // the last push_back so that the address holds.
  impl->data.CmdLists = impl->lists.data();
  impl->data.CmdListsCount = int(impl->lists.size());
  DrawData out;
  out.data = &impl->data;
  out.impl = std::move(impl);
  return out;
}

void render(const wgpu::RenderPassEncoder& pass, const DrawData& data) {
  if (!data || data.data->CmdListsCount == 0) return;
  std::lock_guard lock(g_rendererMutex);
  pass.PushDebugGroup("Zezedo: Dear Imgui");
  renderer::render(pass, *data.data);
  pass.PopDebugGroup();
}

// Clears the flag only if this function set it, so a program that set it itself keeps its choice.
void set_cursor_managed(bool managed) {
  if (!is_initialized()) return;
  ImGuiIO& io = ImGui::GetIO();
  if (managed) {
    if (!(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)) {
      io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
      g_cursorManaged = true;
    }
  } else if (g_cursorManaged) {
    io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    g_cursorManaged = false;
  }
}

const std::vector<wgpu::Texture>& textures() { return g_wgpuTextures; }

UploadLayout upload_layout(uint32_t width, uint32_t height) {
  UploadLayout l;
  l.rowBytes = width * 4;
  // WebGPU copies need rows at multiples of 256 bytes. Width 100 gives 400 bytes, padded to 512;
  // with height 10 the buffer takes 5120.
  l.paddedRowBytes = (l.rowBytes + 255) / 256 * 256;
  l.bufferBytes = uint64_t(l.paddedRowBytes) * height;
  return l;
}

// Copies the pixels before returning, so the caller may free rgba at once, and leaves the GPU copy
// to the render worker. rgba holds width * height * 4 bytes with no row padding. The texture stays
// in g_wgpuTextures until shutdown.
void* add_texture(uint32_t width, uint32_t height, const uint8_t* rgba) {
  if (!webgpu::g_device || width == 0 || height == 0 || !rgba) return nullptr;
  wgpu::TextureDescriptor td;
  td.label = "imgui texture";
  td.size = {width, height, 1};
  td.format = wgpu::TextureFormat::RGBA8Unorm;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  const wgpu::Texture texture = webgpu::g_device.CreateTexture(&td);
  wgpu::TextureViewDescriptor vd;
  vd.label = "imgui texture view";
  vd.format = wgpu::TextureFormat::RGBA8Unorm;
  vd.dimension = wgpu::TextureViewDimension::e2D;
  const wgpu::TextureView view = texture.CreateView(&vd);

  const UploadLayout layout = upload_layout(width, height);
  wgpu::BufferDescriptor bd;
  bd.label = "imgui texture upload buffer";
  bd.usage = wgpu::BufferUsage::CopySrc;
  bd.size = layout.bufferBytes;
  bd.mappedAtCreation = true;
  const wgpu::Buffer buffer = webgpu::g_device.CreateBuffer(&bd);
  auto* dst = static_cast<uint8_t*>(buffer.GetMappedRange(0, layout.bufferBytes));
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(dst + size_t(y) * layout.paddedRowBytes, rgba + size_t(y) * layout.rowBytes, layout.rowBytes);

  gfx::render_worker::enqueue_work([buffer, texture, layout, width, height] {
    buffer.Unmap();
    wgpu::CommandEncoderDescriptor ed;
    ed.label = "imgui texture upload encoder";
    const wgpu::CommandEncoder encoder = webgpu::g_device.CreateCommandEncoder(&ed);
    wgpu::TexelCopyBufferInfo src;
    src.buffer = &const_cast<wgpu::Buffer&>(buffer);
    src.layout.offset = 0;
    src.layout.bytesPerRow = layout.paddedRowBytes;
    src.layout.rowsPerImage = height;
    wgpu::TexelCopyTextureInfo to;
    to.texture = &const_cast<wgpu::Texture&>(texture);
    const wgpu::Extent3D extent{width, height, 1};
    encoder.CopyBufferToTexture(&src, &to, &extent);
    wgpu::CommandBufferDescriptor cd;
    cd.label = "imgui texture upload command buffer";
    const wgpu::CommandBuffer commands = encoder.Finish(&cd);
    webgpu::g_queue.Submit(1, &commands);
  });
  g_wgpuTextures.push_back(texture);
  return renderer::register_view(view);
}

// Input ---------------------------------------------------------------------

namespace {

bool wants_keyboard(const ImGuiIO& io) { return io.WantCaptureKeyboard || io.WantTextInput; }

// Called by ImGui when the text cursor moves, and by freeze when ImGui stays silent. It ends the
// session if no field wants text, updates it if the same field still holds one, and otherwise
// starts a new one.
void set_ime_pos(int x, int y) {
  if (!is_initialized()) return;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  if (!io.WantTextInput) {
    input::end_text_input(g_textSession);
    g_textSession = 0;
    g_textWidget = 0;
    return;
  }
  const ZezedoWindowSize size = window::get_window_size();
  // Converts display units to window units: with a window 1280 wide and a DisplaySize of 640, x
  // 100 becomes 200.
  const float sx = io.DisplaySize.x > 0 ? float(size.width) / io.DisplaySize.x : 1.0f;
  const float sy = io.DisplaySize.y > 0 ? float(size.height) / io.DisplaySize.y : 1.0f;
  const float line = g.FontSize;
  input::TextInputOptions options;
  options.area = input::TextInputArea{int32_t(std::lround(sx * float(x))), int32_t(std::lround(sy * (float(y) + line))),
                                      1, std::max<int32_t>(1, int32_t(std::lround(sy * line))), 0};
  const ImGuiID active = g.ActiveId;
  if (active != 0 && active == g_textWidget && input::text_input_state(g_textSession) != input::TextInputState::None) {
    if (!(options == g_textOptions)) input::update_text_input(g_textSession, options);
  } else {
    const uint64_t session = input::begin_text_input(g_inputLayer, options);
    input::end_text_input(g_textSession);
    g_textSession = session;
  }
  g_textOptions = options;
  g_textWidget = active;
}

}  // namespace

void initialize_input() {
  ImGui::GetIO().ImeSetInputScreenPosFn = set_ime_pos;
  input::LayerDescriptor layer;
  layer.name = "zezedo.imgui";
  layer.priority = 200;
  layer.on_event = input_layer_event;
  layer.captures = input_layer_captures;
  layer.enabled = true;
  g_inputLayer = input::register_layer(layer);
}

void shutdown_input() {
  input::end_text_input(g_textSession);
  g_textSession = 0;
  if (is_initialized()) ImGui::GetIO().ImeSetInputScreenPosFn = nullptr;
  if (g_inputLayer) input::unregister_layer(g_inputLayer);
  g_inputLayer = 0;
  g_textWidget = 0;
}

// Only keyboard and mouse events count here; touch arrives through queue_pointer instead. Text is
// claimed outright, while cancellations and state changes are acted on but reported as unclaimed.
// What remains goes to the platform backend in its SDL form.
bool input_layer_event(const input::InputEvent& event, void*) {
  using input::InputEvent;
  using Kind = input::InputSource::Kind;
  if (!is_initialized()) return false;
  const Kind kind = event.source.kind;
  if (kind != Kind::Keyboard && kind != Kind::Mouse) return false;
  ImGuiIO& io = ImGui::GetIO();
  if (const auto* text = std::get_if<InputEvent::TextInput>(&event.data)) {
    io.AddInputCharactersUTF8(text->text.c_str());
    return true;
  }
  if (std::holds_alternative<InputEvent::TextEditing>(event.data)) return true;
  if (std::holds_alternative<InputEvent::Cancelled>(event.data)) {
    if (kind == Kind::Mouse) {
      // Lets go of the buttons, which would otherwise stay down if no release event follows.
      std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
      io.MouseWheel = io.MouseWheelH = 0;
    } else {
      io.ClearInputKeys();
    }
    return false;
  }
  if (const auto* state = std::get_if<InputEvent::TextInputStateChanged>(&event.data)) {
    // ImGui 1.86 queues only characters: dropping them drops the text.
    if (state->state != input::TextInputState::Active) io.ClearInputCharacters();
    return false;
  }
  if (std::holds_alternative<InputEvent::SourceChanged>(event.data)) return false;
  if (const sdl3::Event* sdl = input::detail::current_sdl_event()) platform_process_event(*sdl);
  // NewFrame sets these flags, so the answer reflects the last frame started, not the event just
  // passed on.
  return kind == Kind::Mouse ? io.WantCaptureMouse : wants_keyboard(io);
}

bool input_layer_captures(const input::InputSource& source, void*) {
  if (!is_initialized()) return false;
  const ImGuiIO& io = ImGui::GetIO();
  if (source.kind == input::InputSource::Kind::Mouse) return io.WantCaptureMouse;
  if (source.kind == input::InputSource::Kind::Keyboard) return wants_keyboard(io);
  return false;
}

}  // namespace zezedo::imgui
