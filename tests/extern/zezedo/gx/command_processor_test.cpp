/*
 * Drives the GX command decoder with hand-written streams and checks how many bytes it takes, what
 * it leaves in g_gxState and g_pending, and what it logs. Tests queue commands with the gxcmd
 * writers; decode_written then runs them and gives back the byte count, with kDrawDoneFlag set
 * when a draw-done ended the call. State changes only at that decode, so a test clears
 * g_gxState.dirty before it and reads the flags after it. Bad input comes in two grades: some
 * commands are reported in the log without stopping the program, while malformed streams abort and
 * therefore run in a child process.
 */
#include "zezedo/lib/gx/stream/command_processor.hpp"

#include <cmath>
#include <csignal>
#include <functional>

#include <fmt/format.h>

#include "child.h"
#include "commands.hpp"
#include "support.hpp"

namespace {

using namespace zezedo::gx;
namespace f = zezedo::gx::fifo;
using gxtest::lines;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;

// Starts the tests with four mapped matrix arrays and a vertex format of 12 bytes a vertex, so
// indexed loads and draws can be written without further set-up.
class CommandProcessor : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    // Matrix arrays for the indexed loads: 4 matrices of 12 words, stride 48.
    for (uint32_t i = 0; i < 48; ++i) matrices_[i] = std::bit_cast<uint32_t>(float(i));
    // The four matrix arrays have consecutive attribute numbers, 21 to 24, in the order of the
    // indexed loads A to D, so one loop maps them all to the same 192 bytes.
    for (uint32_t a = GX_POS_MTX_ARRAY; a <= GX_LIGHT_ARRAY; ++a) {
      gxcmd::array_base(a, matrices_, sizeof matrices_, true);
      // Stride registers start at 0xB0 for GX_VA_POS, which is 9, hence the 0xA7: attribute 21
      // gives register 0xBC.
      gxcmd::cp(uint8_t(0xA7 + a), 48);
    }
    gxcmd::position_only_format();
    // The set-up commands are drained before g_pending is reset, so nothing they cause is counted
    // in a test.
    f::drain();
    g_pending = {};
  }
  // The array bases hold this address, not a copy, so the words must stay in place while a test
  // decodes indexed loads.
  uint32_t matrices_[48];
  // Lends its address wherever a command needs a texel, palette or copy pointer; the tests compare
  // the address and not the value.
  int texel_ = 0;
};

// Three vertices of 12 zero bytes each, matching the position-only format.
const std::vector<uint8_t> kTriangle(36, 0);

// One command and the size it must have, checked against both the writer and the decoder.
struct Row {
  const char* name;
  std::function<void()> write;
  uint32_t length;  // bytes the command takes, opcode included
};

// Every opcode and subcommand, each followed by a draw-done write: process
// must stop exactly after that, so the command took exactly its length.
TEST_F(CommandProcessor, EveryCommandConsumesItsExactLength) {
  using namespace gxcmd;
  const float m16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The rows that use these arrays or the fixture's members capture by reference, which holds
  // because the rows are run before this function returns.
  const float five[5] = {1, 2, 3, 4, 5};
  const Row rows[] = {
      {"NOP", [] { nop(); }, 1},
      {"NOP 0x07", [] { f::write_u8(0x07); }, 1},
      {"CP load", [] { cp(0x30, 3); }, 6},
      {"CP load 0x0F",
       [] {
         // The low three bits of the opcode must not matter here: 0x0F has to decode as the CP
         // load 0x08, just as 0x07 is a NOP and 0x67 a BP load.
         f::write_u8(0x0F);
         f::write_u8(0x30);
         f::write_u32(6);
       },
       6},
      {"XF load of 1 word", [] { xf(0x1005, {0}); }, 9},
      {"XF load of 2 words",
       [] {
         // One opcode byte, a 4-byte header and two 4-byte words make 13.
         xf(0x100A, {1, 2});
       },
       13},
      {"XF load of 16 words", [] { xf(0x0600, std::vector<uint32_t>(16, 0)); }, 69},
      {"indexed load A", [] { indexed(GX_LOAD_INDX_A, 1, 0x000, 12); }, 5},
      {"indexed load B", [] { indexed(GX_LOAD_INDX_B, 0, 0x400, 9); }, 5},
      {"indexed load C", [] { indexed(GX_LOAD_INDX_C, 2, 0x078, 12); }, 5},
      {"indexed load D", [] { indexed(GX_LOAD_INDX_D, 3, 0x600, 12); }, 5},
      {"display-list call", [] { call_dl(0x80001000, 64); }, 9},
      {"vertex-cache invalidation", [] { invalidate_vtx_cache(); }, 1},
      {"BP load", [] { bp(0x41, 0x18); }, 5},
      {"BP load 0x67",
       [] {
         f::write_u8(0x67);
         f::write_u32(0x42000000);
       },
       5},
      {"draw triangles", [] { draw(GX_DRAW_TRIANGLES, 0, 3, kTriangle); }, 39},
      {"draw quads, format 0 through opcode 0x80", [] { draw(GX_DRAW_QUADS, 0, 4, std::vector<uint8_t>(48)); }, 51},
      {"draw points, none", [] { draw(GX_DRAW_POINTS, 0, 0, {}); }, 3},
      {"VIEWPORT_RENDER", [] { viewport_render(0, 0, 640, 480, 0, 1); }, 27},
      {"SCISSOR_RENDER", [] { scissor_render(0, 0, 640, 480); }, 19},
      {"PROJECTION_FULL", [&] { projection_full(m16); }, 67},
      {"LOAD_ARRAYBASE POS", [&] { array_base(GX_VA_POS, &texel_, 4, true); }, 16},
      {"LOAD_ARRAYBASE LIGHT", [&] { array_base(GX_LIGHT_ARRAY, matrices_, sizeof matrices_, true); }, 16},
      {"PUSH_DEBUG_GROUP", [] { push_debug_group("frame"); }, 10},
      {"POP_DEBUG_GROUP", [] { pop_debug_group(); }, 3},
      {"DEBUG_MARKER", [] { debug_marker(""); }, 5},
      {"LOAD_TEXOBJ",
       [&] {
         // Subcommand 3, map 1, pointer 8, four words 16, mipmap 1, id and version 8: 37 bytes.
         load_texobj({1, &texel_, 8, 8, 6, 0, true, 5, 1});
       },
       37},
      {"LOAD_TLUT",
       [&] {
         // Subcommand 3, slot 1, pointer 8, format 4, count 2, id and version 8: 26 bytes.
         load_tlut({3, &texel_, 1, 16, 9, 1});
       },
       26},
      {"EVICT_TEXOBJ", [] { evict_texobj(5); }, 7},
      {"EVICT_TLUT", [] { evict_tlut(9); }, 7},
      {"EVICT_COPY_TEXTURE", [&] { evict_copy(&texel_); }, 11},
      {"TEX_COPY_SRC", [] { tex_copy_src(0, 0, 64, 64); }, 19},
      {"TEX_COPY_DST", [] { tex_copy_dst(64, 64, 6, false); }, 16},
      {"TEX_COPY_TARGET", [&] { tex_copy_target(&texel_); }, 11},
      {"TEXMAP_DATA", [&] { texmap_data(2, &texel_); }, 12},
      {"BEGIN_OFFSCREEN", [] { begin_offscreen(256, 256); }, 11},
      {"END_OFFSCREEN", [] { end_offscreen(); }, 3},
      {"DISP_COPY_SRC", [] { disp_copy_src(0, 0, 640, 480); }, 19},
      {"DISP_COPY_LINES", [] { disp_copy_lines(0, 480); }, 11},
      {"SCREEN_SPACE_2D", [] { screen_space_2d(1); }, 4},
      {"FILL_WINDOW", [] { fill_window(true, 0.5f, 2.0f); }, 12},
      {"DRAW_SIZED of 0 bytes", [] { draw_sized(GX_DRAW_TRIANGLES, 0, {}); }, 8},
      {"DRAW_SIZED of 3 vertices", [] { draw_sized(GX_DRAW_TRIANGLES, 0, kTriangle); }, 44},
      {"DRAW_INDEXED",
       [] {
         // The header takes 3 + 1 + 2 + 4 = 10 bytes, three 16-bit indices 6 and three vertices
         // 36, which gives 52.
         draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 2}, kTriangle);
       },
       52},
      {"DRAW_INDEXED without indices", [] { draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {}, kTriangle); }, 46},
      {"DRAWS_BLOCKING", [] { draws_blocking(true); }, 4},
      {"DISP_COPY_INFO", [] { disp_copy_info(0x80400000, true); }, 8},
      {"CAPTURE_PEEKS",
       [] {
         // The header is 3 + 8 + 8 + 4 + 1 = 24 bytes and a peek 8 + 1 + 2 + 2 = 13, so two peeks
         // add 26.
         capture_peeks(1, 2, 0, {{7, 0, 1, 2}, {8, 1, 3, 4}});
       },
       24 + 26},
      {"CAPTURE_COPIES",
       [&] {
         // Without the alpha mode the header is 23 bytes; an entry is a 64-bit key and a 64-bit
         // pointer, 16 bytes.
         capture_copies(1, 2, {{7, &texel_}});
       },
       23 + 16},
      {"CLEAR_EFB", [] { clear_efb_cmd(0x0F, 0, 0, 640, 480, 1, 2, 3, 4, 0xFFFFFF); }, 28},
      {"POLYGON_OFFSET", [&] { polygon_offset(five); }, 23},
  };
  // The rows share one state and one buffer, so a row relies on the decode of the row before it
  // having emptied the buffer.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.write();
    uint32_t written = f::get_buffer_size();
    // Checking the writer on its own first tells a wrong writer from a wrong decoder when the
    // count below fails.
    EXPECT_EQ(written, row.length) << "the writer's length";
    // A decoder that took too few bytes would read the rest of the command as opcodes, and one
    // that took too many would swallow the draw-done; both miss the expected result.
    gxcmd::draw_done();
    // The NOP gives the decoder something to run on into: stopping at the draw-done leaves it out
    // of the count.
    gxcmd::nop();
    // The 5 is the draw-done's own BP load. For the 6-byte CP load the result is 11 with the flag
    // set.
    EXPECT_EQ(decode_written(), (row.length + 5) | kDrawDoneFlag);
  }
  // The nested display-list call and the captures may still warn; only errors are ruled out here.
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR), std::vector<std::string>{});
}

// Calls process on a buffer of its own rather than through the FIFO. With no draw-done in it the
// count comes back without the flag, and an empty buffer gives 0.
TEST_F(CommandProcessor, NopsOnlyAreConsumedWhole) {
  std::vector<uint8_t> zeros(100, 0);
  EXPECT_EQ(f::process(zeros.data(), 100), 100u);
  EXPECT_EQ(f::process(zeros.data(), 0), 0u);
}

TEST_F(CommandProcessor, DrawDoneEndsTheCallAndLeavesTheRest) {
  gxcmd::bp(0x41, 0x18);
  gxcmd::draw_done();
  gxcmd::bp(0x40, 0x17);
  // process is called by hand twice on these bytes, so they are copied out of the FIFO: three BP
  // loads, 15 bytes.
  std::vector<uint8_t> bytes(f::get_buffer_data(), f::get_buffer_data() + f::get_buffer_size());
  // The first BP load and the draw-done make 10 bytes. The third load must not have been applied
  // yet, which bpValid for register 0x40 shows.
  EXPECT_EQ(f::process(bytes.data(), uint32_t(bytes.size())), 10u | kDrawDoneFlag);
  EXPECT_FALSE(g_gxState.bpValid[0x40]);
  // The caller resumes at the returned count with the flag masked off, here offset 10 with 5 bytes
  // left.
  EXPECT_EQ(f::process(bytes.data() + 10, 5), 5u);
  EXPECT_TRUE(g_gxState.bpValid[0x40]);
}

TEST_F(CommandProcessor, DrawOpcodesCarryPrimitiveAndFormat) {
  // Formats 0 and 3 now have the same layout, so both draws below read 12 bytes a vertex whichever
  // format their opcode names.
  gxcmd::position_only_format(3);
  gxcmd::draw(0x88, 0, 4, std::vector<uint8_t>(48));  // quads (0x80 family), format 0
  gxcmd::draw(GX_DRAW_TRIANGLES, 3, 3, kTriangle);
  // Three CP loads of 6 bytes, then 3 + 48 bytes for the quad and 3 + 36 for the triangle.
  EXPECT_EQ(decode_written(), 18u + 51 + 39);
  auto draws = frame().commands_of(Kind::Draw);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->draw.vertexCount, 4u);  // quads: indexed
  // The quad is drawn as two triangles, so its four vertices need six indices.
  EXPECT_EQ(draws[0]->draw.indexCount, 6u);
  EXPECT_EQ(draws[1]->draw.vertexCount, 3u);
  // Both draws go into one vertex buffer: 48 + 36 bytes.
  EXPECT_EQ(frame().bytes(zezedo::gfx::Buffer::Vertex).size(), 84u);
}

TEST_F(CommandProcessor, IndexedLoadCopiesOneMatrixFromItsArray) {
  gxcmd::indexed(GX_LOAD_INDX_A, 3, 0x00C, 12);  // matrix 3 of the array into position matrix 1
  decode_written();
  // Index 3 times stride 48 is byte 144, which is word 36 of the array, and matrices_ holds each
  // word's own number. XF address 0x00C is word 12, where the second 12-word position matrix
  // begins.
  EXPECT_EQ(g_gxState.pnMtx[1].pos[0][0], 36.0f);
  EXPECT_EQ(g_gxState.pnMtx[1].pos[2][3], 47.0f);
}

TEST_F(CommandProcessor, VertexCacheInvalidationClearsEveryUpload) {
  // A made-up upload mark on every array, so one that the invalidation passes over shows up below.
  for (auto& a : g_gxState.arrays) a.uploaded = 0x1234;
  g_gxState.dirty = 0;
  gxcmd::invalidate_vtx_cache();
  decode_written();
  for (const auto& a : g_gxState.arrays) EXPECT_EQ(a.uploaded, 0u);
  // Exactly this flag: the invalidation forces the arrays to be uploaded again but must leave
  // pipeline, uniforms and textures alone.
  EXPECT_EQ(g_gxState.dirty, DirtyArrays);
}

TEST_F(CommandProcessor, NestedDisplayListCallIsSkippedWithAWarning) {
  gxcmd::call_dl(0x80001000, 0x40);
  // Opcode, address and size are taken and nothing is read from the address, which points at no
  // real list.
  EXPECT_EQ(decode_written(), 9u);
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING), std::vector<std::string>{"Ignoring nested GX_CMD_CALL_DL"});
}

TEST_F(CommandProcessor, ArrayBaseRaisesFlagsOnlyOnChange) {
  // No draw or indexed load follows, so this int only lends its address.
  int a = 0;
  g_gxState.dirty = 0;
  gxcmd::array_base(GX_VA_POS, &a, 64, true);
  decode_written();
  EXPECT_EQ(g_gxState.dirty, DirtyArrays);  // the default order was little already
  EXPECT_EQ(g_gxState.arrays[GX_VA_POS].data, &a);
  g_gxState.dirty = 0;
  // A marker value: repeating the same base must neither raise a flag nor throw away the existing
  // upload.
  g_gxState.arrays[GX_VA_POS].uploaded = 7;
  gxcmd::array_base(GX_VA_POS, &a, 64, true);
  decode_written();
  EXPECT_EQ(g_gxState.dirty, 0);
  EXPECT_EQ(g_gxState.arrays[GX_VA_POS].uploaded, 7u);
  // Only the byte order differs from the last load. That raises the pipeline flag as well, and the
  // upload made under the old order is dropped.
  gxcmd::array_base(GX_VA_POS, &a, 64, false);
  decode_written();
  EXPECT_EQ(g_gxState.dirty, DirtyArrays | DirtyPipeline);
  EXPECT_EQ(g_gxState.arrays[GX_VA_POS].uploaded, 0u);
  EXPECT_FALSE(g_gxState.arrays[GX_VA_POS].littleEndian);
}

TEST_F(CommandProcessor, TexObjAndTlutLoads) {
  int texels = 0;
  g_gxState.dirty = 0;
  g_gxState.textures[1].flags = 0x82;  // evicted, with a bit the object calls set
  gxcmd::load_texobj({1, &texels, 32, 16, 6, 2, true, 11, 1});
  decode_written();
  // A reference to the live slot, so the checks after the later loads see the new values.
  const GXTexObj_& t = g_gxState.textures[1];
  EXPECT_EQ(t.data, &texels);
  EXPECT_EQ(t.width, 32u);
  EXPECT_EQ(t.height, 16u);
  EXPECT_EQ(t.fmt, 6u);
  EXPECT_EQ(t.tlut, 2u);
  EXPECT_EQ(t.id, 11u);
  // From 0x82 the load clears the evicted bit 0x80, keeps 0x02 and sets 0x01 for the mipmap
  // argument.
  EXPECT_EQ(t.flags, 0x03);
  EXPECT_EQ(g_gxState.dirty, DirtyTextures);

  // The same load again changes nothing.
  g_gxState.dirty = 0;
  gxcmd::load_texobj({1, &texels, 32, 16, 6, 2, true, 11, 1});
  decode_written();
  EXPECT_EQ(g_gxState.dirty, 0);

  // A palette whose values match but whose slot was evicted still loads.
  g_gxState.tluts[4] = {0, 0, 16, &texels, 1, 9, 1, 0x80};
  // dirty is still 0 from the check above, so the texture flag expected next can come only from
  // the evicted bit 0x80.
  gxcmd::load_tlut({4, &texels, 1, 16, 9, 1});
  decode_written();
  EXPECT_EQ(g_gxState.dirty, DirtyTextures);
  EXPECT_EQ(g_gxState.tluts[4].flags, 0);
  EXPECT_EQ(g_pending.invalidations, 0u);  // same id and version
  // Same palette pointer and id with a new version: this is what counts as new contents, so one
  // invalidation is expected.
  gxcmd::load_tlut({4, &texels, 1, 16, 9, 2});
  decode_written();
  EXPECT_EQ(g_pending.invalidations, 1u);
  EXPECT_EQ(g_gxState.tluts[4].version, 2u);

  // Texel pointer alone: the object's identity is gone.
  g_gxState.dirty = 0;
  // The slot's own address serves as a pointer that is sure to differ from &texels.
  gxcmd::texmap_data(1, &t);
  decode_written();
  EXPECT_EQ(t.data, &t);
  EXPECT_EQ(t.id, 0u);
  // With id and version both 0 the slot no longer passes for object 11, whose texels it has
  // stopped pointing at.
  EXPECT_EQ(t.version, 0u);
  EXPECT_EQ(g_gxState.dirty, DirtyTextures);
}

TEST_F(CommandProcessor, EvictionMarksTheObjectsSoTheNextLoadCounts) {
  int texels = 0;
  gxcmd::load_texobj({2, &texels, 8, 8, 1, 0, false, 77, 1});
  // Eviction names the object's id, 77, and not the map; the decoder has to find the slot that
  // holds it.
  gxcmd::evict_texobj(77);
  decode_written();
  EXPECT_EQ(g_gxState.textures[2].flags, 0x80);
  g_gxState.dirty = 0;
  // Without the eviction this repeat would raise nothing, as the test above shows. The evicted bit
  // makes it count, and the load clears the bit again.
  gxcmd::load_texobj({2, &texels, 8, 8, 1, 0, false, 77, 1});
  decode_written();
  EXPECT_EQ(g_gxState.dirty, DirtyTextures);
  EXPECT_EQ(g_gxState.textures[2].flags, 0);
}

TEST_F(CommandProcessor, CopyAndDisplaySettings) {
  int dst = 0;
  gxcmd::tex_copy_src(8, 16, 64, 32);
  gxcmd::tex_copy_dst(64, 32, 0x22, true);
  gxcmd::tex_copy_target(&dst);
  gxcmd::disp_copy_src(0, 2, 640, 476);
  gxcmd::disp_copy_lines(4, 528);
  gxcmd::disp_copy_info(0x80400000, true);
  // The commands are still undecoded at this point, so a flag raised by any of them would survive
  // to the check at the end.
  g_gxState.dirty = 0;
  decode_written();
  auto& s = g_gxState;
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(s.texCopySrc, (zezedo::gfx::ClipRect{8, 16, 64, 32}));
  EXPECT_EQ(s.texCopyWidth, 64u);
  EXPECT_EQ(s.texCopyHeight, 32u);
  EXPECT_EQ(s.texCopyFmt, 0x22u);
  EXPECT_TRUE(s.texCopyDstSet);
  EXPECT_EQ(s.texCopyDst, &dst);
  EXPECT_EQ(s.dispCopySrc, (zezedo::gfx::ClipRect{0, 2, 640, 476}));
  EXPECT_EQ(s.dispCopyFirstLine, 4);
  EXPECT_EQ(s.dispCopyLines, 528);
  EXPECT_EQ(s.dispCopyPicture, 0x80400000u);
  EXPECT_TRUE(s.dispCopyShown);
  // Copy and display settings do not affect draws, so none of them may raise a dirty flag.
  EXPECT_EQ(s.dirty, 0);
}

// Runs each setter twice with the same value: the first must raise its flag and the second must
// not, NaN excepted.
TEST_F(CommandProcessor, ChangedSettersRaiseTheirFlagOnce) {
  auto& s = g_gxState;
  struct Case {
    const char* name;
    std::function<void()> write;
    // The flags expected after the first and the second identical command.
    uint8_t first, again;
  };
  const float five[5] = {0.5f, 1, 0, 0, 0};
  // The order matters, because each case starts from the state the last one left. Value 9 raises a
  // flag only since the case before it had switched the 2-D mode on. NaN never equals itself, so
  // that case counts as a change both times.
  const Case cases[] = {
      {"2-D on", [] { gxcmd::screen_space_2d(1); }, DirtyUniforms, 0},
      {"2-D kept", [] { gxcmd::screen_space_2d(2); }, DirtyUniforms, 0},
      {"2-D other value clears both", [] { gxcmd::screen_space_2d(9); }, DirtyUniforms, 0},
      {"fill window", [] { gxcmd::fill_window(true, 1.5f, 0.25f); }, DirtyUniforms, 0},
      {"fill window NaN", [] { gxcmd::fill_window(true, NAN, 0.25f); }, DirtyUniforms, DirtyUniforms},
      {"draws blocking", [] { gxcmd::draws_blocking(true); }, DirtyPipeline, 0},
      {"polygon offset", [&] { gxcmd::polygon_offset(five); }, DirtyPipeline, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.dirty = 0;
    c.write();
    // Decoding after each write keeps the two commands apart; decoded together, the second could
    // hide behind the first one's flag.
    decode_written();
    EXPECT_EQ(s.dirty, c.first);
    s.dirty = 0;
    c.write();
    decode_written();
    EXPECT_EQ(s.dirty, c.again);
  }
  // The last 2-D case, value 9, must have switched off both settings.
  EXPECT_FALSE(s.screenSpace2d);
  EXPECT_FALSE(s.screenSpace2dKept);
  EXPECT_TRUE(s.fillWindow);
  EXPECT_TRUE(s.drawsBlocking);
  EXPECT_EQ(s.polygonOffset[0], 0.5f);
}

// p0..p5 and the type word 1 (orthographic).
void ortho_projection() {
  std::vector<uint32_t> words;
  for (float v : {1.0f, 0.0f, 1.0f, 0.0f, -1.0f, -2.0f}) words.push_back(std::bit_cast<uint32_t>(v));
  words.push_back(1);
  // Seven words from 0x1020 fill registers 0x1020 to 0x1026, whose valid marks are xfValid entries
  // 0x20 to 0x26.
  gxcmd::xf(0x1020, words);
}

// The full matrix replaces what the XF registers described. If their valid marks stayed, repeating
// the earlier XF load could pass for no change and leave proj[0] at 2 instead of 1.
TEST_F(CommandProcessor, FullProjectionForgetsTheXfProjection) {
  ortho_projection();
  decode_written();
  EXPECT_TRUE(g_gxState.xfValid[0x20]);
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  gxcmd::projection_full(m);
  decode_written();
  EXPECT_EQ(g_gxState.proj[0], 2.0f);
  EXPECT_EQ(g_gxState.projType, 1u);
  for (unsigned r = 0x20; r <= 0x26; ++r) EXPECT_FALSE(g_gxState.xfValid[r]);
  // The same XF projection as before now counts as a change again.
  g_gxState.dirty = 0;
  ortho_projection();
  decode_written();
  EXPECT_EQ(g_gxState.proj[0], 1.0f);
  EXPECT_EQ(g_gxState.dirty, DirtyUniforms);
}

TEST_F(CommandProcessor, RenderViewportScissorAndPassCalls) {
  gxcmd::viewport_render(10, 20, 300, 200, 0, 1);
  gxcmd::scissor_render(1, 2, 3, 4);
  gxcmd::push_debug_group("shadows");
  gxcmd::debug_marker("mark");
  gxcmd::pop_debug_group();
  gxcmd::begin_offscreen(128, 64);
  gxcmd::end_offscreen();
  gxcmd::clear_efb_cmd(0x1F, 0, 0, 64, 64, 1, 2, 3, 4, 5);
  decode_written();
  EXPECT_EQ(g_gxState.renderViewport, (zezedo::webgpu::Viewport{10, 20, 300, 200, 0, 1}));
  EXPECT_EQ(g_gxState.renderScissor, (zezedo::gfx::ClipRect{1, 2, 3, 4}));
  // The render viewport is kept apart from the logical one, which must still hold its starting
  // value.
  EXPECT_EQ(g_gxState.logicalViewport, (zezedo::webgpu::Viewport{0, 0, 640, 480, 0, 1}));
  // Push, marker and pop count one each. The pop carries no text, so the marker's text remains the
  // last.
  EXPECT_EQ(g_pending.debugGroups, 3u);
  EXPECT_EQ(g_pending.lastDebugText, "mark");
  EXPECT_EQ(g_pending.offscreenBegins, 1u);
  EXPECT_EQ(g_pending.offscreenEnds, 1u);
  EXPECT_EQ(count(Kind::Clear), 1u);
}

TEST_F(CommandProcessor, IndexedDrawUploadsAndChecksItsIndices) {
  // Indices may repeat and run in any order as long as each is below the vertex count.
  gxcmd::draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 2, 2, 1, 0}, kTriangle);
  gxcmd::draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {}, kTriangle);  // uploaded, nothing drawn
  decode_written();
  EXPECT_EQ(count(Kind::Draw), 1u);
  EXPECT_EQ(frame().bytes(zezedo::gfx::Buffer::Index).size(), 12u);
  // Both draws upload their 36 bytes of vertices, though the one without indices records no draw.
  EXPECT_EQ(frame().bytes(zezedo::gfx::Buffer::Vertex).size(), 72u);
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR), std::vector<std::string>{});

  // One index past the vertices: the draw ends there, the stream goes on.
  gxcmd::draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 3}, kTriangle);
  gxcmd::bp(0x40, 0x11);
  EXPECT_EQ(decode_written(), 52u + 5);
  EXPECT_EQ(count(Kind::Draw), 1u);
  // The index check comes before the vertex upload, so the refused draw adds nothing to the 72
  // bytes.
  EXPECT_EQ(frame().bytes(zezedo::gfx::Buffer::Vertex).size(), 72u);
  EXPECT_TRUE(g_gxState.bpValid[0x40]);
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR),
            std::vector<std::string>{
                "GX_ZEZEDO_DRAW_INDEXED: index 3 (number 2) is outside the draw's 3 vertices; draw skipped"});
}

// Numbers 8 and 20 are the first past their ranges. A refused load must still take its full
// length, or the BP load after it would be misread.
TEST_F(CommandProcessor, OutOfRangeTextureMapAndTlutSlotAreRefused) {
  int texels = 0;
  gxcmd::load_texobj({8, &texels, 8, 8, 1, 0, false, 3, 1});
  gxcmd::texmap_data(200, &texels);
  gxcmd::load_tlut({20, &texels, 1, 16, 9, 1});
  gxcmd::bp(0x40, 0x11);  // the stream goes on after each
  EXPECT_EQ(decode_written(), 37u + 12 + 26 + 5);
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR), (std::vector<std::string>{
                                         "GX_ZEZEDO_LOAD_TEXOBJ: texture map 8 is outside 0-7; ignored",
                                         "GX_ZEZEDO_TEXMAP_DATA: texture map 200 is outside 0-7; ignored",
                                         "GX_ZEZEDO_LOAD_TLUT: TLUT slot 20 is outside 0-19; ignored",
                                     }));
  // Looks at every slot, since a refused number must not land in another slot either.
  for (int m = 0; m < 8; ++m) EXPECT_EQ(g_gxState.textures[m].data, nullptr);
  for (int t = 0; t < 20; ++t) EXPECT_EQ(g_gxState.tluts[t].data, nullptr);
  EXPECT_TRUE(g_gxState.bpValid[0x40]);
}

TEST_F(CommandProcessor, UnknownSubcommandStopsTheChunkWithOneError) {
  gxcmd::bp(0x41, 0x18);
  gxcmd::ext(0x0044);
  gxcmd::bp(0x40, 0x17);  // its payload, for all the decoder knows
  // 5 + 3 + 5: the whole chunk is reported as consumed although the last BP load is not applied.
  // The payload length of an unknown subcommand cannot be known, so there is no place to resume.
  EXPECT_EQ(decode_written(), 13u);
  EXPECT_FALSE(g_gxState.bpValid[0x40]);
  EXPECT_EQ(
      lines(ZEZEDO_LOG_ERROR),
      std::vector<std::string>{"Unknown Zezedo subcommand: 0044 (at pos 5); the 5 bytes after it are not decoded"});
}

TEST_F(CommandProcessor, CaptureRequestsTakeTheirExactLength) {
  int dst = 0;
  // The stream number needs more than 32 bits, so both halves of the field are in use.
  gxcmd::capture_peeks(0x100000001, 4, 2, {{1, 0, 0, 0}, {2, 1, 10, 10}, {3, 0, 20, 20}});
  gxcmd::capture_copies(0x100000001, 5, {{1, &dst}, {2, &dst}});
  // Three peeks of 13 bytes follow the 24-byte header and two copies of 16 follow the 23-byte one.
  // Both lengths hold even though the requests fail.
  EXPECT_EQ(decode_written(), 24u + 39 + 23 + 32);
  // A colour peek of an alpha-less EFB in mode 2, copies of no copy destination.
  EXPECT_EQ(count(Kind::Readback), 0u);
  // A failed request warns once, not once for each of its three peeks or two copies.
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING),
            (std::vector<std::string>{
                "capture failed: GX_READ_NONE alpha requires an EFB format with alpha",
                fmt::format("capture failed: {:#x} is not a texture copy destination", uint64_t(uintptr_t(&dst)))}));
}

// Fatal texts, each in a child that must stop on SIGABRT.
struct Fatal {
  const char* name;
  std::function<void()> write;
  // Compared with the child's whole stderr, so an extra or missing line fails too.
  std::vector<std::string> expected;  // stderr lines, in order
};

// Several inputs sit just past a limit: matrix 4 at stride 48 starts at byte 192 of a 192-byte
// array, and 12 * 65536 bytes hold one vertex more than a 16-bit count can.
TEST_F(CommandProcessor, MalformedStreamsStopWithTheirMessages) {
  const Fatal cases[] = {
      {"unknown opcode with its dump",
       [] {
         // Puts 20 bytes before the bad opcode and 20 after it, more than the dump shows: 16 on
         // either side, positions 4 to 36.
         for (int i = 0; i < 4; ++i) gxcmd::bp(0x41, uint32_t(i));
         f::write_u8(0x58);
         gxcmd::bp(0x40, 0x11);
         gxcmd::bp(0x40, 0x11);
         gxcmd::bp(0x40, 0x11);
         gxcmd::bp(0x40, 0x11);
       },
       {"[error] [zezedo::gx::fifo]   hex dump (pos 4-36): 00 60 41 00 00 01 60 41 00 00 02 60 41 00 00 "
        "03[58] 60 40 00 00 11 60 40 00 00 11 60 40 00 00 11 60",
        "[fatal] [zezedo::gx::fifo] command_processor: unknown opcode 0x58 at pos 20"}},
      {"opcode 0x18",
       [] { f::write_u8(0x1B); },
       {"[error] [zezedo::gx::fifo]   hex dump (pos 0-0):[1b]",
        "[fatal] [zezedo::gx::fifo] command_processor: unknown opcode 0x1B at pos 0"}},
      {"field past the end",
       [] {
         // The register word needs 4 bytes, and only 2 follow the opcode.
         f::write_u8(GX_LOAD_BP_REG);
         f::write_u16(0x4100);
       },
       {"[fatal] [zezedo::reader] Reader overrun: need 4 bytes at offset 1, have 2"}},
      {"XF payload past the end",
       [] {
         f::write_u8(GX_LOAD_XF_REG);
         // The upper half holds the word count less one, so 1 asks for two words, 8 bytes, of
         // which 4 are written.
         f::write_u32(0x00011000);
         f::write_u32(0);
       },
       {"[fatal] [zezedo::reader] Reader overrun: need 8 bytes at offset 5, have 4"}},
      {"draw past the end",
       [] { gxcmd::draw(GX_DRAW_TRIANGLES, 0, 3, std::vector<uint8_t>(20, 0xAA)); },
       {"[error] [zezedo::gx::fifo]   hex dump around draw cmd (pos 0-22):[90] 00 03 aa aa aa aa aa aa aa aa aa "
        "aa aa aa aa aa aa aa aa aa aa aa",
        "[fatal] [zezedo::gx::fifo] draw vertex data overrun: need 36 bytes at pos 3, have 20"}},
      {"sized draw not whole vertices",
       [] { gxcmd::draw_sized(GX_DRAW_TRIANGLES, 0, std::vector<uint8_t>(10)); },
       {"[fatal] [zezedo::gx::fifo] GX_ZEZEDO_DRAW_SIZED: 10 bytes is not a whole number of size-12 vertices"}},
      {"sized draw of too many vertices",
       [] { gxcmd::draw_sized(GX_DRAW_TRIANGLES, 0, std::vector<uint8_t>(12 * 65536)); },
       {"[fatal] [zezedo::gx::fifo] GX_ZEZEDO_DRAW_SIZED: too many vertices (65536)"}},
      {"indexed draw of quads",
       [] { gxcmd::draw_indexed(GX_DRAW_QUADS, 0, 0, {}, {}); },
       {"[fatal] [zezedo::gx::fifo] GX_ZEZEDO_DRAW_INDEXED: primitive must be GX_TRIANGLES, got 128"}},
      {"indexed load past its array",
       [] { gxcmd::indexed(GX_LOAD_INDX_A, 4, 0, 12); },
       {"[fatal] [zezedo::gx::fifo] indexed XF load outside array 21: offset=192, size=48, array size=192"}},
      {"indexed load from an unmapped array",
       [] {
         // The set-up mapped this array, so a null base has to unmap it first.
         gxcmd::array_base(GX_NRM_MTX_ARRAY, nullptr, 0, true);
         gxcmd::indexed(GX_LOAD_INDX_B, 0, 0x400, 9);
       },
       {"[fatal] [zezedo::gx::fifo] indexed XF load from unmapped array 22"}},
  };
  for (const Fatal& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing and decoding both happen in the child, because the abort would otherwise end the
    // whole test run.
    auto r = qvtest::runChild([&] {
      // Without the callback the log lines are expected on stderr, which r.err holds.
      zezedo::g_config.logCallback = nullptr;
      c.write();
      decode_written();
    });
    EXPECT_EQ(r.signal, SIGABRT);
    std::string expected;
    for (const auto& l : c.expected) expected += l + "\n";
    EXPECT_EQ(r.err, expected);
    // The messages name positions from the start of the stream, so every case must begin with an
    // empty buffer.
    f::clear_buffer();
  }
}

TEST_F(CommandProcessor, IndexedLoadAtTheEndOfItsArray) {
  // Index 3 of stride 48 in 192 bytes, 12 words: offset 144, the last 48 bytes.
  uint32_t big[48] = {};
  for (uint32_t i = 0; i < 48; ++i) big[i] = std::bit_cast<uint32_t>(float(100 + i));
  gxcmd::array_base(GX_TEX_MTX_ARRAY, big, sizeof big, true);
  gxcmd::cp(0xA7 + GX_TEX_MTX_ARRAY, 12);  // stride 12: index 3 is offset 36
  // The stride only places the start of the load. Its length comes from the word count, so this
  // reads bytes 36 to 83.
  gxcmd::indexed(GX_LOAD_INDX_C, 3, 0x078, 12);
  decode_written();
  // Byte 36 is word 9, which holds 100 + 9.
  EXPECT_EQ(g_gxState.texMtxs[0][0][0], 109.0f);
  // Big-endian arrays are swapped.
  uint32_t swapped[12];
  // On a little-endian host this stores each float in big-endian byte order; the load has to swap
  // the words back because the base is given as not little-endian.
  for (uint32_t i = 0; i < 12; ++i) swapped[i] = __builtin_bswap32(std::bit_cast<uint32_t>(float(i + 1)));
  gxcmd::array_base(GX_TEX_MTX_ARRAY, swapped, sizeof swapped, false);
  // XF address 0x084 is 12 words past 0x078, hence the second texture matrix.
  gxcmd::indexed(GX_LOAD_INDX_C, 0, 0x084, 12);
  decode_written();
  EXPECT_EQ(g_gxState.texMtxs[1][0][0], 1.0f);
  // The first and last elements together show that all 12 words were swapped, not just the first.
  EXPECT_EQ(g_gxState.texMtxs[1][2][3], 12.0f);
}

}  // namespace
