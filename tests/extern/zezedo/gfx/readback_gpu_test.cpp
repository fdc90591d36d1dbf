// GPU readback on the product's device (GL on llvmpipe): copies packed back
// into GX texture bytes and EFB peeks gathered, through the GX requests,
// the recorder, the render worker and the mapping that publishes them;
// the pack checked against a CPU packer written here from the GX texture
// layouts, and both shaders against Dawn's own compiler and GL back end.
#include "zezedo/lib/gfx/readback/readback_pass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "webgpu/device_fixture.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"
#include "zezedo/lib/gx/stream/readback.hpp"

namespace gfx = zezedo::gfx;
namespace rb = zezedo::gfx::readback;
namespace gx = zezedo::gx;
using Bytes = std::vector<uint8_t>;

namespace {

// Turns each byte into two lowercase digits, high nibble first, so 0x3F gives "3f". Tests compare
// these strings rather than raw bytes, and the Dawn runs take their pictures and parameters in the
// same form on the command line.
std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) s += {digits[v >> 4], digits[v & 15]};
  return s;
}

// Copies the object representation in host byte order. The count is in elements, not bytes: 16
// values of uint32_t give 64 bytes.
template <typename T>
Bytes bytes_of(const T* data, size_t count) {
  Bytes b(sizeof(T) * count);
  std::memcpy(b.data(), data, b.size());
  return b;
}

// The fixed seed makes a failing picture reproducible. Each channel takes the low byte of one
// draw, four channels to a texel, with no padding between rows.
Bytes random_picture(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size_t(w) * h * 4);
  for (uint8_t& v : b) v = uint8_t(rng());
  return b;
}

// Returns the command's standard output with trailing newlines and spaces removed, so a script
// that ends its line still compares equal to a bare hex string. Error output is not captured here.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, p)) > 0) output.append(chunk, got);
    // pclose waits for the child and gives its exit status. The prefix keeps a failed run from
    // matching an expected hex string or an expected empty output, while the text it printed still
    // shows in the test's message.
    if (pclose(p) != 0) output = "failed: " + output;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

// mkstemp creates the file and fills in the X characters of the array, so the path is only known
// afterwards. The stream is a temporary that is flushed and closed at the end of its own
// statement, before the path is returned and another process opens the file.
std::string temp_file(const std::string& text) {
  char path[] = "/tmp/zezedo_readback_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  std::ofstream(path) << text;
  return path;
}

// ---- the CPU packer: GX texture layouts, tile by tile ----

enum class Enc { I4, I8, IA4, IA8, RGB565, RGB5A3, RGBA8 };

// One row of the format table. Several copy formats share an encoding, so the encoding picks the
// tile layout while the format value is what goes into the copy's key.
struct CopyFormat {
  uint32_t gx;
  Enc enc;
  bool raw;  // the copy keeps the EFB's channels, so an RGBA6 EFB's precision shows
};

// Every EFB copy format the readback packs.
constexpr CopyFormat kFormats[] = {
    {0x00, Enc::I4, false},    {0x20, Enc::I4, false},    {0x30, Enc::I4, false},    {0x01, Enc::I8, false},
    {0x11, Enc::I8, false},    {0x39, Enc::I8, false},    {0x3A, Enc::I8, false},    {0x27, Enc::I8, true},
    {0x28, Enc::I8, true},     {0x29, Enc::I8, true},     {0x2A, Enc::I8, true},     {0x02, Enc::IA4, false},
    {0x22, Enc::IA4, false},   {0x03, Enc::IA8, false},   {0x13, Enc::IA8, false},   {0x3C, Enc::IA8, false},
    {0x23, Enc::IA8, true},    {0x2B, Enc::IA8, true},    {0x2C, Enc::IA8, true},    {0x04, Enc::RGB565, false},
    {0x05, Enc::RGB5A3, false}, {0x06, Enc::RGBA8, true}, {0x16, Enc::RGBA8, false},
};

// Texels are tightly packed rows of four bytes in r, g, b, a order; both the CPU sampling and the
// texture upload compute offsets from width * 4.
struct Picture {
  uint32_t width, height;
  Bytes texels;
};

// Channels are held in 32 bits so that the packer's shifts and multiplications cannot overflow.
// The zero defaults are what a texel outside the copy reads as, alpha included.
struct Rgba {
  uint32_t r = 0, g = 0, b = 0, a = 0;
};

// The copy texture's texel at the centre of logical texel (x, y).
Rgba logical_texel(const Picture& src, uint32_t w, uint32_t h, uint32_t x, uint32_t y, bool rgba6) {
  if (x >= w || y >= h) return {};
  // Integer form of (x + 0.5) * width / w, the nearest texel to the centre. For a copy 13 wide on
  // a texture 20 wide, x = 1 gives 3 * 20 / 26 = 2.
  const uint32_t sx = std::min((2 * x + 1) * src.width / (2 * w), src.width - 1);
  const uint32_t sy = std::min((2 * y + 1) * src.height / (2 * h), src.height - 1);
  const uint8_t* t = &src.texels[(size_t(sy) * src.width + sx) * 4];
  // Cuts a channel to 6 bits and widens it again by repeating its top two bits below: 204 (0xCC)
  // becomes 0xCF and 51 (0x33) becomes 0x30. Alpha is treated the same way.
  auto q = [&](uint32_t v) { return rgba6 ? (v & 0xFC) | (v >> 6) : v; };
  return {q(t[0]), q(t[1]), q(t[2]), q(t[3])};
}

// Rounds an 8-bit value to the nearest of 16 levels instead of dropping the low bits: 9 gives 262
// / 255 = 1, where a shift by four would give 0. I4 and IA4 use this, while RGB5A3 below
// truncates.
uint32_t four(uint32_t v) { return (v * 15 + 127) / 255; }

// Walks the tiles row by row and always emits whole tiles, filling the part outside the copy with
// zero texels. The result's size is therefore a multiple of the tile size: a 13 x 7 I4 copy takes
// two 8 x 8 tiles, or 64 bytes.
Bytes cpu_pack(const CopyFormat& f, const Picture& src, uint32_t w, uint32_t h, bool rgba6) {
  const uint32_t bits = f.enc == Enc::I4 ? 4 : f.enc == Enc::I8 || f.enc == Enc::IA4 ? 8 : f.enc == Enc::RGBA8 ? 32 : 16;
  // Tiles are 8 x 8 at 4 bits, 8 x 4 at 8 bits and 4 x 4 at 16 or 32 bits. That makes 32 bytes a
  // tile, except for RGBA8 with 64.
  const uint32_t tw = bits == 4 || bits == 8 ? 8 : 4, th = bits == 4 ? 8 : 4;
  Bytes out;
  for (uint32_t ty = 0; ty < (h + th - 1) / th; ++ty)
    for (uint32_t tx = 0; tx < (w + tw - 1) / tw; ++tx) {
      // Maps a position inside the current tile to the copy's logical coordinates. Positions past
      // the copy need no test here, because logical_texel returns zeros for them.
      auto at = [&](uint32_t x, uint32_t y) { return logical_texel(src, w, h, tx * tw + x, ty * th + y, rgba6); };
      // An RGBA8 tile is split in two halves of 32 bytes: first the alpha and red pairs of all 16
      // texels, then their green and blue pairs. Hence the two passes over the same texels.
      if (f.enc == Enc::RGBA8) {
        for (uint32_t i = 0; i < 16; ++i) {
          const Rgba c = at(i % 4, i / 4);
          out.insert(out.end(), {uint8_t(c.a), uint8_t(c.r)});
        }
        for (uint32_t i = 0; i < 16; ++i) {
          const Rgba c = at(i % 4, i / 4);
          out.insert(out.end(), {uint8_t(c.g), uint8_t(c.b)});
        }
        continue;
      }
      for (uint32_t y = 0; y < th; ++y)
        for (uint32_t x = 0; x < tw; x += bits == 4 ? 2 : 1) {
          const Rgba c = at(x, y);
          uint32_t v16 = 0;
          switch (f.enc) {
            // Two texels share a byte, the left one in the high nibble. The continue statements in
            // this switch move on to the next x and skip the 16-bit store below, which only the
            // two-byte encodings reach.
            case Enc::I4: out.push_back(uint8_t(four(c.r) << 4 | four(at(x + 1, y).r))); continue;
            case Enc::I8: out.push_back(uint8_t(c.r)); continue;
            case Enc::IA4: out.push_back(uint8_t(four(c.a) << 4 | four(c.r))); continue;
            case Enc::IA8: v16 = c.a << 8 | c.r; break;
            case Enc::RGB565: v16 = (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3; break;
            // RGB5A3 chooses its layout per texel. Alpha of 224 or more sets the top bit and keeps
            // 5 bits per colour; anything lower stores 3 bits of alpha and 4 per colour. For (255,
            // 0, 0, 128), 128 >> 5 = 4 and 255 >> 4 = 15 give 0x4F00.
            default:
              v16 = c.a >= 224 ? 0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3
                               : (c.a >> 5) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4;
          }
          out.insert(out.end(), {uint8_t(v16 >> 8), uint8_t(v16)});  // big-endian, as the console stores it
        }
    }
  return out;
}

// Fixture that brings up the frame code on a real device with a headless 640 x 480 EFB and gives
// each test a new stream. Because the stream is new, its first capture has sequence 1, which
// several tests wait for by number.
class ReadbackGpu : public zezedo_test::Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the code below would go on with no usable device.
    if (HasFatalFailure()) return;
    // The GX state is a global. It is reset here and again in TearDown so that clear values, pixel
    // format and copy destinations do not pass from one test to the next.
    gx::g_gxState = {};
    // The size matters to the tests: one peeks at (639, 479), the last pixel, and the colour
    // capture expects 640 x 480.
    gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 640, 480, 1, nullptr});
    gfx::initialize();
    ASSERT_TRUE(rb::supported());
    stream_ = rb::create_stream();
  }
  void TearDown() override {
    // Resetting the state drops the copy textures it refers to while the graphics code and the
    // device still exist.
    gx::g_gxState = {};
    gfx::shutdown();
    // Waits up to five seconds, given in nanoseconds, for submitted work to finish before the base
    // class takes the device down. A WaitAnyOnly callback runs only inside the WaitAny call.
    const wgpu::Future f =
        zezedo::webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [](auto, wgpu::StringView) {});
    zezedo::webgpu::g_instance.WaitAny(f, 5'000'000'000ull);
    Device::TearDown();
  }

  // The GX requests written so far, decoded as the FIFO processor would.
  static void decode_written() {
    // The bytes are copied out before the buffer is cleared, so decoding works on its own copy and
    // the next requests start from an empty buffer.
    Bytes bytes(gx::fifo::get_buffer_data(), gx::fifo::get_buffer_data() + gx::fifo::get_buffer_size());
    gx::fifo::clear_buffer();
    gx::fifo::process(bytes.data(), uint32_t(bytes.size()));
  }
  // Closes the frame opened by begin_frame, hands it over for submission and synchronizes with the
  // render worker. The results are not necessarily mapped by then, which is why tests go on to
  // call published.
  static void end_frame() {
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    gfx::render_worker::synchronize();
  }
  // Waits (for the GPU, not against a clock of the test) until the stream
  // publishes that sequence.
  std::shared_ptr<const rb::Packet> published(uint64_t sequence) {
    // Up to 5000 rounds with a sleep of 1 ms, then null, which callers turn into a failed
    // assertion. ProcessEvents lets pending WebGPU callbacks run on this thread. A later sequence
    // also ends the wait.
    for (int i = 0; i < 5000; ++i) {
      auto p = rb::latest(stream_);
      if (p && p->sequence >= sequence) return p;
      zezedo::webgpu::g_instance.ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  }

  // Builds by hand a texture object marked as already on the GPU, bypassing any texture loading.
  // The upload goes through the queue, so it takes effect before command buffers submitted
  // afterwards.
  gfx::TextureRef copy_texture(const Picture& p) {
    auto t = std::make_shared<gfx::TextureObject>();
    t->width = p.width;
    t->height = p.height;
    t->onGpu = true;
    wgpu::TextureDescriptor d;
    d.size = {p.width, p.height, 1};
    d.format = wgpu::TextureFormat::RGBA8Unorm;
    d.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc;
    t->texture = zezedo::webgpu::g_device.CreateTexture(&d);
    t->view = t->texture.CreateView();
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = &t->texture;
    wgpu::TexelCopyBufferLayout layout;
    // WriteTexture accepts tight rows, such as 20 bytes for 5 texels. The 256-byte row alignment
    // applies to copies between buffers and textures, not to this call.
    layout.bytesPerRow = p.width * 4;
    layout.rowsPerImage = p.height;
    zezedo::webgpu::g_queue.WriteTexture(&dst, p.texels.data(), p.texels.size(), &layout, &d.size);
    return t;
  }

  // A GX copy destination whose texture holds the picture.
  void add_copy(const void* dest, uint32_t format, const Picture& p, uint32_t w, uint32_t h, uint32_t pixelFormat) {
    // The destination's address serves as the key; the memory behind it is not touched here. Each
    // copy that is alive at the same time therefore needs its own address.
    auto& e = gx::g_gxState.copyTextures[uint64_t(uintptr_t(dest))];
    e.texture = copy_texture(p);
    e.key = {uint64_t(uintptr_t(dest)), p.width, p.height, format};
    // The logical size is kept apart from the texture's size, so a copy can be smaller than the
    // texture that holds it.
    e.copyWidth = w;
    e.copyHeight = h;
    e.copyPixelFormat = pixelFormat;
  }

  // Encodes one job outside a frame and runs what a frame runs after submission.
  void run_job(const std::shared_ptr<rb::Job>& job) {
    // encode_job leaves closures in the packet that start the mapping. They must run after the
    // submit, because WebGPU refuses a submit that uses a buffer with a mapping pending or active.
    gfx::detail::FramePacket packet;
    const wgpu::CommandEncoder encoder = zezedo::webgpu::g_device.CreateCommandEncoder();
    rb::gpu::encode_job(encoder, packet, job);
    submit(encoder);
    for (auto& f : packet.afterSubmit) f();
  }

  uint64_t stream_ = 0;
};

// Sends all formats through in one capture per size, then reads each result back by its id and
// compares it with cpu_pack. Every format gets its own random picture, so results swapped between
// items would show.
TEST_F(ReadbackGpu, EveryCopyFormatPacksAsTheCpuPackerOnRandomPictures) {
  // Logical sizes that leave partial tiles, on textures larger than the
  // copy (a scaled EFB), and both EFB pixel formats.
  struct Size {
    uint32_t w, h, texW, texH, pixelFormat;
  };
  const Size sizes[] = {{13, 7, 20, 11, 1}, {8, 8, 8, 8, 0}, {5, 9, 5, 9, 2}};
  uint32_t seed = 1;
  for (const Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " on " << s.texW << "x" << s.texH);
    // One byte per format, used only for its address. The vector is sized up front, so the
    // addresses stay valid as keys.
    std::vector<uint8_t> dests(std::size(kFormats));
    std::vector<ZezedoReadbackCopySrc> items;
    std::vector<Picture> pictures;
    for (size_t i = 0; i < std::size(kFormats); ++i) {
      pictures.push_back({s.texW, s.texH, random_picture(s.texW, s.texH, seed++)});
      add_copy(&dests[i], kFormats[i].gx, pictures.back(), s.w, s.h, s.pixelFormat);
      items.push_back({100 + i, &dests[i]});
    }
    ASSERT_TRUE(gfx::begin_frame());
    ASSERT_TRUE(gx::readback::capture_copies(stream_, items.data(), uint32_t(items.size())));
    decode_written();
    end_frame();
    // The capture just made holds the last sequence handed out, one below the next.
    const auto packet = published(rb::next_sequence(stream_) - 1);
    ASSERT_TRUE(packet);
    for (size_t i = 0; i < std::size(kFormats); ++i) {
      const CopyFormat& f = kFormats[i];
      SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << f.gx);
      // Reduced precision is expected only when the format keeps the EFB's channels and the EFB is
      // in pixel format 1; other combinations use the full 8 bits.
      const Bytes want = cpu_pack(f, pictures[i], s.w, s.h, f.raw && s.pixelFormat == 1);
      // The filler makes bytes that were never written stand out in the comparison, where zeros
      // could pass for padding.
      Bytes got(want.size(), 0xEE);
      ZezedoReadbackDest d{100 + i, got.data(), uint32_t(got.size()), false};
      ASSERT_TRUE(gx::readback::get(stream_, &d, 1));
      EXPECT_EQ(hex(got), hex(want));
    }
    // The entries must go before the destination bytes leave scope, since the next round's vector
    // may land on the same addresses.
    gx::g_gxState.copyTextures.clear();
  }
}

TEST_F(ReadbackGpu, Rgb5a3EdgeValuesAndTexelsPastTheCopy) {
  // 5 x 1 logical texels in two 4 x 4 tiles: the rest lies outside the copy.
  // Alpha 223 is the last translucent value, 224 the first opaque one.
  Picture p{5, 1, {255, 255, 255, 255, 255, 0, 0, 128, 0, 0, 0, 0, 0, 255, 0, 223, 0, 0, 255, 224}};
  uint8_t dest = 0;
  // Texture and copy have the same size here, so sampling picks each texel exactly and the words
  // can be worked out by hand.
  add_copy(&dest, 0x05, p, 5, 1, 0);
  ASSERT_TRUE(gfx::begin_frame());
  const ZezedoReadbackCopySrc item{7, &dest};
  ASSERT_TRUE(gx::readback::capture_copies(stream_, &item, 1));
  decode_written();
  end_frame();
  ASSERT_TRUE(published(1));
  // Two tiles of 32 bytes. The first four texels fill the top row of the first tile, bytes 0 to 7,
  // and the fifth opens the second tile at byte 32.
  uint8_t tile[64];
  ZezedoReadbackDest d{7, tile, 64, false};
  ASSERT_TRUE(gx::readback::get(stream_, &d, 1));
  EXPECT_EQ(tile[0] << 8 | tile[1], 0xFFFF) << "opaque white";
  EXPECT_EQ(tile[2] << 8 | tile[3], 0x4F00) << "(255, 0, 0, 128)";
  EXPECT_EQ(tile[4] << 8 | tile[5], 0x0000) << "transparent black";
  EXPECT_EQ(tile[6] << 8 | tile[7], 0x60F0) << "(0, 255, 0, 223): 3-bit alpha 6, 4-bit colour";
  for (int i = 8; i < 32; ++i) EXPECT_EQ(tile[i], 0) << "byte " << i << " lies past the copy";
  // Alpha 224 sets 0x8000 and blue 255 >> 3 leaves 31, or 0x1F.
  EXPECT_EQ(tile[32] << 8 | tile[33], 0x801F) << "(0, 0, 255, 224): opaque, 5-bit colour";
  for (int i = 34; i < 64; ++i) EXPECT_EQ(tile[i], 0) << "byte " << i << " lies past the copy";
}

TEST_F(ReadbackGpu, PeeksOfTheClearedEfbThroughTheRecorder) {
  // The frame's first pass clears to the GX copy clear colour and depth.
  gx::g_gxState.clearColor = {0.8f, 0.4f, 0.2f, 0.6f};
  gx::g_gxState.clearDepth = 0xFFFFFF;  // the far plane: reversed depth 0
  struct Case {
    uint32_t pixelFormat;
    gx::GXAlphaReadMode mode;
    // The word holds alpha, red, green and blue from the top byte down. For RGB565, red 204 >> 3 =
    // 25 widens to 25 << 3 | 25 >> 2 = 206 (0xCE), green 102 becomes 0x65 and blue 51 becomes
    // 0x31.
    uint32_t colour;  // expected word of a colour peek
  };
  // unorm8 of (0.8, 0.4, 0.2, 0.6) is (204, 102, 51, 153).
  const Case cases[] = {
      {1, gx::GX_READ_00, 0x00CF6530},  // RGBA6: (v & 0xFC) | v >> 6
      {1, gx::GX_READ_FF, 0xFFCF6530},
      {1, gx::GX_READ_NONE, 0x9ACF6530},
      {2, gx::GX_READ_00, 0x00CE6531},  // RGB565: 5-6-5 bits widened, alpha 255 unless READ_00
      {2, gx::GX_READ_FF, 0xFFCE6531},
      {0, gx::GX_READ_FF, 0xFFCC6633},
  };
  // Each case makes exactly one capture on this stream, so the sequence can be counted along with
  // the loop.
  uint64_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel format " << c.pixelFormat << ", alpha mode " << c.mode);
    gx::g_gxState.pixelFmt = c.pixelFormat;
    ASSERT_TRUE(gfx::begin_frame());
    // The second field is 1 for a colour peek and 0 for depth, followed by the position. The ids
    // are out of order, and the results below are fetched by id.
    const ZezedoReadbackPeekRequest peeks[] = {{5, 1, 10, 20}, {6, 0, 639, 479}, {4, 1, 320, 0}};
    ASSERT_TRUE(gx::readback::capture_peeks(stream_, peeks, 3, c.mode));
    decode_written();
    end_frame();
    ASSERT_TRUE(published(++sequence));
    uint32_t a = 0, depth = 0, b = 0;
    ZezedoReadbackDest d[] = {{5, &a, 4, false}, {6, &depth, 4, false}, {4, &b, 4, false}};
    ASSERT_TRUE(gx::readback::get(stream_, d, 3));
    EXPECT_EQ(a, c.colour) << std::hex << a;
    EXPECT_EQ(b, c.colour) << std::hex << b;
    // The depth word has 24 bits, and the far plane gives the largest value although the reversed
    // depth buffer holds 0 there.
    EXPECT_EQ(depth, 0xFFFFFFu) << std::hex << depth;
  }
}

TEST_F(ReadbackGpu, ColourCaptureOfTheEfbThroughTheRecorder) {
  gx::g_gxState.clearColor = {0.0f, 0.2f, 0.4f, 1.0f};
  ASSERT_TRUE(gfx::begin_frame());
  uint32_t w = 0, h = 0;
  // Called directly between begin_frame and end_frame; no request goes through the FIFO, so
  // nothing needs decoding.
  ASSERT_TRUE(rb::capture_color(stream_, 9, &w, &h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  end_frame();
  const auto packet = published(1);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->width, 640u);
  // Rows of 640 * 4 = 2560 bytes are already a multiple of 256, so this case has no row padding to
  // remove. The 3 x 2 capture covers that.
  ASSERT_EQ(packet->bytes.size(), 640u * 480 * 4);
  // The clear colour in unorm8 is 0, 51, 102, 255. Checking the first and last texel covers both
  // ends of the packet.
  EXPECT_EQ(hex(Bytes(packet->bytes.begin(), packet->bytes.begin() + 4)), "003366ff");
  EXPECT_EQ(hex(Bytes(packet->bytes.end() - 4, packet->bytes.end())), "003366ff");
}

TEST_F(ReadbackGpu, BgraCaptureOfThreeByTwoGivesTwentyFourRgbaBytes) {
  wgpu::TextureDescriptor d;
  d.size = {3, 2, 1};
  d.format = wgpu::TextureFormat::BGRA8Unorm;
  d.usage = wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::CopyDst;
  wgpu::Texture texture = zezedo::webgpu::g_device.CreateTexture(&d);
  Bytes bgra(24);
  // Values run from 1 to 231 without wrapping, so all 24 bytes differ and a misplaced channel or
  // row is visible.
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 10 + 1);
  wgpu::TexelCopyTextureInfo dst;
  dst.texture = &texture;
  wgpu::TexelCopyBufferLayout layout;
  layout.bytesPerRow = 12;
  layout.rowsPerImage = 2;
  zezedo::webgpu::g_queue.WriteTexture(&dst, bgra.data(), bgra.size(), &layout, &d.size);

  // One item with id 1 at offset 0 and 24 bytes long. This is the size of the tight result, not of
  // the staging buffer.
  auto job = rb::create_job(stream_, rb::next_sequence(stream_), rb::JobKind::ColorTarget, {{1, 0, 24}}, 24);
  job->sourceTexture = texture;
  job->width = 3;
  job->height = 2;
  // WebGPU requires rows of a texture-to-buffer copy to start at multiples of 256 bytes. Each
  // 12-byte row thus takes 256 in the buffer, and the padding must be gone from the packet.
  job->bytesPerRow = 256;
  job->format = uint32_t(wgpu::TextureFormat::BGRA8Unorm);
  run_job(job);
  const auto packet = published(1);
  ASSERT_TRUE(packet);
  Bytes want = bgra;
  // Red and blue trade places: the first texel 1, 11, 21, 31 is expected as 21, 11, 1, 31.
  for (size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
  EXPECT_EQ(hex(packet->bytes), hex(want));
  EXPECT_EQ(job->sizeClass, 512u) << "two rows of 256 bytes";
}

TEST_F(ReadbackGpu, DepthWordsFromReversedDepth) {
  for (float depth : {0.0f, 1.0f, 0.5f}) {
    SCOPED_TRACE(depth);
    wgpu::TextureDescriptor d;
    d.size = {4, 4, 1};
    d.format = wgpu::TextureFormat::Depth32Float;
    d.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
    wgpu::Texture depthTexture = zezedo::webgpu::g_device.CreateTexture(&d);
    wgpu::TextureView depthView = depthTexture.CreateView();
    wgpu::RenderPassDepthStencilAttachment ds;
    ds.view = &depthView;
    ds.depthLoadOp = wgpu::LoadOp::Clear;
    ds.depthStoreOp = wgpu::StoreOp::Store;
    ds.depthClearValue = depth;
    wgpu::RenderPassDescriptor pd;
    pd.depthStencilAttachment = &ds;
    const wgpu::CommandEncoder encoder = zezedo::webgpu::g_device.CreateCommandEncoder();
    // The pass draws nothing; its load operation alone writes the clear value to the whole depth
    // texture.
    encoder.BeginRenderPass(&pd).End();
    submit(encoder);

    const uint32_t entry[8] = {1, 2, 2, 1, 0, 0, 2, 1};  // a 2 x 1 depth rectangle
    const uint32_t params[12] = {1, 2, 0, 0, 1, 1, 1, 1, 4, 4, 0, 0};
    const auto& r = gfx::detail::resources();
    // The job's entries and parameters are written straight to the start of the shared buffers,
    // and the ranges set on the job below point there. Queue writes take effect before the later
    // submit.
    zezedo::webgpu::g_queue.WriteBuffer(r.storageBuffer, 0, entry, sizeof entry);
    zezedo::webgpu::g_queue.WriteBuffer(r.uniformBuffer, 0, params, sizeof params);
    auto job = rb::create_job(stream_, rb::next_sequence(stream_), rb::JobKind::EfbGather, {{1, 0, 8}}, 8);
    job->depthView = depthView;
    // The entry reads only depth, but the job is still given a colour view, here a zeroed 4 x 4
    // texture of 64 bytes.
    job->colorView = copy_texture({4, 4, Bytes(64)})->view;
    job->gatherEntries = {0, sizeof entry};
    job->gatherParams = {0, sizeof params};
    job->totalWords = 2;
    run_job(job);
    const auto packet = published(job->packet->sequence);
    ASSERT_TRUE(packet);
    uint32_t words[2];
    std::memcpy(words, packet->bytes.data(), 8);
    // Depth is reversed: 0 is the far plane, 0xFFFFFF, and 1 is the near plane, 0. Halfway is
    // 8388607.5, and the expected word is the upper neighbour, 0x800000.
    const uint32_t want = depth == 0.0f ? 0xFFFFFF : depth == 1.0f ? 0 : 0x800000;
    EXPECT_EQ(words[0], want) << std::hex << words[0];
    EXPECT_EQ(words[1], want);
  }
}

TEST_F(ReadbackGpu, StagingSizeClassesAndThePoolCap) {
  // Classes are powers of two with a floor of 256; an exact power stays in its own class.
  EXPECT_EQ(rb::gpu::size_class(10), 256u);
  EXPECT_EQ(rb::gpu::size_class(256), 256u);
  EXPECT_EQ(rb::gpu::size_class(300), 512u);
  EXPECT_EQ(rb::gpu::size_class(1024), 1024u);
  // A copy readback's job takes a buffer of its class from the pool.
  wgpu::Buffer pooled = rb::gpu::acquire_buffer(1024);
  rb::gpu::release_buffer(pooled, 1024);
  EXPECT_EQ(rb::gpu::pooled_bytes(), 1024u);
  uint8_t dest = 0;
  // 16 tiles of 64 bytes make exactly 1024, the class of the buffer waiting in the pool.
  add_copy(&dest, 0x06, {32, 8, random_picture(32, 8, 3)}, 32, 8, 0);  // 8 x 2 tiles of 64 bytes
  ASSERT_TRUE(gfx::begin_frame());
  const ZezedoReadbackCopySrc item{1, &dest};
  ASSERT_TRUE(gx::readback::capture_copies(stream_, &item, 1));
  decode_written();
  end_frame();
  ASSERT_TRUE(published(1));
  // The mapping callback publishes before it gives the buffer back.
  for (int i = 0; i < 5000 && rb::gpu::pooled_bytes() != 1024u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(rb::gpu::pooled_bytes(), 1024u) << "taken for the job, given back after mapping";
  // Getting the same object back shows that the job used the pooled buffer. Had it created one of
  // its own, the pool would have ended at 2048 bytes.
  EXPECT_EQ(rb::gpu::acquire_buffer(1024).Get(), pooled.Get());
  EXPECT_EQ(rb::gpu::pooled_bytes(), 0u);

  // 16 MiB at most; what would pass it is dropped.
  std::vector<wgpu::Buffer> big;
  // All 17 buffers are taken before any is returned. Returning each one at once would hand the
  // same buffer round and never fill the pool.
  for (int i = 0; i < 17; ++i) big.push_back(rb::gpu::acquire_buffer(1 << 20));
  for (wgpu::Buffer& b : big) rb::gpu::release_buffer(b, 1 << 20);
  EXPECT_EQ(rb::gpu::pooled_bytes(), 16u << 20);
  // At the cap even the smallest class is dropped, so the total does not move.
  rb::gpu::release_buffer(rb::gpu::acquire_buffer(256), 256);
  EXPECT_EQ(rb::gpu::pooled_bytes(), 16u << 20);
}

// Publishes one good packet, then makes two later jobs fail in different ways, and checks that the
// stream still offers the first.
TEST_F(ReadbackGpu, FailuresLeaveThePreviousPacket) {
  // Builds a job that reads one depth word from the live EFB. Each call takes a new sequence, so a
  // failed job that published by mistake would replace the first packet.
  auto gather = [&] {
    const uint32_t params[12] = {1, 1, 0, 0, 1, 1, 1, 1, 640, 480, 0, 0};
    const uint32_t entry[8] = {0, 0, 1, 1, 0, 0, 0, 1};
    const auto& r = gfx::detail::resources();
    zezedo::webgpu::g_queue.WriteBuffer(r.storageBuffer, 0, entry, sizeof entry);
    zezedo::webgpu::g_queue.WriteBuffer(r.uniformBuffer, 0, params, sizeof params);
    auto job = rb::create_job(stream_, rb::next_sequence(stream_), rb::JobKind::EfbGather, {{1, 0, 4}}, 4);
    const gfx::efb::State efb = gfx::efb::capture_state();
    job->depthView = efb.depthBuffer.view;
    job->colorView = efb.frameBuffer.view;
    job->gatherEntries = {0, sizeof entry};
    job->gatherParams = {0, sizeof params};
    job->totalWords = 1;
    return job;
  };
  auto first = gather();
  run_job(first);
  ASSERT_TRUE(published(1));

  // A buffer that cannot be mapped: its mapping is refused.
  auto refused = gather();
  // The steps of run_job are written out here so that the test can act between the submit and the
  // closures that start the mapping.
  gfx::detail::FramePacket packet;
  const wgpu::CommandEncoder encoder = zezedo::webgpu::g_device.CreateCommandEncoder();
  rb::gpu::encode_job(encoder, packet, refused);
  submit(encoder);
  ASSERT_TRUE(refused->buffer);
  // Claims the mapping first, so the job's own request on the same buffer is the one refused.
  refused->buffer.MapAsync(wgpu::MapMode::Read, 0, 256, wgpu::CallbackMode::AllowSpontaneous, [](auto, auto) {});
  const wgpu::Device& device = zezedo::webgpu::g_device;
  // The scope collects the validation error raised by the closures, so its text can be checked
  // here and it does not reach the device's uncaptured error callback.
  device.PushErrorScope(wgpu::ErrorFilter::Validation);
  for (auto& f : packet.afterSubmit) f();
  std::string scoped;
  zezedo::webgpu::g_instance.WaitAny(
      device.PopErrorScope(wgpu::CallbackMode::WaitAnyOnly,
                           [&](auto, auto, wgpu::StringView m) { scoped = std::string(m.view()); }),
      5'000'000'000ull);
  // The test's own mapping may have finished by then: refused either way.
  EXPECT_TRUE(scoped.find("already has a mapping pending") != std::string::npos ||
              scoped.find("is already mapped") != std::string::npos)
      << scoped;
  // The failure is reported from the mapping callback, which may come later than the refused call,
  // so the log is polled.
  for (int i = 0; i < 5000 && !zezedo_test::logged("capture failed: buffer mapping"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(zezedo_test::logged("capture failed: buffer mapping Error: "));

  // Without the GPU side nothing is encoded.
  rb::set_supported(false);
  auto unsupported = gather();
  run_job(unsupported);
  // The flag is not tied to the stream or the job, so it is switched back as soon as the job has
  // run.
  rb::set_supported(true);
  EXPECT_TRUE(zezedo_test::logged("capture failed: readback GPU resources are not initialized"));
  EXPECT_FALSE(unsupported->buffer);
  // Sequence 1 is still the latest, although two more sequences were handed out after it.
  EXPECT_EQ(rb::latest(stream_)->sequence, 1u);
}

TEST_F(ReadbackGpu, AJobDroppedBeforeMappingGivesItsBufferBack) {
  const uint64_t before = rb::gpu::pooled_bytes();
  {
    // A job with no copies and zero bytes still takes a buffer of the smallest class, 256, which
    // gives the pool a known amount to gain.
    auto job = rb::create_job(stream_, 1, rb::JobKind::CopyReadback, {{1, 0, 0}}, 0);
    gfx::detail::FramePacket packet;
    const wgpu::CommandEncoder encoder = zezedo::webgpu::g_device.CreateCommandEncoder();
    rb::gpu::encode_job(encoder, packet, job);
    EXPECT_EQ(job->sizeClass, 256u);
    EXPECT_TRUE(job->buffer);
  }  // the packet's after-submit closure and the job go here, unmapped
  EXPECT_EQ(rb::gpu::pooled_bytes(), before + 256);
}

TEST_F(ReadbackGpu, NoAsynchronousReadbackWithMsaaOrWithoutCoreFeatures) {
  // SetUp has already initialized readback, so it is shut down first; otherwise support would
  // still be on from before.
  rb::shutdown();
  EXPECT_FALSE(rb::supported());
  auto& config = zezedo::webgpu::g_graphicsConfig;
  config.msaaSamples = 4;
  rb::initialize();
  // The configuration is global, so it goes back to one sample right after the call that reads it,
  // before anything else can see four.
  config.msaaSamples = 1;
  EXPECT_FALSE(rb::supported());
  EXPECT_TRUE(zezedo_test::logged("Asynchronous readback is unavailable with MSAA"));
  const bool core = zezedo::webgpu::g_hasCoreFeatures;
  zezedo::webgpu::g_hasCoreFeatures = false;
  rb::initialize();
  zezedo::webgpu::g_hasCoreFeatures = core;
  EXPECT_FALSE(rb::supported());
  EXPECT_TRUE(zezedo_test::logged("Asynchronous readback is unavailable without core WebGPU features"));
  // Besides proving that both refusals can be undone, this leaves readback initialized for
  // TearDown.
  rb::initialize();
  EXPECT_TRUE(rb::supported());
}

// A group covers 64 words, and WebGPU's default limit is 65535 groups per dimension, so the rest
// spills into y. 64 * 65535 + 1 words need 65536 groups, dispatched as 65535 x 2. The largest
// count needs 67108864 groups, so y is 1025; rounding up by adding 63 in 32 bits would overflow
// there. Zero words still give 1 x 1.
TEST_F(ReadbackGpu, DispatchSplitsPast65535Groups) {
  struct Case {
    uint32_t words, x, y;
  };
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {64, 1, 1}, {65, 2, 1}, {64 * 65535, 65535, 1},
                        {64 * 65535 + 1, 65535, 2}, {0xFFFFFFFF, 65535, 1025}};
  for (const Case& c : cases) {
    const rb::gpu::Dispatch d = rb::gpu::dispatch_for(c.words);
    EXPECT_EQ(d.x, c.x) << c.words;
    EXPECT_EQ(d.y, c.y) << c.words;
  }
}

TEST_F(ReadbackGpu, BothShadersCompileWithTintAndDrawTheSameOnDawn) {
  const std::string pack = temp_file(rb::gpu::copy_pack_source());
  const std::string gather = temp_file(rb::gpu::efb_gather_source());
  // The check must print nothing; any message or a failing exit status makes the string non-empty.
  EXPECT_EQ(run(std::string(QV_NODE) + " " + TINT_CHECK_JS + " " + QV_NPM_WEBGPU + " " + pack + " " + gather), "");
  // The surfaceless EGL platform lets Mesa create a context without a display server.
  const std::string dawn = std::string("EGL_PLATFORM=surfaceless ") + QV_NODE + " " + READBACK_DAWN_JS + " " +
                           QV_NPM_WEBGPU + " ";

  // Copy pack: RGBA8 of a 9 x 6 copy (two plane pairs per tile) from 12 x 8.
  const Picture p{12, 8, random_picture(12, 8, 77)};
  // A 9 x 6 copy takes 3 x 2 tiles of 4 x 4 texels. Six tiles of 64 bytes make 384 bytes, or 96
  // words, and the job's sizes below must agree with that.
  const uint32_t params[16] = {3, 6, 4, 4, 64, 3, 9, 6, 12, 8, 96, 0, 1, 0, 0, 0};
  const auto& r = gfx::detail::resources();
  zezedo::webgpu::g_queue.WriteBuffer(r.uniformBuffer, 0, params, sizeof params);
  auto job = rb::create_job(stream_, rb::next_sequence(stream_), rb::JobKind::CopyReadback, {{1, 0, 384}}, 384);
  job->copies.push_back({copy_texture(p), {0, 64}, 96});
  run_job(job);
  auto packet = published(job->packet->sequence);
  ASSERT_TRUE(packet);
  EXPECT_EQ(hex(packet->bytes), run(dawn + "pack " + pack + " 12 8 " + hex(p.texels) + " " +
                                    hex(bytes_of(params, 16)) + " 96"));
  // The same bytes are checked a second time against the CPU packer, so an error common to both
  // shader runs would still be found.
  EXPECT_EQ(hex(packet->bytes), hex(cpu_pack({0x06, Enc::RGBA8, true}, p, 9, 6, true)));

  // Gather: colour peeks in every pixel format and alpha mode, a depth
  // rectangle, on an 8 x 4 target read at half scale.
  const Picture colour{8, 4, random_picture(8, 4, 78)};
  const uint32_t entries[][8] = {{0, 0, 1, 1, 0, 1, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 0, 1, 1, 2, 1, 2, 1},
                                 {3, 1, 2, 1, 3, 1, 0, 2}, {0, 1, 2, 1, 5, 1, 2, 2}, {1, 0, 3, 2, 7, 0, 0, 1},
                                 {2, 1, 1, 1, 13, 1, 2, 0}};
  // Each entry starts with x, y, width, height and its first output word. The areas 1, 1, 1, 2, 2,
  // 6 and 1 add up to 14, and each entry's first word is the sum of the areas before it.
  const uint32_t words = 14;
  // Two target pixels per logical pixel in both directions make the 8 x 4 target a 4 x 2 picture.
  // The fourth entry starts at x = 3 and is two wide, so it also covers a position past the right
  // edge.
  const uint32_t gp[12] = {7, words, 0, 0, 2, 1, 2, 1, 8, 4, 0, 0};
  zezedo::webgpu::g_queue.WriteBuffer(r.storageBuffer, 0, entries, sizeof entries);
  // Reusing offset 0 does not disturb the pack job, whose packet has already been published.
  zezedo::webgpu::g_queue.WriteBuffer(r.uniformBuffer, 0, gp, sizeof gp);
  wgpu::TextureDescriptor dd;
  dd.size = {8, 4, 1};
  dd.format = wgpu::TextureFormat::Depth32Float;
  dd.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  wgpu::Texture depthTexture = zezedo::webgpu::g_device.CreateTexture(&dd);
  wgpu::TextureView depthView = depthTexture.CreateView();
  wgpu::RenderPassDepthStencilAttachment ds;
  ds.view = &depthView;
  ds.depthLoadOp = wgpu::LoadOp::Clear;
  ds.depthStoreOp = wgpu::StoreOp::Store;
  // 0.375 is exact in binary, so the value given to the script as text is the same depth as the
  // one cleared here.
  ds.depthClearValue = 0.375f;
  wgpu::RenderPassDescriptor pd;
  pd.depthStencilAttachment = &ds;
  const wgpu::CommandEncoder encoder = zezedo::webgpu::g_device.CreateCommandEncoder();
  encoder.BeginRenderPass(&pd).End();
  submit(encoder);
  job = rb::create_job(stream_, rb::next_sequence(stream_), rb::JobKind::EfbGather, {{1, 0, words * 4}}, words * 4);
  job->depthView = depthView;
  job->colorView = copy_texture(colour)->view;
  job->gatherEntries = {0, sizeof entries};
  job->gatherParams = {0, sizeof gp};
  job->totalWords = words;
  run_job(job);
  packet = published(job->packet->sequence);
  ASSERT_TRUE(packet);
  // The counts are in 32-bit words: seven entries of eight make 56, followed by the 12 parameters.
  EXPECT_EQ(hex(packet->bytes), run(dawn + "gather " + gather + " 8 4 " + hex(colour.texels) + " 0.375 " +
                                    hex(bytes_of(&entries[0][0], 56)) + " " + hex(bytes_of(gp, 12)) + " " +
                                    std::to_string(words)));
}

}  // namespace
