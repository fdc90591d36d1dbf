// Timed-event slots, the decrementer and the "EVNT" section on a clock the
// tests drive; the timer thread is not started here (see timer_thread_test).
#include "runtime/os/events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace rt {
namespace {

// The tests move this clock by hand. It stands still between assignments, so a due time can be
// checked to the exact tick.
u64 g_now = 0;
u64 fakeNow() { return g_now; }

std::vector<int> g_ran;

// A handler takes no arguments and so cannot be told which slot called it. The slot number is
// baked in as a template argument, which gives every slot its own function to install.
template <int Slot>
void record() {
  g_ran.push_back(Slot);
}

class Events : public ::testing::Test {
 protected:
  // Slots, handlers and interrupt flags are globals that outlive a test, so all of them are reset
  // here. Some tests also call this midway, to start a new case or to play a later run.
  void SetUp() override {
    tbSetSource(fakeNow);
    g_now = 1000;
    for (int s = 0; s < kSlotCount; ++s) {
      unschedule(s);
      g_eventHandlers[s] = nullptr;
    }
    // Disarming the slots does not withdraw a decrementer interrupt that has already been raised;
    // this clears its pending state.
    decAck();
    g_irqPending = 0;
    g_irqLine = 0;
    g_ran.clear();
  }
  // Puts the host clock back, or later tests would read a time that never moves.
  void TearDown() override { tbSetSource(nullptr); }
};

// The pairs 24/25 and 49/50 sit on either side of a tick: 24 * 81 / 2000 is 0.97 and gives 0, 25
// gives 1, 49 gives 1 and 50 gives 2. In the last two cases ns * 81 no longer fits 64 bits, so a
// plain multiply would fail there.
TEST(TimeBase, TicksFromNanoseconds) {
  // floor(ns * 81 / 2000), checked against wide arithmetic.
  const u64 cases[] = {0,
                       1,
                       24,
                       25,
                       49,
                       50,
                       999'999'999,
                       1'000'000'000,
                       1'000'000'025,
                       123'456'789'012,
                       86'400ull * 1'000'000'000 * 365 * 10,  // ten years
                       0xFFFFFFFFull * 1'000'000'000};
  for (u64 ns : cases) {
    u64 want = u64((unsigned __int128)ns * 81 / 2000);
    EXPECT_EQ(tbFromNs(ns), want) << ns;
  }
  EXPECT_EQ(tbFromNs(1'000'000'000), kTbHz);
}

TEST(TimeBase, SourceReplacesTheHostClock) {
  tbSetSource(fakeNow);
  g_now = 12345;
  EXPECT_EQ(tbNow(), 12345u);
  tbSetSource(nullptr);
  // The host clock has no known value, so the check is just that it reads below one year of ticks.
  EXPECT_LT(tbNow(), kTbHz * 3600 * 24 * 365) << "back on the host clock";
}

TEST_F(Events, DueSlotsRunInSlotOrderInOnePass) {
  // The slots are armed out of order and with different due times below, so the expected order can
  // come from the slot numbers alone: slot 3, due at 500, still runs after slot 0, due at 900.
  for (int s : {7, 3, 0, 10, 5}) g_eventHandlers[s] = nullptr;
  g_eventHandlers[0] = record<0>;
  g_eventHandlers[3] = record<3>;
  g_eventHandlers[5] = record<5>;
  g_eventHandlers[7] = record<7>;
  g_eventHandlers[10] = record<10>;
  schedule(7, 500);
  schedule(10, 1000);  // due exactly now
  schedule(3, 500);
  schedule(0, 900);
  schedule(5, 1001);  // one tick in the future
  runDueEvents();
  EXPECT_EQ(g_ran, (std::vector<int>{0, 3, 7, 10}));
  EXPECT_FALSE(scheduled(0));
  EXPECT_TRUE(scheduled(5));
  EXPECT_EQ(earliestDue(), 1001u);
  g_now = 1001;
  runDueEvents();
  EXPECT_EQ(g_ran.back(), 5);
  EXPECT_EQ(earliestDue(), UINT64_MAX);
}

// A stored due time of 0 means the slot is not armed, so a request for 0 is kept as 1. Without
// that, schedule(2, 0) would disarm the slot instead of making it due.
TEST_F(Events, DueAtZeroOrOneIsDueAtOnce) {
  g_eventHandlers[2] = record<2>;
  g_eventHandlers[4] = record<4>;
  schedule(2, 0);
  schedule(4, 1);
  EXPECT_EQ(dueTime(2), 1u);
  EXPECT_EQ(dueTime(4), 1u);
  EXPECT_TRUE(scheduled(2));
  g_now = 1;
  runDueEvents();
  EXPECT_EQ(g_ran, (std::vector<int>{2, 4}));
}

TEST_F(Events, UnarmedSlotsNeverRunAndHandlerlessSlotsAreDisarmed) {
  g_eventHandlers[6] = record<6>;  // armed by nobody
  schedule(8, 10);                 // armed, but no handler
  // At the highest clock value whatever is armed is due, so a slot that stays silent was really
  // unarmed.
  g_now = UINT64_MAX;
  runDueEvents();
  EXPECT_TRUE(g_ran.empty());
  EXPECT_FALSE(scheduled(8));
}

// Handlers that arm slots for "now" from inside a pass.
void rearmSelf() {
  g_ran.push_back(3);
  // The size check lets the handler rearm itself just once, so the second pass leaves nothing
  // armed.
  if (g_ran.size() < 2) schedule(3, g_now);
}
void armHigher() {
  g_ran.push_back(3);
  schedule(7, g_now);
}
void armLower() {
  g_ran.push_back(3);
  // Due at 990, already past, but the pass has gone by slot 2 when slot 3 runs, so it has to wait
  // for the next pass.
  schedule(2, g_now - 10);
}

TEST_F(Events, RearmingFromAHandler) {
  struct Case {
    const char* what;
    EventHandler handler;
    std::vector<int> firstPass, secondPass;
  };
  const Case cases[] = {
      {"own slot: next pass", rearmSelf, {3}, {3, 3}},
      {"higher slot: same pass", armHigher, {3, 7}, {3, 7}},
      {"lower slot: next pass", armLower, {3}, {3, 2}},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left armed. g_ran is not cleared between the two passes, so
    // secondPass lists the runs of both.
    SetUp();
    g_eventHandlers[2] = record<2>;
    g_eventHandlers[3] = c.handler;
    g_eventHandlers[7] = record<7>;
    schedule(3, 1000);
    runDueEvents();
    EXPECT_EQ(g_ran, c.firstPass) << c.what;
    runDueEvents();
    EXPECT_EQ(g_ran, c.secondPass) << c.what;
  }
}

TEST_F(Events, EarliestAndTimerWakes) {
  EXPECT_EQ(earliestDue(), UINT64_MAX);
  // The counter keeps running across tests, so the checks compare against its value at this point.
  u64 wakes = timerWakeSignals();
  schedule(0, 5000);
  EXPECT_EQ(earliestDue(), 5000u);
  EXPECT_EQ(timerWakeSignals(), wakes + 1) << "earlier than nothing armed";
  schedule(3, 9000);
  EXPECT_EQ(timerWakeSignals(), wakes + 1) << "later than the earliest";
  schedule(4, 2000);
  EXPECT_EQ(earliestDue(), 2000u);
  EXPECT_EQ(timerWakeSignals(), wakes + 2);
  // Removing the earliest slot, or moving it later, sends no signal: the timer would wake too
  // early at worst, never too late.
  unschedule(4);
  EXPECT_EQ(earliestDue(), 5000u);
  schedule(0, 6000);  // moving the earliest later
  EXPECT_EQ(earliestDue(), 6000u);
  EXPECT_EQ(timerWakeSignals(), wakes + 2);
}

TEST_F(Events, DecrementerDelayed) {
  // The interrupt belongs to the step from 0 to -1, one tick after the count reaches 0: 1000 + 5 +
  // 1 = 1006.
  decWrite(5);
  EXPECT_EQ(g_eventHandlers[kSlotDec] != nullptr, true) << "installs its own handler";
  EXPECT_EQ(dueTime(kSlotDec), 1006u) << "due when 0 would pass to -1";
  EXPECT_EQ(decRead(), 5u);
  g_now = 1005;
  EXPECT_EQ(decRead(), 0u);
  runDueEvents();
  EXPECT_FALSE(decPending());
  EXPECT_EQ(g_irqPending.load(), 0u);
  g_now = 1006;
  EXPECT_EQ(decRead(), 0xFFFFFFFFu) << "keeps counting below zero";
  runDueEvents();
  EXPECT_TRUE(decPending());
  EXPECT_EQ(g_irqLine.load(), kIrqLineDec);
  EXPECT_EQ(g_irqPending.load(), 1u);
  decAck();
  EXPECT_FALSE(decPending());
  EXPECT_EQ(g_irqLine.load(), 0u);

  decWrite(0);
  EXPECT_EQ(dueTime(kSlotDec), 1007u) << "decWrite(0) is due one tick later";
}

TEST_F(Events, DecrementerImmediate) {
  // Another source's line is up beforehand, to show that the decrementer adds and removes its own
  // bit and leaves the rest alone.
  g_irqLine = kIrqLinePi;
  decWrite(100);
  // A value with the top bit set is already negative, so the interrupt is raised by the write
  // itself and no slot is armed for it. The slot keeps 1000 + 100 + 1 from the write before.
  decWrite(0x80000000);
  EXPECT_TRUE(decPending());
  EXPECT_EQ(g_irqLine.load(), kIrqLinePi | kIrqLineDec);
  EXPECT_EQ(g_irqPending.load(), 1u);
  EXPECT_EQ(dueTime(kSlotDec), 1101u) << "the earlier arming stays";
  EXPECT_EQ(decRead(), 0x80000000u);
  decAck();
  EXPECT_EQ(g_irqLine.load(), kIrqLinePi) << "only the decrementer's line is cleared";
}

// The time base passes 32 bits between write and read. 0x20 ticks go by from 0xFFFFFFF0 to
// 0x100000010, so the count is 0, and three ticks later it is -3.
TEST_F(Events, DecrementerReadBackWraps) {
  g_now = 0xFFFFFFF0;
  decWrite(0x20);
  g_now = 0x100000010ull;
  EXPECT_EQ(decRead(), 0u);
  g_now += 3;
  EXPECT_EQ(decRead(), 0xFFFFFFFDu);
}

// decWrite fills the slot's handler just when it is empty. Nothing becomes pending here because
// the default handler, which would raise the interrupt, never runs.
TEST_F(Events, DecrementerKeepsAnInstalledHandler) {
  g_eventHandlers[kSlotDec] = record<1>;
  decWrite(0);
  g_now = 1001;
  runDueEvents();
  EXPECT_EQ(g_ran, (std::vector<int>{1}));
  EXPECT_FALSE(decPending());
}

u64 u64At(const std::vector<u8>& d, size_t off) {
  // The due times start after a 4-byte tag and are not aligned for a u64, hence the copy.
  u64 v;
  memcpy(&v, d.data() + off, 8);
  return v;
}

TEST_F(Events, SaveStateRoundTripMovesTimesByTheDelta) {
  schedule(0, 5000);
  schedule(2, 1500);
  decWrite(0x80000000);  // pending
  decWrite(300);         // base 1000, value 300, due 1301; still pending
  state::Writer w;
  eventsSaveState(w);
  // 4 bytes of tag, 11 due times of 8 bytes, the 8-byte decrementer base at 92, its 4-byte value
  // at 100 and the pending byte at 104.
  ASSERT_EQ(w.data.size(), 105u);
  EXPECT_EQ(memcmp(w.data.data(), "EVNT", 4), 0);
  EXPECT_EQ(u64At(w.data, 4 + 0 * 8), 5000u);
  EXPECT_EQ(u64At(w.data, 4 + 1 * 8), 1301u);
  EXPECT_EQ(u64At(w.data, 4 + 2 * 8), 1500u);
  EXPECT_EQ(u64At(w.data, 4 + 3 * 8), 0u);
  EXPECT_EQ(u64At(w.data, 92), 1000u);
  u32 value;
  memcpy(&value, w.data.data() + 100, 4);
  EXPECT_EQ(value, 300u);
  EXPECT_EQ(w.data[104], 1);

  // A later run: other slots armed, nothing pending.
  SetUp();
  // Slot 5 is not in the saved section; loading has to disarm it, not merge the two sets.
  schedule(5, 77);
  g_now = 101000;
  state::Reader r(w.data);
  r.tbDelta = 100000;
  eventsLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(dueTime(0), 105000u);
  EXPECT_EQ(dueTime(1), 101301u);
  EXPECT_EQ(dueTime(2), 101500u);
  for (int s = 3; s < kSlotCount; ++s) EXPECT_FALSE(scheduled(s)) << s;
  EXPECT_EQ(earliestDue(), 101301u);
  EXPECT_TRUE(decPending());
  EXPECT_EQ(g_irqLine.load(), kIrqLineDec);
  EXPECT_EQ(g_irqPending.load(), 1u) << "the first safepoint runs what is due";
  EXPECT_EQ(decRead(), 300u) << "the base moved with the time base";
  // SetUp emptied the handler table and handlers are not saved, so loading must install the
  // decrementer's again or its restored slot would be dropped as handlerless.
  EXPECT_NE(g_eventHandlers[kSlotDec], nullptr);
}

TEST_F(Events, SaveStateLoadedEarlierThanSavedStaysArmed) {
  g_now = 100000;
  schedule(3, 90000);  // overdue when saved
  schedule(4, 150000);
  state::Writer w;
  eventsSaveState(w);
  SetUp();
  state::Reader r(w.data);
  // 90000 - 95000 is below zero. Kept as an unsigned number it would be a time in the far future,
  // so it is raised to 1, the lowest armed value.
  r.tbDelta = -95000;  // saved at 100000, loaded at 5000
  eventsLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(dueTime(3), 1u) << "moved below the origin: due at once, not never";
  EXPECT_EQ(dueTime(4), 55000u);
  EXPECT_FALSE(decPending());
}

TEST_F(Events, ShortOrForeignSectionDisarmsEverything) {
  decWrite(0x80000000);
  state::Writer good;
  eventsSaveState(good);
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    size_t consumed;  // at least
  };
  std::vector<u8> foreign = good.data;
  // The length and the rest of the bytes stay valid, so the tag alone causes the refusal.
  memcpy(foreign.data(), "HW  ", 4);
  const Case cases[] = {
      {"empty", {}, 0},
      {"foreign tag", foreign, 4},
      {"tag only", std::vector<u8>(good.data.begin(), good.data.begin() + 4), 4},
      {"87 bytes of due times", std::vector<u8>(good.data.begin(), good.data.begin() + 4 + 87), 4},
      {"last byte missing", std::vector<u8>(good.data.begin(), good.data.end() - 1), 92},
  };
  for (const Case& c : cases) {
    SetUp();
    // Live state is set up before the load, so the checks below show that a failed load clears it
    // and does not leave a mixture.
    decWrite(0x80000000);
    schedule(0, 5000);
    schedule(9, 7000);
    state::Reader r(c.bytes);
    eventsLoadState(r);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_GE(size_t(r.cur - c.bytes.data()), c.consumed) << c.what;
    for (int s = 0; s < kSlotCount; ++s) EXPECT_FALSE(scheduled(s)) << c.what << " slot " << s;
    EXPECT_EQ(earliestDue(), UINT64_MAX) << c.what;
    EXPECT_FALSE(decPending()) << c.what;
    EXPECT_EQ(g_irqLine.load() & kIrqLineDec, 0u) << c.what;
  }
}

TEST_F(Events, IdleWaitRunsAPendingSafepointWithoutSleeping) {
  g_eventHandlers[4] = record<4>;
  schedule(4, 500);
  // The flag is raised by hand. idleWait must run the due slot at its safepoint and return without
  // counting a wait.
  g_irqPending = 1;
  Ctx ctx{};
  u64 waits = g_idleWaits;
  idleWait(ctx, 0x80001234);
  EXPECT_EQ(g_ran, (std::vector<int>{4}));
  EXPECT_EQ(g_irqPending.load(), 0u);
  EXPECT_EQ(g_idleWaits, waits);
}

TEST_F(Events, IdleWaitSpinsWhileALineIsAsserted) {
  // Interrupts disabled in the guest: the line stays up and the loop spins.
  g_irqLine = kIrqLinePi;
  Ctx ctx{};
  u64 waits = g_idleWaits;
  idleWait(ctx, 0x80001234);
  EXPECT_EQ(g_idleWaits, waits);
}

TEST_F(Events, IdleWaitSleepIsBounded) {
  // The sleep is measured in time base ticks, which needs a clock that moves. 4 ms are 162000
  // ticks.
  tbSetSource(nullptr);
  tbSetOrigin();
  Ctx ctx{};
  idleWait(ctx, 0x80001234);  // takes any wake left by an earlier decrementer or wakeGuest
  g_idleWaits = 0;
  g_idleTb = 0;
  idleWait(ctx, 0x80001234);
  EXPECT_EQ(g_idleWaits, 1u);
  EXPECT_GE(g_idleTb, tbFromNs(4'000'000)) << "sleeps the whole 4 ms when nobody wakes it";
  EXPECT_LT(g_idleTb, kTbHz) << "but returns";
}

TEST_F(Events, WakeGuestEndsAnIdleWaitAtTheSafepoint) {
  tbSetSource(nullptr);
  tbSetOrigin();
  g_eventHandlers[5] = record<5>;
  // Being due is not enough for the slot to run in this test: a safepoint must be taken, and that
  // needs the flag wakeGuest raises.
  schedule(5, 1);
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wakeGuest();
  });
  Ctx ctx{};
  // Nothing but the wake raises the flag here; the idle loop keeps calling
  // until its safepoint has run the due slot.
  for (int i = 0; i < 500 && g_ran.empty(); ++i) idleWait(ctx, 0x80001234);
  // Joined before the checks, since destroying a joinable std::thread ends the process. The loop
  // above is bounded, so a lost wake shows up as a failed check and not as a hang.
  other.join();
  EXPECT_EQ(g_ran, (std::vector<int>{5}));
  EXPECT_EQ(g_irqPending.load(), 0u);
}

}  // namespace
}  // namespace rt
