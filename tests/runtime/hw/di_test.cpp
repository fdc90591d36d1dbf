// The disc interface driven through its registers as the disc library
// drives them, over an in-memory disc and a clock the test moves.
#include "runtime/hw/di.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"
#include "runtime/settings/settings.h"

namespace rt {
namespace {

using namespace devtest;

constexpr u32 kDi = 0xCC006000;
constexpr u32 kPiCause = 0xCC003000, kPiMask = 0xCC003004;
// Bits of the register at offset 0x00. A completed command sets kTcInt, and writing it as 1 clears
// it; kTcMask reads back as written.
constexpr u32 kTcMask = 0x08, kTcInt = 0x10;

u32 di(u32 off) { return ioRead(kDi + off, 4); }
void diW(u32 off, u32 v) { ioWrite(kDi + off, v, 4); }

// A disc of `size` bytes whose byte at offset o is (o * 7 + o / 256) & 0xFF.
std::vector<u8> patterned(size_t size, int salt = 0) {
  std::vector<u8> d(size);
  // The o / 256 term shifts each 256-byte page, so a copy from the wrong page shows. Offset 0x101
  // gives 1799 + 1 = 0x708, kept as 0x08; a salt of 99 makes it 0x6B.
  for (size_t o = 0; o < size; ++o) d[o] = u8(o * 7 + o / 256 + salt);
  return d;
}

class Di : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    qvtest::setEnv("J5_NO_CARD", "1");
    reset();
    hwInit();
    std::fill(std::begin(g_due), std::end(g_due), 0);  // the first retrace
    g_disc.bytes[0] = patterned(0x100000);
    g_disc.paths[0] = "disc1.iso";
    // The read delays depend on which file holds the offset: map.dat is an ordinary file, the
    // other two keep the drive's own pace. From 0x50000 on the disc belongs to no file.
    g_disc.files = {{"files/map.dat", 0x10000, 0x20000},
                    {"files/stream/bgm01.adp", 0x30000, 0x10000},
                    {"files/movie.dat", 0x40000, 0x10000}};
    // The cases change the speed setting and the boost, and reset touches neither, so both are put
    // back here.
    settings::get().fast_disc = true;
    setDvdBoost(1);
    ioWrite(kPiMask, 0x4, 4);
    diW(0x00, 0x54);  // interrupts and masks left by an earlier case in this process
    // Not covered by reset, so a line left up by an earlier case is dropped here.
    g_irqLine = 0;
  }

  // Starts a command as the disc library does: buffers, DMA, then control.
  void start(u32 cmd0, u32 cmd1, u32 addr, u32 len) {
    // For a plain read cmd1 is the disc offset in 4-byte units, so callers pass the byte offset
    // divided by 4: 0x10000 becomes 0x4000.
    diW(0x08, cmd0);
    diW(0x0C, cmd1);
    diW(0x10, 0);
    diW(0x14, addr);
    diW(0x18, len);
    // Bit 0 launches the command with whatever the registers hold, so this write has to come last.
    diW(0x1C, 1);
  }
};

// A delay is 20250 ticks for the command plus the transfer at 40.5 million ticks a second, with
// the fraction dropped. For 0x8000 bytes, 200 * 2^20 bytes a second gives 6328 + 20250 = 26578,
// and 3 * 2^20 gives 421875 + 20250 = 442125, which a boost of 4 cuts to 110531.
TEST_F(Di, ReadDelaysFollowTheSpeedTheFileAndTheBoost) {
  struct Case {
    const char* what;
    bool fast;
    f64 boost;
    u64 offset;
    u64 delay;
  } cases[] = {
      {"an ordinary file at full speed (200 MB/s)", true, 1, 0x10000, 26578},
      {"fast loading off: the drive's 3 MB/s", false, 1, 0x10000, 442125},
      {"the boost divides the whole delay", false, 4, 0x10000, 110531},
      {"a streamed file keeps the drive's pace", true, 1, 0x30000, 442125},
      {"movie.dat too", true, 1, 0x40000, 442125},
  };
  for (const auto& c : cases) {
    settings::get().fast_disc = c.fast;
    setDvdBoost(c.boost);
    g_tb = 5000;
    start(0xA8000000, u32(c.offset / 4), 0x00200000, 0x8000);
    EXPECT_EQ(g_due[2], 5000 + c.delay) << c.what;
    runUntil(g_due[2]);
    EXPECT_EQ(std::memcmp(physPtr(0x00200000, 0x8000), g_disc.bytes[0].data() + c.offset, 0x8000), 0) << c.what;
    // Acknowledges the completion, so the next row starts without a pending interrupt.
    diW(0x00, kTcInt);
  }
}

TEST_F(Di, BoostBelowOneCountsAsOne) {
  settings::get().fast_disc = false;
  // Taken as a divisor, 0.25 would stretch the delay to 1768500 ticks; the expected 442125 is the
  // delay without a boost.
  setDvdBoost(0.25);
  start(0xA8000000, 0x10000 / 4, 0x00200000, 0x8000);
  EXPECT_EQ(g_due[2], 1000u + 442125);
}

TEST_F(Di, DvdSpeedOverridesEveryRead) {
  // Read when the devices start.
  qvtest::setEnv("J5_DVD_SPEED", "50");
  diInit();
  // This offset lies in the streamed file, which would otherwise take 442125 ticks even with fast
  // loading on.
  start(0xA8000000, 0x30000 / 4, 0x00200000, 0x8000);
  // 32768 * 40.5e6 / (50 * 2^20) = 25312.5, plus the command's 20250.
  EXPECT_EQ(g_due[2], 1000u + 25312 + 20250);
  qvtest::setEnv("J5_DVD_SPEED", nullptr);
  // Reads the environment again, so the forced speed does not carry over into later cases.
  diInit();
}

TEST_F(Di, ReadCompletionCopiesRaisesTheInterruptAndAdvancesDma) {
  diW(0x00, kTcMask);
  start(0xA8000000, 0x10000 / 4, 0x00200000, 0x1000);
  EXPECT_EQ(g_irqLine.load(), 0u) << "nothing moves before completion";
  EXPECT_EQ(*physPtr(0x00200000, 1), 0u);
  runUntil(g_due[2] - 1);
  EXPECT_EQ(di(0x00) & kTcInt, 0u);
  runUntil(g_due[2]);
  EXPECT_EQ(std::memcmp(physPtr(0x00200000, 0x1000), g_disc.bytes[0].data() + 0x10000, 0x1000), 0);
  // The address register has moved on by the 0x1000 bytes copied and the length has run down to
  // zero, as the data went in one piece at completion.
  EXPECT_EQ(di(0x14), 0x00201000u);
  EXPECT_EQ(di(0x18), 0u);
  EXPECT_EQ(di(0x1C) & 1, 0u);
  EXPECT_EQ(di(0x00), kTcMask | kTcInt);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, 0x4u);
  EXPECT_EQ(g_irqLine.load() & 1, 1u);
  ASSERT_EQ(g_watched.size(), 1u);
  EXPECT_EQ(g_watched[0].addr, 0x00200000u);
  EXPECT_EQ(g_watched[0].len, 0x1000u);
  EXPECT_EQ(g_watched[0].what, "DVD read");
}

TEST_F(Di, DiscIdReadTakes32BytesFromTheStartWhateverTheLength) {
  std::memset(physPtr(0x00300000, 64), 0xEE, 64);
  // The low byte 0x40 sets this apart from a plain read. Taken as an offset, 0x1234 would mean
  // byte 0x48D0, whose pattern differs from the disc's start, so the comparison shows that it is
  // ignored.
  start(0xA8000040, 0x1234, 0x00300000, 0x1000);
  runUntil(g_due[2]);
  EXPECT_EQ(std::memcmp(physPtr(0x00300000, 32), g_disc.bytes[0].data(), 32), 0);
  EXPECT_EQ(*physPtr(0x00300020, 1), 0xEE) << "only 32 bytes";
  EXPECT_EQ(di(0x14), 0x00300020u);
}

TEST_F(Di, InquiryAnswersTheDriveDateAtOnceAndCompletesLater) {
  // Filled with a nonzero byte first, so that the zeros after the date must have been written, and
  // byte 32 shows where the reply ends.
  std::memset(physPtr(0x00300000, 64), 0xEE, 64);
  start(0x12000000, 0, 0x00300000, 0x20);
  const u8 want[9] = {0x00, 0x00, 0x00, 0x02, 0x20, 0x01, 0x06, 0x08, 0x61};
  const u8* p = physPtr(0x00300000, 33);
  // The clock has not moved since the start, so the reply is already in memory, unlike a read's
  // data, which arrives with the completion.
  EXPECT_EQ(std::memcmp(p, want, 9), 0);
  for (int i = 9; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[32], 0xEE);
  EXPECT_EQ(g_due[2], 1000u + 20250);
}

TEST_F(Di, SeekCompletesAfterHalfAMillisecondAndStatusWriteClears) {
  diW(0x00, kTcMask);
  start(0xAB000000, 0x1000, 0x00300000, 0x20);
  EXPECT_EQ(g_due[2], 1000u + 20250);
  runUntil(1000 + 20250);
  EXPECT_EQ(di(0x00) & kTcInt, kTcInt);
  EXPECT_EQ(di(0x18), 0u);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, 0x4u);
  // Writing the interrupt bit clears it; the mask stays as written.
  diW(0x00, kTcMask | kTcInt);
  EXPECT_EQ(di(0x00), kTcMask);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, 0u);
  EXPECT_EQ(g_irqLine.load() & 1, 0u);
}

TEST_F(Di, ImmediateCommandsAndUnknownOpcodes) {
  // Set to all ones beforehand, so a zero read back must come from the command.
  diW(0x20, 0xFFFFFFFF);
  start(0xE0000000, 0, 0, 0);
  EXPECT_EQ(di(0x20), 0u) << "no drive error";
  diW(0x20, 0xFFFFFFFF);
  start(0xE1000000, 0, 0, 0);
  EXPECT_EQ(di(0x20), 0u);
  testing::internal::CaptureStderr();
  start(0x55001122, 0x33, 0, 0);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(err.find("unknown command 55001122 00000033 00000000"), std::string::npos) << err;
  runUntil(g_due[2]);
  EXPECT_EQ(di(0x00) & kTcInt, kTcInt) << "an unknown command still completes";
}

TEST_F(Di, ANewerCommandReplacesTheOneInFlight) {
  start(0xA8000000, 0x10000 / 4, 0x00200000, 0x8000);
  g_tb = 2000;
  // Both commands use slot 2, so the seek's due time of 22250 overwrites the read's 27578 and a
  // single completion is left.
  start(0xAB000000, 0, 0, 0);
  EXPECT_EQ(g_due[2], 2000u + 20250);
  std::memset(physPtr(0x00200000, 16), 0, 16);
  runUntil(g_due[2]);
  // Looks at the second byte because the pattern at 0x10000 is 0 and could not be told from
  // cleared memory; at 0x10001 it is 7.
  EXPECT_EQ(*physPtr(0x00200001, 1), 0) << "the replaced read moved nothing";
  EXPECT_TRUE(g_watched.empty());
}

TEST_F(Di, BadReadsStopWithTheFileNamed) {
  struct Case {
    const char* what;
    u64 offset;
    u32 addr, len;
    const char* text;
  } cases[] = {
      {"past the disc, in no file", 0xFFFF0, 0x00200000, 0x20, "FATAL: DVD read past the disc: FFFF0 + 20\n"},
      {"past the disc, in a modded file", 0x2FFF0, 0x00200000, 0x20,
       "FATAL: DVD read past the disc: 2FFF0 + 20 (in files/map.dat+0x1fff0)\n"},
      {"to an address outside memory", 0x10000, 0x03000000, 0x20,
       "FATAL: DVD read to bad address 03000000 len 20 (in files/map.dat+0x0)\n"},
  };
  for (const auto& c : cases) {
    // A fatal read ends the process with code 1, so each row runs in a child, and the shortened
    // disc of the second row stays there too.
    auto r = qvtest::runChild([&] {
      // Now the image ends where map.dat does. The read starts inside the file, at 0x2FFF0 -
      // 0x10000 = 0x1fff0, but has 0x10 bytes left for its 0x20.
      if (c.offset == 0x2FFF0) g_disc.bytes[0].resize(0x30000);  // the mod made the file outgrow the image
      start(0xA8000000, u32(c.offset / 4), c.addr, c.len);
      runUntil(g_due[2]);
    });
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.exitCode, 1) << c.what;
    std::string err = qvtest::stripStamps(r.err);
    EXPECT_NE(err.find(c.text), std::string::npos) << c.what << ":\n" << err;
  }
}

TEST_F(Di, DiscChangeOpensAndClosesTheCoverWithInterrupts) {
  // The image needs both bytes and a path, or the fake drive refuses the insert.
  g_disc.bytes[1] = patterned(0x1000, 99);
  g_disc.paths[1] = "disc2.iso";
  diW(0x04, 0x2);  // cover interrupt mask
  testing::internal::CaptureStderr();
  diWantDisc(1);
  // The cover opens after a quarter of a second, 10125000 ticks, and closes half a second later.
  // Slot 10 times both steps.
  EXPECT_EQ(g_due[10], 1000u + 10'125'000);
  EXPECT_EQ(di(0x04), 0x2u) << "closed until the first step";
  runUntil(1000 + 10'125'000);
  // In this register bit 0 is the open cover, bit 1 the interrupt mask and bit 2 the pending
  // interrupt.
  EXPECT_EQ(di(0x04), 0x7u) << "open, with the interrupt";
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, 0x4u);
  EXPECT_EQ(discNumber(), 1);
  // The game acknowledges the interrupt.
  diW(0x04, 0x6);
  EXPECT_EQ(di(0x04), 0x3u);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, 0u);
  EXPECT_EQ(g_due[10], 1000u + 10'125'000 + 20'250'000);
  runUntil(g_due[10]);
  EXPECT_EQ(di(0x04), 0x6u) << "closed, with the second interrupt";
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, 0x4u);
  EXPECT_EQ(g_due[10], 0u);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(err.find("the game asks for disc 2 (disc 1 in the drive)"), std::string::npos) << err;
  EXPECT_NE(err.find("disc 2 in the drive: disc2.iso"), std::string::npos) << err;
  EXPECT_TRUE(g_toasts.empty());
  // The request is over: another retrace with a chosen disc changes nothing.
  diDiscChosen();
  diRetrace();
  EXPECT_EQ(g_due[10], 0u);
}

TEST_F(Di, TheDiscInTheDriveStillSeesTheCoverCycle) {
  g_disc.bytes[1] = patterned(0x1000, 99);
  g_disc.paths[1] = "disc2.iso";
  // The image could be inserted as well, so the insert counter is what tells that the drive was
  // left alone.
  g_disc.number = 1;
  diW(0x04, 0x2);
  diWantDisc(1);
  runUntil(1000 + 10'125'000);
  EXPECT_EQ(di(0x04) & 0x5, 0x5u);
  diW(0x04, 0x6);
  runUntil(1000 + 10'125'000 + 20'250'000);
  EXPECT_EQ(di(0x04), 0x6u);
  EXPECT_EQ(g_disc.inserts, 0) << "no insert for the disc already in the drive";
}

TEST_F(Di, AMissingDiscWaitsForThePlayersChoice) {
  testing::internal::CaptureStderr();
  // SetUp gives disc 2 no path, which counts as not found: no cover step is armed, and the request
  // waits.
  diWantDisc(1);
  diWantDisc(1);
  EXPECT_EQ(g_due[10], 0u);
  ASSERT_EQ(g_toasts.size(), 2u) << "the message at every attempt";
  EXPECT_EQ(g_toasts[0].first, "DISC 2 NOT FOUND: CHOOSE IT IN THE MENU (F1, GAME DISCS)");
  EXPECT_EQ(g_toasts[0].second, 2.5);
  diRetrace();
  EXPECT_EQ(g_due[10], 0u) << "nothing chosen yet";
  // The player picks disc 2's image in the menu (another thread), and the
  // next retrace runs the change.
  g_disc.bytes[1] = patterned(0x1000, 99);
  g_disc.paths[1] = "disc2.iso";
  diDiscChosen();
  diRetrace();
  EXPECT_EQ(g_due[10], 1000u + 10'125'000);
  runUntil(1000 + 10'125'000 + 20'250'000);
  EXPECT_EQ(discNumber(), 1);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  const std::string told = "the game asks for disc 2, which was not found";
  size_t first = err.find(told);
  ASSERT_NE(first, std::string::npos) << err;
  // Searching on from first + 1 must find the text again, as the two requests above log a line
  // each.
  EXPECT_NE(err.find(told, first + 1), std::string::npos) << "logged once per request:\n" << err;
}

TEST_F(Di, AFailedInsertStillClosesTheCover) {
  // With a path the change gets under way, but without bytes discInsert fails, so the first disc
  // stays in the drive.
  g_disc.paths[1] = "gone.iso";  // known, but it does not open
  testing::internal::CaptureStderr();
  diWantDisc(1);
  // One call covers both steps: the opening at 10126000 arms the closing for 30376000, which
  // runUntil picks up on its next pass.
  runUntil(1000 + 10'125'000 + 20'250'000);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(err.find("error: cannot open disc 2's image gone.iso"), std::string::npos) << err;
  EXPECT_EQ(discNumber(), 0);
  EXPECT_EQ(di(0x04) & 1, 0u);
}

TEST_F(Di, OnlyDiscsOneAndTwoCanBeAskedFor) {
  testing::internal::CaptureStderr();
  // Discs count from 0 in the call and from 1 in the messages, so 2 is logged as disc 3. Unlike a
  // missing disc 2, it brings no toast.
  diWantDisc(2);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(err.find("the game asks for disc 3 (disc 1 in the drive)"), std::string::npos) << err;
  EXPECT_EQ(g_due[10], 0u);
  EXPECT_TRUE(g_toasts.empty());
}

}  // namespace
}  // namespace rt
