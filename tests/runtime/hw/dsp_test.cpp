// The DSP interface through its registers, as a sound library drives it:
// the boot ROM's mails, the mailbox queue, mails to the microcode, the ARAM
// DMA and its timing, and the audio DMA's block boundaries, over a clock the
// test moves and recording fakes of the microcode and the host output.
#include "runtime/hw/dsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"

namespace {

constexpr rt::u32 kSalSym = 0x80400000;  // the sound library's AI buffer pointer

struct Pushed {
  rt::u32 addr, frames, rate;
  bool operator==(const Pushed&) const = default;
};

bool g_ax = false;      // the game has the AX library
bool g_answer = false;  // the microcode answers every mail
std::vector<std::pair<char, rt::u32>> g_ucodeMails;
std::vector<Pushed> g_pushed;

}  // namespace

namespace rt {

const SymName g_symNames[] = {{kSalSym, "salAIBufferBase"}, {0, nullptr}};

bool axDspActive() { return g_ax; }
bool axDspMail(u32 mail, u32& reply) {
  g_ucodeMails.push_back({'A', mail});
  if (g_answer) reply = 0xDCD10001;
  return g_answer;
}
bool musyxDspMail(u32 mail, u32& reply) {
  g_ucodeMails.push_back({'M', mail});
  if (g_answer) reply = 0xDCD10002;
  return g_answer;
}
void audio::push(const u8* data, u32 frames, u32 rate) {
  g_pushed.push_back({u32(data - (g_base + kMem1Cached)), frames, rate});
}

namespace {

using namespace devtest;

constexpr u32 kDsp = 0xCC005000, kAi = 0xCC006C00;
constexpr u32 kPiCause = 0xCC003000;
constexpr u32 kPiDsp = 0x40;
// Control/status bits.
constexpr u16 kReset = 0x1, kHalt = 0x4, kAiIrq = 0x8, kAiMask = 0x10, kAramIrq = 0x20, kAramMask = 0x40,
              kDspIrq = 0x80, kDspMask = 0x100, kAramBusy = 0x200;
constexpr u64 kMs = 40500;  // ticks

u16 dsp(u32 off) { return u16(ioRead(kDsp + off, 2)); }
void dspW(u32 off, u16 v) { ioWrite(kDsp + off, v, 2); }
bool piDsp() { return ioRead(kPiCause, 4) & kPiDsp; }

// What a child logged, without the register window's first-access lines.
std::string logged(const qvtest::ChildResult& r) {
  std::string out, line;
  for (char ch : qvtest::stripStamps(r.err)) {
    line += ch;
    if (ch != '\n') continue;
    if (line.rfind("first ", 0) != 0) out += line;
    line.clear();
  }
  return out + line;
}

// As the library sends a mail: high half, then low half.
void sendMail(u32 mail) {
  dspW(0x00, u16(mail >> 16));
  dspW(0x02, u16(mail));
}
// As the library reads one: the valid flag in the high half, then the low
// half, which takes the mail off the display.
bool mailWaiting() { return dsp(0x04) & 0x8000; }
u32 readMail() {
  u32 hi = dsp(0x04) & 0x7FFF;
  return (hi | 0x8000) << 16 | dsp(0x06);
}

void put32(u32 addr, u32 v) {
  u8* p = physPtr(addr, 4);
  p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
}

// The boot ROM's parameters as the library's boot task sends them.
void bootMicrocode() {
  dspW(0x0A, kReset | kHalt | kDspMask);
  dspW(0x0A, kDspMask);  // the halt released: the boot ROM greets
  EXPECT_EQ(readMail(), 0x8071FEEDu);
  for (u32 mail : {0x80F3A001u, 0x00100000u, 0x80F3C002u, 0x00000000u, 0x80F3A002u, 0x00002000u, 0x80F3B002u,
                   0x00000000u, 0x80F3D001u, 0x00000010u})
    sendMail(mail);
  EXPECT_EQ(readMail(), 0xDCD10000u);
  dspW(0x0A, kDspIrq | kDspMask);
}

class Dsp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    powerOn(kPiDsp);
    g_ax = false;
    g_answer = false;
    g_ucodeMails.clear();
    g_pushed.clear();
    setAudioSpeed(1, false);
    for (u32 k = 0; k < 16; k += 4) put32(kSalSym + k, 0);  // no sound library's buffer
  }

  // Starts an ARAM DMA as the ARAM library does, the low length half last.
  void aramDma(u32 main, u32 aram, u32 len, bool toMain) {
    dspW(0x20, u16(main >> 16));
    dspW(0x22, u16(main));
    dspW(0x24, u16(aram >> 16));
    dspW(0x26, u16(aram));
    dspW(0x28, u16((len >> 16) | (toMain ? 0x8000 : 0)));
    dspW(0x2A, u16(len));
  }

  // Queues a block and enables the audio DMA, as the AI library does.
  void queueBlock(u32 addr) {
    dspW(0x30, u16(addr >> 16));
    dspW(0x32, u16(addr));
  }
  void startAiDma(u32 addr, u32 blocks) {
    queueBlock(addr);
    dspW(0x36, u16(0x8000 | blocks));
  }
  // The armed boundary runs `late` ticks after its time, as when the guest
  // reaches a safepoint late.
  void fireAiLate(u64 late) {
    ASSERT_NE(g_due[kSlotAi], 0u);
    g_tb = g_due[kSlotAi] + late;
    g_due[kSlotAi] = 0;
    onAi();
  }
};

TEST_F(Dsp, TheBootRomGreetsTakesTheParametersAndAnnouncesTheMicrocode) {
  auto r = qvtest::runChild([] {
    dspW(0x0A, kReset | kHalt | kDspMask);
    if (mailWaiting()) _exit(2);
    dspW(0x0A, kDspMask);
    // The greeting comes without an interrupt.
    if (dsp(0x04) != 0x8071 || dsp(0x04) != 0x8071) _exit(3);
    if (piDsp() || (dsp(0x0A) & kDspIrq)) _exit(4);
    if (dsp(0x06) != 0xFEED || mailWaiting()) _exit(5);
    // A mail that is no parameter command is dropped; the five commands
    // each take the next mail as their value.
    sendMail(0x12345678);
    const u32 params[] = {0x80F3A001, 0x00100000, 0x80F3C002, 0x00000000, 0x80F3A002,
                          0x00002000, 0x80F3B002, 0x00000000, 0x80F3D001};
    for (u32 mail : params) {
      sendMail(mail);
      if (mailWaiting() || piDsp()) _exit(6);
      if (dsp(0x00) & 0x8000) _exit(7);  // every mail is taken at once
    }
    if (dsp(0x00) != 0x00F3 || dsp(0x02) != 0xD001) _exit(8);
    sendMail(0x00000010);
    if (readMail() != 0xDCD10000 || !(dsp(0x0A) & kDspIrq) || !piDsp()) _exit(9);
    dspW(0x0A, kDspIrq | kDspMask);  // acknowledged
    if (piDsp() || (dsp(0x0A) & kDspIrq)) _exit(10);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r), "ucode boot: iram mmem=00100000 len=2000 dsp=0000, start 0010\n");
}

TEST_F(Dsp, MailsGoToTheMicrocodeInForceOnlyOnceItRuns) {
  sendMail(0x00400000);  // reset: dropped
  dspW(0x0A, kReset | kHalt | kDspMask);
  dspW(0x0A, kDspMask);
  readMail();
  sendMail(0xBABE0140);  // the boot ROM does not pass mails on
  EXPECT_TRUE(g_ucodeMails.empty());
  for (u32 mail : {0x80F3A001u, 0x00100000u, 0x80F3D001u, 0x00000010u}) sendMail(mail);
  readMail();
  dspW(0x0A, kDspIrq | kDspMask);

  sendMail(0xBABE0140);
  g_ax = true;
  sendMail(0x00400000);
  EXPECT_EQ(g_ucodeMails, (std::vector<std::pair<char, u32>>{{'M', 0xBABE0140}, {'A', 0x00400000}}));
  EXPECT_FALSE(mailWaiting());  // not answered
  EXPECT_FALSE(piDsp());
  g_answer = true;
  sendMail(0x00400020);
  EXPECT_TRUE(piDsp());
  EXPECT_EQ(readMail(), 0xDCD10001u);
}

TEST_F(Dsp, TheDspAndAramLogsTellOfMailsInterruptsAndCopies) {
  auto r = qvtest::runChild([this] {
    qvtest::setEnv("J5_DSP_LOG", "1");
    qvtest::setEnv("J5_ARAM_LOG", "1");
    powerOn(kPiDsp);  // the switches are read when the devices start
    sendMail(0x0000ABCD);
    dspW(0x0A, kReset | kHalt);
    dspW(0x0A, 0x2);  // the halt released, and the DSP interrupted
    aramDma(0x00200000, 0x00FFFFF0, 0x40, false);
    aramDma(0x00200000, 0x00000020, 0x20, true);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r),
            "CPU->DSP mail 0000ABCD (state 0)\n"
            "CPU interrupts DSP\n"
            "M->A mram 00200000 aram 00FFFFE0 len 40\n"
            "A->M mram 00200000 aram 00000020 len 20\n");
}

TEST_F(Dsp, RepliesQueueBehindTheOneOnDisplay) {
  bootMicrocode();
  g_ax = true;
  g_answer = true;
  sendMail(0x00400000);
  sendMail(0x00400040);
  g_answer = false;
  dspPostMail(0x11112222, false);
  // Reading the high half alone takes nothing away.
  EXPECT_EQ(dsp(0x04), 0xDCD1);
  EXPECT_EQ(dsp(0x04), 0xDCD1);
  EXPECT_EQ(dsp(0x06), 0x0001);
  // The next one is shown once the low half of the first has been read.
  EXPECT_TRUE(mailWaiting());
  EXPECT_EQ(readMail(), 0xDCD10001u);
  EXPECT_EQ(readMail(), 0x91112222u);  // bit 31 reads as the valid flag
  EXPECT_FALSE(mailWaiting());
  // With nothing on display the low half still reads the last mail.
  EXPECT_EQ(dsp(0x06), 0x2222);
  EXPECT_FALSE(mailWaiting());
  // A reset empties the queue.
  dspPostMail(1, false);
  dspPostMail(2, false);
  dspW(0x0A, kReset);
  EXPECT_FALSE(mailWaiting());
}

TEST_F(Dsp, EachInterruptPairRaisesThePiCauseOnlyWithItsMask) {
  struct Case {
    const char* what;
    u16 irq, mask;
    void (*raise)();
  } cases[] = {
      {"AI DMA", kAiIrq, kAiMask, [] { dspW(0x36, 0x8001); }},
      {"ARAM DMA", kAramIrq, kAramMask, [] { onAram(); }},
      {"DSP", kDspIrq, kDspMask, [] { dspPostMail(0x1234, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dspW(0x36, 0);
    dspW(0x0A, kAiIrq | kAramIrq | kDspIrq);  // all acknowledged, no masks
    dspW(0x2A, 0);                            // an empty ARAM DMA, so onAram completes one
    c.raise();
    EXPECT_TRUE(dsp(0x0A) & c.irq);
    EXPECT_FALSE(piDsp());
    dspW(0x0A, c.mask);  // the mask alone: the pending bit stays
    EXPECT_TRUE(piDsp());
    dspW(0x0A, u16(c.mask | c.irq));
    EXPECT_FALSE(piDsp());
    EXPECT_FALSE(dsp(0x0A) & c.irq);
  }
}

TEST_F(Dsp, AramDmaCopiesAtOnceAndCompletesAfterItsTime) {
  struct Case {
    u32 len;
    u64 ticks;
  } cases[] = {{0x20, 50}, {0x8000, 667}, {0x100000, 19825}};
  u8* aram = aramBase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    u8* src = physPtr(0x00200000, c.len);
    for (u32 i = 0; i < c.len; ++i) src[i] = u8(i * 13 + c.len);
    dspW(0x0A, kAramIrq | kAramMask);
    const u64 start = g_tb;
    aramDma(0x80200000, 0x00010000, c.len, false);
    EXPECT_EQ(memcmp(aram + 0x10000, src, c.len), 0);  // in place at once
    EXPECT_TRUE(dsp(0x0A) & kAramBusy);
    EXPECT_EQ(g_due[kSlotAram], start + c.ticks);
    runUntil(start + c.ticks - 1);
    EXPECT_TRUE(dsp(0x0A) & kAramBusy);
    EXPECT_FALSE(piDsp());
    runUntil(start + c.ticks);
    EXPECT_FALSE(dsp(0x0A) & kAramBusy);
    EXPECT_TRUE(dsp(0x0A) & kAramIrq);
    EXPECT_TRUE(piDsp());
  }
  // Back to main memory, which the store watch learns of.
  memset(physPtr(0x00300000, 0x40), 0, 0x40);
  aramDma(0x00300000, 0x00010000, 0x40, true);
  EXPECT_EQ(memcmp(physPtr(0x00300000, 0x40), aram + 0x10000, 0x40), 0);
  ASSERT_EQ(g_watched.size(), 1u);
  EXPECT_EQ(g_watched[0].addr, 0x00300000u);
  EXPECT_EQ(g_watched[0].len, 0x40u);
  EXPECT_EQ(g_watched[0].what, "ARAM DMA");
}

TEST_F(Dsp, AStatusReadAfterTheCompletionTimeCompletesTheDma) {
  dspW(0x0A, kAramIrq | kAramMask);
  const u64 start = g_tb;
  aramDma(0x00200000, 0, 0x8000, false);
  g_tb = start + 666;
  EXPECT_TRUE(dsp(0x0A) & kAramBusy);
  EXPECT_NE(g_due[kSlotAram], 0u);
  g_tb = start + 667;  // the event has not run yet
  EXPECT_EQ(dsp(0x0A) & (kAramBusy | kAramIrq), kAramIrq);
  EXPECT_EQ(g_due[kSlotAram], 0u);
  EXPECT_TRUE(piDsp());
}

TEST_F(Dsp, AramAddressesWrapAtSixteenMegabytes) {
  // 0x00FFFFF0 is taken in 32-byte units: the copy starts at 0x00FFFFE0 and
  // wraps after 32 bytes.
  u8* src = physPtr(0x00200000, 0x40);
  for (u32 i = 0; i < 0x40; ++i) src[i] = u8(0x80 + i);
  u8* aram = aramBase();
  memset(aram, 0, 0x40);
  memset(aram + kAramSize - 0x40, 0, 0x40);
  aramDma(0x00200000, 0x00FFFFF0, 0x40, false);
  EXPECT_EQ(memcmp(aram + kAramSize - 0x20, src, 0x20), 0);
  EXPECT_EQ(memcmp(aram, src + 0x20, 0x20), 0);
  EXPECT_EQ(aram[kAramSize - 0x21], 0);
  EXPECT_EQ(aram[0x20], 0);
  // The high address half is added, not or-ed, to the low one.
  aramDma(0x00200000, 0x0000FFE0, 0x20, false);
  EXPECT_EQ(memcmp(aram + 0xFFE0, src, 0x20), 0);
}

TEST_F(Dsp, AnAramDmaOutsideMainMemoryStopsWithItsRegistersAndCaller) {
  auto r = qvtest::runChild([this] {
    curCtx().lr = 0x80123458;
    aramDma(0x01FFFFE0, 0x00001000, 0x40, true);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(logged(r).rfind(
                "\nFATAL: ARAM DMA with bad main memory address 01FFFFE0 len 40 (DSP registers 20-2A: 01FF FFE0 0000 "
                "1000 8000 0040, called from 80123458)\n",
                0),
            0u)
      << r.err;
}

TEST_F(Dsp, AiDmaBoundariesFollowBlocksRateAndSpeed) {
  struct Case {
    const char* what;
    u32 aiControl;  // bit 6: 32 kHz
    u32 blocks;
    f64 speed;
    bool mute;
    u64 interval;
    u32 frames, rate;
  } cases[] = {
      {"32 blocks at 32 kHz: 8 ms", 0x40, 32, 1, false, 324000, 256, 32000},
      {"32 blocks at 48 kHz", 0x00, 32, 1, false, 216000, 256, 48000},
      {"5 blocks at 32 kHz (the usual 160 frames)", 0x40, 5, 1, false, 50625, 40, 32000},
      {"a length of 0 plays one block", 0x00, 0, 1, false, 6750, 8, 48000},
      {"twice the speed halves the interval", 0x00, 32, 2, false, 108000, 256, 48000},
      {"twice the speed, muted: nothing is played", 0x00, 1, 2, true, 3375, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dspW(0x36, 0);
    g_pushed.clear();
    ioWrite(kAi, c.aiControl, 4);
    setAudioSpeed(c.speed, c.mute);
    const u64 start = g_tb;
    startAiDma(0x00500000, c.blocks);
    ASSERT_EQ(g_due[kSlotAi], start + c.interval);
    queueBlock(0x00500400);
    runUntil(start + 2 * c.interval);
    EXPECT_EQ(g_due[kSlotAi], start + 3 * c.interval);
    const std::vector<Pushed> played = {
        {0x00500000, c.frames, c.rate}, {0x00500400, c.frames, c.rate}, {0x00500400, c.frames, c.rate}};
    EXPECT_EQ(g_pushed, c.mute ? std::vector<Pushed>{} : played);
    g_tb += 100 * kMs;  // long past: the next case starts its own cadence
  }
}

TEST_F(Dsp, TheCadenceHoldsWhileLessThanFourIntervalsBehind) {
  startAiDma(0x00500000, 32);  // 48 kHz: 216000 ticks
  const u64 first = g_due[kSlotAi];
  fireAiLate(3 * 216000);
  EXPECT_EQ(g_due[kSlotAi], first + 216000);
  fireAiLate(4 * 216000);  // too far behind: from the present
  EXPECT_EQ(g_due[kSlotAi], first + 216000 + 4 * 216000 + 216000);
  // The blocks-left register shows the length while the DMA runs.
  EXPECT_EQ(dsp(0x3A), 32);
  dspW(0x36, 32);
  EXPECT_EQ(dsp(0x3A), 0);
  EXPECT_EQ(g_due[kSlotAi], 0u);
  const size_t n = g_pushed.size();
  onAi();  // a boundary left over after the stop plays nothing
  EXPECT_EQ(g_pushed.size(), n);
}

TEST_F(Dsp, ABoundaryWaitsForTheGameOnlyUnderTwentyMilliseconds) {
  struct Case {
    const char* what;
    bool ax;
    bool mask;
    f64 speed;
    bool acked;   // the previous AI interrupt was acknowledged
    bool queued;  // the next block is in the start registers
    u64 late;
    bool held;
  } cases[] = {
      {"10 ms late, the interrupt not acknowledged", true, true, 1, false, true, 10 * kMs, true},
      {"acknowledged, but no next block queued", true, true, 1, true, false, 10 * kMs, true},
      {"acknowledged and queued", true, true, 1, true, true, 10 * kMs, false},
      {"on time and unacknowledged", true, true, 1, false, false, 0, true},
      {"just under 20 ms", true, true, 1, false, false, 809999, true},
      {"exactly 20 ms", true, true, 1, false, false, 810000, false},
      {"30 ms late", true, true, 1, false, false, 30 * kMs, false},
      {"without AX or the SAL buffer", false, true, 1, false, false, 10 * kMs, false},
      {"without the AI DMA interrupt mask", true, false, 1, false, false, 10 * kMs, false},
      {"at twice the speed", true, true, 2, false, false, 10 * kMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dspW(0x36, 0);
    g_tb += 100 * kMs;
    g_ax = c.ax;
    setAudioSpeed(c.speed, false);
    dspW(0x0A, u16(kAiIrq | (c.mask ? kAiMask : 0)));
    startAiDma(0x00500000, 5);
    if (c.acked) dspW(0x0A, u16(kAiIrq | (c.mask ? kAiMask : 0)));
    if (c.queued) queueBlock(0x00500100);
    g_pushed.clear();
    fireAiLate(c.late);
    EXPECT_EQ(g_pushed.empty(), c.held);
    if (c.held) EXPECT_EQ(g_due[kSlotAi], g_tb + 20250);
  }
}

TEST_F(Dsp, TheSalBufferHoldsBackItsBlocksWhileTheMixerIsBusy) {
  // The library's pointer names a two-buffer area of 2560 bytes.
  put32(kSalSym, 0x80600000);
  struct Case {
    const char* what;
    u32 block;
    u32 busy8, busy12;
    bool held;
  } cases[] = {
      {"the buffer's last block, the mixer busy", 0x006009E0, 1, 0, true},
      {"the other busy flag", 0x00600000, 0, 1, true},
      {"the mixer idle", 0x00600000, 0, 0, false},
      {"a block just past the buffer's end", 0x00600A00, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dspW(0x36, 0);
    g_tb += 100 * kMs;
    put32(kSalSym + 8, c.busy8);
    put32(kSalSym + 12, c.busy12);
    dspW(0x0A, kAiIrq | kAiMask);
    startAiDma(c.block, 5);
    dspW(0x0A, kAiIrq | kAiMask);  // acknowledged
    queueBlock(c.block + 0x100);
    g_pushed.clear();
    fireAiLate(2 * kMs);
    EXPECT_EQ(g_pushed.empty(), c.held);
  }
}

TEST_F(Dsp, ABlockOutsideMainMemoryKeepsItsTimingAndIsToldOnce) {
  auto r = qvtest::runChild([this] {
    startAiDma(0x02000000, 5);
    const u64 due = g_due[kSlotAi];
    runUntil(due);
    if (!g_pushed.empty() || g_due[kSlotAi] != due + 33750) _exit(2);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r),
            "audio block 02000000 of 5 blocks is outside main memory: not played (DSP registers 30-36: 0200 0000 "
            "8005)\n");
}

TEST_F(Dsp, TheTimingTraceTellsOfLateAndRepeatedBlocks) {
  auto r = qvtest::runChild([this] {
    qvtest::setEnv("J5_AI_LOG", "1");
    powerOn(kPiDsp);
    dspW(0x0A, kAiMask);
    startAiDma(0x00500000, 5);  // 50625 ticks
    aiTraceEvent('M', 0x80500000);
    queueBlock(0x00500100);
    dspW(0x0A, kAiIrq | kAiMask);
    fireAiLate(0);  // punctual, handled and a new block: nothing to say
    fireAiLate(0);  // not acknowledged, and the same block again without a mix
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r),
            "boundary 0.00 ms late: interrupt handled, next 00500000 = the block just played\n"
            "boundary 0.00 ms late: interrupt NOT handled, next 00500100 = the block just played\n"
            "block 00500100 plays without a new mix; recent (ms ago): B:0100@0.0 B:0100@0.8 A@1.7 M:0000@1.7 "
            "B:0000@1.7\n");
}

}  // namespace
}  // namespace rt
