// Every value a well-formed command can carry decodes: the host's FIFO
// reader and the decoder size vertices alike, reserved component types drop
// the draw with one line, and random register states written as raw CP, BP
// and XF loads configure and generate their shader without a fatal.
#include <gtest/gtest.h>

#include <random>

#include "commands.hpp"
#include "runtime/hw/gx_fifo.h"
#include "support.hpp"
#include "zezedo/lib/gx/shader/pipeline_config.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/vertex_size.hpp"

namespace {

using namespace zezedo::gx;
namespace f = zezedo::gx::fifo;

struct Fatal {
  std::string text;
};

void stop_on_fatal(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  gxtest::capture(level, module, message, length);
  if (level == ZEZEDO_LOG_FATAL) throw Fatal{std::string(message, length)};
}

class RegisterValues : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    zezedo::g_config.logCallback = stop_on_fatal;
  }
  // Decodes what was written; the text of a fatal, empty without one.
  std::string decode() {
    try {
      decode_written();
    } catch (const Fatal& e) {
      return e.text;
    }
    return {};
  }
  void load_format(uint32_t vcdLo, uint32_t vcdHi, uint32_t a, uint32_t b, uint32_t c, uint8_t fmt = 0) {
    gxcmd::cp(0x50, vcdLo);
    gxcmd::cp(0x60, vcdHi);
    gxcmd::cp(uint8_t(0x70 + fmt), a);
    gxcmd::cp(uint8_t(0x80 + fmt), b);
    gxcmd::cp(uint8_t(0x90 + fmt), c);
  }
};

struct Registers {
  const char* what;
  uint32_t vcdLo, vcdHi, a, b, c;
  uint32_t bytes;  // worked out by hand from the attribute sizes
};

// Position XYZ F32 is 12 bytes throughout (VAT A bits 0-3 = 0x9).
constexpr Registers kHandCases[] = {
    {"direct normal, NBT3 bit without NBT", 1u << 9 | 1u << 11, 0, 0x80000000u | 4u << 10 | 0x9, 0, 0, 12 + 12},
    {"direct normal, NBT and NBT3", 1u << 9 | 1u << 11, 0, 0x80000200u | 4u << 10 | 0x9, 0, 0, 12 + 36},
    {"16-bit indexed normal, NBT3 bit without NBT", 1u << 9 | 3u << 11, 0, 0x80000000u | 0x9, 0, 0, 12 + 2},
    {"16-bit indexed normal, NBT3", 1u << 9 | 3u << 11, 0, 0x80000200u | 0x9, 0, 0, 12 + 6},
    {"8-bit indexed normal, NBT3", 1u << 9 | 2u << 11, 0, 0x80000200u | 0x9, 0, 0, 12 + 3},
    {"reserved position type 5", 1u << 9 | 1u << 13, 0, 5u << 1 | 1 | 5u << 14, 0, 0, 0 + 4},
    {"reserved colour type 7 and coordinate type 6", 1u << 9 | 1u << 13, 1, 0x9 | 7u << 14 | 6u << 22 | 1u << 21, 0, 0,
     12 + 0 + 0},
    {"matrix indices, colour RGB565, coordinate 7 U16 S", 0x3 | 1u << 9 | 1u << 15, 1u << 14, 0x9 | 0u << 18, 0,
     2u << 24, 2 + 12 + 2 + 2},
};

TEST_F(RegisterValues, HostReaderAndDecoderSizeVerticesAlike) {
  auto decoder_size = [&](const Registers& r) {
    load_format(r.vcdLo, r.vcdHi, r.a, r.b, r.c, 3);
    EXPECT_EQ(decode(), "");
    return f::vertex_size(3);
  };
  for (const Registers& r : kHandCases) {
    EXPECT_EQ(rt::gxVertexSize(r.vcdLo, r.vcdHi, r.a, r.b, r.c), r.bytes) << r.what;
    EXPECT_EQ(decoder_size(r), r.bytes) << r.what;
  }
  std::mt19937 rng(58);
  for (int i = 0; i < 2000; ++i) {
    const Registers r{"random",
                      uint32_t(rng()) & 0x1FFFF,
                      uint32_t(rng()) & 0xFFFF,
                      uint32_t(rng()),
                      uint32_t(rng()),
                      uint32_t(rng()),
                      0};
    ASSERT_EQ(decoder_size(r), rt::gxVertexSize(r.vcdLo, r.vcdHi, r.a, r.b, r.c))
        << std::hex << r.vcdLo << " " << r.vcdHi << " " << r.a << " " << r.b << " " << r.c;
  }
}

// A draw sized by the host's rule leaves the decoder on the next command.
TEST_F(RegisterValues, DrawWithNbt3BitAloneKeepsTheStreamInStep) {
  load_format(1u << 9 | 1u << 11, 0, 0x80000000u | 4u << 10 | 0x9, 0, 0);
  gxcmd::draw(GX_DRAW_TRIANGLES, 0, 3, std::vector<uint8_t>(3 * 24, 0));
  gxcmd::bp(0xF3, 0x123456);  // TEV konst register, plain storage
  EXPECT_EQ(decode(), "");
  EXPECT_EQ(g_gxState.bpRegs[0xF3] & 0xFFFFFF, 0x123456u);
}

TEST_F(RegisterValues, ReservedComponentTypeDropsTheDrawWithOneLine) {
  load_format(1u << 9 | 1u << 13, 0, 0x9 | 6u << 14, 0, 0);  // colour type 6: no bytes
  for (int i = 0; i < 2; ++i) gxcmd::draw(GX_DRAW_TRIANGLES, 0, 3, std::vector<uint8_t>(3 * 12, 0));
  gxcmd::bp(0xF3, 0x654321);
  EXPECT_EQ(decode(), "");
  EXPECT_EQ(g_gxState.bpRegs[0xF3] & 0xFFFFFF, 0x654321u);
  EXPECT_EQ(count(zezedo::gfx::RecordingFrame::Command::Draw), 0u);
  const auto errors = gxtest::lines(ZEZEDO_LOG_ERROR);
  ASSERT_GE(errors.size(), 1u);
  EXPECT_NE(errors[0].find("reserved component type"), std::string::npos) << errors[0];
}

// A sized draw whose primitive byte names no primitive, and a draw whose
// vertices have no position: each is skipped with one line, the stream goes on.
TEST_F(RegisterValues, DrawsThatCannotBeDrawnAreSkippedWithOneLine) {
  load_format(1u << 13, 0, 5u << 14, 0, 0);  // colour 0 RGBA8 alone
  gxcmd::draw(GX_DRAW_TRIANGLES, 0, 3, std::vector<uint8_t>(3 * 4, 0));
  load_format(1u << 9, 0, 0x9, 0, 0);
  gxcmd::draw_sized(0xF8, 0, std::vector<uint8_t>(3 * 12, 0));
  gxcmd::bp(0xF3, 0x112233);
  EXPECT_EQ(decode(), "");
  EXPECT_EQ(g_gxState.bpRegs[0xF3] & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(count(zezedo::gfx::RecordingFrame::Command::Draw), 0u);
  const auto errors = gxtest::lines(ZEZEDO_LOG_ERROR);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("no position"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("no primitive"), std::string::npos) << errors[1];
}

// What the compile worker does with a configuration the cache is asked for.
uint32_t gGenerated = 0;
uint64_t generate(const PipelineConfig& config, const zezedo::gfx::RenderTargetLayout&, bool) {
  if (!pipeline_config_valid(config)) return 0;
  const std::string source =
      build_shader_source(config.shaderConfig, DstAlphaMode(gGenerated % 3), gGenerated % 2 ? kNoNormalTarget : 1);
  if (source.find("fn fs_main") != std::string::npos) ++gGenerated;
  return 1;
}
uint64_t generate_uber(const PipelineConfig& config, const zezedo::gfx::RenderTargetLayout&) {
  (void)build_uber_shader_source(uber_pipeline_config(config), DstAlphaMode::None, kNoNormalTarget);
  return 2;
}

// Random values in every register that shapes a shader, written as the
// console's loads, then a draw: its configuration and module are made as a
// draw makes them.
TEST_F(RegisterValues, RandomRegisterStatesGenerateTheirShaders) {
  static uint8_t arrays[4096] = {};
  zezedo::gx::set_guest_memory(arrays, sizeof arrays);
  g_drawHooks.find_pipeline = generate;
  g_drawHooks.find_uber_pipeline = generate_uber;
  gGenerated = 0;
  std::mt19937 rng(5858);
  auto any = [&] { return uint32_t(rng()); };
  for (uint32_t attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr) {
    gxcmd::array_base(attr, arrays, sizeof arrays, false);
    gxcmd::cp(uint8_t(0xB0 + attr - GX_VA_POS), 16);
  }
  const int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    // Position XYZ F32 direct, the rest random; reserved types (which drop
    // the draw) in one round of eight.
    uint32_t vat[3] = {(any() & ~0xFu) | 0x9, any(), any()};
    if (round % 8 != 0)
      for (uint32_t attr = GX_VA_NRM; attr <= GX_VA_TEX7; ++attr) {
        const auto& place = zezedo::vertex::kFieldPlaces[attr - GX_VA_POS];
        const uint32_t type = vat[place.word] >> place.type & 7;
        vat[place.word] = (vat[place.word] & ~(7u << place.type)) | (type % 5) << place.type;
      }
    load_format(any() & 0x1FF | 1u << 9 | (any() & 0xFF) << 11, any() & 0xFFFF, vat[0], vat[1], vat[2]);
    for (uint8_t reg :
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
          0x12, 0x13, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x32, 0x33, 0x40, 0xC0, 0xC1, 0xC2,
          0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xE0, 0xE1, 0xE2, 0xE3,
          0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0x00})
      gxcmd::bp(reg, any());
    gxcmd::xf(0x1009, {any() % 3});
    gxcmd::xf(0x100E, {any(), any(), any(), any()});
    gxcmd::xf(0x103F, {any() % 9});
    std::vector<uint32_t> gens(8), posts(8);
    for (uint32_t& w : gens) w = any();
    for (uint32_t& w : posts) w = any();
    gxcmd::xf(0x1040, gens);
    gxcmd::xf(0x1050, posts);
    ASSERT_EQ(decode(), "") << "round " << round;
    for (uint8_t prim : {GX_DRAW_TRIANGLES, GX_DRAW_LINES, GX_DRAW_POINTS}) {
      gxcmd::draw(prim, 0, 3, std::vector<uint8_t>(3 * f::vertex_size(0), 0));
      ASSERT_EQ(decode(), "") << "round " << round << " primitive " << int(prim);
    }
  }
  // Most states draw (some are refused as invalid configurations or dropped).
  EXPECT_GT(gGenerated, uint32_t(rounds));
}

// A stage that reads a konst selection no load has written (the record's
// "unset") reads the register's reset value and generates.
TEST_F(RegisterValues, AKonstSelectionNeverWrittenGenerates) {
  g_drawHooks.find_pipeline = generate;
  gGenerated = 0;
  load_format(1u << 9, 0, 0x9, 0, 0);
  gxcmd::bp(0xC1, 6u << 13 | 6u << 4);  // alpha: A and D from konst
  gxcmd::bp(0xC0, 14u << 12 | 14u);     // colour: A and D from konst
  gxcmd::bp(0x00, 0);                   // one stage
  gxcmd::draw(GX_DRAW_TRIANGLES, 0, 3, std::vector<uint8_t>(3 * 12, 0));
  EXPECT_EQ(decode(), "");
  EXPECT_EQ(gGenerated, 1u);
}

}  // namespace
