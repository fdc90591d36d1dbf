/*
 * Drives guest memory through guest addresses and checks mirrors, host pointer bounds, faults, the
 * fault dump and the saved section. Memory is set up once and shared, so a value written directly
 * in a test body outlives that test. Cases that log or end the process go through runChild and are
 * judged by exit code and captured stderr; codes of 10 and up mark a wrong value, while a fatal
 * fault gives 1.
 */
#include "runtime/cpu/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <thread>

#include "child.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/os/threads.h"

namespace rt {
namespace {

using qvtest::runChild;
using qvtest::stripStamps;

class Memory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
};

// Steps one character past each match, so overlapping matches count: "aa" is found twice in "aaa".
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Memory, MirrorsShareOneMemory) {
  wr32(0xC0001000, 0xCAFEF00D);
  EXPECT_EQ(rd32(0x80001000), 0xCAFEF00Du);
  u8* p = physPtr(0x00001000, 4);
  ASSERT_NE(p, nullptr);
  // A bare physical address and a 0xC0000000 address both give the pointer inside the 0x80000000
  // view, and the bytes there are big endian: 0xCAFEF00D starts with 0xCA.
  EXPECT_EQ(p, g_base + 0x80001000);
  EXPECT_EQ(p[0], 0xCA);
  EXPECT_EQ(p[3], 0x0D);
  EXPECT_EQ(physPtr(0xC0001000, 4), p);
  wr32(0x81FFFFFC, 0x01020304);
  EXPECT_EQ(rd32(0x81FFFFFC), 0x01020304u);
}

TEST_F(Memory, PhysPtrBounds) {
  struct Case {
    u32 addr, len;
    bool valid;
  };
  // The end is exclusive: 0x81FFFFF0 + 16 is exactly 0x82000000 and passes, 17 bytes fail. In 32
  // bits 0x80000000 + 0xFFFFFFFF wraps to 0x7FFFFFFF, so the last case catches an end computed
  // that way.
  const Case cases[] = {
      {0x81FFFFF0, 16, true},        {0x81FFFFF0, 17, false},        {0x82000000, 1, false},
      {0x80000000, 0x2000000, true}, {0x80000001, 0x2000000, false}, {0x00000000, 0, true},
      {0xC1FFFFFF, 1, true},         {0x01FFFFFF, 2, false},         {0x80000000, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(physPtr(c.addr, c.len) != nullptr, c.valid) << std::hex << c.addr << " +" << c.len;
  }
}

TEST_F(Memory, LockedCacheAndScratchStartZeroAndWritable) {
  EXPECT_EQ(rd32(kLockedCache), 0u);
  EXPECT_EQ(rd32(kScratch + kScratchSize - 4), 0u);
  wr32(kLockedCache + 0x3FFC, 0x11);
  wr32(kScratch + 0x7F000, 0x22);
  EXPECT_EQ(rd32(kLockedCache + 0x3FFC), 0x11u);
  EXPECT_EQ(rd32(kScratch + 0x7F000), 0x22u);
}

TEST_F(Memory, PastTheEndReadsZerosAndLogsEightTimes) {
  auto r = runChild([] {
    curCtx().curFn = 0x80003100;
    // Nine separate 64 KiB pages: each is a fault, only eight are logged.
    u32 sum = 0;
    for (u32 i = 0; i < 9; ++i) sum += rd32(0x82000000 + i * 0x10000);
    if (sum != 0) _exit(10);
    wr32(0x82000000, 0x12345678);
    if (rd32(0x82000000) != 0x12345678) _exit(11);
    // The other mirror's page past the end is a page of its own.
    if (rd32(0xC2000000) != 0) _exit(12);
    // A host thread's touch is not fatal either.
    std::thread([] { wr8(0x83000000, 1); }).join();
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string log = stripStamps(r.err);
  // Eleven touches fault here: nine pages, the other mirror's page and the host thread's. One
  // limit of eight covers them all.
  EXPECT_EQ(countOf(log, "past the end of MEM1"), 8u) << log;
  EXPECT_EQ(log.rfind("read of 82000000, past the end of MEM1 (as on hardware: zeros, no fault) in 80003100\n", 0), 0u)
      << log;
  // The host thread's write does fault, but eight lines are out by then, so it must not show in
  // the log.
  EXPECT_EQ(log.find("write to"), std::string::npos) << "the write hit a committed page";
}

TEST_F(Memory, HostThreadTouchPastTheEndSaysSo) {
  auto r = runChild([] { std::thread([] { wr8(0x83000000, 1); }).join(); });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(stripStamps(r.err),
            "write to 83000000, past the end of MEM1 (as on hardware: zeros, no fault) by a host thread\n");
}

TEST_F(Memory, UnmappedGuestWriteIsFatalWithRegisters) {
  auto r = runChild([] {
    Ctx& c = curCtx();
    // From r16 on the product wraps at 32 bits: 16 * 0x11111111 is stored as 0x11111110.
    for (int i = 0; i < 32; ++i) c.gpr[i] = u32(i) * 0x11111111u;
    c.lr = 0x80001234;
    c.ctr = 5;
    wr32(0x90000000, 1);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  std::string want = "\nFATAL: guest write of unmapped address 90000000 (current fn 00000000)";
  for (int i = 0; i < 32; ++i) {
    char buf[32];
    snprintf(buf, sizeof buf, "%sr%d=%08X", i % 8 == 0 ? "\n  " : " ", i, u32(i) * 0x11111111u);
    want += buf;
  }
  want += "\n  lr=80001234 ctr=00000005\n";
  EXPECT_EQ(stripStamps(r.err), want);
}

TEST_F(Memory, UnmappedReadByHostThreadIsFatal) {
  auto r = runChild([] { std::thread([] { (void)rd32(0xA0000000); }).join(); });
  EXPECT_EQ(r.exitCode, 1);
  std::string log = stripStamps(r.err);
  EXPECT_NE(log.find(" read guest address A0000000 at 0x"), std::string::npos) << log;
  EXPECT_NE(log.find("host call stack (thread "), std::string::npos);
  EXPECT_NE(log.find("FATAL: host read of unmapped guest address A0000000 (not the guest's thread)\n"),
            std::string::npos)
      << log;
}

TEST_F(Memory, FaultDumpOfRegisterTargets) {
  auto r = runChild([] {
    // Lengths are hex and a row holds 16 bytes, so :10 gives one row and :20 two. The star follows
    // a pointer before the offset is added: r6 leads to 0x80000200, which holds 0x80000300, and +
    // 4 gives 0x80000304. An unreadable target gets one line and the later ones still run.
    qvtest::setEnv("J5_FAULT_DUMP", "r5:10;r6*+4:20;r7*;r40");
    Ctx& c = curCtx();
    c.gpr[5] = 0x80000100;
    c.gpr[6] = 0x80000200;  // holds a pointer to 0x80000300
    c.gpr[7] = 0x90000000;
    for (u32 i = 0; i < 0x40; ++i) wr8(0x80000100 + i, i);
    wr32(0x80000200, 0x80000300);
    for (u32 i = 0; i < 0x40; ++i) wr8(0x80000300 + i, 0xA0 + i);
    faultDump(c);
  });
  EXPECT_EQ(stripStamps(r.err),
            "80000100: 00010203 04050607 08090A0B 0C0D0E0F\n"
            "80000304: A4A5A6A7 A8A9AAAB ACADAEAF B0B1B2B3\n"
            "80000314: B4B5B6B7 B8B9BABB BCBDBEBF C0C1C2C3\n"
            "dump: 90000000 not readable\n"
            "dump: 00000000 not readable\n");
}

TEST_F(Memory, FaultDumpStopsAtTheEndOfMainMemory) {
  auto r = runChild([] {
    qvtest::setEnv("J5_FAULT_DUMP", "r3");
    curCtx().gpr[3] = 0x81FFFFE0;
    faultDump(curCtx());
  });
  EXPECT_EQ(countOf(r.err, "\n"), 2u) << r.err;
}

TEST_F(Memory, FatalFaultRunsTheDump) {
  auto r = runChild([] {
    qvtest::setEnv("J5_FAULT_DUMP", "r5:10");
    curCtx().gpr[5] = 0x7000;  // not in main memory
    wr32(0x90000000, 1);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("dump: 00007000 not readable\n"), std::string::npos);
  EXPECT_NE(r.err.find("host call stack"), std::string::npos);
}

TEST_F(Memory, Mem1SectionRoundTrip) {
  wr32(0x80000010, 0xAABBCCDD);
  wr32(kLockedCache + 8, 0x01010101);
  wr32(kScratch + 0x100, 0x02020202);
  state::Writer w;
  memSaveState(w);
  // The section is the tag, main memory, locked cache and scratch with no padding, so guest
  // address 0x80000010 lies at offset 4 + 0x10.
  ASSERT_EQ(w.data.size(), 4u + kMem1Size + kLockedCacheSaved + kScratchSize);
  EXPECT_EQ(memcmp(w.data.data(), "MEM1", 4), 0);
  EXPECT_EQ(w.data[4 + 0x10], 0xAA);

  wr32(0x80000010, 0);
  wr32(kLockedCache + 8, 0);
  wr32(kScratch + 0x100, 0);
  state::Reader r(w.data);
  memLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(rd32(0x80000010), 0xAABBCCDDu);
  EXPECT_EQ(rd32(kLockedCache + 8), 0x01010101u);
  EXPECT_EQ(rd32(kScratch + 0x100), 0x02020202u);
}

TEST_F(Memory, CutMem1SectionZeroesTheLaterBlocks) {
  wr32(0x80000020, 0x5555AAAA);
  state::Writer w;
  memSaveState(w);
  w.data.resize(4 + kMem1Size + 100);  // main memory and a bit of the locked cache
  // Marks both blocks, so a zero afterwards shows that the load wrote them. Main memory is
  // complete in the cut data and is kept although the load fails.
  wr32(kLockedCache, 0xFFFFFFFF);
  wr32(kScratch, 0xFFFFFFFF);
  state::Reader r(w.data);
  memLoadState(r);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(rd32(0x80000020), 0x5555AAAAu);
  EXPECT_EQ(rd32(kLockedCache), 0u);
  EXPECT_EQ(rd32(kScratch), 0u);
}

TEST_F(Memory, WrongTagZeroesEverything) {
  wr32(0x80000030, 0x77777777);
  state::Writer w;
  memSaveState(w);
  memcpy(w.data.data(), "MEM2", 4);
  state::Reader r(w.data);
  memLoadState(r);
  EXPECT_FALSE(r.ok);
  // The word was set both in memory and in the saved data, so zero means that neither the old
  // contents nor the bytes behind the bad tag were kept.
  EXPECT_EQ(rd32(0x80000030), 0u);
}

TEST_F(Memory, HostLayoutIsStable) {
  HostLayout a = hostLayout(), b = hostLayout();
  EXPECT_NE(a.imageBase, 0u);
  EXPECT_NE(a.codeDigest, 0u);
  EXPECT_EQ(a.memBase, reinterpret_cast<u64>(g_base));
  EXPECT_EQ(a.stackBase, reinterpret_cast<u64>(fiberStackRegion()));
  EXPECT_EQ(a.codeDigest, b.codeDigest);
  EXPECT_EQ(a.imageBase, b.imageBase);
}

TEST_F(Memory, GuestThreadIsTheOneThatSetUp) {
  EXPECT_TRUE(onGuestThread());
  // Starts as the wrong answer, so the check fails unless the thread stored false; join orders
  // that store before the read.
  bool other = true;
  std::thread([&] { other = onGuestThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(Reserve, FallsBackWhenTheHintIsTaken) {
  void* hint = reinterpret_cast<void*>(0x30000000000ull);
  void* a = reserve(hint, 0x10000);
  ASSERT_NE(a, nullptr);
  // The first block serves as the hint, so the hint is taken wherever that block ended up, and a
  // different address must come back.
  void* b = reserve(a, 0x10000);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  munmap(a, 0x10000);
  munmap(b, 0x10000);
}

}  // namespace
}  // namespace rt
