// Requests, their service at the safepoint, the capture and the restore on
// the root fiber, the steps after a load and the background writer.
//
// The capture saves the current fiber's host stack, and a load continues in
// the service call that made the capture: nothing here may keep heap memory
// or other per-process values in a local across threadsYieldToRoot.
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "input/neighbours.h"
#include "mods/states/states_internal.h"
#include "runtime/audio/audio.h"
#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"

namespace rt::state {

u8 g_pending = 0;

namespace {

using namespace detail;

constexpr f64 kToastSeconds = 2.5;

// What the root-fiber step did.
enum Done : i32 {
  kNone = 0,
  kSaved = 1,
  kLoaded = 2,
  // The payload did not fit the sections: the game was put back as it was.
  kRefused = 3,
};

Op s_op = Op::None;
i32 s_slot = 1;
i32 s_done = kNone;
i32 s_doneSlot = 0;
Writer s_writer;
std::vector<u8> s_loadPayload;
u64 s_savedTb = 0;
u64 s_loadSavedTb = 0;
std::string s_error;
// When a load's checks began and ended, for the log.
u64 s_serviceTb = 0;
u64 s_checkedTb = 0;

// The writer thread; the quit thread may wait for it too, hence the lock.
// A process that ends by returning from main waits for it as well.
struct WriterThread {
  std::thread thread;
  ~WriterThread() {
    if (thread.joinable()) thread.join();
  }
};
std::mutex s_writeLock;
WriterThread s_writeThread;
// The slot of the write that finished, negative when it failed; 0 while it
// runs or when its news was given.
std::atomic<i32> s_written{0};

f64 ms(u64 later, u64 earlier) { return f64(later - earlier) * 1000.0 / f64(kTbHz); }

void message(const char* fmt, i32 slot) {
  char text[96];
  snprintf(text, sizeof text, fmt, slot);
  gfx::toast(text, kToastSeconds);
}

void joinWriter() {
  std::lock_guard<std::mutex> hold(s_writeLock);
  if (s_writeThread.thread.joinable()) s_writeThread.thread.join();
}

// "STATE n SAVED" once the file is in place, not before.
void announceWrite() {
  const i32 r = s_written.exchange(0);
  if (r > 0) {
    logf("state", "slot %d saved", r);
    message("STATE %d SAVED", r);
  } else if (r < 0) {
    message("STATE %d COULD NOT BE SAVED", -r);
  }
}

void startWrite() {
  auto job = std::make_unique<WriteJob>();
  job->slot = s_doneSlot;
  job->path = slotPath(s_doneSlot);
  job->header = makeHeader(hostLayout(), s_savedTb, u64(time(nullptr)));
  job->payload = std::move(s_writer.data);
  s_writer.data = {};
  logf("state", "slot %d captured in %.1f ms; writing it", s_doneSlot, ms(tbNow(), s_savedTb));
  std::lock_guard<std::mutex> hold(s_writeLock);
  s_writeThread.thread = std::thread([job = std::move(job)] {
    const i32 slot = job->slot;
    const bool ok = writeState(*job);
    s_written.store(ok ? slot : -slot);
  });
}

void rootSave() {
  s_writer.data.clear();
  if (s_writer.data.capacity() < kCaptureReserve) {
    std::vector<u8> fresh;
    fresh.reserve(kCaptureReserve);
    s_writer.data.swap(fresh);
  }
  s_savedTb = tbNow();
  writeSections(s_writer);
  s_writer.tag("END ");
  s_done = kSaved;
}

bool endsWell(const Reader& r) { return r.ok && r.remaining() >= 4 && memcmp(r.cur, "END ", 4) == 0; }

void rootLoad() {
  // The running game first: a payload whose sections do not fit this
  // build stops part-way, and then this copy goes back in.
  Writer before;
  before.data.reserve(kCaptureReserve);
  const u64 beforeTb = tbNow();
  writeSections(before);
  before.tag("END ");

  Reader r(s_loadPayload);
  r.tbDelta = i64(tbNow() - s_loadSavedTb);
  readSections(r);
  if (endsWell(r)) {
    s_done = kLoaded;
    return;
  }
  logf("state", "save state %d did not fit this build's layout: the game goes back to where it was", s_doneSlot);
  Reader back(before.data);
  back.tbDelta = i64(tbNow() - beforeTb);
  readSections(back);
  if (!endsWell(back)) fatal("save state %d did not fit this build's layout", s_doneSlot);
  s_done = kRefused;
}

void afterLoad() {
  std::vector<u8>().swap(s_loadPayload);
  if (g_sectionCalls.gfx.afterLoad) g_sectionCalls.gfx.afterLoad();
  audio::flush();
  if (g_sectionCalls.hle.afterLoad) g_sectionCalls.hle.afterLoad();
  codepatch::stateLoaded();
  if (g_sectionCalls.ra.afterLoad) g_sectionCalls.ra.afterLoad();
  g_irqPending.store(1, std::memory_order_relaxed);
  logf("state", "slot %d loaded in %.1f ms (file checks %.1f ms)", s_doneSlot, ms(tbNow(), s_serviceTb),
       ms(s_checkedTb, s_serviceTb));
  message("STATE %d LOADED", s_doneSlot);
}

void refuse(const std::string& text) {
  s_error = text;
  logf("state", "%s", text.c_str());
  gfx::toast(text, kToastSeconds);
}

// The load checks; true with the payload in s_loadPayload.
bool checkLoad(i32 slot) {
  const Check c = readState(slotPath(slot), hostLayout(), s_loadPayload, s_loadSavedTb);
  s_checkedTb = tbNow();
  if (c == Check::Ok) return true;
  refuse(checkMessage(c, slot));
  return false;
}

void hotkeyRequest(int kind, int slot) { request(Op(kind), slot); }

// The save and load hotkeys and the slot toasts of player input reach the
// states through its neighbour table.
[[maybe_unused]] const bool s_hotkeys =
    (input::neighbours().stateRequest = hotkeyRequest, input::neighbours().slotInfo = slotInfo, true);

}  // namespace

void request(Op op, i32 slot) {
  if (slot < 1 || slot > kSlots) return;
  s_op = op;
  s_slot = slot;
  g_pending = 1;
  g_irqPending.store(1, std::memory_order_relaxed);
}

void service(Ctx&) {
  g_pending = 0;
  const Op op = s_op;
  s_op = Op::None;
  s_doneSlot = s_slot;
  s_done = kNone;
  if (op == Op::Save) {
    if (cinematicSkip()) {
      gfx::toast("NO SAVE STATE BEFORE THE TITLE SCREEN", kToastSeconds);
      return;
    }
    joinWriter();
    announceWrite();
    threadsYieldToRoot(rootSave);
  } else if (op == Op::Load) {
    // A load right after a save reads the whole new file.
    joinWriter();
    announceWrite();
    s_serviceTb = tbNow();
    if (!checkLoad(s_doneSlot)) return;
    if (g_sectionCalls.gpuDrain) g_sectionCalls.gpuDrain();
    threadsYieldToRoot(rootLoad);
  } else {
    return;
  }
  // After a load this is the service call that made the loaded capture:
  // only s_done tells what happened.
  switch (s_done) {
    case kLoaded:
      afterLoad();
      break;
    case kSaved:
      startWrite();
      break;
    case kRefused:
      std::vector<u8>().swap(s_loadPayload);
      refuse(checkMessage(Check::Unreadable, s_doneSlot));
      break;
    default:
      break;
  }
  s_done = kNone;
}

void finishWrites() { joinWriter(); }

const std::string& lastError() { return s_error; }

void scriptTick() {
  if (s_written.load() != 0) {
    joinWriter();
    announceWrite();
  }
  detail::runScript();
}

namespace detail {

void resetForTest() {
  joinWriter();
  s_written = 0;
  s_op = Op::None;
  s_slot = 1;
  g_pending = 0;
  s_done = kNone;
  s_error.clear();
  forgetSlotsForTest();
  forgetScriptForTest();
}

}  // namespace detail

}  // namespace rt::state
