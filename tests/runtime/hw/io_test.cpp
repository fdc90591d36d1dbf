// The register window: block decoding, width rules, the traffic log, the
// processor interface's causes and line, and the pixel engine. The GX FIFO
// and the event table are fakes so the routing can be seen.
#include "runtime/hw/io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"
#include "runtime/os/events.h"

namespace {

// One recorded call into a fake. The defaulted equality lets a test compare the whole list, so
// order, count and arguments are all checked at once.
struct Call {
  std::string what;
  // The meaning of offset depends on the fake: a register offset for cpW and piW, the slot for
  // schedule and unschedule, and the access size for fifo.
  rt::u32 offset, value;
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
// CP registers by halfword index, so offset 0x002 is g_cp[1]. Reads and writes both go through
// this array, which lets a merged write be seen.
rt::u16 g_cp[64];

}  // namespace

namespace rt {

std::atomic<u32> g_irqPending;
std::atomic<u32> g_irqLine;
void (*g_eventHandlers[11])();

// Only whether the due time is nonzero is kept, so an expected call does not depend on the clock.
void schedule(int slot, u64 due) { g_calls.push_back({"schedule", u32(slot), u32(due != 0)}); }
void unschedule(int slot) { g_calls.push_back({"unschedule", u32(slot), 0}); }
void gxInit() { g_calls.push_back({"gxInit", 0, 0}); }
void gxFifoWrite(u32 value, int size) { g_calls.push_back({"fifo", u32(size), value}); }
// The mask drops bit 0 and everything above bit 6, which keeps the index within 0 to 63: offset
// 0x006 gives index 3.
u16 gxCpRead(u32 offset) { return g_cp[(offset & 0x7E) >> 1]; }
// The offset is recorded before masking, so a test sees exactly what the window passed on.
void gxCpWrite(u32 offset, u16 value) {
  g_calls.push_back({"cpW", offset, value});
  g_cp[(offset & 0x7E) >> 1] = value;
}
// The offset is part of the answer, so a read shows which register it was routed to: 0x14 gives
// 0xF1F00014. The set upper bits also show up in merged writes.
u32 gxPiRead(u32 offset) { return 0xF1F00000 | offset; }
void gxPiWrite(u32 offset, u32 value) { g_calls.push_back({"piW", offset, value}); }

namespace {

class Io : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window's tests leave the player's memory card alone.
    setenv("J5_NO_CARD", "1", 1);
    hwInit();
    // The register files outlive a test when the cases share a process.
    ioWrite(0xCC00100A, 0x000C, 2);
    // With the PI mask at 0, no cause left over from an earlier case can raise the line.
    ioWrite(0xCC003004, 0, 4);
    // Drops every device cause, since causes stay set until the device side lowers them.
    piSetIrq(~0u, false);
    ioLogInit(false);
    // The clear has to follow hwInit, which records calls of its own through the fakes.
    g_calls.clear();
    std::fill(std::begin(g_cp), std::end(g_cp), 0);
    g_irqLine = 0;
    g_irqPending = 0;
  }
};

struct WidthCase {
  const char* what;
  // One optional write followed by one read. A case with writeSize 0 looks at what the previous
  // rows left behind, so rows cannot be reordered freely.
  u32 writeAddr, writeValue, writeSize;  // size 0: no write
  u32 readAddr, readSize, want;
};

// Each case starts from the register file left by the earlier ones, so it
// reads as a short story per block.
void runCases(const std::vector<WidthCase>& cases) {
  for (const WidthCase& c : cases) {
    if (c.writeSize) ioWrite(c.writeAddr, c.writeValue, c.writeSize);
    EXPECT_EQ(ioRead(c.readAddr, c.readSize), c.want) << c.what;
  }
}

// Registers here are 16 bits wide and big-endian. After 0x11223344 is written at 0x010, 0x012
// holds 0x3344; byte 0xAA at 0x013 makes it 0x33AA, and byte 0xBB at 0x012 then makes it 0xBBAA.
TEST_F(Io, SixteenBitBlockWidthRules) {
  runCases({
      {"4-byte write: high half at o, low half at o+2", 0xCC004010, 0x11223344, 4, 0xCC004010, 2, 0x1122},
      {"  the low half", 0, 0, 0, 0xCC004012, 2, 0x3344},
      {"4-byte read joins two registers", 0, 0, 0, 0xCC004010, 4, 0x11223344},
      {"1-byte read, even offset: high byte", 0, 0, 0, 0xCC004010, 1, 0x11},
      {"1-byte read, odd offset: low byte", 0, 0, 0, 0xCC004011, 1, 0x22},
      {"1-byte write, odd offset keeps the high byte", 0xCC004013, 0xAA, 1, 0xCC004012, 2, 0x33AA},
      {"1-byte write, even offset keeps the low byte", 0xCC004012, 0xBB, 1, 0xCC004012, 2, 0xBBAA},
      {"2-byte write", 0xCC004020, 0xCAFE, 2, 0xCC004020, 2, 0xCAFE},
      {"a 4-byte read across two registers", 0, 0, 0, 0xCC00401E, 4, 0x0000CAFE},
      {"bits 16-29 are ignored: an alias", 0, 0, 0, 0xCC014020, 2, 0xCAFE},
      {"writes through an alias", 0xDC014020, 0xBEEF, 2, 0xCC004020, 2, 0xBEEF},
      {"VI stores too", 0xCC002030, 0x12345678, 4, 0xCC002032, 2, 0x5678},
      {"DSP stores too", 0xCC005001, 0x9A, 1, 0xCC005000, 2, 0x009A},
  });
}

TEST_F(Io, SixteenBitWritesReachTheDeviceHighHalfFirst) {
  // Index 1 is offset 0x002. The one-byte write to 0x003 below must read this value first and
  // replace its low byte, giving 0x5577.
  g_cp[1] = 0x5566;
  ioWrite(0xCC000004, 0xAAAABBBB, 4);
  ioWrite(0xCC000003, 0x77, 1);  // merged with what the CP reads
  // An alias address: the device still sees offset 0x006. It overwrites the 0xBBBB from the first
  // write, so the final 4-byte read joins 0xAAAA and 0x1234.
  ioWrite(0xCC010006, 0x1234, 2);
  const std::vector<Call> want = {
      {"cpW", 0x004, 0xAAAA}, {"cpW", 0x006, 0xBBBB}, {"cpW", 0x002, 0x5577}, {"cpW", 0x006, 0x1234}};
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(ioRead(0xCC000004, 4), 0xAAAA1234u);
}

// Registers here are 32 bits wide, and narrower writes merge into the stored word. The value at
// 0x600C goes from 0x11223344 to 0x1122BEEF, 0xCAFEBEEF and then 0xCA99BEEF, which later rows read
// again to show that SI, EXI and AI have separate storage.
TEST_F(Io, ThirtyTwoBitBlockWidthRules) {
  runCases({
      {"4-byte write and read", 0xCC00600C, 0x11223344, 4, 0xCC00600C, 4, 0x11223344},
      {"2-byte read, offset bit 1 clear: high half", 0, 0, 0, 0xCC00600C, 2, 0x1122},
      {"2-byte read, offset bit 1 set: low half", 0, 0, 0, 0xCC00600E, 2, 0x3344},
      {"1-byte reads from the top byte down", 0, 0, 0, 0xCC00600C, 1, 0x11},
      {"  byte 1", 0, 0, 0, 0xCC00600D, 1, 0x22},
      {"  byte 2", 0, 0, 0, 0xCC00600E, 1, 0x33},
      {"  byte 3", 0, 0, 0, 0xCC00600F, 1, 0x44},
      {"2-byte write to the low half keeps the high half", 0xCC00600E, 0xBEEF, 2, 0xCC00600C, 4, 0x1122BEEF},
      {"2-byte write to the high half keeps the low half", 0xCC00600C, 0xCAFE, 2, 0xCC00600C, 4, 0xCAFEBEEF},
      {"1-byte write merges one byte", 0xCC00600D, 0x99, 1, 0xCC00600C, 4, 0xCA99BEEF},
      {"0xCC016000 is DI", 0, 0, 0, 0xCC01600C, 4, 0xCA99BEEF},
      {"SI is its own device", 0xCC006404, 0x51515151, 4, 0xCC006404, 4, 0x51515151},
      {"EXI is its own device", 0xCC006810, 0xE0E0E0E0, 4, 0xCC006810, 4, 0xE0E0E0E0},
      {"AI is its own device", 0xCC006C04, 0xA1A1A1A1, 4, 0xCC006C04, 4, 0xA1A1A1A1},
      {"DI is untouched by the others", 0, 0, 0, 0xCC00600C, 4, 0xCA99BEEF},
      {"blocks 7-15 are unmapped", 0xCC007000, 0x1234, 4, 0xCC007000, 4, 0},
      {"the embedded framebuffer reads 0", 0xC8001000, 0x1234, 4, 0xC8001000, 4, 0},
      {"  at every width", 0, 0, 0, 0xCBFFFFFF, 1, 0},
  });
}

TEST_F(Io, GatherPipeWritesGoToTheFifoUnlogged) {
  testing::internal::CaptureStderr();
  // The three writes use different addresses in the pipe, yet the fake receives only size and
  // value, in the order written.
  ioWrite(0xCC008004, 0xDEADBEEF, 4);
  ioWrite(0xCC008000, 0x61, 1);
  ioWrite(0xCC008006, 0x1234, 2);
  // Reading the pipe address is treated as an unmapped read: it returns 0 and logs one line. That
  // line being the whole output is what proves the writes logged nothing.
  EXPECT_EQ(ioRead(0xCC008004, 4), 0u);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  const std::vector<Call> want = {{"fifo", 4, 0xDEADBEEF}, {"fifo", 1, 0x61}, {"fifo", 2, 0x1234}};
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(err, "first read of unmapped reg CC008004 (00000000)\n");
}

TEST_F(Io, FirstReadAndWriteOfEachRegisterAreLoggedOnce) {
  testing::internal::CaptureStderr();
  // Three passes over the same accesses must still give one line for each address and direction.
  for (int i = 0; i < 3; ++i) {
    ioWrite(0xCC004000, 0x1234, 2);
    (void)ioRead(0xCC004001, 1);  // the same 16-bit register
    (void)ioRead(0xC8000010, 4);
    (void)ioRead(0xCC01400C, 2);  // an alias is its own address
  }
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  // The address is printed as it was accessed, not as the register it resolves to, and the value
  // has the width of the access: the byte at CC004001 is the 0x34 of 0x1234.
  EXPECT_EQ(err,
            "first write of MI reg CC004000 (00001234)\n"
            "first read of MI reg CC004001 (00000034)\n"
            "first read of EFB reg C8000010 (00000000)\n"
            "first read of MI reg CC01400C (00000000)\n");
}

TEST_F(Io, TheIoSwitchLogsEveryAccess) {
  // Turned on before the capture begins. SetUp turns it off again for the next case.
  ioLogInit(true);
  testing::internal::CaptureStderr();
  (void)ioRead(0xCC003000, 4);
  (void)ioRead(0xCC003000, 4);
  ioWrite(0xCC003004, 0, 4);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  // The repeated read appears twice, unlike in the first-access log. The value 00010000 is the
  // reset switch bit with no cause set.
  EXPECT_EQ(err,
            "PI R CC003000 = 00010000\n"
            "PI R CC003000 = 00010000\n"
            "PI W CC003004 = 00000000\n");
}

TEST_F(Io, ProcessorInterfaceRegisters) {
  EXPECT_EQ(ioRead(0xCC003000, 4), 0x00010000u);  // the reset switch is never pressed
  // Big-endian byte 1 of 0x00010000 is 0x01.
  EXPECT_EQ(ioRead(0xCC003001, 1), 0x01u);
  EXPECT_EQ(ioRead(0xCC00302C, 4), 0x246500B1u);
  // This register is read-only, so the write must leave the value as it was.
  ioWrite(0xCC00302C, 0, 4);
  EXPECT_EQ(ioRead(0xCC00302C, 4), 0x246500B1u);
  // Offsets 0x0C and 0x14 are answered by gxPiRead, as the 0xF1F0 pattern shows.
  EXPECT_EQ(ioRead(0xCC00300C, 4), 0xF1F0000Cu);
  EXPECT_EQ(ioRead(0xCC003014, 4), 0xF1F00014u);
  // Offset 0x18 reads 0 without the fake's pattern, although a write to it is passed on below.
  EXPECT_EQ(ioRead(0xCC003018, 4), 0u);
  EXPECT_EQ(ioRead(0xCC003030, 4), 0u);
  ioWrite(0xCC003010, 0x01234560, 4);
  ioWrite(0xCC003018, 1, 4);
  // Offset 0x16 is the low half of register 0x14. The fake reads 0xF1F00014 there, so the merged
  // word passed on is 0xF1F04444 at offset 0x14.
  ioWrite(0xCC003016, 0x4444, 2);  // merged with what the FIFO reads
  const std::vector<Call> want = {{"piW", 0x10, 0x01234560}, {"piW", 0x18, 1}, {"piW", 0x14, 0xF1F04444}};
  EXPECT_EQ(g_calls, want);

  testing::internal::CaptureStderr();
  ioWrite(0xCC003024, 3, 4);
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  // A search rather than an exact match, so other log lines in the capture do not matter.
  EXPECT_NE(err.find("reset code write 00000003 (the game asked for a reset)\n"), std::string::npos) << err;
}

TEST_F(Io, CausesMaskAndTheInterruptLine) {
  // Bit 1 is set beforehand and must survive every step, so the line reads 2 when the PI is quiet
  // and 3 when its own bit 0 is raised.
  g_irqLine = 2;  // the decrementer's line is not ours to touch
  // The causes show in the register as 0x104 beside the reset switch bit, but with the mask at 0
  // they neither raise the line nor set the pending flag.
  piSetIrq(pi::kDi | pi::kVi, true);
  EXPECT_EQ(ioRead(0xCC003000, 4), 0x00010104u);
  EXPECT_FALSE(piPending());
  EXPECT_EQ(g_irqLine.load(), 2u);
  EXPECT_EQ(g_irqPending.load(), 0u);

  ioWrite(0xCC003004, pi::kDi, 4);  // unmasking a pending cause raises the line at once
  EXPECT_TRUE(piPending());
  EXPECT_EQ(g_irqLine.load(), 3u);
  EXPECT_EQ(g_irqPending.load(), 1u);
  EXPECT_EQ(ioRead(0xCC003004, 4), pi::kDi);

  // Device causes cannot be cleared by writing ones here; they last until the device drops them
  // through piSetIrq.
  ioWrite(0xCC003000, 0xFFFFFFFF, 4);  // only the two software bits clear
  EXPECT_EQ(ioRead(0xCC003000, 4), 0x00010104u);
  EXPECT_EQ(g_irqLine.load(), 3u);

  // Zeroed by hand so the next check can tell that masking does not set the flag again.
  g_irqPending = 0;
  ioWrite(0xCC003004, 0, 4);  // masking drops the line; the pending flag stays as it is
  EXPECT_EQ(g_irqLine.load(), 2u);
  EXPECT_EQ(g_irqPending.load(), 0u);

  // Neither cause was lowered in the meantime, so opening the mask raises the line again.
  ioWrite(0xCC003004, 0xFFFFFFFF, 4);
  EXPECT_EQ(g_irqLine.load(), 3u);
  piSetIrq(pi::kDi | pi::kVi, false);  // the device acknowledged
  EXPECT_EQ(g_irqLine.load(), 2u);
  EXPECT_FALSE(piPending());
}

TEST_F(Io, PixelEngineRegisters) {
  ioWrite(0xCC001002, 0xAB00, 2);
  ioWrite(0xCC001003, 0xCD, 1);  // PE register 0x02, low byte
  EXPECT_EQ(ioRead(0xCC001002, 2), 0xABCDu);
  // The token value is stored even when no interrupt is requested; only the status bit depends on
  // the second argument.
  peToken(0x1234, false);
  EXPECT_EQ(ioRead(0xCC00100E, 2), 0x1234u);
  EXPECT_EQ(ioRead(0xCC00100A, 2), 0u);  // no interrupt asked: no status
}

// One PE_CTRL scenario: enables first, then statuses raised, then the write under test.
struct PeCtrlCase {
  const char* what;
  bool token, finish;  // raise status before the write
  u16 before;          // PE_CTRL written first (enables)
  u16 write;
  u16 wantCtrl;
  u32 wantCause;  // PE bits of the PI cause
};

TEST_F(Io, PeCtrlWrites) {
  // Bits 0 and 1 enable token and finish; bits 2 and 3 are their statuses, and writing a 1 to a
  // status clears it. With both raised, writing 0x000B keeps the enables, clears finish and leaves
  // token: 0x0007.
  const std::vector<PeCtrlCase> cases = {
      {"enables come from the value", false, false, 0, 0x0003, 0x0003, 0},
      {"token status without enable raises nothing", true, false, 0, 0x0000, 0x0004, 0},
      {"enable with status set raises the token cause", true, false, 0, 0x0001, 0x0005, pi::kPeToken},
      {"writing the status bit acknowledges it", true, false, 0, 0x0005, 0x0001, 0},
      {"finish status and enable", false, true, 0, 0x0002, 0x000A, pi::kPeFinish},
      {"acknowledging finish leaves the token", true, true, 0, 0x000B, 0x0007, pi::kPeToken},
      {"raised while enabled", true, true, 0x0003, 0x0003, 0x000F, pi::kPeToken | pi::kPeFinish},
      {"dropping the enables keeps the status", true, true, 0x0003, 0x0000, 0x000C, 0},
  };
  for (const PeCtrlCase& c : cases) {
    // This also writes 0 to both enables, so each case starts independent of the one before.
    ioWrite(0xCC00100A, 0x000C, 2);  // clear both statuses
    ioWrite(0xCC00100A, c.before, 2);
    if (c.token) peToken(7, true);
    if (c.finish) peFinish();
    ioWrite(0xCC00100A, c.write, 2);
    EXPECT_EQ(ioRead(0xCC00100A, 2), c.wantCtrl) << c.what;
    // Masked to the two PE bits because the register also carries the reset switch bit.
    EXPECT_EQ(ioRead(0xCC003000, 4) & (pi::kPeToken | pi::kPeFinish), c.wantCause) << c.what;
  }
}

TEST_F(Io, TokenAndFinishRaiseTheLineWhenEnabled) {
  ioWrite(0xCC003004, pi::kPeToken | pi::kPeFinish, 4);
  ioWrite(0xCC00100A, 0x0003, 2);
  // Opening the mask and setting the enables raises nothing until a status is set.
  EXPECT_EQ(g_irqLine.load(), 0u);
  peToken(0x55, true);
  EXPECT_EQ(g_irqLine.load(), 1u);
  EXPECT_EQ(g_irqPending.load(), 1u);
  // 0x0007 keeps both enables and acknowledges the token. Writing only 0x0004 would acknowledge it
  // too but drop the enables, and the finish below would then raise no cause.
  ioWrite(0xCC00100A, 0x0007, 2);
  EXPECT_EQ(g_irqLine.load(), 0u);
  peFinish();
  EXPECT_EQ(ioRead(0xCC003000, 4), 0x00010400u);
  EXPECT_EQ(g_irqLine.load(), 1u);
}

TEST_F(Io, HwInitInstallsTheEventHandlers) {
  for (int slot : {0, 2, 3, 4, 6, 9, 10}) EXPECT_NE(g_eventHandlers[slot], nullptr) << slot;
  // The handler array starts zeroed and the fakes never write it, so these slots are null only if
  // hwInit leaves them alone.
  for (int slot : {1, 5, 7, 8}) EXPECT_EQ(g_eventHandlers[slot], nullptr) << slot;
  g_calls.clear();
  hwInit();
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls[0].what, "gxInit");
  // The retrace is armed last, once everything it drives is ready.
  EXPECT_EQ(g_calls.back(), (Call{"schedule", 0, 1}));
}

}  // namespace
}  // namespace rt
