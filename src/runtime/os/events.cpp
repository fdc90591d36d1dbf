#include "runtime/os/events.h"

#include <immintrin.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "runtime/os/safepoint.h"

namespace rt {

EventHandler g_eventHandlers[kSlotCount];
std::atomic<u64> g_timerFlags{0};
u64 g_idleWaits = 0;
u64 g_idleTb = 0;

namespace {

constexpr u64 kNone = UINT64_MAX;
// With at most this many ticks left (under 301 us) the timer thread spins
// instead of sleeping.
constexpr u64 kSpinTicks = 12'190'499'999 / 1'000'000;
constexpr u64 kSleepMarginUs = 150;
constexpr u64 kMinSleepUs = 151;
constexpr u64 kIdleSleepUs = 50'000;
constexpr u64 kRepeatUs = 200;
constexpr u64 kGuestIdleUs = 4'000;

// An auto-resetting event with a timed wait.
struct Event {
  std::mutex mu;
  std::condition_variable cv;
  bool flag = false;

  void signal() {
    {
      std::lock_guard lock(mu);
      flag = true;
    }
    cv.notify_one();
  }

  void wait(u64 micros) {
    std::unique_lock lock(mu);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (!flag) {
      if (cv.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    flag = false;
  }
};

// Written only under s_mu (main thread); atomic so the unlocked reads of
// scheduled() stay well defined.
std::atomic<u64> s_due[kSlotCount];
std::atomic<u64> s_earliest{kNone};
std::mutex s_mu;
// Never destroyed: the detached timer thread may still wait on them while
// the process runs its exit-time destructors.
Event& s_wakeEv = *new Event;   // wakes the timer thread to re-plan
Event& s_guestEv = *new Event;  // wakes a guest in an idle wait
u64 s_wakeSignals = 0;

u64 s_decBaseTb = 0;
u32 s_decValue = 0;
u8 s_decPending = 0;

// Caller holds s_mu.
u64 refreshEarliest() {
  u64 e = kNone;
  for (auto& d : s_due) {
    u64 v = d.load(std::memory_order_relaxed);
    if (v && v < e) e = v;
  }
  s_earliest.store(e, std::memory_order_release);
  return e;
}

void raiseDec() {
  s_decPending = 1;
  g_irqLine.fetch_or(kIrqLineDec, std::memory_order_relaxed);
  g_irqPending.store(1, std::memory_order_relaxed);
  s_guestEv.signal();
}

void onDec() { raiseDec(); }

void installDecHandler() {
  if (!g_eventHandlers[kSlotDec]) g_eventHandlers[kSlotDec] = onDec;
}

[[noreturn]] void timerThread() {
  for (;;) {
    u64 e = s_earliest.load(std::memory_order_acquire);
    u64 now = tbNow();
    if (now >= e) {
      g_irqPending.store(1, std::memory_order_relaxed);
      s_guestEv.signal();
      g_timerFlags.fetch_add(1, std::memory_order_relaxed);
      // Until the guest has run the slot, remind it every 200 us.
      std::this_thread::sleep_for(std::chrono::microseconds(kRepeatUs));
      continue;
    }
    if (e == kNone) {
      s_wakeEv.wait(kIdleSleepUs);
      continue;
    }
    u64 left = e - now;
    if (left <= kSpinTicks) {
      // The last stretch: sleeping would overshoot, so spin on the clock.
      while (tbNow() < e && s_earliest.load(std::memory_order_acquire) == e) _mm_pause();
      continue;
    }
    // Ticks to microseconds is x 2/81. Waking 150 us early leaves the rest
    // to the spin; a far-off slot is re-planned every 50 ms.
    u64 us = left * 2 / 81;
    us = us > kSleepMarginUs + kMinSleepUs ? us - kSleepMarginUs : kMinSleepUs;
    if (us > kIdleSleepUs) us = kIdleSleepUs;
    s_wakeEv.wait(us);
  }
}

}  // namespace

void eventsInit() {
  tbSetOrigin();
  std::thread(timerThread).detach();
}

void schedule(int slot, u64 due) {
  std::lock_guard lock(s_mu);
  s_due[slot].store(due > 1 ? due : 1, std::memory_order_relaxed);
  u64 before = s_earliest.load(std::memory_order_relaxed);
  u64 after = refreshEarliest();
  if (after < before) {
    ++s_wakeSignals;
    s_wakeEv.signal();
  }
}

void unschedule(int slot) {
  std::lock_guard lock(s_mu);
  s_due[slot].store(0, std::memory_order_relaxed);
  refreshEarliest();
}

bool scheduled(int slot) { return s_due[slot].load(std::memory_order_relaxed) != 0; }
u64 dueTime(int slot) { return s_due[slot].load(std::memory_order_relaxed); }
u64 earliestDue() { return s_earliest.load(std::memory_order_acquire); }
u64 timerWakeSignals() {
  std::lock_guard lock(s_mu);
  return s_wakeSignals;
}

void wakeGuest() {
  g_irqPending.store(1, std::memory_order_relaxed);
  s_guestEv.signal();
}

void idleWait(Ctx& ctx, u32 pc) {
  if (!g_irqPending.load(std::memory_order_relaxed) && !g_irqLine.load(std::memory_order_relaxed)) {
    ++g_idleWaits;
    u64 start = tbNow();
    s_guestEv.wait(kGuestIdleUs);
    g_idleTb += tbNow() - start;
  }
  if (g_irqPending.load(std::memory_order_relaxed)) safepoint(ctx, pc);
}

void runDueEvents() {
  u64 now = tbNow();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    {
      std::lock_guard lock(s_mu);
      u64 v = s_due[slot].load(std::memory_order_relaxed);
      if (v - 1 >= now) continue;  // unarmed (0 wraps) or not yet due
      s_due[slot].store(0, std::memory_order_relaxed);
      refreshEarliest();
    }
    if (EventHandler h = g_eventHandlers[slot]) h();
  }
}

void decWrite(u32 value) {
  u64 base = tbNow();
  s_decBaseTb = base;
  s_decValue = value;
  installDecHandler();
  if (value & 0x80000000u) {
    // Already negative: an earlier arming of the slot stays and still fires.
    raiseDec();
    return;
  }
  // Due when the counter would pass from 0 to -1.
  schedule(kSlotDec, base + u64(value) + 1);
}

u32 decRead() { return s_decValue + u32(s_decBaseTb) - u32(tbNow()); }
bool decPending() { return s_decPending != 0; }

void decAck() {
  s_decPending = 0;
  g_irqLine.fetch_and(~kIrqLineDec, std::memory_order_relaxed);
}

void eventsSaveState(state::Writer& w) {
  w.tag("EVNT");
  {
    std::lock_guard lock(s_mu);
    for (auto& d : s_due) w.put<u64>(d.load(std::memory_order_relaxed));
  }
  w.put<u64>(s_decBaseTb);
  w.put<u32>(s_decValue);
  w.put<u8>(s_decPending);
}

void eventsLoadState(state::Reader& r) {
  u64 due[kSlotCount] = {};
  u64 base = 0;
  u32 value = 0;
  u8 pending = 0;
  if (r.tag("EVNT") && r.remaining() >= sizeof due) {
    for (u64& d : due) r.get(d);
    r.get(base);
    r.get(value);
    r.get(pending);
  } else {
    r.ok = false;
  }
  if (!r.ok) {
    // A short or foreign section arms nothing and clears the decrementer.
    for (u64& d : due) d = 0;
    base = 0;
    value = 0;
    pending = 0;
  }
  s_decBaseTb = r.rebase(base);
  s_decValue = value;
  s_decPending = pending;
  {
    std::lock_guard lock(s_mu);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      u64 v = 0;
      if (due[slot]) {
        // A state saved late and loaded early can move a time below the
        // origin; such a slot is simply due at once.
        i64 moved = i64(due[slot]) + r.tbDelta;
        v = moved >= 1 ? u64(moved) : 1;
      }
      s_due[slot].store(v, std::memory_order_relaxed);
    }
    refreshEarliest();
  }
  s_wakeEv.signal();
  installDecHandler();
  if (s_decPending) {
    g_irqLine.fetch_or(kIrqLineDec, std::memory_order_relaxed);
  } else {
    g_irqLine.fetch_and(~kIrqLineDec, std::memory_order_relaxed);
  }
  g_irqPending.store(1, std::memory_order_relaxed);
}

}  // namespace rt
