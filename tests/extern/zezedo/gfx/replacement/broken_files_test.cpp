// Broken and hostile pack files through the path a player's pack takes: a
// pack folder loaded as a group, a draw asking for the texture, a loader
// worker reading the file, the frame's streaming step. Each is refused with
// a line naming the file and why, costs no more memory than it holds, and the
// draw goes on without it.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "support.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/replacement/decode_gate.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/texture_packs.h"

namespace {

using namespace zezedo;
using namespace zezedo::texture;
namespace tr = zezedo::gfx::texture_replacement;
namespace hooks = zezedo::gfx::texture_replacement::testing;

constexpr uint32_t kWait = 60000;  // a bound for a hung worker, never reached when all is well

// A 1-bit grey picture of zeros written by libpng: deflate shrinks it about
// a thousand times, so a few kilobytes claim a gigabyte of pixels.
std::vector<uint8_t> grey_png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row((width + 7) / 8, 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Peak resident memory from here on, when the kernel lets it be reset.
struct PeakMemory {
  bool reset = false;
  PeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    reset = bool(clear);
  }
  static uint64_t kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
    return 0;
  }
  // Growth of the peak over what is resident now.
  // What is resident is read first: the peak read after it is never below it.
  static uint64_t grown_mib() {
    const uint64_t resident = kib("VmRSS:");
    const uint64_t peak = kib("VmHWM:");
    return (peak - std::min(peak, resident)) / 1024;
  }
};

struct BrokenFiles : ::testing::Test {
  qvtest::LogCapture log;
  qvtest::RecordingUploader uploader;
  qvtest::TempDir dir;
  std::vector<uint8_t> texels = std::vector<uint8_t>(32, 7);  // an 8x8 CMPR texture of the game
  gx::GXTexObj_ obj;
  std::string stem;  // its pack name without the extension
  int packs = 0;

  void SetUp() override {
    obj.data = texels.data();
    obj.width = 8, obj.height = 8, obj.fmt = 14;
    const std::string name = tr::build_texture_replacement_name(build_source_key(obj));
    stem = name.substr(0, name.size() - 4);
  }
  void TearDown() override {
    tr::shutdown();
    webgpu::g_maxTextureDimension2D = webgpu::kDefaultMaxTextureDimension2D;
    webgpu::g_bcTexturesSupported = false;
  }

  struct Outcome {
    bool drawn = false;
    std::vector<std::string> lines;  // the loader's lines about the file
  };
  // The pack folder with this one file, as a group; the draw asks for it,
  // the worker reads it and the frame's end takes the result.
  Outcome load(const std::string& extension, const std::vector<uint8_t>& bytes) {
    // A folder of its own, so the lines name this file alone.
    const std::filesystem::path folder = dir / ("pack" + std::to_string(++packs));
    const std::filesystem::path path = folder / (stem + extension);
    qvtest::write_bytes(path, bytes);
    const ReplacementGroupRef group = load_replacement_group(folder.string(), 0);
    EXPECT_EQ(replacement_count(*group), 1u);
    Outcome outcome;
    if (group->registrations.empty()) return outcome;
    const uint64_t id = group->registrations[0].id;
    // A DDS file's thumbnail is read first; a whole small picture is drawn
    // from it.
    if (extension == ".dds") {
      EXPECT_TRUE(hooks::wait_for_completions(id, 1, kWait));
      tr::process_streaming();
    }
    auto hit = tr::find_source_replacement(obj, build_source_key(obj));
    EXPECT_TRUE(hit);
    if (hit && !hit->texture) {
      EXPECT_TRUE(hooks::wait_for_completions(id, 1, kWait));
      tr::process_streaming();
      hit = tr::find_source_replacement(obj, build_source_key(obj));
    }
    outcome.drawn = hit && hit->texture;
    for (const auto& line : log.matching(path.string())) outcome.lines.push_back(line);
    unregister_replacements(*group);
    std::filesystem::remove(path);
    return outcome;
  }
};

std::vector<uint8_t> dxt1(uint32_t width, uint32_t height, uint64_t dataBytes) {
  qvtest::DdsBuilder b;
  b.width = width, b.height = height, b.dataBytes = dataBytes;
  return b.bytes();
}

TEST_F(BrokenFiles, EachRefusedFileIsNamedWithItsReasonAndTheDrawGoesOn) {
  webgpu::g_bcTexturesSupported = true;
  webgpu::g_maxTextureDimension2D = 16384;  // what llvmpipe and most desktop GPUs grant
  ASSERT_EQ(std::system(("convert -size 32x32 gradient:red-blue " + qvtest::quoted(dir / "ok.png")).c_str()), 0);
  const std::vector<uint8_t> png = qvtest::read_bytes(dir / "ok.png");
  qvtest::DdsBuilder dxt3;
  std::memcpy(dxt3.fourcc, "DXT3", 4);
  dxt3.dataBytes = 16;
  std::vector<uint8_t> noMagic = dxt1(8, 8, 32);
  noMagic[0] = 'X';
  qvtest::DdsBuilder noCaps;
  noCaps.width = noCaps.height = 8, noCaps.dataBytes = 40;
  noCaps.mipmapped(2).caps = 0x1000;
  struct Case {
    const char* what;
    const char* extension;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"a good DDS", ".dds", dxt1(8, 8, 32), nullptr},
      {"a good PNG", ".png", png, nullptr},
      {"a cut PNG", ".png", {png.begin(), png.begin() + png.size() / 2}, "libpng encountered an error: "},
      {"a cut DDS", ".dds", dxt1(8, 8, 20), "cut short: 20 bytes of texel data where 32 are needed"},
      {"no magic", ".dds", noMagic, "not a DDS file"},
      {"an unknown FourCC", ".dds", dxt3.bytes(), "unsupported FourCC \"DXT3\""},
      {"levels without caps", ".dds", noCaps.bytes(), "2 levels without the mip-map caps"},
      {"too wide for the device", ".dds", dxt1(32768, 4, 64 << 10),
       "32768x4 is beyond the device's limit of 16384 texels a side"},
      {"a picture not a PNG", ".png", {'n', 'o', 't'}, "libpng unable to read IHDR: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = load(c.extension, c.bytes);
    EXPECT_EQ(outcome.drawn, c.reason == nullptr);
    if (!c.reason) {
      EXPECT_TRUE(outcome.lines.empty()) << outcome.lines.front();
      continue;
    }
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_NE(outcome.lines[0].find("zezedo::texture: texture_replacement: failed to load texture "), std::string::npos)
        << outcome.lines[0];
    EXPECT_NE(outcome.lines[0].find(c.reason), std::string::npos) << outcome.lines[0];
  }
  EXPECT_EQ(uploader.labels.size(), 2u) << "only the good files became textures";
  EXPECT_EQ(log.count("libpng:"), 0u) << "libpng's own messages stay in the line";
}

TEST_F(BrokenFiles, OversizedPicturesAreRefusedFromTheirHeaderWithoutTheirMemory) {
  // Nothing bigger than the device's limit is decoded: a real deflate bomb
  // against the limit every device grants.
  const std::vector<uint8_t> bomb = grey_png(16384, 16384);
  ASSERT_FALSE(bomb.empty());
  ASSERT_LT(bomb.size(), 64u << 10);
  PeakMemory peak;
  Outcome outcome = load(".png", bomb);
  EXPECT_FALSE(outcome.drawn);
  ASSERT_EQ(outcome.lines.size(), 1u);
  EXPECT_NE(outcome.lines[0].find("16384x16384 is beyond the device's limit of 8192 texels a side"),
            std::string::npos)
      << outcome.lines[0];
  if (peak.reset) EXPECT_LT(PeakMemory::grown_mib(), 256u);

  // Within a larger device's limit, a file that holds only its header and
  // the first bytes of its data costs what it held, not width x height x 4.
  webgpu::g_maxTextureDimension2D = 16384;
  const std::vector<uint8_t> headerOnly(bomb.begin(), bomb.begin() + 69);
  PeakMemory again;
  outcome = load(".png", headerOnly);
  EXPECT_FALSE(outcome.drawn);
  ASSERT_EQ(outcome.lines.size(), 1u);
  EXPECT_NE(outcome.lines[0].find("libpng encountered an error: "), std::string::npos) << outcome.lines[0];
  if (again.reset) EXPECT_LT(PeakMemory::grown_mib(), 256u);

  // A raw picture registered in memory meets the same limit.
  static const std::vector<uint8_t> wide(20000 * 4, 0);
  register_replacement(TexturePointerKey{texels.data()}, {wide.data(), wide.size(), 20000, 1, 1, 0x46, "wide"}, {});
  const auto hit = tr::find_pointer_replacement(obj);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->texture, nullptr);
  EXPECT_EQ(log.count("failed to load texture wide: 20000x1 is beyond the device's limit of 16384"), 1u);
  EXPECT_TRUE(uploader.labels.empty());
}

// Valid pictures that decode large (4 MiB each from a file of a few
// hundred bytes), one per game texture, in one pack folder.
struct LargePictures : BrokenFiles {
  static constexpr uint64_t kBound = 10ull << 20;
  std::vector<std::vector<uint8_t>> texels;
  std::vector<gx::GXTexObj_> objs = std::vector<gx::GXTexObj_>(6);
  ReplacementGroupRef group;

  void SetUp() override {
    BrokenFiles::SetUp();
    hooks::set_worker_count(4);
    hooks::set_decoded_bytes_bound(kBound);
    const std::vector<uint8_t> png = grey_png(1024, 1024);
    const std::filesystem::path folder = dir / "large";
    for (size_t i = 0; i < objs.size(); ++i) {
      texels.emplace_back(32, uint8_t(20 + i));
      objs[i].data = texels[i].data();
      objs[i].width = 8, objs[i].height = 8, objs[i].fmt = 14;
      const std::string name = tr::build_texture_replacement_name(build_source_key(objs[i]));
      qvtest::write_bytes(folder / (name.substr(0, name.size() - 4) + ".png"), png);
    }
    group = load_replacement_group(folder.string(), 0);
    ASSERT_EQ(replacement_count(*group), objs.size());
  }
  void TearDown() override {
    BrokenFiles::TearDown();
    hooks::set_decoded_bytes_bound(0);
    hooks::set_worker_count(0);
  }
  static size_t waiting() {
    std::lock_guard lock(s_jobMutex);
    return size_t(std::count_if(s_workerCompletions.begin(), s_workerCompletions.end(),
                                [](const LoadCompletion& c) { return c.texture.has_value(); }));
  }
  // Every texture asked for, then the first two decoded.
  void draw_all_and_wait_for_two() {
    for (const auto& o : objs) EXPECT_FALSE(tr::find_source_replacement(o, build_source_key(o))->texture);
    for (int i = 0; i < 600000 && waiting() < 2; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
};

// The workers hold no more decoded pictures than the bound, and wait for the
// frames to publish what they decoded before taking more.
TEST_F(LargePictures, DecodedPicturesWaitForRoomUntilTheFramesPublishThem) {
  draw_all_and_wait_for_two();
  // Two fit; the other workers wait at the gate, however long no frame ends.
  ASSERT_EQ(waiting(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waiting(), 2u);
  EXPECT_EQ(hooks::decoded_bytes_held(), 8ull << 20);

  // What a frame publishes lets as much in again.
  size_t drawn = 0;
  for (int frame = 0; frame < 600000 && drawn < objs.size(); ++frame) {
    EXPECT_LE(hooks::decoded_bytes_held(), kBound);
    tr::process_streaming();
    drawn = 0;
    for (const auto& o : objs) drawn += tr::find_source_replacement(o, build_source_key(o))->texture != nullptr;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(drawn, objs.size());
  EXPECT_EQ(uploader.labels.size(), objs.size());
  EXPECT_EQ(hooks::decoded_bytes_held(), 0u) << "published textures leave the bound";
}

TEST_F(LargePictures, ShutdownDoesNotWaitForWorkersWaitingForRoom) {
  draw_all_and_wait_for_two();
  ASSERT_EQ(waiting(), 2u);
  tr::shutdown();  // hangs if the waiting workers never see the stop
  EXPECT_EQ(hooks::decoded_bytes_held(), 0u);
  EXPECT_EQ(log.count("failed to load texture"), 0u) << "a stop is no failure";
  // The loader starts again with the gate open.
  group = load_replacement_group((dir / "large").string(), 0);
  const auto& o = objs[0];
  const auto hit = tr::find_source_replacement(o, build_source_key(o));
  ASSERT_TRUE(hit);
  EXPECT_FALSE(hit->texture);
  ASSERT_TRUE(hooks::wait_for_completions(hit->id, 1, kWait));
  tr::process_streaming();
  EXPECT_TRUE(tr::find_source_replacement(o, build_source_key(o))->texture);
}

TEST(DecodeGate, RoomIsSharedAndAPictureLargerThanTheBoundWaitsUntilAlone) {
  gfx::DecodeGate gate(10);
  gfx::DecodeGate::Pass a = gate.enter(4);
  gfx::DecodeGate::Pass b = gate.enter(6);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(gate.in_use(), 10u);
  std::atomic<bool> admitted{false};
  std::thread large([&] {
    gfx::DecodeGate::Pass c = gate.enter(25);
    admitted = bool(c);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(admitted) << "no room while others hold it";
  a.release();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(admitted) << "25 never fits beside 6";
  { gfx::DecodeGate::Pass moved = std::move(b); }  // a moved pass leaves once
  large.join();
  EXPECT_TRUE(admitted) << "alone, it goes";
  EXPECT_EQ(gate.in_use(), 0u);

  // Closing wakes a waiter with nothing and refuses until reopened.
  gfx::DecodeGate::Pass full = gate.enter(10);
  std::thread waiter([&] { admitted = bool(gate.enter(1)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.close();
  waiter.join();
  EXPECT_FALSE(admitted);
  EXPECT_FALSE(gate.enter(1));
  gate.reopen();
  full = gfx::DecodeGate::Pass();
  EXPECT_EQ(gate.in_use(), 0u);
  EXPECT_TRUE(gate.enter(1));
}

}  // namespace
