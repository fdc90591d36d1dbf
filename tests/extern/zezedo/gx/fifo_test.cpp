/*
 * Drives the GX command FIFO through its writers, frames, display lists and three processing
 * modes, and judges the result mostly by the registers that decoding marks valid in g_gxState.
 * Commands from gxcmd land in the buffer as big-endian bytes, finish_draw and publish release them
 * for decoding, and drain decodes what is left and rebases the buffer to empty. positions() shows
 * this as stream offsets: base, published and processed carry on across drains, while size falls
 * back to 0. The FIFO and g_gxState are shared by the whole process, so a case depends on the mode
 * set before it writes.
 */
#include "zezedo/fifo.hpp"

#include <dirent.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include "child.h"
#include "commands.hpp"
#include "support.hpp"
#include "zezedo/lib/host/thread.hpp"

namespace {

using namespace zezedo::gx;
namespace f = zezedo::gx::fifo;
using f::ProcessingMode;

class Fifo : public gxtest::Stream {
 protected:
  void use(ProcessingMode mode) { f::init(mode); }
  // A valid bit shows that a BP write reached the decoder. It stays set afterwards, so a case that
  // checks a second decode writes a different register, such as 0x40 after 0x41.
  bool decoded(uint8_t bpReg) const { return g_gxState.bpValid[bpReg]; }
};

TEST_F(Fifo, ModeFromTheConfiguration) {
  EXPECT_EQ(f::mode_from_config(0), ProcessingMode::Threaded);
  EXPECT_EQ(f::mode_from_config(1), ProcessingMode::Inline);
  EXPECT_EQ(f::mode_from_config(2), ProcessingMode::DrainOnly);
  EXPECT_EQ(f::mode_from_config(3), ProcessingMode::Threaded);
  // Values outside 0 to 2 fall back to Threaded instead of failing.
  EXPECT_EQ(f::mode_from_config(0xFFFFFFFF), ProcessingMode::Threaded);
}

TEST_F(Fifo, WritersAppendBigEndian) {
  f::write_u8(0x12);
  f::write_u16(0x3456);
  f::write_u32(0x789ABCDE);
  f::write_u64(0x0102030405060708);
  f::write_f32(1.0f);
  const uint8_t raw[] = {0xAA, 0xBB};
  f::write_data(raw, 2);
  const std::vector<uint8_t> expected = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 1,    2,    3,   4,
                                         5,    6,    7,    8,    0x3F, 0x80, 0x00, 0x00, 0xAA, 0xBB};
  // The float goes out as its bit pattern, 1.0f being 0x3F800000. The two raw bytes keep their
  // order, since write_data does no swapping.
  EXPECT_EQ(std::vector<uint8_t>(f::get_buffer_data(), f::get_buffer_data() + f::get_buffer_size()), expected);
}

TEST_F(Fifo, GrowthDoublesOrTakesWhatIsNeeded) {
  EXPECT_EQ(f::positions().capacity, 65536u);
  std::vector<uint8_t> block(65536, 0);
  f::write_data(block.data(), 65536);
  // Filling the buffer to its last byte does not grow it; the next byte does, and doubles it.
  EXPECT_EQ(f::positions().capacity, 65536u);
  f::write_u8(0);
  EXPECT_EQ(f::positions().capacity, 131072u);
  EXPECT_EQ(f::get_buffer_size(), 65537u);

  f::init(ProcessingMode::DrainOnly);
  std::vector<uint8_t> big(200000, 0);
  f::write_data(big.data(), 200000);
  // 200000 is more than twice 65536, so the exact need is taken instead of the double. A result of
  // 262144 would mean that growth had started from the 131072 reached before init.
  EXPECT_EQ(f::positions().capacity, 200000u);
  EXPECT_EQ(f::get_buffer_size(), 200000u);
  // The block is all zero bytes, which the decoder reads as NOPs, so it can be drained without
  // holding real commands.
  f::drain();
  // The rebase keeps the allocation.
  EXPECT_EQ(f::positions().capacity, 200000u);
  EXPECT_EQ(f::positions().base, 200000u);
}

TEST_F(Fifo, DrainOnlyDecodesInDrainAlone) {
  f::begin_frame();
  gxcmd::bp(0x41, 0x18);
  f::publish();
  // Forty draws are well past the sixteen that trigger a publish in Inline mode, yet here neither
  // they nor the explicit publish decode anything.
  for (int i = 0; i < 40; ++i) f::finish_draw();
  EXPECT_FALSE(decoded(0x41));
  f::drain();
  EXPECT_TRUE(decoded(0x41));
  auto p = f::positions();
  // A BP command is 5 bytes, the opcode 0x60 and a 32-bit word, so all three offsets stop at 5.
  EXPECT_EQ(p.processed, 5u);
  EXPECT_EQ(p.published, 5u);
  EXPECT_EQ(p.base, 5u);
  EXPECT_EQ(p.size, 0u);
}

TEST_F(Fifo, InlinePublishesAtTheSixteenthDraw) {
  use(ProcessingMode::Inline);
  f::begin_frame();
  gxcmd::bp(0x41, 0x18);
  for (int i = 0; i < 15; ++i) f::finish_draw();
  EXPECT_FALSE(decoded(0x41));
  f::finish_draw();
  EXPECT_TRUE(decoded(0x41));
  // An explicit publish decodes at once.
  gxcmd::bp(0x40, 0x17);
  f::publish();
  EXPECT_TRUE(decoded(0x40));
}

TEST_F(Fifo, NothingIsPublishedOutsideAFrameOrInADisplayList) {
  use(ProcessingMode::Inline);
  gxcmd::bp(0x41, 0x18);
  f::publish();
  // Sixteen draws would publish inside a frame. With no frame begun, neither they nor the publish
  // above have an effect.
  for (int i = 0; i < 16; ++i) f::finish_draw();
  EXPECT_FALSE(decoded(0x41));
  f::begin_frame();
  uint8_t list[64];
  f::begin_display_list(list, sizeof list);
  EXPECT_TRUE(f::in_display_list());
  f::publish();
  for (int i = 0; i < 16; ++i) f::finish_draw();
  f::end_display_list();
  // The command written before the frame is still waiting: publishing during a display list does
  // not touch the FIFO's own bytes either.
  EXPECT_FALSE(decoded(0x41));
  // Drain decodes the FIFO's own bytes whatever the frame state.
  f::end_frame();
  f::drain();
  EXPECT_TRUE(decoded(0x41));
}

TEST_F(Fifo, DrainOfAnEmptyBufferKeepsTheDrawCount) {
  use(ProcessingMode::Inline);
  f::begin_frame();
  gxcmd::bp(0x41, 0x18);
  f::drain();
  for (int i = 0; i < 15; ++i) f::finish_draw();
  // The count stands at 15 here. If this drain reset it, the finish_draw below would be the first
  // of a new sixteen and register 0x40 would stay undecoded.
  f::drain();  // nothing written since the rebase
  gxcmd::bp(0x40, 0x17);
  f::finish_draw();
  EXPECT_TRUE(decoded(0x40));
}

TEST_F(Fifo, DisplayListsArePaddedWithNops) {
  uint8_t list[96];
  std::memset(list, 0xEE, sizeof list);
  // Only 64 of the 96 bytes are offered, so the 0xEE at offset 64 shows whether anything is
  // written past the end.
  f::begin_display_list(list, 64);
  gxcmd::bp(0x41, 0x18);
  for (int i = 0; i < 28; ++i) f::write_u8(1);  // 33 bytes
  EXPECT_EQ(f::get_buffer_size(), 0u);
  // 5 + 28 = 33 bytes are rounded up to the next multiple of 32, which is 64. Offsets 33 to 63
  // held 0xEE before, so the zeros found there come from the padding.
  EXPECT_EQ(f::end_display_list(), 64u);
  EXPECT_FALSE(f::in_display_list());
  EXPECT_EQ(list[0], 0x60);
  EXPECT_EQ(list[32], 1);
  for (int i = 33; i < 64; ++i) EXPECT_EQ(list[i], 0) << i;
  EXPECT_EQ(list[64], 0xEE);
  // Writes go back to the FIFO.
  f::write_u8(7);
  EXPECT_EQ(f::get_buffer_size(), 1u);
  // An empty list stays empty.
  f::begin_display_list(list, 64);
  EXPECT_EQ(f::end_display_list(), 0u);
}

// A value that does not fit would leave a list cut inside a command: capture
// stops there, the list comes back empty and one error says why.
TEST_F(Fifo, DisplayListOverflowStopsTheCapture) {
  uint8_t list[64];
  f::begin_display_list(list, sizeof list);
  std::vector<uint8_t> fill(62, 0);
  f::write_data(fill.data(), 62);
  f::write_u32(0x11223344);
  // These two bytes would fit after the 62, but the capture has already stopped at the u32 (62 + 4
  // = 66 > 64). They must neither be stored nor log a second error.
  f::write_u16(0x5566);
  f::write_u8(1);
  EXPECT_EQ(f::end_display_list(), 0u);
  EXPECT_EQ(
      gxtest::lines(ZEZEDO_LOG_ERROR),
      std::vector<std::string>{
          "display list of 64 bytes is full at 62 bytes (4 more did not fit): capture stopped, the list is empty"});
  // The next list starts afresh.
  f::begin_display_list(list, sizeof list);
  f::write_u16(0x5566);
  EXPECT_EQ(f::end_display_list(), 32u);
  EXPECT_EQ(list[0], 0x55);
}

// The callback is a plain function without a context argument, so what it sees is kept in globals,
// which the case resets before use.
int gCalls = 0;
std::vector<bool> gSeenBefore, gSeenAfter;
void onDrawDone() {
  ++gCalls;
  // Call 1 sits between registers 0x41 and 0x42, call 2 between 0x42 and 0x43. The earlier one
  // must be decoded by then and the later one not yet.
  gSeenBefore.push_back(g_gxState.bpValid[gCalls == 1 ? 0x41 : 0x42]);
  gSeenAfter.push_back(g_gxState.bpValid[gCalls == 1 ? 0x42 : 0x43]);
}

TEST_F(Fifo, DrawDoneCallbackRunsAtItsPlaceInTheStream) {
  gCalls = 0;
  gSeenBefore.clear();
  gSeenAfter.clear();
  EXPECT_EQ(f::set_draw_done_callback(onDrawDone), nullptr);
  gxcmd::bp(0x41, 0x18);
  gxcmd::draw_done();
  gxcmd::bp(0x42, 0x100);
  gxcmd::draw_done();
  gxcmd::bp(0x43, 0x1);
  f::drain();
  EXPECT_EQ(gCalls, 2);
  EXPECT_EQ(gSeenBefore, (std::vector<bool>{true, true}));
  EXPECT_EQ(gSeenAfter, (std::vector<bool>{false, false}));
  EXPECT_TRUE(decoded(0x43));

  // Without a callback draw done still splits the decoding; nothing is called.
  EXPECT_EQ(f::set_draw_done_callback(nullptr), onDrawDone);
  gxcmd::draw_done();
  gxcmd::bp(0x44, 1);
  f::drain();
  EXPECT_EQ(gCalls, 2);
  EXPECT_TRUE(decoded(0x44));
}

TEST_F(Fifo, PatchAndClear) {
  gxcmd::bp(0x41, 0x18);
  // Offset 1 skips the opcode, so the whole word 0x41000018 is replaced. Its top byte is the
  // register number, which turns the write to 0x41 into one to 0x40.
  f::patch_u32(1, 0x40000017);
  f::drain();
  EXPECT_TRUE(decoded(0x40));
  EXPECT_FALSE(decoded(0x41));
  gxcmd::bp(0x41, 0x18);
  f::clear_buffer();
  f::drain();
  EXPECT_FALSE(decoded(0x41));
  // Only the first, drained command moved the base. The 5 bytes dropped by clear_buffer are not
  // counted.
  EXPECT_EQ(f::positions().base, 5u);
}

TEST_F(Fifo, MisuseStopsWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* expected;
  };
  const Case cases[] = {
      {"patch past the end",
       [] {
         f::write_u32(0);
         // The four bytes from offset 1 would end at 5, one past the 4 in the buffer.
         f::patch_u32(1, 0);
       },
       "[fatal] [zezedo::gx::fifo] fifo::patch_u32: invalid patch offset 1 (buffer size 4)\n"},
      {"patch in a display list",
       [] {
         static uint8_t list[32];
         f::write_u32(0);
         f::begin_display_list(list, 32);
         // Offset 0 would be valid for the FIFO's 4 bytes; the patch is refused because a display
         // list is open.
         f::patch_u32(0, 0);
       },
       "[fatal] [zezedo::gx::fifo] fifo::patch_u32: invalid patch offset 0 (buffer size 4)\n"},
      {"patch below the published bytes",
       [] {
         f::init(ProcessingMode::Inline);
         f::begin_frame();
         gxcmd::bp(0x41, 0);
         f::publish();
         gxcmd::bp(0x41, 1);
         f::patch_u32(0, 0);
       },
       "[fatal] [zezedo::gx::fifo] fifo::patch_u32: offset 0 is below the published watermark\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fatal error aborts the process, so each case runs in a child, and its signal and error
    // output are compared here.
    auto r = qvtest::runChild([&] {
      zezedo::g_config.logCallback = nullptr;
      c.body();
    });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, c.expected);
  }
}

// Lists the process's threads by their Linux names, each followed by ";" so that a search can
// match the end of a name too. A thread that exits before its comm file is opened adds an empty
// name.
std::string thread_names() {
  std::string names;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string n;
      std::getline(comm, n);
      names += n + ";";
    }
    closedir(d);
  }
  return names;
}

TEST_F(Fifo, ThreadedWorkerDecodesAndDrainWaitsForIt) {
  use(ProcessingMode::Threaded);
  f::begin_frame();
  gxcmd::bp(0x41, 0x18);
  f::publish();
  // This command is never published, so only the drain below can get it decoded.
  gxcmd::bp(0x40, 0x17);
  f::drain();
  EXPECT_TRUE(decoded(0x41));
  EXPECT_TRUE(decoded(0x40));
  // It has decoded, so it has named itself.
  EXPECT_NE(thread_names().find("Zezedo FIFO pro;"), std::string::npos) << thread_names();
  auto p = f::positions();
  EXPECT_EQ(p.processed, 10u);
  EXPECT_EQ(p.base, 10u);
  // A second init stops the first worker before starting its own.
  use(ProcessingMode::Threaded);
  f::shutdown();
  // Had the second init left the first worker running, its name would still be listed after
  // shutdown.
  EXPECT_EQ(thread_names().find("Zezedo FIFO pro;"), std::string::npos);
  use(ProcessingMode::DrainOnly);
}

// Atomic because the callback can run on the worker thread. Relaxed order is enough for a bare
// count that is compared after the last drain.
std::atomic<int> gWorkerDrawDones{0};
void countDrawDone() { gWorkerDrawDones.fetch_add(1, std::memory_order_relaxed); }

// The producer writes frames with XF loads large enough to grow the buffer
// several times while the worker decodes what was published; each drain must
// see everything decoded and the positions rebased.
TEST_F(Fifo, ProducerGrowsTheBufferWhileTheWorkerDecodes) {
  use(ProcessingMode::Threaded);
  f::set_draw_done_callback(countDrawDone);
  gWorkerDrawDones = 0;
  std::vector<uint32_t> light(16);
  uint64_t written = 0;
  int drawDones = 0;
  for (uint32_t frame = 0; frame < 40; ++frame) {
    f::begin_frame();
    for (uint32_t i = 0; i < 3000; ++i) {
      // The largest value, 392999, is below 2^24, so the float holds it exactly and the later
      // comparison can be strict.
      light[4] = std::bit_cast<uint32_t>(float(frame * 10000 + i));
      gxcmd::xf(0x0600 + (i % 8) * 16, light);
      gxcmd::bp(0x41, i & 0xFFFF);
      f::finish_draw();
      // The XF load takes 69 bytes (opcode, 4-byte header, 16 words) and the BP write 5. With
      // three draw-dones a frame is 3000 * 74 + 15 = 222015 bytes, more than 131072, hence the
      // second doubling.
      written += 69 + 5;
      if (i % 1000 == 999) {
        gxcmd::draw_done();
        f::publish();
        written += 5;
        ++drawDones;
      }
    }
    uint64_t before = f::positions().base;
    f::drain();
    auto p = f::positions();
    EXPECT_EQ(p.processed, written);
    EXPECT_EQ(p.published, written);
    EXPECT_EQ(p.base, written);
    EXPECT_EQ(p.size, 0u);
    EXPECT_GT(p.base, before);
    // The last load has i = 2999 and 2999 % 8 = 7, so it fills light 7. The frame number is part
    // of the value, so data left from an earlier frame would not match.
    EXPECT_EQ(g_gxState.lights[7].cosAtt[0], float(frame * 10000 + 2999));
    EXPECT_EQ(g_gxState.bpRegs[0x41], 0x41000000u | 2999);
    f::end_frame();
  }
  EXPECT_GE(f::positions().capacity, 65536u * 4);  // grown twice
  EXPECT_EQ(gWorkerDrawDones.load(), drawDones);
}

TEST(ThreadName, CutToWhatLinuxKeeps) {
  using zezedo::thread::system_thread_name;
  EXPECT_EQ(system_thread_name("Zezedo FIFO processor"), "Zezedo FIFO pro");
  EXPECT_EQ(system_thread_name("short"), "short");
  EXPECT_EQ(system_thread_name("123456789012345"), "123456789012345");
  // Never inside a character: "é" is two bytes at 14-15.
  EXPECT_EQ(system_thread_name("12345678901234\xC3\xA9xyz"), "12345678901234");
}

}  // namespace
