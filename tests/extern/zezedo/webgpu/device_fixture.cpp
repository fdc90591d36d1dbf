/*
 * Brings up a headless OpenGL device for each test and shuts it down afterwards, with helpers that
 * move texels to and from it. The configuration, the device objects and the collected log are
 * globals, so the order of the set-up counts: clear the log, write the configuration, set the EFB
 * size state from it, and only then start the device. Texels go up through the queue and come back
 * through a copy into a mappable buffer. A separate path runs a scene in a child process and
 * parses the target bytes it prints.
 */
#include "device_fixture.hpp"

#include "zezedo/lib/gfx/present/efb.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zezedo_test {

std::vector<std::string> g_lines;

void collect(ZezedoLogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}

// Matches any part of a line, so a test can give just the fixed part of a message that also
// carries host details.
bool logged(const std::string& text) {
  for (const std::string& l : g_lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

namespace {
// A cache folder of this process's own, so tests running side by side never
// share a pipeline-cache database; removed at exit. The name is never
// destroyed, so the exit handler can still read it.
const char* cache_folder() {
  // The initialiser runs once, at the first call. atexit takes a plain function pointer, so the
  // handler cannot capture anything and reaches the name through this static.
  static const std::string* path = [] {
    char name[] = "/tmp/zezedo_test_cache_XXXXXX";
    auto* made = new std::string(mkdtemp(name) ? name : "");
    if (!made->empty()) std::atexit([] { std::filesystem::remove_all(*path); });
    return made;
  }();
  return path->c_str();
}
}  // namespace

ZezedoInitParams headless_params() {
  ZezedoInitParams p{};
  p.cachePath = cache_folder();
  p.msaa = 1;
  p.maxTextureAnisotropy = 16;
  p.vsync = true;
  p.logCallback = collect;
  p.logLevel = ZEZEDO_LOG_DEBUG;
  p.surface.type = ZEZEDO_SURFACE_HEADLESS;
  return p;
}

// Each channel wraps at 256 and mixes x and y differently, so shifted rows or swapped channels
// show up. Texel (2, 1) is 85, 97, 9, 139; at (10, 0) the first channel is 370 - 256 = 114.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &out[(size_t(y) * w + x) * 4];
      t[0] = uint8_t(x * 37 + y * 11);
      t[1] = uint8_t(x * 13 + y * 71);
      t[2] = uint8_t(x * x + y * 5);
      t[3] = uint8_t(x * 29 + y * 17 + 64);
    }
  return out;
}

void Device::SetUp() {
  g_lines.clear();
  zezedo::g_config = headless_params();
  // The EFB's size state as zezedo's start sets it: a test that changed the
  // display size or the scale leaves nothing behind for the next.
  zezedo::gfx::efb::initialize(zezedo::g_config.surface);
  ASSERT_TRUE(zezedo::webgpu::initialize(ZEZEDO_BACKEND_OPENGL, true));
}

void Device::TearDown() { zezedo::webgpu::shutdown(); }

zezedo::webgpu::TextureWithSampler Device::upload(uint32_t w, uint32_t h, const std::vector<uint8_t>& texels) {
  zezedo::webgpu::TextureWithSampler t = zezedo::webgpu::create_render_texture(w, h, false);
  wgpu::TexelCopyTextureInfo dst;
  dst.texture = &t.texture;
  wgpu::TexelCopyBufferLayout layout;
  // Queue writes accept tightly packed rows; the 256-byte row alignment applies to copies between
  // buffers and textures, as in read().
  layout.bytesPerRow = w * 4;
  layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  zezedo::webgpu::g_queue.WriteTexture(&dst, texels.data(), texels.size(), &layout, &size);
  return t;
}

void Device::submit(const wgpu::CommandEncoder& encoder) {
  const wgpu::CommandBuffer commands = encoder.Finish();
  zezedo::webgpu::g_queue.Submit(1, &commands);
}

std::vector<uint8_t> Device::read(const wgpu::Texture& texture, uint32_t w, uint32_t h, wgpu::TextureAspect aspect,
                                  uint64_t timeoutNs) {
  // WebGPU wants the rows of a texture-to-buffer copy at multiples of 256 bytes: a width of 64
  // gives 256 and stays, a width of 100 gives 400 and becomes 512.
  const uint32_t pitch = (w * 4 + 255) / 256 * 256;
  wgpu::BufferDescriptor bd;
  bd.size = uint64_t(pitch) * h;
  bd.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  const wgpu::Buffer buffer = zezedo::webgpu::g_device.CreateBuffer(&bd);
  wgpu::Texture tex = texture;
  wgpu::Buffer buf = buffer;
  wgpu::TexelCopyTextureInfo src;
  src.texture = &tex;
  src.aspect = aspect;
  wgpu::TexelCopyBufferInfo dst;
  dst.buffer = &buf;
  dst.layout.bytesPerRow = pitch;
  dst.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  const wgpu::CommandEncoder encoder = zezedo::webgpu::g_device.CreateCommandEncoder();
  encoder.CopyTextureToBuffer(&src, &dst, &size);
  submit(encoder);
  // With WaitAnyOnly the callback runs inside WaitAny, so the flag is settled when that call
  // returns. A timeout or a failed map leaves it false, and the caller gets an empty vector.
  bool mapped = false;
  const wgpu::Future f =
      buffer.MapAsync(wgpu::MapMode::Read, 0, bd.size, wgpu::CallbackMode::WaitAnyOnly,
                      [&](wgpu::MapAsyncStatus s, wgpu::StringView) { mapped = s == wgpu::MapAsyncStatus::Success; });
  zezedo::webgpu::g_instance.WaitAny(f, timeoutNs);
  if (!mapped) return {};
  const auto* p = static_cast<const uint8_t*>(buffer.GetConstMappedRange(0, bd.size));
  std::vector<uint8_t> out(size_t(w) * h * 4);
  // Drops the row padding: at width 100 the source moves on by 512 bytes a row and the result by
  // 400.
  for (uint32_t y = 0; y < h; ++y) std::copy_n(p + size_t(y) * pitch, w * 4, out.begin() + size_t(y) * w * 4);
  buffer.Unmap();
  return out;
}

namespace {

// Two digits make one byte, so "0aff" gives 10 and 255; a single digit left at the end is ignored.
std::vector<uint8_t> from_hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> dawn_draw(const std::string& scene, const std::string& wgsl,
                                            const std::vector<double>& args) {
  char path[] = "/tmp/zezedo_wgsl_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  // The temporary stream closes at the end of this statement, so the shader text is written out
  // before the child opens the file.
  std::ofstream(path) << wgsl;
  std::string command = std::string("EGL_PLATFORM=surfaceless ") + QV_NODE + " " + DAWN_DRAW_JS + " " + QV_NPM_WEBGPU +
                        " " + scene + " " + path;
  for (double a : args) {
    std::ostringstream n;
    // Seventeen significant digits carry a double through text unchanged.
    n.precision(17);
    n << a;
    command += " " + n.str();
  }
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), p)) > 0) output.append(chunk.data(), got);
    // A failed run yields no targets at all instead of the part printed before it failed.
    if (pclose(p) != 0) output.clear();
  }
  unlink(path);
  std::vector<std::vector<uint8_t>> targets;
  std::istringstream words(output);
  for (std::string word; words >> word;) targets.push_back(from_hex(word));
  return targets;
}

}  // namespace zezedo_test
