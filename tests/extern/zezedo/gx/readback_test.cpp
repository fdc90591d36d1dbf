// Readback requests: refused on the producing side with their reasons,
// turned into jobs where the stream reaches them, results copied out by key.

#include "zezedo/lib/gx/stream/readback.hpp"

#include <cstring>

#include "commands.hpp"
#include "support.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"

namespace {

using namespace zezedo::gx;
namespace rb = zezedo::gfx::readback;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;
using gxtest::lines;

// Fixture for two-stage captures: a request is checked and written to the command stream, and
// decode_written() then runs that stream, which either records a readback job in the current frame
// or logs a failure. Each test gets its own live stream with support switched on.
class Readback : public gxtest::Stream {
 protected:
  // The base fixture goes first. The support flag is global to the readback module, so TearDown
  // switches it off again, after the stream has been destroyed.
  void SetUp() override {
    Stream::SetUp();
    rb::set_supported(true);
    stream_ = rb::create_stream();
  }
  void TearDown() override {
    rb::destroy_stream(stream_);
    rb::set_supported(false);
    Stream::TearDown();
  }
  // Warnings accumulate over a test, so this yields the newest one logged so far, even if the
  // latest call logged nothing. It is empty when there is none.
  std::string last_warning() {
    auto w = lines(ZEZEDO_LOG_WARNING);
    return w.empty() ? "" : w.back();
  }
  // Borrows the newest job from the frame's recorded commands; null when nothing has been
  // recorded. The pointer should not be used after frame_ is replaced.
  const rb::Job* last_job() {
    auto r = frame().commands_of(Kind::Readback);
    return r.empty() ? nullptr : r.back()->job.get();
  }
  uint64_t stream_ = 0;
};

TEST_F(Readback, PeekRequestsAreCheckedInOrder) {
  std::vector<ZezedoReadbackPeekRequest> ok(4096);
  // Every item is valid: keys run from 1 to 4096 without repeats, kinds alternate between 0 and 1,
  // and the last point is (255, 6), since 4095 = 6 * 640 + 255. Acceptance below therefore pins
  // 4096 as the largest permitted count.
  for (uint32_t i = 0; i < ok.size(); ++i) ok[i] = {i + 1, i & 1, uint16_t(i % 640), uint16_t(i / 640)};
  EXPECT_TRUE(readback::capture_peeks(stream_, ok.data(), 4096, GX_READ_FF));
  // The extra item is valid in itself, with an unused key, so only the count can cause the
  // refusal.
  ok.push_back({5000, 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<ZezedoReadbackPeekRequest> items;
    uint32_t count;
    uint64_t stream;
    std::string warning;
  };
  // Some rows hold two errors to pin which is reported. In "duplicate" the bad kind of key 9 comes
  // before the repeated 7, yet the duplicate wins; in "kind" the bad kind 2 wins over the later x
  // of 999. "point" starts with (639, 479), the last valid corner, so 640 is the first x refused.
  const Case cases[] = {
      {"none", {}, 0, stream_, "capture rejected: invalid capture arguments"},
      {"dead stream", {{1, 0, 0, 0}}, 1, stream_ + 1, "capture rejected: invalid capture arguments"},
      {"4097 items", ok, 4097, stream_, "capture rejected: capture exceeds the item limit"},
      {"duplicate", {{7, 0, 0, 0}, {9, 2, 0, 0}, {7, 1, 1, 1}}, 3, stream_, "capture rejected: duplicate key 0x7"},
      {"kind", {{1, 0, 0, 0}, {2, 2, 0, 0}, {3, 1, 999, 0}}, 3, stream_, "capture rejected: invalid peek kind 2"},
      {"point",
       {{1, 0, 639, 479}, {2, 1, 640, 0}},
       2,
       stream_,
       "capture rejected: EFB point (640, 0) is outside the 640x480 EFB"},
  };
  // Taken after the accepted request, whose commands are still waiting undecoded, so the size is
  // compared with this value and not with zero.
  uint32_t before = zezedo::gx::fifo::get_buffer_size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(readback::capture_peeks(c.stream, c.items.empty() ? nullptr : c.items.data(), c.count, GX_READ_FF));
    EXPECT_EQ(last_warning(), c.warning);
  }
  EXPECT_EQ(zezedo::gx::fifo::get_buffer_size(), before);  // nothing written

  // Without readback support: refused silently.
  rb::set_supported(false);
  // The number of warnings is compared because last_warning() would still return the text from the
  // final case above.
  size_t warnings = lines(ZEZEDO_LOG_WARNING).size();
  EXPECT_FALSE(readback::capture_peeks(stream_, ok.data(), 1, GX_READ_FF));
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING).size(), warnings);
}

TEST_F(Readback, PeeksBecomeAGatherJobScaledToTheTarget) {
  // The target is twice the EFB in both directions. Assigning frame_ destroys the previous frame,
  // so the current-frame pointer has to be set again before anything is decoded.
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>(1280, 960);
  zezedo::gfx::set_current_frame(frame_.get());
  const ZezedoReadbackPeekRequest items[] = {{30, 1, 10, 20}, {10, 0, 639, 479}};
  ASSERT_TRUE(readback::capture_peeks(stream_, items, 2, GX_READ_00));
  // The job exists only once the stream has been decoded; the accepted request alone records
  // nothing in the frame.
  decode_written();
  const rb::Job* job = last_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->kind, rb::JobKind::EfbGather);
  EXPECT_EQ(job->totalWords, 2u);
  ASSERT_EQ(job->packet->outputs.size(), 2u);
  EXPECT_EQ(job->packet->outputs[0].key, 10u);  // sorted by key
  // Outputs are sorted for lookup, but result offsets follow request order: key 30 was asked for
  // first and takes bytes 0 to 3, so key 10 starts at 4.
  EXPECT_EQ(job->packet->outputs[0].offset, 4u);
  EXPECT_EQ(job->packet->bytes.size(), 8u);
  EXPECT_EQ(job->packet->sequence, 1u);
  uint32_t words[8 * 2];
  // Two entries of eight words each. Only the first is compared below; it belongs to the first
  // request and keeps the unscaled point (10, 20), while the target and EFB sizes travel in the
  // parameters.
  ASSERT_EQ(job->gatherEntries.size, sizeof words);
  std::memcpy(words, frame().bytes(zezedo::gfx::Buffer::Storage).data() + job->gatherEntries.offset, sizeof words);
  EXPECT_EQ(std::vector<uint32_t>(words, words + 8), (std::vector<uint32_t>{10, 20, 1, 1, 0, 1, 0, 0}));
  uint32_t params[12];
  std::memcpy(params, frame().bytes(zezedo::gfx::Buffer::Uniform).data() + job->gatherParams.offset, sizeof params);
  EXPECT_EQ(std::vector<uint32_t>(params, params + 12),
            (std::vector<uint32_t>{2, 2, 0, 0, 1280, 640, 960, 480, 1280, 960, 0, 0}));
}

TEST_F(Readback, DecodingSideFailures) {
  const ZezedoReadbackPeekRequest colour[] = {{1, 1, 4, 4}};
  // Accepted on request, refused where the stream reaches it.
  ASSERT_TRUE(readback::capture_peeks(stream_, colour, 1, GX_READ_NONE));
  decode_written();
  EXPECT_EQ(last_warning(), "capture failed: GX_READ_NONE alpha requires an EFB format with alpha");
  frame().offscreen = true;
  ASSERT_TRUE(readback::capture_peeks(stream_, colour, 1, GX_READ_FF));
  decode_written();
  EXPECT_EQ(last_warning(), "capture failed: EFB capture inside an offscreen framebuffer is unsupported");
  zezedo::gfx::set_current_frame(nullptr);
  ASSERT_TRUE(readback::capture_peeks(stream_, colour, 1, GX_READ_FF));
  decode_written();
  EXPECT_EQ(last_warning(), "capture failed: no active frame to capture");
  // A target smaller than the EFB: the point maps outside it.
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>(320, 240);
  zezedo::gfx::set_current_frame(frame_.get());
  const ZezedoReadbackPeekRequest corner[] = {{1, 0, 639, 479}};
  ASSERT_TRUE(readback::capture_peeks(stream_, corner, 1, GX_READ_FF));
  decode_written();
  // By the same rounding the row is (959 * 240) / 480 / 2 = 239, the last one of the target.
  EXPECT_EQ(last_job()->totalWords, 1u);  // (1279 * 320) / 1280 = 319: inside
  EXPECT_EQ(frame().commands_of(Kind::Readback).size(), 1u);
}

TEST_F(Readback, CopyReadbacksSizeTheirTiles) {
  uint8_t rgba8[1] = {}, i4[1] = {}, cmpr[1] = {};
  auto& copies = g_gxState.copyTextures;
  // Registers a finished copy under its destination address. The texture is made twice the copy's
  // size, so a mix-up between scaled and native dimensions would show in the results.
  auto add = [&](const void* p, uint32_t fmt, uint32_t w, uint32_t h, uint32_t pf) {
    auto& e = copies[uint64_t(uintptr_t(p))];
    e.texture = std::make_shared<zezedo::gfx::TextureObject>(zezedo::gfx::TextureObject{2 * w, 2 * h, fmt});
    e.key = {uint64_t(uintptr_t(p)), 2 * w, 2 * h, fmt};
    e.copyWidth = w;
    e.copyHeight = h;
    e.copyPixelFormat = pf;
  };
  add(rgba8, 0x06, 64, 64, 1);
  add(i4, 0x00, 10, 3, 0);
  add(cmpr, 0x0E, 8, 8, 0);
  // The keys are deliberately out of order: the payload follows the request, so key 2 occupies
  // bytes 0 to 63 and key 1 starts at 64.
  const ZezedoReadbackCopySrc items[] = {{2, i4}, {1, rgba8}};
  ASSERT_TRUE(readback::capture_copies(stream_, items, 2));
  decode_written();
  const rb::Job* job = last_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->kind, rb::JobKind::CopyReadback);
  ASSERT_EQ(job->copies.size(), 2u);
  // I4 10x3: 2 x 1 tiles of 32 bytes, then RGBA8 64x64: 16 x 16 tiles of 64.
  EXPECT_EQ(job->packet->bytes.size(), 64u + 16384);
  const rb::Output* o = job->packet->find(1);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->offset, 64u);
  EXPECT_EQ(o->size, 16384u);
  uint32_t p[16];
  // copies[1] is the second request, RGBA8. Its parameters carry both sizes, 64x64 for the copy
  // and 128x128 for the texture, along with 4x4 tiles of 64 bytes, 16 to a row.
  std::memcpy(p, frame().bytes(zezedo::gfx::Buffer::Uniform).data() + job->copies[1].params.offset, sizeof p);
  EXPECT_EQ(std::vector<uint32_t>(p, p + 16),
            (std::vector<uint32_t>{3, 6, 4, 4, 64, 16, 64, 64, 128, 128, 4096, 16, 1, 0, 0, 0}));

  const ZezedoReadbackCopySrc bad[] = {{1, cmpr}};
  // The request is accepted because the copy's format is refused only at decoding, whereas the
  // null source below is turned away at once.
  ASSERT_TRUE(readback::capture_copies(stream_, bad, 1));
  decode_written();
  EXPECT_EQ(last_warning(), "capture failed: native readback of copy format 0xe is unsupported");
  EXPECT_FALSE(readback::capture_copies(stream_, std::vector<ZezedoReadbackCopySrc>{{1, nullptr}}.data(), 1));
  EXPECT_EQ(last_warning(), "capture rejected: null copy source");
}

TEST_F(Readback, CopyPayloadIsLimitedTo32MiB) {
  // The bytes serve only as distinct addresses to key the copies; no pixels are stored in them.
  std::vector<uint8_t> dests(3);
  for (uint8_t& d : dests) {
    auto& e = g_gxState.copyTextures[uint64_t(uintptr_t(&d))];
    e.texture = std::make_shared<zezedo::gfx::TextureObject>(zezedo::gfx::TextureObject{2048, 2048, 6});
    e.key.format = 0x06;
    e.copyWidth = e.copyHeight = 2048;  // 16 MiB each
  }
  const ZezedoReadbackCopySrc two[] = {{1, &dests[0]}, {2, &dests[1]}};
  ASSERT_TRUE(readback::capture_copies(stream_, two, 2));
  decode_written();
  ASSERT_TRUE(last_job());
  // Exactly 32 MiB is still allowed: 512 x 512 tiles of 64 bytes make 16 MiB, twice.
  EXPECT_EQ(last_job()->packet->bytes.size(), 32u << 20);
  const ZezedoReadbackCopySrc three[] = {{1, &dests[0]}, {2, &dests[1]}, {3, &dests[2]}};
  ASSERT_TRUE(readback::capture_copies(stream_, three, 3));
  decode_written();
  // Still the one job from the first capture: going over the limit drops the whole request and
  // does not deliver the two copies that would fit.
  EXPECT_EQ(frame().commands_of(Kind::Readback).size(), 1u);
  EXPECT_EQ(last_warning(), "capture failed: capture payload limit reached");
}

TEST_F(Readback, GetCopiesOutTheNewestPacketByKey) {
  uint32_t a = 0, c = 0;
  uint64_t b = 0;
  // Every filled flag starts out true, so finding it false later proves that get() cleared it.
  ZezedoReadbackDest dests[] = {{1, &a, 4, true}, {2, &b, 8, true}, {3, &c, 4, true}};
  EXPECT_FALSE(readback::get(stream_, dests, 3));  // nothing published yet
  EXPECT_FALSE(dests[0].filled);

  // Built directly, without the command stream. Each output is key, offset, size, so key 2 reads
  // the second word and key 1 the first.
  auto job = rb::create_job(stream_, 0, rb::JobKind::EfbGather, {{2, 4, 4}, {1, 0, 4}}, 8);
  uint32_t words[2] = {0x11223344, 0x55667788};
  std::memcpy(job->packet->bytes.data(), words, 8);
  // The bytes are filled in before publishing, since that is what makes the packet visible to
  // get().
  rb::publish_job(job);
  // True means a packet was available, not that every destination was filled; each caller has to
  // look at its own flag.
  EXPECT_TRUE(readback::get(stream_, dests, 3));
  EXPECT_TRUE(dests[0].filled);
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_FALSE(dests[1].filled);  // a 4-byte result for an 8-byte buffer
  EXPECT_EQ(b, 0u);
  EXPECT_FALSE(dests[2].filled);  // no such key
  // Key 3 is handled without a warning of its own, so the size mismatch of key 2 remains the
  // newest.
  EXPECT_EQ(last_warning(), "invalid read: key 0x2 has a 4-byte result, not 8");

  ZezedoReadbackDest null[] = {{1, nullptr, 4, true}};
  EXPECT_FALSE(readback::get(stream_, null, 1));
  EXPECT_FALSE(null[0].filled);
  EXPECT_EQ(last_warning(), "invalid read arguments");
}

TEST_F(Readback, ColourTargetCapture) {
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>(320, 200);
  zezedo::gfx::set_current_frame(frame_.get());
  uint32_t w = 0, h = 0;
  // This capture records its job immediately, with no decoding step, and reports the target's own
  // size, here 320x200 at four bytes a pixel, or 256000 bytes.
  ASSERT_TRUE(rb::capture_color(stream_, 42, &w, &h));
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 200u);
  ASSERT_TRUE(last_job());
  EXPECT_EQ(last_job()->kind, rb::JobKind::ColorTarget);
  EXPECT_EQ(last_job()->packet->find(42)->size, 320u * 200 * 4);
  frame().offscreen = true;
  EXPECT_FALSE(rb::capture_color(stream_, 43, &w, &h));
  zezedo::gfx::set_current_frame(nullptr);
  EXPECT_FALSE(rb::capture_color(stream_, 44, &w, &h));
}

TEST_F(Readback, StreamsAreNamedByGenerationAndSlot) {
  uint64_t s = rb::create_stream();
  EXPECT_TRUE(rb::valid_stream(s));
  // Sequences count from 1, which leaves 0 free as the answer for a stream that no longer exists.
  EXPECT_EQ(rb::next_sequence(s), 1u);
  EXPECT_EQ(rb::next_sequence(s), 2u);
  rb::destroy_stream(s);
  EXPECT_FALSE(rb::valid_stream(s));
  EXPECT_EQ(rb::next_sequence(s), 0u);
  uint64_t again = rb::create_stream();
  // The low 32 bits hold the slot. The generation in the rest keeps an old handle from matching
  // the new stream in the same slot.
  EXPECT_EQ(uint32_t(again), uint32_t(s));  // the slot is reused
  EXPECT_NE(again, s);                      // under a new generation
  rb::destroy_stream(again);
}

}  // namespace
