// Draw decoding and submission through the stream: what a recording frame
// receives for each primitive, merge, depth-freeze plane, binormal cache
// and array bound.

#include "zezedo/lib/gx/draw/draw.hpp"

#include <cstring>

#include "commands.hpp"
#include "support.hpp"

namespace {

using namespace zezedo::gx;
using zezedo::gfx::Buffer;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;
using gxtest::lines;

// Turns each float into four bytes, most significant first, which is the order vertex data has in
// the command stream. 0.5f is 0x3F000000 and goes out as 3F 00 00 00. An array the test marks as
// little-endian must not be built with this.
std::vector<uint8_t> floats(const std::vector<float>& v) {
  std::vector<uint8_t> out;
  for (float f : v) {
    uint32_t w = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(w >> s));
  }
  return out;
}

// Reads a byte range of a recorded buffer back as 16-bit indices in host order. The range is not
// checked here, so it has to lie inside the bytes passed in. An empty range, as unindexed
// triangles give, skips the copy and yields an empty vector.
std::vector<uint16_t> u16s(const std::vector<uint8_t>& bytes, zezedo::gfx::Range r) {
  std::vector<uint16_t> out(r.size / 2);
  if (r.size) std::memcpy(out.data(), bytes.data() + r.offset, r.size);
  return out;
}

class Draws : public gxtest::Stream {
 protected:
  // The format is decoded here, before a test starts, so that these register writes can't be
  // counted in a test's consumed bytes or come between two draws that should merge.
  void SetUp() override {
    Stream::SetUp();
    gxcmd::position_only_format();
    decode_written();
  }
  // Sends n all-zero vertices in format 0, three floats or 12 bytes each, and decodes them at
  // once. The frame can be checked right after the call. Tests that need another format or real
  // positions call gxcmd::draw themselves.
  void draw(uint32_t prim, uint16_t n) {
    gxcmd::draw(uint8_t(prim), 0, n, std::vector<uint8_t>(size_t(n) * 12, 0));
    decode_written();
  }
  // Gives pointers to the recorded commands rather than copies, so fetch the list again after
  // further drawing.
  std::vector<const zezedo::gfx::RecordingFrame::Command*> draws() { return frame().commands_of(Kind::Draw); }
  std::vector<uint16_t> indices(const DrawData& d) { return u16s(frame().bytes(Buffer::Index), d.idxRange); }
};

// Quads turn into two triangles each, and three leftover vertices still make one: 7 vertices give
// 0 1 2 2 3 0 and then 4 5 6, while 6 leave two that no index names. Every second strip triangle
// swaps its first two corners (2 1 3) to keep the winding. Lines and points reuse one six-index
// quad and draw one instance per primitive: 7 line vertices make 3 instances, a strip of 6 makes
// 5, and 4 points make 4.
TEST_F(Draws, EachPrimitiveBecomesItsIndexList) {
  struct Case {
    uint32_t prim;
    uint16_t n;
    std::vector<uint16_t> indices;
    uint32_t instances;
  };
  const Case cases[] = {
      {GX_QUADS, 7, {0, 1, 2, 2, 3, 0, 4, 5, 6}, 1},
      {GX_QUADS, 6, {0, 1, 2, 2, 3, 0}, 1},
      {GX_QUADS, 4, {0, 1, 2, 2, 3, 0}, 1},
      {GX_TRIANGLESTRIP, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}, 1},
      {GX_TRIANGLEFAN, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 1},
      {GX_TRIANGLES, 7, {}, 1},  // no index data at all
      {GX_LINES, 6, {0, 1, 3, 3, 2, 0}, 3},
      {GX_LINES, 7, {0, 1, 3, 3, 2, 0}, 3},
      {GX_LINESTRIP, 6, {0, 1, 3, 3, 2, 0}, 5},
      {GX_POINTS, 4, {0, 1, 3, 3, 2, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "primitive " << c.prim << ", " << c.n << " vertices");
    // Each case needs a new frame. In a shared one the draw could merge with the case before, and
    // its vertex range would not begin at 0. Assigning frame_ destroys the old frame, so the
    // current-frame pointer has to be replaced before anything is decoded.
    frame_ = std::make_unique<zezedo::gfx::RecordingFrame>();
    zezedo::gfx::set_current_frame(frame_.get());
    draw(c.prim, c.n);
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->draw.vertexCount, c.n);
    EXPECT_EQ(d[0]->draw.indexCount, c.indices.size());
    EXPECT_EQ(indices(d[0]->draw), c.indices);
    EXPECT_EQ(d[0]->draw.instanceCount, c.instances);
    // Vertices that no primitive uses are uploaded all the same: 7 quad vertices take 84 bytes.
    EXPECT_EQ(d[0]->draw.vertRange, (zezedo::gfx::Range{0, c.n * 12u}));
  }
}

// A strip needs three vertices, a line two and a point one. A shorter draw still has to be skipped
// by its full length, or the decoder would take its vertex bytes for commands. The register write
// at the end shows that decoding went on at the right byte.
TEST_F(Draws, DrawsBelowTheirMinimumConsumeTheirBytesAndRecordNothing) {
  gxcmd::draw(GX_TRIANGLESTRIP, 0, 2, std::vector<uint8_t>(24));
  gxcmd::draw(GX_POINTS, 0, 0, {});
  gxcmd::draw(GX_LINES, 0, 1, std::vector<uint8_t>(12));
  gxcmd::bp(0x40, 0x17);
  // A draw header is 3 bytes, an opcode and a 16-bit count. The strip is 3 + 24, the empty points
  // draw 3, the single line vertex 3 + 12 and the register write 5, which makes 50 in all.
  EXPECT_EQ(decode_written(), 27u + 3 + 15 + 5);
  EXPECT_TRUE(g_gxState.bpValid[0x40]);
  EXPECT_TRUE(frame().commands.empty());
  EXPECT_TRUE(frame().bytes(Buffer::Vertex).empty());
}

// Plain triangle lists need no indices to be joined: the second draw's vertices follow the first's
// in the buffer, and 12 vertices of 12 bytes give one range of 144. mergedDraws counts the draws
// folded into an earlier one, so two draws count as one merge.
TEST_F(Draws, TrianglesMergeIntoOneUnindexedList) {
  draw(GX_TRIANGLES, 6);
  draw(GX_TRIANGLES, 6);
  auto d = draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]->draw.vertexCount, 12u);
  EXPECT_EQ(d[0]->draw.indexCount, 0u);
  EXPECT_EQ(d[0]->draw.idxRange.size, 0u);
  EXPECT_EQ(d[0]->draw.vertRange, (zezedo::gfx::Range{0, 144}));
  EXPECT_EQ(frame().mergedDraws, 1u);
}

// The triangles were recorded without indices, so merging an indexed draw into them first has to
// write 0 to 5 for the vertices already there. The quad's own list 0 1 2 2 3 0 is then shifted by
// those six vertices and becomes 6 7 8 8 9 6.
TEST_F(Draws, QuadAfterTrianglesIndexesBoth) {
  draw(GX_TRIANGLES, 6);
  draw(GX_QUADS, 4);
  auto d = draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]->draw.vertexCount, 10u);
  EXPECT_EQ(d[0]->draw.indexCount, 12u);
  EXPECT_EQ(indices(d[0]->draw), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 6}));
  EXPECT_EQ(d[0]->draw.vertRange.size, 120u);
  // A third draw appends its rebased indices right after.
  draw(GX_TRIANGLEFAN, 4);
  d = draws();
  ASSERT_EQ(d.size(), 1u);
  // The fan starts at vertex 10, so its list 0 1 2 0 2 3 is stored as 10 11 12 10 12 13. The
  // identity indices for the triangles are not written a second time.
  EXPECT_EQ(indices(d[0]->draw), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 6, 10, 11, 12, 10, 12, 13}));
  EXPECT_EQ(d[0]->draw.vertexCount, 14u);
  EXPECT_EQ(frame().mergedDraws, 2u);
}

// Every case draws three triangle vertices, does one thing in between and draws three more. A
// command or register change must end the merge because the second draw no longer runs under the
// same state. Lines and points are instanced and can't share a triangle list even when nothing
// comes between.
TEST_F(Draws, WhatBreaksAMerge) {
  struct Case {
    const char* name;
    std::function<void()> between;
    uint32_t prim;
  };
  const Case cases[] = {
      {"a viewport command", [] { gxcmd::viewport_render(1, 2, 3, 4, 0, 1); }, GX_TRIANGLES},
      {"a changed register", [] { gxcmd::bp(0x41, 0x19); }, GX_TRIANGLES},
      {"another format", [] { gxcmd::position_only_format(1); }, GX_TRIANGLES},
      {"lines", [] {}, GX_LINES},
      {"points", [] {}, GX_POINTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_ = std::make_unique<zezedo::gfx::RecordingFrame>();
    zezedo::gfx::set_current_frame(frame_.get());
    draw(GX_TRIANGLES, 3);
    c.between();
    decode_written();
    // The format case sets up format 1, so its second draw has to name that format. The others
    // stay with format 0.
    uint8_t fmt = std::string(c.name) == "another format" ? 1 : 0;
    gxcmd::draw(uint8_t(c.prim), fmt, 3, std::vector<uint8_t>(36));
    decode_written();
    EXPECT_EQ(draws().size(), 2u);
    EXPECT_EQ(frame().mergedDraws, 0u);
  }
  // Lines after lines: never merged either.
  draw(GX_LINES, 2);
  draw(GX_LINES, 2);
  // The frame of the last case is still current and already holds its triangles and its points.
  // The two line draws bring the count from 2 to 4.
  EXPECT_EQ(draws().size(), 4u);
}

// Indices are 16 bits wide, so the highest vertex they can name is 65535 and a merged draw can
// hold 65536 vertices. 65532 + 4 reaches that exactly and still merges. The next quad would need
// index 65536, so it starts a draw of its own with indices from 0 again.
TEST_F(Draws, MergeStopsAt65536IndexedVertices) {
  draw(GX_QUADS, 65532);
  draw(GX_QUADS, 4);  // exactly 65536
  draw(GX_QUADS, 4);  // one past
  auto d = draws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0]->draw.vertexCount, 65536u);
  EXPECT_EQ(d[1]->draw.vertexCount, 4u);
}

TEST_F(Draws, CullAllDropsFacesButKeepsLinesAndPoints) {
  // The cull mode sits in bits 14 and 15 of register 0, and 3 drops both front and back faces.
  gxcmd::bp(0x00, 3u << 14);
  decode_written();
  ASSERT_EQ(g_gxState.cullMode, 3u);
  draw(GX_TRIANGLES, 3);
  draw(GX_QUADS, 4);
  EXPECT_TRUE(draws().empty());
  // Lines and points have no facing, so the same cull mode must let them through.
  draw(GX_LINES, 2);
  draw(GX_POINTS, 1);
  EXPECT_EQ(draws().size(), 2u);
}

TEST_F(Draws, ADrawWithoutRoomIsDroppedAndCounted) {
  frame().limits[size_t(Buffer::Vertex)] = 70000;
  draw(GX_TRIANGLES, 3);  // 36 + 65536 fits
  // The draw asks for 4800 + 65536 = 70336 bytes, 336 more than the whole limit. It has to be
  // refused before anything is written, which is why the vertex buffer still holds just the 36
  // bytes of the triangle.
  draw(GX_LINES, 400);    // 4800 + 65536 does not
  EXPECT_EQ(draws().size(), 1u);
  EXPECT_EQ(frame().droppedDraws, 1u);
  EXPECT_EQ(frame().bytes(Buffer::Vertex).size(), 36u);
}

TEST_F(Draws, OutsideAFrameDrawsAreConsumedWithOneWarning) {
  zezedo::gfx::set_current_frame(nullptr);
  // With no frame to record into, the vertex bytes still have to be consumed. Otherwise the
  // register write that follows would be misread.
  draw(GX_QUADS, 4);
  gxcmd::bp(0x40, 0x17);
  decode_written();
  EXPECT_TRUE(g_gxState.bpValid[0x40]);
  auto w = lines(ZEZEDO_LOG_WARNING);
  EXPECT_NE(std::find(w.begin(), w.end(), "push_verts: called outside an active frame"), w.end());
}

TEST_F(Draws, TheWorkerRecordsIntoTheOpenFrame) {
  // The processing mode is given to init, so the running fifo is shut down before it is started
  // again with a worker.
  zezedo::gx::fifo::shutdown();
  zezedo::gx::fifo::init(zezedo::gx::fifo::ProcessingMode::Threaded);
  for (int i = 0; i < 100; ++i) {
    gxcmd::draw(GX_QUADS, 0, 4, std::vector<uint8_t>(48));
    gxcmd::bp(0x41, uint32_t(i));  // keeps each draw apart
  }
  zezedo::gx::fifo::publish();
  // The worker writes to the frame while it decodes. The frame must not be read from this thread
  // until drain has returned, and the commands have to be published before that.
  zezedo::gx::fifo::drain();
  EXPECT_EQ(draws().size(), 100u);
  EXPECT_EQ(frame().bytes(Buffer::Vertex).size(), 4800u);
}

// Arrays -------------------------------------------------------------------

class IndexedDraws : public gxtest::Stream {
 protected:
  // Sets up format 0 with nothing but an indexed position. A vertex in the stream is then a single
  // byte, and the 12 bytes of position come from the array.
  void SetUp() override {
    Stream::SetUp();
    gxcmd::cp(0x50, 2u << 9);  // position by 8-bit index
    // Bit 0 selects three components and the 4 above it selects floats, so one element is 12
    // bytes, the same as the stride below.
    gxcmd::cp(0x70, 1 | (4 << 1));
    gxcmd::cp(0xB0, 12);  // position array stride
    // Each byte gets its own value, so a copy that is shifted or starts at the wrong place can't
    // compare equal.
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = uint8_t(i);
    decode_written();
  }
  void set_array(const void* p, uint32_t size) {
    gxcmd::array_base(GX_VA_POS, p, size, false);
    decode_written();
  }
  void draw(std::vector<uint8_t> idx) {
    gxcmd::draw(GX_TRIANGLES, 0, uint16_t(idx.size()), idx);
    gxcmd::bp(0x40, 0x17);  // the stream goes on after a dropped draw
    decode_written();
  }
  // Four elements of 12 bytes, so 0 to 3 are the valid indices. It is a member because draws read
  // through the array pointer after set_array has returned.
  std::array<uint8_t, 4 * 12> positions{};
};

// The first draw uploads the whole array, not just the elements it names. The second uses other
// indices but finds the array already there, so both start at offset 0 and the storage buffer
// holds 48 bytes, not 96.
TEST_F(IndexedDraws, AnArrayIsUploadedOncePerFrame) {
  set_array(positions.data(), sizeof positions);
  draw({0, 1, 2});
  gxcmd::bp(0x41, 0x19);  // keep the second draw apart
  draw({1, 2, 3});
  auto d = frame().commands_of(Kind::Draw);
  ASSERT_EQ(d.size(), 2u);
  auto& storage = frame().bytes(Buffer::Storage);
  ASSERT_EQ(storage.size(), sizeof positions);
  EXPECT_EQ(std::memcmp(storage.data(), positions.data(), sizeof positions), 0);
  EXPECT_EQ(d[0]->draw.immediates.array_start[0], 0u);
  EXPECT_EQ(d[1]->draw.immediates.array_start[0], 0u);

  // An upload's offset means nothing outside the frame that holds it. Once the frame has ended and
  // a new one is current, the same array has to be uploaded again, though set_array is not
  // repeated.
  zezedo::gx::fifo::end_frame();
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>();
  zezedo::gfx::set_current_frame(frame_.get());
  draw({0, 1, 2});
  EXPECT_EQ(frame().bytes(Buffer::Storage).size(), sizeof positions);
}

TEST_F(IndexedDraws, AnIndexPastTheArrayDropsTheDraw) {
  set_array(positions.data(), sizeof positions);
  draw({0, 1, 4});  // element 4 would end at byte 60 of 48
  EXPECT_TRUE(frame().commands_of(Kind::Draw).empty());
  // The indices are checked before the upload, so a dropped draw leaves no array data behind.
  EXPECT_TRUE(frame().bytes(Buffer::Storage).empty());
  EXPECT_TRUE(g_gxState.bpValid[0x40]);
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR),
            std::vector<std::string>{
                "draw dropped: GX_VA_POS index 4 (vertex 2) reads bytes up to 60 of an array with 48 readable"});
  // Index 3 ends at byte 48 exactly, the last one that fits. It also shows that the array is still
  // usable after a dropped draw.
  draw({0, 1, 3});
  EXPECT_EQ(frame().commands_of(Kind::Draw).size(), 1u);
}

TEST_F(IndexedDraws, TheIndexedDrawSubcommandChecksItsArraysToo) {
  set_array(positions.data(), sizeof positions);
  // The first list holds the draw's indices, the second the vertex data, here one position index
  // per vertex. Index 9 ends at 9 * 12 + 12 = 120, past the 48 bytes. Both draws are decoded
  // together, so the second succeeds only if the first was skipped by its full length.
  gxcmd::draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 2}, {0, 1, 9});
  gxcmd::draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 2}, {0, 1, 3});
  decode_written();
  EXPECT_EQ(frame().commands_of(Kind::Draw).size(), 1u);
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR),
            std::vector<std::string>{
                "draw dropped: GX_VA_POS index 9 (vertex 2) reads bytes up to 120 of an array with 48 readable"});
}

TEST_F(IndexedDraws, ArraysAreBoundedByGuestMemory) {
  // Guest memory: the first 36 bytes of the buffer.
  zezedo::gx::set_guest_memory(positions.data(), 36);
  set_array(positions.data(), sizeof positions);  // declares 48, 36 exist
  // The readable size is the smaller of the declared 48 and the 36 that exist. Index 3 ends at 48
  // and is refused, while index 2 in the next draw ends at 36 and passes.
  draw({0, 1, 3});
  EXPECT_TRUE(frame().commands_of(Kind::Draw).empty());
  draw({0, 1, 2});
  ASSERT_EQ(frame().commands_of(Kind::Draw).size(), 1u);
  EXPECT_EQ(frame().bytes(Buffer::Storage).size(), 36u);  // only what lies in guest memory

  // A pointer outside guest memory reads nothing at all.
  std::array<uint8_t, 48> elsewhere{};
  set_array(elsewhere.data(), sizeof elsewhere);
  // Even index 0 needs 12 bytes and none are readable. The count below stays at 1 from the draw
  // before.
  draw({0, 0, 0});
  EXPECT_EQ(frame().commands_of(Kind::Draw).size(), 1u);
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR).back(),
            "draw dropped: GX_VA_POS index 0 (vertex 0) reads bytes up to 12 of an array with 0 readable");
}

// Depth freeze -------------------------------------------------------------

TEST_F(Draws, DepthFreezePlaneComesFromTheLastTriangleBeforeTheFreeze) {
  gxcmd::xf_floats(0x0000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});  // position matrix 0: identity
  const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  gxcmd::projection_full(proj);
  decode_written();
  // The three corners have different depths, so the plane gets a slope in both x and y.
  gxcmd::draw(GX_TRIANGLES, 0, 3, floats({0, 0, 0.5f, 1, 0, 0.75f, 0, 1, 0.25f}));
  decode_written();
  // A draw without the freeze only leaves its triangle behind. The plane is worked out when a
  // frozen draw needs it.
  EXPECT_EQ(g_gxState.zFreezeGeneration, 0u);

  gxcmd::bp(0x00, 1u << 19);  // freeze on
  decode_written();
  // All positions of this draw are zero and could give no plane, so the values below can only come
  // from the earlier triangle.
  draw(GX_TRIANGLES, 3);
  // Pixels (320, 240, 0.5), (640, 240, 0.75), (320, 0, 0.25) on the 640x480 viewport.
  EXPECT_FLOAT_EQ(g_gxState.zFreezePlane.x, 1.0f / 1280);
  // Depth rises by 0.25 over 320 pixels in x, which is 1/1280, and by 0.25 over 240 pixels in y,
  // which is 1/960. At pixel (320, 240) these add up to 0.25 + 0.25 = 0.5, the full depth there,
  // so the constant term is 0.
  EXPECT_FLOAT_EQ(g_gxState.zFreezePlane.y, 1.0f / 960);
  EXPECT_NEAR(g_gxState.zFreezePlane.z, 0.0f, 1e-7);
  EXPECT_EQ(g_gxState.zFreezePlane.w, 0.0f);
  EXPECT_EQ(g_gxState.zFreezeGeneration, 1u);

  // Nothing captured since: the plane stays.
  draw(GX_TRIANGLES, 3);
  EXPECT_EQ(g_gxState.zFreezeGeneration, 1u);
}

TEST_F(Draws, ADegeneratePlaneIsNotStored) {
  gxcmd::xf_floats(0x0000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  gxcmd::projection_full(proj);
  // The corners (0,0), (1,1) and (2,2) span no area, so solving for the slopes would divide by
  // zero. The generation stays at 0 because no plane was stored.
  gxcmd::draw(GX_TRIANGLES, 0, 3, floats({0, 0, 0.5f, 1, 1, 0.75f, 2, 2, 0.25f}));  // on one line
  gxcmd::bp(0x00, 1u << 19);
  decode_written();
  draw(GX_TRIANGLES, 3);
  EXPECT_EQ(g_gxState.zFreezeGeneration, 0u);
}

// Binormals ----------------------------------------------------------------

TEST_F(Draws, BinormalCacheTakesTheLastVertexAndKeepsItWhenAnIndexIsBad) {
  // Normal by 8-bit index, NBT3, f32; position direct.
  gxcmd::cp(0x50, (1u << 9) | (2u << 11));
  // Position and normal are both floats. Bit 9 asks for normal, binormal and tangent, and bit 31
  // gives each of them an index of its own instead of one for all three.
  gxcmd::cp(0x70, 1 | (4 << 1) | (1u << 9) | (4u << 10) | (1u << 31));
  gxcmd::cp(0xB1, 12);  // normal array stride: one vector
  std::vector<float> vectors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, 2};
  std::vector<uint8_t> bytes;
  // The least significant byte comes first here, the opposite of floats(), and the last argument
  // of array_base says so. If the two disagreed, the cached vectors would come out byte-swapped.
  for (float f : vectors) {
    uint32_t w = std::bit_cast<uint32_t>(f);
    for (int s = 0; s < 32; s += 8) bytes.push_back(uint8_t(w >> s));  // little-endian array
  }
  gxcmd::array_base(GX_VA_NRM, bytes.data(), uint32_t(bytes.size()), true);
  // One vertex is 15 bytes: a direct position of 12, then one index byte each for normal, binormal
  // and tangent.
  auto vertex = [](uint8_t n, uint8_t b, uint8_t t) {
    std::vector<uint8_t> v = floats({0, 0, 0});
    v.insert(v.end(), {n, b, t});
    return v;
  };
  std::vector<uint8_t> tri;
  for (auto v : {vertex(0, 0, 0), vertex(0, 0, 0), vertex(0, 3, 2)}) tri.insert(tri.end(), v.begin(), v.end());
  gxcmd::draw(GX_TRIANGLES, 0, 3, tri);
  decode_written();
  // Only the last vertex names vectors 3 and 2, so its binormal (0.5, 0.25, 2) and tangent (0, 0,
  // 1) must be in the cache. Either of the first two vertices would have given (1, 0, 0). The
  // generation goes up once for the draw, not once per vertex.
  EXPECT_EQ(g_gxState.nbtCache[0], (Vec4{0.5f, 0.25f, 2, 0}));
  EXPECT_EQ(g_gxState.nbtCache[1], (Vec4{0, 0, 1, 0}));
  EXPECT_EQ(g_gxState.nbtGeneration, 1u);

  // The tangent index 4 points past the array: nothing changes.
  tri.back() = 4;
  gxcmd::draw(GX_TRIANGLES, 0, 3, tri);
  decode_written();
  EXPECT_EQ(g_gxState.nbtCache[0], (Vec4{0.5f, 0.25f, 2, 0}));
  EXPECT_EQ(g_gxState.nbtGeneration, 1u);
}

// The attribute tables ------------------------------------------------------

TEST(AttrFmt, VertexSizesFollowDescriptorAndFormat) {
  // This test has no fixture, so it clears the global state itself. Attributes left at 0 are
  // absent and add nothing to the size.
  g_gxState = GXState{};
  auto& s = g_gxState;
  // Descriptor values: 1 puts the data in the vertex itself, 2 an 8-bit index and 3 a 16-bit
  // index. The format's component type affects the size only for direct data.
  s.vtxDesc[GX_VA_PNMTXIDX] = 1;
  s.vtxDesc[GX_VA_POS] = 1;
  s.vtxFmts[2][GX_VA_POS] = {1, 3, 0};  // xyz s16: 6
  s.vtxDesc[GX_VA_NRM] = 3;
  s.vtxFmts[2][GX_VA_NRM] = {GX_NRM_NBT3, 4, 0};  // three 16-bit indices: 6
  s.vtxDesc[GX_VA_CLR0] = 1;
  s.vtxFmts[2][GX_VA_CLR0] = {1, 4, 0};  // RGBA6: 3
  s.vtxDesc[GX_VA_TEX0] = 2;             // 8-bit index: 1
  EXPECT_EQ(fifo::calc_vtx_size(2), 1u + 6 + 6 + 3 + 1);
  // The size is kept together with the format it was worked out for, since another format can give
  // another size under the same descriptors.
  EXPECT_EQ(s.vtxSizeCacheFmt, 2u);
  EXPECT_EQ(s.vtxSizeCacheSize, 17u);
}

}  // namespace
