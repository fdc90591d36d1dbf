// Dear ImGui inside the layer on the product's headless GL device: the
// frame's scale and time rules, frozen frames, texture uploads read back,
// the input layer's decisions and ImGui's settings file through SDL streams.
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device_fixture.hpp"
#include "tempdir.h"
#include "zezedo/lib/host/time.hpp"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/imgui/imgui_files.hpp"
#include "zezedo/lib/imgui/imgui_renderer.hpp"

namespace {

using namespace zezedo;
using zezedo_test::Device;

// The time that the layer sees. It moves only when a test changes it, which makes frame steps
// exact.
int64_t g_nowNs = 0;
time::native_clock::time_point fake_now() {
  return time::native_clock::time_point(time::native_clock::duration(g_nowNs));
}

// Runs the layer on a real device with a temporary home folder and a clock set by hand. Each test
// starts with a new context and ends with its shutdown.
class ImGuiLayer : public Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    // Both folders are set before the context is created, so that imgui.ini and imgui.log land in
    // the temporary folder.
    g_config.configPath = home_.path().c_str();
    g_config.cachePath = home_.path().c_str();
    time::internal::set_now_function(fake_now);
    g_nowNs = 5'000'000'000;
    ASSERT_TRUE(imgui::create_context());
    imgui::initialize();
  }
  void TearDown() override {
    // The frozen frame is let go while the context still exists; the device goes last, after the
    // layer that draws with it.
    last_ = {};
    imgui::shutdown();
    time::internal::set_now_function(nullptr);
    Device::TearDown();
  }
  // Runs one whole ImGui frame and keeps its frozen copy in last_, replacing the one before. The
  // draw argument is a plain function pointer, so a lambda passed here cannot capture anything.
  void frame(const ZezedoWindowSize& size, void (*draw)() = nullptr) {
    imgui::new_frame(size);
    if (draw) draw();
    last_ = imgui::freeze();
  }
  template <class Data>
  static input::InputEvent event(input::InputSource::Kind kind, Data data) {
    input::InputEvent e;
    e.source.kind = kind;
    e.data = std::move(data);
    return e;
  }

  qvtest::TempDir home_{"zezedo_imgui"};
  imgui::DrawData last_;
};

constexpr ZezedoWindowSize Size640{640, 480, 0, 0, 1280, 960, 2.0f};

TEST_F(ImGuiLayer, TheContextUsesTheLayersFilePlaces) {
  EXPECT_EQ(imgui::settings_path(), home_ / "imgui.ini");
  EXPECT_EQ(imgui::log_path(), home_ / "imgui.log");
  EXPECT_STREQ(ImGui::GetIO().LogFilename, (home_ / "imgui.log").c_str());
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "ImGui's own stdio does not touch the settings";
}

TEST_F(ImGuiLayer, FrameBufferScaleAndDisplaySizeFollowTheWindowSize) {
  struct Case {
    ZezedoWindowSize size;
    float sx, sy;
  } cases[] = {
      {{640, 480, 0, 0, 1280, 960, 2.0f}, 2.0f, 2.0f},
      {{0, 480, 0, 0, 1280, 480, 1.0f}, 1.0f, 1.0f},
      {{800, 0, 0, 0, 1200, 600, 1.5f}, 1.5f, 1.0f},
  };
  for (const Case& c : cases) {
    frame(c.size);
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.DisplayFramebufferScale.x, c.sx) << c.size.width;
    EXPECT_EQ(io.DisplayFramebufferScale.y, c.sy) << c.size.height;
    EXPECT_EQ(io.DisplaySize.x, float(c.size.width));
    EXPECT_EQ(io.DisplaySize.y, float(c.size.height));
    ASSERT_TRUE(last_);
    EXPECT_EQ(last_.data->FramebufferScale.x, c.sx) << "the frozen frame carries the scale";
  }
}

TEST_F(ImGuiLayer, WithoutAPlatformBackEndTheFirstStepIsASixtieth) {
  frame(Size640);
  // There is no earlier frame to measure from, so the step is the default one.
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 1.0f / 60.0f);
  g_nowNs += 25'000'000;
  frame(Size640);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 0.025f);
  // A clock that did not move gives the default step again.
  frame(Size640);
  // ImGui asserts that the time step is positive after its first frame, so a step of zero must not
  // reach it.
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 1.0f / 60.0f);
}

TEST_F(ImGuiLayer, FrozenFramesOutliveTheImGuiFrame) {
  const auto draw = [] {
    ImGui::SetNextWindowPos({10, 10});
    ImGui::Begin("Frozen");
    ImGui::Text("hello");
    ImGui::End();
  };
  frame(Size640, draw);  // a new window shows from its second frame
  frame(Size640, draw);
  // This copy keeps the frozen data alive when the next frame() call overwrites last_; the list
  // pointer taken below depends on it.
  const imgui::DrawData first = last_;
  ASSERT_TRUE(first);
  ASSERT_GE(first.data->CmdListsCount, 1);
  const int vertices = first.data->TotalVtxCount;
  const ImDrawList* list = first.data->CmdLists[0];
  ASSERT_GT(vertices, 0);
  frame(Size640);  // ImGui reuses its own lists for the next frame
  EXPECT_EQ(first.data->CmdLists[0], list);
  EXPECT_EQ(first.data->TotalVtxCount, vertices);
  EXPECT_GT(list->VtxBuffer.Size, 0) << "the copy keeps its vertices";
  // The frozen list must not be the one ImGui owns. A frame without windows may have no lists, so
  // the count is checked before the first is read.
  EXPECT_NE(list, ImGui::GetDrawData()->CmdListsCount ? ImGui::GetDrawData()->CmdLists[0] : nullptr);
}

TEST_F(ImGuiLayer, TexturesUploadWithRowsPaddedTo256Bytes) {
  // WebGPU wants the rows of a buffer-to-texture copy at multiples of 256 bytes. Three texels of 4
  // bytes make 12, padded to 256, and two rows make 512.
  const imgui::UploadLayout layout = imgui::upload_layout(3, 2);
  EXPECT_EQ(layout.rowBytes, 12u);
  EXPECT_EQ(layout.paddedRowBytes, 256u);
  EXPECT_EQ(layout.bufferBytes, 512u);
  EXPECT_EQ(imgui::upload_layout(64, 3).paddedRowBytes, 256u);
  // 64 texels fill 256 bytes exactly, while 65 need 260 and therefore go up to 512.
  EXPECT_EQ(imgui::upload_layout(65, 3).paddedRowBytes, 512u);

  const std::vector<uint8_t> pixels = zezedo_test::pattern(3, 2);
  void* id = zezedo_imgui_add_texture(3, 2, pixels.data());
  ASSERT_NE(id, nullptr);
  // A zero width is refused with null and adds no texture, as the count of 1 below confirms.
  EXPECT_EQ(zezedo_imgui_add_texture(0, 2, pixels.data()), nullptr);
  EXPECT_TRUE(imgui::renderer::view_of(id)) << "the identity names its view";
  ASSERT_EQ(imgui::textures().size(), 1u);
  // The texture is for binding only: copy it into a render texture texel
  // for texel and read that back.
  webgpu::TextureWithSampler source;
  source.texture = imgui::textures()[0];
  source.view = imgui::renderer::view_of(id);
  source.sampler = webgpu::g_frameBuffer.sampler;
  const webgpu::TextureWithSampler target = webgpu::create_render_texture(3, 2, false);
  ASSERT_EQ(target.format, wgpu::TextureFormat::RGBA8Unorm);
  // The attachment points to this view and the descriptor points to the attachment, so all three
  // must live until BeginRenderPass() has been called.
  wgpu::TextureView targetView = target.view;
  wgpu::RenderPassColorAttachment attachment;
  attachment.view = &targetView;
  attachment.loadOp = wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor pd;
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &attachment;
  const wgpu::CommandEncoder encoder = webgpu::g_device.CreateCommandEncoder();
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  pass.SetPipeline(webgpu::copy_pipeline(target.format, false));
  pass.SetBindGroup(0, webgpu::create_copy_bind_group(source));
  // The viewport is as large as the texture, so each target texel samples exactly one source texel
  // and the result can be compared byte for byte.
  pass.SetViewport(0, 0, 3, 2, 0, 1);
  pass.Draw(3, 1);
  pass.End();
  submit(encoder);
  // The opaque copy writes alpha 1: compare colours.
  std::vector<uint8_t> expected = pixels;
  // Alpha is every fourth byte, starting at index 3.
  for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
  EXPECT_EQ(read(target.texture, 3, 2), expected);
}

TEST_F(ImGuiLayer, TextInputKeepsItsCharactersUnlessTheStateDropsThem) {
  using E = input::InputEvent;
  using input::TextInputState;
  constexpr auto Keyboard = input::InputSource::Kind::Keyboard;
  frame(Size640);
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_TRUE(imgui::input_layer_event(event(Keyboard, E::TextInput{"hé"}), nullptr));
  // The queue counts characters, not bytes: the text is three bytes of UTF-8 but two characters.
  // No frame may run between these events, since ImGui empties the queue when a frame ends.
  EXPECT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_TRUE(imgui::input_layer_event(event(Keyboard, E::TextEditing{"x", 0, 1}), nullptr));
  EXPECT_EQ(io.InputQueueCharacters.Size, 2) << "composition is not text";
  // State changes are passed on rather than consumed, even the failed one below, which empties the
  // queue.
  EXPECT_FALSE(imgui::input_layer_event(event(Keyboard, E::TextInputStateChanged{1, TextInputState::Active}), nullptr));
  EXPECT_EQ(io.InputQueueCharacters.Size, 2) << "an active session leaves the queue alone";
  EXPECT_FALSE(imgui::input_layer_event(event(Keyboard, E::TextInputStateChanged{1, TextInputState::Failed}), nullptr));
  EXPECT_EQ(io.InputQueueCharacters.Size, 0);
}

// An ImGui text field with the keyboard focus.
void text_field() {
  // Static because ImGui edits the caller's buffer, and the text has to last from one frame to the
  // next.
  static char text[32] = "";
  ImGui::SetNextWindowPos({0, 0});
  ImGui::Begin("Field");
  // Gives the focus to the next widget, so it must come before InputText().
  ImGui::SetKeyboardFocusHere();
  ImGui::InputText("name", text, sizeof(text));
  ImGui::End();
}

TEST_F(ImGuiLayer, AnActiveTextFieldCapturesTheKeyboardButNeverGamepads) {
  using E = input::InputEvent;
  using Kind = input::InputSource::Kind;
  const input::InputSource keyboard{0, Kind::Keyboard}, mouse{0, Kind::Mouse}, pad{7, Kind::Gamepad};
  frame(Size640);
  frame(Size640);
  EXPECT_FALSE(imgui::input_layer_captures(keyboard, nullptr));
  EXPECT_FALSE(imgui::input_layer_event(event(Kind::Keyboard, E::KeyChanged{}), nullptr))
      << "no field: the game sees the keys";

  // Focus asked for in one frame takes effect in a later one, and WantTextInput follows after
  // that, so a single frame would not be enough.
  for (int i = 0; i < 3; ++i) frame(Size640, text_field);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  EXPECT_TRUE(imgui::input_layer_captures(keyboard, nullptr));
  EXPECT_TRUE(imgui::input_layer_event(event(Kind::Keyboard, E::KeyChanged{}), nullptr));
  EXPECT_FALSE(imgui::input_layer_captures(mouse, nullptr)) << "the pointer is not over ImGui";
  EXPECT_FALSE(imgui::input_layer_event(event(Kind::Gamepad, E::ButtonChanged{}), nullptr));
  EXPECT_FALSE(imgui::input_layer_event(event(Kind::Gamepad, E::AxisChanged{}), nullptr));
  // The kind of the source decides, not the kind of event: even text and keys pass through when a
  // gamepad sends them.
  EXPECT_FALSE(imgui::input_layer_event(event(Kind::Gamepad, E::TextInput{"a"}), nullptr));
  EXPECT_FALSE(imgui::input_layer_event(event(Kind::Gamepad, E::KeyChanged{}), nullptr));
  EXPECT_FALSE(imgui::input_layer_captures(pad, nullptr));
}

TEST_F(ImGuiLayer, FileFunctionsRefuseNullsAndEmptyTransfers) {
  EXPECT_EQ(imgui::files::size(nullptr), -1);
  EXPECT_TRUE(imgui::files::close(nullptr));
  EXPECT_EQ(imgui::files::open(nullptr, "rb"), nullptr);
  EXPECT_EQ(imgui::files::open((home_ / "x").c_str(), nullptr), nullptr);
  sdl3::IOStream* out = imgui::files::open((home_ / "x").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const char data[] = "abcdef";
  // The result counts elements, not bytes: 3 elements of 2 bytes. The array's terminating zero is
  // the seventh byte and is not written.
  EXPECT_EQ(imgui::files::write(data, 2, 3, out), 3u);
  EXPECT_EQ(imgui::files::write(data, 2, 0, out), 0u);
  // Closed before the file is opened again for reading, so that the written bytes are in it.
  EXPECT_TRUE(imgui::files::close(out));
  sdl3::IOStream* in = imgui::files::open((home_ / "x").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(imgui::files::size(in), 6);
  char back[8] = {};
  EXPECT_EQ(imgui::files::read(back, 4, 0, in), 0u) << "count 0 reads nothing";
  EXPECT_EQ(imgui::files::read(back, 4, 2, in), 1u) << "six bytes hold one whole 4-byte element";
  // The two bytes after the whole element are stored as well, though not counted. The zeroed
  // buffer supplies the end of the string.
  EXPECT_STREQ(back, "abcdef");
  EXPECT_EQ(imgui::files::read(nullptr, 1, 1, in), 0u);
  EXPECT_TRUE(imgui::files::close(in));
}

TEST_F(ImGuiLayer, SettingsAreSavedToTheConfigFolderAndLoadedBack) {
  frame(Size640, [] {
    ImGui::SetNextWindowPos({33, 44});
    ImGui::Begin("Saved window");
    ImGui::End();
  });
  // Shutting down writes the settings. TearDown() shuts down once more, which is one reason for
  // the new context created below.
  imgui::shutdown();
  std::ifstream ini(home_ / "imgui.ini");
  std::stringstream text;
  text << ini.rdbuf();
  // Searched for rather than compared with the whole file, because ImGui may save other windows
  // too.
  EXPECT_NE(text.str().find("[Window][Saved window]\nPos=33,44"), std::string::npos) << text.str();

  ASSERT_TRUE(imgui::create_context());
  imgui::initialize();
  // No position is set this time, so 33 can only come from the saved file.
  frame(Size640, [] {
    ImGui::Begin("Saved window");
    EXPECT_EQ(ImGui::GetWindowPos().x, 33.0f) << "loaded from the file";
    ImGui::End();
  });
}

}  // namespace
