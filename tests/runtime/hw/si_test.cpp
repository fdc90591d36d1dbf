// The serial interface through its registers: polls, direct commands,
// absent ports and rumble, from the pad records the input poll writes.
#include "runtime/hw/si.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"

namespace rt {
namespace {

using namespace devtest;

constexpr u32 kSi = 0xCC006400;
constexpr u32 kPoll = 0x30, kComCsr = 0x34, kStatus = 0x38, kIoBuf = 0x80;
constexpr u32 kPiCause = 0xCC003000, kPiMask = 0xCC003004;

u32 si(u32 off) { return ioRead(kSi + off, 4); }
void siW(u32 off, u32 v) { ioWrite(kSi + off, v, 4); }
bool piSi() { return ioRead(kPiCause, 4) & 0x8; }

std::vector<u8> ioBuffer() {
  std::vector<u8> b;
  for (u32 i = 0; i < 128; ++i) b.push_back(u8(ioRead(kSi + kIoBuf + i, 1)));
  return b;
}

class Si : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::setEnv("J5_NO_CARD", "1");
    reset();
    hwInit();
    // Reading each channel's input word clears the new-data bits an earlier
    // case's poll left, as the controller library's read does.
    for (u32 ch = 0; ch < 4; ++ch) si(0x04 + 12 * ch);
    for (u32 off = 0; off <= kPoll; off += 4) siW(off, 0);
    siW(kComCsr, 0x90000000);  // clears both interrupts an earlier case left
    siW(kStatus, 0x0F0F0F0F);
    ioWrite(kPiMask, 0x8, 4);
    g_rumble.clear();
  }

  // A direct command as the controller library sends it: command bytes into
  // the I/O buffer, then the transfer control with the channel and start.
  void transfer(int port, std::vector<u8> out, u32 inLen, u32 extra = 0) {
    for (u32 i = 0; i < 128; ++i) ioWrite(kSi + kIoBuf + i, i < out.size() ? out[i] : 0, 1);
    siW(kComCsr, extra | u32(out.size()) << 16 | inLen << 8 | u32(port) << 1 | 1);
  }
};

TEST_F(Si, PollFillsPresentPortsAndFlagsAbsentOnes) {
  PadReport* p = padState(0);
  p->buttons = 0x0180;     // A
  siW(kComCsr, 1u << 27);  // read-status interrupt mask
  siW(kPoll, 0xC0);        // channels 0 and 1
  siPollAll();
  EXPECT_EQ(si(kStatus) & (1u << 29), 1u << 29) << "channel 0 new data";
  EXPECT_EQ(si(kStatus) & (1u << 19), 1u << 19) << "channel 1 no response";
  EXPECT_EQ(si(0x08 + 0), 0x80800000u);
  EXPECT_EQ(si(0x04 + 0), 0x01808080u);
  EXPECT_EQ(si(0x04 + 12), 0u);
  EXPECT_EQ(si(kComCsr) & (1u << 28), 1u << 28);
  EXPECT_TRUE(piSi());
  // Reading the input buffer takes the new data, not the interrupt.
  EXPECT_EQ(si(kStatus) & (1u << 29), 0u);
  EXPECT_EQ(si(kComCsr) & (1u << 28), 1u << 28);
  EXPECT_TRUE(piSi());
  siW(kComCsr, (1u << 28) | (1u << 27));
  EXPECT_EQ(si(kComCsr) & (1u << 28), 0u);
  EXPECT_FALSE(piSi());
}

TEST_F(Si, PollEncodesEveryField) {
  *padState(6) = PadReport{1, 0x1F7F, 0x10, 0xF0, 0x22, 0xDD, 0x40, 0xC8};  // port 6 is port 2
  siW(kPoll, 0x20);
  siPollAll();
  EXPECT_EQ(si(kStatus), 1u << 13);
  EXPECT_EQ(si(0x04 + 24), 0x1F7F10F0u);
  EXPECT_EQ(si(0x08 + 24), 0x22DD40C8u);
  EXPECT_EQ(si(0x04 + 0), 0u) << "channel 0 not enabled";
}

TEST_F(Si, NoNewDataLeavesTheInterruptAlone) {
  siW(kPoll, 0x10);  // channel 3: absent
  siPollAll();
  EXPECT_EQ(si(kStatus), 1u << 3);
  EXPECT_EQ(si(kComCsr) & (1u << 28), 0u);
}

TEST_F(Si, DirectCommandsAnswerFromThePad) {
  *padState(0) = PadReport{1, 0x0C80, 0x90, 0x70, 0x81, 0x7F, 0x33, 0x44};
  struct Case {
    const char* what;
    std::vector<u8> out;
    std::vector<u8> answer;
  } cases[] = {
      {"identify: a standard controller", {0x00}, {0x09, 0x00, 0x00}},
      {"reset answers the same", {0xFF}, {0x09, 0x00, 0x00}},
      {"direct read", {0x40, 0x03, 0x00}, {0x0C, 0x80, 0x90, 0x70, 0x81, 0x7F, 0x33, 0x44}},
      {"origin: centred sticks, the triggers now", {0x41}, {0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x33, 0x44, 0, 0}},
      {"recalibrate", {0x42, 0, 0}, {0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x33, 0x44, 0, 0}},
  };
  for (const auto& c : cases) {
    transfer(0, c.out, u32(c.answer.size()), 1u << 30);
    std::vector<u8> want = c.answer;
    want.resize(128, 0);
    EXPECT_EQ(ioBuffer(), want) << c.what;
    u32 csr = si(kComCsr);
    EXPECT_EQ(csr & 0xA0000001, 0x80000000u) << c.what << ": complete, no error, not started";
    EXPECT_TRUE(piSi()) << c.what;
    siW(kComCsr, 1u << 31);
    EXPECT_FALSE(piSi()) << c.what;
  }
}

TEST_F(Si, AbsentPortsAndUnknownCommandsGiveNoAnswer) {
  for (int port : {1, 2, 3}) {
    transfer(port, {0x00, 0x5A, 0x5A}, 3);
    EXPECT_EQ(ioBuffer(), std::vector<u8>(128, 0)) << port;
    EXPECT_EQ(si(kComCsr) & 0xA0000000, 0xA0000000u) << port;
    EXPECT_EQ(si(kStatus) & (1u << (27 - 8 * port)), 1u << (27 - 8 * port)) << port;
    siW(kComCsr, 1u << 31);
  }
  testing::internal::CaptureStderr();
  transfer(0, {0x54}, 3);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(err.find("unknown SI command 54 on port 0"), std::string::npos) << err;
  EXPECT_EQ(si(kComCsr) & (1u << 29), 1u << 29);
  // A good transfer clears the error bit again.
  transfer(0, {0x00}, 3);
  EXPECT_EQ(si(kComCsr) & (1u << 29), 0u);
}

TEST_F(Si, StatusWriteRumblesAndClearsErrorBits) {
  siW(0x00, 0x00400301);      // port 0: rumble
  siW(0x0C * 2, 0x00400302);  // port 2: hard stop
  siW(kStatus, 0x80000000);
  std::vector<std::pair<int, u32>> want = {{0, 1}, {1, 0}, {2, 2}, {3, 0}};
  EXPECT_EQ(g_rumble, want);
  siW(kPoll, 0xF0);
  padState(0)->present = 0;
  siPollAll();
  EXPECT_EQ(si(kStatus), 0x08080808u);
  siW(kStatus, 0x08000000);
  EXPECT_EQ(si(kStatus), 0x00080808u) << "port 0's no-response bit only";
  EXPECT_EQ(g_rumble.size(), 4u) << "no rumble without bit 31";
}

TEST_F(Si, NewDataCannotBeWrittenByTheGame) {
  padState(0)->present = 1;
  siW(kPoll, 0x80);
  siPollAll();
  siW(kStatus, 0x20000000);
  EXPECT_EQ(si(kStatus) & (1u << 29), 1u << 29);
}

TEST_F(Si, PadsStartWithPortZeroPresentAndAllAtRest) {
  for (int port = 0; port < 4; ++port) {
    const PadReport& p = *padState(port);
    EXPECT_EQ(p.present, port == 0) << port;
    EXPECT_EQ(p.buttons, 0x0080) << port;
    EXPECT_EQ(p.stickX, 0x80);
    EXPECT_EQ(p.substickY, 0x80);
    EXPECT_EQ(p.triggerL, 0);
  }
}

}  // namespace
}  // namespace rt
