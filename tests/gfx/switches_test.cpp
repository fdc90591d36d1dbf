// The diagnostic switches through the filter: draws dropped by rule, forced
// render states, the merge break and the command dump against its golden file.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge_support.h"
#include "runtime/base/timebase.h"
#include "session/startup_calls.h"

// Runs register writes, draws and frame ends through the bridge and compares the bytes that come
// out, or the dump file they leave, with expected ones. The tests set an environment switch after
// SetUp and before their first command, so its text is in place when the filter first needs it.
// Time comes from a fake clock and retraces from direct vblank calls, so ranges can be stepped to
// their exact edges. The dump tests add a temporary working folder on top, because the dump files
// go to a relative build path.
BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;

// Time in timebase ticks, moved by hand. Code that reads the timebase sees no time pass until a
// test changes this value.
u64 g_tb = 0;
u64 fakeClock() { return g_tb; }

class Switches : public Bridge {
 protected:
  // The variables are process-wide and a test leaves its own set, so they are cleared here before
  // the next one starts. The clock goes back to 0 and is installed before the base set-up runs.
  void SetUp() override {
    for (const char* v : {"J5_GX_SKIP", "J5_GX_OVERRIDE", "J5_NO_MERGE"}) unsetenv(v);
    g_tb = 0;
    rt::tbSetSource(fakeClock);
    Bridge::SetUp();
  }
  void TearDown() override { rt::tbSetSource(nullptr); }
  // True when the draw reached zezedo.
  bool drawn(rt::u8 op = 0x90) {
    // Empties the stream first, so that bytes from earlier register writes are not taken for the
    // draw.
    stream();
    send(drawCmd(op, 3, 1));
    return !stream().empty();
  }
  void retraces(u64 n) {
    for (u64 i = 0; i < n; ++i) rt::gfx::vblank();
  }
};

// The rule applies from retrace 100 to 200, tested at both edges: 99 draws, 100 drops, 200 drops,
// 201 draws. No frame ends in between, so the four draws add up in one frame's count.
TEST_F(Switches, SkipRangeOfRetracesDropsEveryDraw) {
  setenv("J5_GX_SKIP", "100-200:*", 1);
  retraces(99);
  EXPECT_TRUE(drawn());
  retraces(1);
  EXPECT_TRUE(!drawn());
  retraces(100);
  EXPECT_FALSE(drawn()) << "the range's end is inclusive";
  retraces(1);
  EXPECT_TRUE(drawn());
  EXPECT_EQ(g::frameDraws().draws, 4u) << "dropped draws are still counted";
}

TEST_F(Switches, SkipByPrimitiveAndDepthMode) {
  // A lone 0 means retrace 0 alone, so the p90 rule ends after one vblank. The z7 rule spans the
  // full 64-bit range and stays active for the rest of the test.
  setenv("J5_GX_SKIP", "0:p90;0-18446744073709551615:z7", 1);
  EXPECT_FALSE(drawn(0x90));
  EXPECT_FALSE(drawn(0x93)) << "the vertex format is not part of the primitive";
  EXPECT_TRUE(drawn(0x98));
  retraces(1);
  EXPECT_TRUE(drawn(0x90));
  send(bp(0x40, 0x27));  // depth bits 0x07
  EXPECT_FALSE(drawn());
  // 0x26 differs from 0x27 in bit 0 alone, giving depth bits 6. Bit 5 is set in both values and
  // plays no part in the match.
  send(bp(0x40, 0x26));
  EXPECT_TRUE(drawn());
}

TEST_F(Switches, SkipDrawIndicesInASecondsRange) {
  setenv("J5_GX_SKIP", "s5-6:i10-12", 1);
  // A start other than 0 shows that the seconds count from this first test and not from tick 0.
  g_tb = 1000;  // the first rule test starts the seconds
  auto frame = [&] {
    std::vector<u32> kept;
    for (u32 i = 0; i < 14; ++i)
      if (drawn()) kept.push_back(i);
    // Ending the frame restarts the draw index at 0. Within a frame a dropped draw still uses up
    // its index, which is why 13 is kept after the gap of 10 to 12.
    g::endFrame();
    return kept;
  };
  const std::vector<u32> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const std::vector<u32> gap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13};
  EXPECT_EQ(frame(), all);
  g_tb = 1000 + 5 * rt::kTbHz;
  EXPECT_EQ(frame(), gap);
  // The end second is included whole: 6 lasts until one tick before second 7 starts.
  g_tb = 1000 + 7 * rt::kTbHz - 1;
  EXPECT_EQ(frame(), gap);
  g_tb = 1000 + 7 * rt::kTbHz;
  EXPECT_EQ(frame(), all);
}

TEST_F(Switches, SkipTextStopsAtTheFirstBadRule) {
  // The first rule stands; "x" has no range and ends the list.
  setenv("J5_GX_SKIP", "3:*;x:*;0:*", 1);
  // At retrace 0 the third rule would drop this draw if the parser had carried on past the bad
  // one.
  EXPECT_TRUE(drawn());
  retraces(3);
  EXPECT_FALSE(drawn());
}

TEST_F(Switches, SkipByBlendTextureAndDescriptor) {
  setenv("J5_GX_SKIP", "0:b1234;0:t5678;0:v600;0:q0", 1);
  EXPECT_TRUE(drawn());
  send(bp(0x41, 0xAB1234));
  EXPECT_FALSE(drawn());
  // Each register is cleared before the next is set, so that a dropped draw can be laid to one
  // rule. The blend rule compares the low 16 bits: 0xAB1234 matches b1234.
  send(bp(0x41, 0));
  send(bp(0x94, 0x5678));
  EXPECT_FALSE(drawn());
  send(bp(0x94, 0));
  send(cp(0x50, 0x600));
  EXPECT_FALSE(drawn());
  send(cp(0x50, 0x601));
  EXPECT_TRUE(drawn()) << "an unknown kind never matches";
}

// A write to a register the switch covers goes out as the full stored value behind an all-ones
// mask, even when no keyword changes it. The game's own mask has by then been applied in the
// stored value, so sending the raw write would not be enough. nofog clears the top three bits of
// 0xF1: 0xE12345 becomes 0x012345.
TEST_F(Switches, OverrideRewritesChosenRegistersWhole) {
  setenv("J5_GX_OVERRIDE", "nocull nofog", 1);
  send(bp(0xFE, 0x0000FF));
  send(bp(0x00, 0x004011));  // only the low byte lands: 0x000011
  send(bp(0x00, 0x00C011));  // both cull bits: kept
  send(bp(0xF1, 0xE12345));
  send(bp(0x40, 0x000011));  // no keyword for it: the stored value, whole
  send(bp(0x41, 0x000001));  // not an override register
  EXPECT_EQ(stream(),
            cat({bp(0xFE, 0x0000FF), bp(0xFE, 0xFFFFFF), bp(0x00, 0x000011), bp(0xFE, 0xFFFFFF), bp(0x00, 0x00C011),
                 bp(0xFE, 0xFFFFFF), bp(0xF1, 0x012345), bp(0xFE, 0xFFFFFF), bp(0x40, 0x000011), bp(0x41, 0x000001)}));
}

// zalways sets bits 1 to 3 of 0x40, so 0x11 becomes 0x1F. aalways sets bits 16 to 21 of 0xF3, so
// 0x12ABCD becomes 0x3FABCD with its low 16 bits kept. Keywords may be split by commas as well as
// spaces.
TEST_F(Switches, OverrideDepthAndAlphaAlwaysPass) {
  setenv("J5_GX_OVERRIDE", "zalways,aalways", 1);
  send(bp(0x40, 0x000011));
  send(bp(0xF3, 0x12ABCD));
  send(bp(0x00, 0x004011));
  EXPECT_EQ(stream(), cat({bp(0xFE, 0xFFFFFF), bp(0x40, 0x00001F), bp(0xFE, 0xFFFFFF), bp(0xF3, 0x3FABCD),
                           bp(0xFE, 0xFFFFFF), bp(0x00, 0x004011)}));
}

TEST_F(Switches, UnsetSwitchesChangeNothing) {
  // A value of 0 counts as off, the same as leaving the variable unset.
  setenv("J5_NO_MERGE", "0", 1);
  const Bytes cmds = cat({bp(0x00, 0x004011), bp(0xF1, 0xE12345), drawCmd(0x90, 3, 1)});
  send(bp(0x00, 0x004011));
  send(bp(0xF1, 0xE12345));
  send(drawCmd(0x90, 3, 1));
  EXPECT_EQ(stream(), cmds);
}

TEST_F(Switches, NoMergeBreaksBetweenDraws) {
  setenv("J5_NO_MERGE", "1", 1);
  const Bytes tri = drawCmd(0x90, 3, 1);
  // A write of 0x0003FF to register 0x65, expected before every draw here, the first included.
  const Bytes breaker = {0x61, 0x65, 0x00, 0x03, 0xFF};
  send(tri);
  send(tri);
  EXPECT_EQ(stream(), cat({breaker, tri, breaker, tri}));
  // A pending mask would apply to the breaker: no break then.
  send(bp(0xFE, 0xFF));
  send(tri);
  EXPECT_EQ(stream(), cat({bp(0xFE, 0xFF), tri}));
}

TEST(DumpSchedule, ParsesFramesAndTimes) {
  // Times are in ticks at 40,500,000 a second, so t1.5 gives 60750000. A frame of all ones means
  // that no frame number was given, and the count is 1 without a comma. A bad time drops the ones
  // after it too: "tnan;t2" yields none, while "t1;t-2;t3" keeps the first.
  struct Case {
    const char* text;
    u64 frame, count;
    std::vector<u64> times;
  } cases[] = {
      {"120,3", 120, 3, {}},
      {"7", 7, 1, {}},
      {"t1.5;t3", ~0ull, 1, {60750000, 121500000}},
      {"t2+t4.25,5", ~0ull, 5, {81000000, 172125000}},
      {"", ~0ull, 1, {}},
      {"frame", ~0ull, 1, {}},
      // Times no run reaches end the list; the start is the first tick.
      {"t-1", ~0ull, 1, {}},
      {"tnan;t2", ~0ull, 1, {}},
      {"t1e30,2", ~0ull, 1, {}},
      {"t1;t-2;t3", ~0ull, 1, {40500000}},
      {"t0", ~0ull, 1, {1}},
  };
  for (const Case& c : cases) {
    const g::DumpSchedule s = g::parseDumpSchedule(c.text);
    EXPECT_EQ(s.frame, c.frame) << c.text;
    EXPECT_EQ(s.count, c.count) << c.text;
    EXPECT_EQ(s.times, c.times) << c.text;
  }
}

// A file that can't be opened reads as an empty string, so a later search for text in it fails the
// test.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Dump : public Switches {
 protected:
  void SetUp() override {
    Switches::SetUp();
    // mkdtemp writes the chosen name into its argument, which therefore has to be a writable
    // array.
    char tmpl[] = "/tmp/gfx_dump_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directory(dir_ + "/build");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process never stays in a removed directory.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    Switches::TearDown();
  }
  void toFrame(u64 f) {
    // Does nothing when the counter is already at or past f.
    while (g::frameCounter() < f) {
      g::detail::ensureFrame();
      g::endFrame();
    }
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(Dump, ThreeFramesIntoOneFileAgainstTheGoldenText) {
  constexpr u32 kPos = 0x00300000;
  constexpr u32 kMtx = 0x00310000;
  // Twelve words make four positions at the stride of 12 set below. The draw uses indices 0, 1 and
  // 2.
  for (u32 i = 0; i < 12; ++i) putWord(kPos + 4 * i, 0x3F800000 + i);
  putWord(kMtx, 0x11111111);
  putWord(kMtx + 4, 0x22222222);
  g::setDumpSchedule(g::parseDumpSchedule("120,3"));

  send(cp(0xA0, kPos));  // before the range: in the header only
  send(cp(0xB0, 12));
  toFrame(120);
  send(bp(0x41, 0x00ABCD));
  send(cp(0x50, 0x600));  // position indexed, 16-bit
  send(cp(0x70, 0x00000001));
  send(cp(0xAC, kMtx));
  send(xf(0x1020, {0x3F800000, 0x40000000}));
  send(xfIndexed(0x20, 0, 2, 0x000));
  toFrame(121);
  send({0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02});
  send({0x48});
  toFrame(122);
  send(bp(0xFE, 0xFF));
  putWord(kMtx, 0x33333333);  // the load's source changes before the end
  toFrame(123);
  send({0x00});  // ends the range and closes the file
  // The three frames share one file, named after the first of them.
  EXPECT_FALSE(std::filesystem::exists("build/gx_frame_121.txt"));
  const std::string got = slurp("build/gx_frame_120.txt");
  EXPECT_EQ(got, slurp(GOLDEN_DIR "/gx_frame_120.txt"));
  // The comparison has already run, so a run that rewrites a differing golden file still fails and
  // the next one passes.
  if (std::getenv("QV_WRITE_GOLDEN")) std::ofstream(GOLDEN_DIR "/gx_frame_120.txt") << got;
  // Later frames go undumped.
  send(bp(0x41, 1));
  EXPECT_EQ(slurp("build/gx_frame_120.txt"), got);
}

TEST_F(Dump, ATimeDumpsTheFollowingFrame) {
  g::setDumpSchedule(g::parseDumpSchedule("t1;t2"));
  toFrame(4);
  g_tb = rt::kTbHz - 1;
  send({0x00});
  EXPECT_FALSE(std::filesystem::exists("build/gx_frame_5.txt"));
  g_tb = rt::kTbHz;
  send({0x00});  // arms frame 5
  toFrame(5);
  send({0x58});
  toFrame(6);
  g_tb = 2 * rt::kTbHz;
  // One command closes a finished dump and the next one looks at the schedule, hence two in a row.
  send({0x00});  // closes frame 5's file
  send({0x00});  // the next time arms frame 7
  toFrame(7);
  send({0x58});
  toFrame(8);
  send({0x00});
  EXPECT_NE(slurp("build/gx_frame_5.txt").find("=== presented frame 5\n"), std::string::npos);
  EXPECT_NE(slurp("build/gx_frame_5.txt").find("OP 58 len 1\n"), std::string::npos);
  EXPECT_NE(slurp("build/gx_frame_7.txt").find("=== presented frame 7\n"), std::string::npos);
}

TEST_F(Dump, ATimeOfZeroDumpsTheFrameAfterTheStart) {
  // Zero is stored as tick 1, so the command at tick 0 arms nothing.
  g::setDumpSchedule(g::parseDumpSchedule("t0"));
  send({0x00});
  g_tb = 1;
  send({0x00});  // arms frame 1
  toFrame(1);
  send({0x58});
  toFrame(2);
  send({0x00});
  EXPECT_NE(slurp("build/gx_frame_1.txt").find("OP 58 len 1\n"), std::string::npos);
}

TEST_F(Dump, AnUnwritableFolderDumpsNothingAndCarriesOn) {
  // Without the folder the file can't be opened in frame 0. Frame 1 is still in the range "0,2",
  // so the dump starts there and takes that frame's number for its name.
  std::filesystem::remove("build");
  g::setDumpSchedule(g::parseDumpSchedule("0,2"));
  const Bytes b = bp(0x41, 1);
  send(b);
  EXPECT_EQ(stream(), b) << "the command still reaches zezedo";
  std::filesystem::create_directory("build");
  g::endFrame();
  send({0x58});  // tried again in the range
  g::endFrame();
  send({0x00});
  const std::string got = slurp("build/gx_frame_1.txt");
  EXPECT_NE(got.find("=== presented frame 1\n"), std::string::npos);
  EXPECT_NE(got.find("OP 58 len 1\n"), std::string::npos);
}

}  // namespace
