// The AX microcode behind the real DSP registers: the boot ROM's protocol,
// then command lists mailed as the sound library mails them, the reply with
// its interrupt, and the mixed block played by the audio DMA into the host
// output with its 8-channel copy.
#include <gtest/gtest.h>

#include <vector>

#include "ax_fixture.h"
#include "dev_fakes.h"
#include "runtime/audio/ax.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/dsp.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"

namespace {

std::vector<std::vector<rt::u8>> g_played;

}  // namespace

namespace rt {

const SymName g_symNames[] = {{0x80005000, "AXInit"}, {0, nullptr}};

void audio::push(const u8* data, u32 frames, u32) {
  g_played.emplace_back(data, data + frames * 4);
  // The host output asks for the surround copy of every block it plays.
  if (!axDiscreteBlock(data, frames)) g_played.back().clear();
}

}  // namespace rt

namespace {

using namespace axtest;

constexpr u32 kDsp = 0xCC005000;
constexpr u16 kReset = 0x1, kHalt = 0x4, kDspIrq = 0x80, kDspMask = 0x100;

u16 dsp(u32 off) { return u16(rt::ioRead(kDsp + off, 2)); }
void dspW(u32 off, u16 v) { rt::ioWrite(kDsp + off, v, 2); }
void sendMail(u32 m) {
  dspW(0x00, u16(m >> 16));
  dspW(0x02, u16(m));
}
u32 readMail() {
  const u32 hi = dsp(0x04);
  return hi << 16 | dsp(0x06);
}

TEST(AxDsp, BootThenCommandListsThroughTheMailboxReachTheAudioDma) {
  ASSERT_TRUE(rt::memInit());
  devtest::powerOn(0x40);
  memset(rt::aramBase(), 0, rt::kAramSize);
  rt::axResetForTest();
  g_played.clear();
  ASSERT_TRUE(rt::axDspActive());

  dspW(0x0A, kReset | kHalt | kDspMask);
  dspW(0x0A, kDspMask);
  ASSERT_EQ(readMail(), 0x8071FEEDu);
  for (u32 m : {0x80F3A001u, 0x00100000u, 0x80F3C002u, 0u, 0x80F3A002u, 0x2000u, 0x80F3B002u, 0u, 0x80F3D001u,
                0x10u})
    sendMail(m);
  ASSERT_EQ(readMail(), 0xDCD10000u);
  dspW(0x0A, kDspIrq | kDspMask);

  // One PCM16 voice, its samples put into ARAM by the ARAM DMA.
  std::vector<i16> samples(400);
  for (u32 k = 0; k < samples.size(); ++k) {
    samples[k] = i16(k * 37 - 7000);
    put16(0x80200000 + 2 * k, u16(samples[k]));
  }
  dspW(0x20, 0x8020), dspW(0x22, 0x0000), dspW(0x24, 0x0000), dspW(0x26, 0x0000);
  dspW(0x28, 0x0000), dspW(0x2A, 0x0320);
  devtest::runUntil(devtest::g_tb + 100000);
  Pb pb = voice(0x0A, 0, 399);
  pb.w[11] = 0x4000;
  pb.store(kVoice);
  standardList(kVoice);

  for (int frame = 0; frame < 2; ++frame) {
    sendMail(0xBABE0040);
    EXPECT_FALSE(dsp(0x04) & 0x8000);  // no answer to the start mail
    sendMail(kList);
    EXPECT_TRUE(dsp(0x0A) & kDspIrq);
    EXPECT_EQ(readMail(), 0xDCD10001u);
    dspW(0x0A, kDspIrq | kDspMask);
    for (int i = 0; i < 160; ++i) {
      const i32 s = samples[160 * frame + i];
      EXPECT_EQ(i16(get16(kOut + 4 * i)), s);
      EXPECT_EQ(i16(get16(kOut + 4 * i + 2)), s >> 1);
    }
    // The audio DMA plays the block: 640 bytes in 20 blocks of 32.
    dspW(0x30, u16(kOut >> 16)), dspW(0x32, u16(kOut));
    dspW(0x36, 0x8000 | 20);
    dspW(0x36, 0);
  }
  ASSERT_EQ(g_played.size(), 2u);
  EXPECT_EQ(g_played[0].size(), 640u);  // its 8-channel copy was found
  EXPECT_EQ(g_played[1], std::vector<u8>(mem(kOut, 640), mem(kOut, 640) + 640));
  EXPECT_EQ(rt::axDspStats(), "2 lists, 2 voice frames");
}

}  // namespace
