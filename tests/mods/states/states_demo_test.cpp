// Save states of the running demo disc, on the real sections: a capture in
// the middle of the run and its load after the game ran on bring back guest
// memory, the registers and the timed events exactly; damaged files and a
// payload that does not fit this build are refused with the game left as it
// was; a load at once after a save waits for its writer; no save while the
// start-up skip runs. The retrace hook below drives it all.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <xxhash.h>
#include <zstd.h>

#include "child.h"
#include "game/game.h"
#include "mods/states/states_internal.h"
#include "runtime/audio/audio.h"
#include "runtime/base/quit.h"
#include "runtime/cpu/ctx.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/frame_calls.h"
#include "runtime/hw/hw.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"
#include "session/drive.h"
#include "tempdir.h"

namespace rt {

namespace {

bool s_skipping = false;

[[noreturn]] void failed(const char* what, int line) {
  fprintf(stderr, "CHECK FAILED (line %d): %s\n", line, what);
  fflush(stderr);
  _exit(20);
}
#define CHECK_THAT(cond) \
  do {                   \
    if (!(cond)) failed(#cond, __LINE__); \
  } while (0)

u64 memoryDigest() {
  XXH3_state_t* s = XXH3_createState();
  XXH3_64bits_reset(s);
  XXH3_64bits_update(s, g_base + kMem1Cached, kMem1Size);
  XXH3_64bits_update(s, g_base + kLockedCache, kLockedCacheSaved);
  XXH3_64bits_update(s, g_base + kScratch, kScratchSize);
  const u64 d = XXH3_64bits_digest(s);
  XXH3_freeState(s);
  return d;
}

// The game as a capture saw it, and as it must be again after its load.
struct Seen {
  u64 memory = 0;
  Ctx ctx{};
  u64 due[kSlotCount] = {};
};

Seen now() {
  Seen s;
  s.memory = memoryDigest();
  s.ctx = curCtx();
  for (int k = 0; k < kSlotCount; ++k) s.due[k] = dueTime(k);
  return s;
}

bool sameGame(const Seen& a, const Seen& b) {
  return a.memory == b.memory && memcmp(&a.ctx, &b.ctx, sizeof(Ctx)) == 0;
}

Seen s_capture;          // the last save's capture
Seen s_beforeLoad;       // the game at the start of a load
Seen s_backup;           // the load's own capture of the running game
bool s_loading = false;  // a load has begun: a capture now is its backup
int s_reads = 0;         // sections read in this load: the file's, then the backup's
int s_loadsApplied = 0;
int s_eventsChecked = 0;
std::vector<std::string> s_toasts;

// The test stands in for the achievements section: it sees every capture
// and every load at the point where its section comes.
void raSave(state::Writer& w) {
  (s_loading ? s_backup : s_capture) = now();
  w.tag("RA  ");
  w.put<u64>(0);
}

void raLoad(state::Reader& r) {
  // The events were read before this section: each keeps its distance from
  // "now" (the load's time base), exactly.
  const Seen& saved = ++s_reads == 1 ? s_capture : s_backup;
  if (r.ok) {
    for (int k = 0; k < kSlotCount; ++k) {
      const u64 expect = saved.due[k] ? u64(i64(saved.due[k]) + r.tbDelta) : 0;
      CHECK_THAT(dueTime(k) == expect);
    }
    ++s_eventsChecked;
  }
  std::vector<u8> blob;
  if (r.tag("RA  ")) r.vec(blob);
}

void raAfterLoad() {
  CHECK_THAT(sameGame(now(), s_capture));
  ++s_loadsApplied;
  s_loading = false;
}

void drainBeforeLoad() {
  s_beforeLoad = now();
  s_loading = true;
  s_reads = 0;
}

std::vector<u8> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Slot 1's file is whole: the player hears of a save only after its rename.
void checkSavedFile(int slot) {
  std::vector<u8> payload;
  u64 tb = 0;
  CHECK_THAT(state::detail::readState(state::slotPath(slot), hostLayout(), payload, tb) == state::detail::Check::Ok);
  CHECK_THAT(access((state::slotPath(slot) + ".tmp").c_str(), F_OK) != 0);
}

// 100 flipped bytes at random places of the compressed payload: each load
// is refused as damaged and changes nothing.
void flippedLoads() {
  const std::vector<u8> good = readAll(state::slotPath(1));
  u64 n = 0;
  memcpy(&n, good.data() + 80, 8);
  CHECK_THAT(n > 0 && good.size() >= 88 + n);
  std::mt19937 rng(70);
  std::uniform_int_distribution<u64> at(88, 88 + n - 1);
  // Nothing else runs between the loads: the game before the first and
  // after the last is the same game.
  const Seen before = now();
  for (int i = 0; i < 100; ++i) {
    std::vector<u8> f = good;
    const u64 offset = at(rng);
    f[offset] ^= u8(1 + rng() % 255);
    writeAll(state::slotPath(2), f);
    s_toasts.clear();
    state::request(state::Op::Load, 2);
    state::service(curCtx());
    if (state::lastError() != "STATE 2 IS DAMAGED") {
      fprintf(stderr, "flipped offset %llu: \"%s\"\n", (unsigned long long)offset, state::lastError().c_str());
      failed("a flipped byte is damage", __LINE__);
    }
    CHECK_THAT(s_toasts.size() == 1 && s_toasts[0] == "STATE 2 IS DAMAGED");
  }
  CHECK_THAT(sameGame(now(), before));
  for (int k = 0; k < kSlotCount; ++k) CHECK_THAT(dueTime(k) == before.due[k]);
}

// Slot 3: a sound file whose payload has one section's tag changed, so the
// sections before it load and the rest do not fit.
void writeMisfit() {
  const std::vector<u8> good = readAll(state::slotPath(1));
  state::detail::Header h;
  memcpy(&h, good.data(), sizeof h);
  std::vector<u8> payload(h.payloadSize);
  CHECK_THAT(ZSTD_decompress(payload.data(), payload.size(), good.data() + 88, h.compressedSize) == h.payloadSize);
  const size_t past = 4 + kMem1Size + kLockedCacheSaved + kScratchSize;
  const u8* tag = static_cast<const u8*>(memmem(payload.data() + past, payload.size() - past, "GXFF", 4));
  CHECK_THAT(tag != nullptr);
  payload[size_t(tag - payload.data()) + 3] = 'X';
  state::detail::WriteJob job;
  job.slot = 3;
  job.path = state::slotPath(3);
  job.header = state::detail::makeHeader(hostLayout(), h.savedTb, h.wallTime);
  job.payload = std::move(payload);
  CHECK_THAT(state::detail::writeState(job));
}

int s_stage = 0;
u32 s_retraces = 0;
u32 s_stageAt = 0;

void next() {
  ++s_stage;
  s_stageAt = s_retraces;
}

}  // namespace

bool cinematicSkip() { return s_skipping; }

namespace gfx {
void toast(const std::string& text, f64) {
  s_toasts.push_back(text);
  fprintf(stderr, "toast: %s\n", text.c_str());
  if (text == "STATE 1 SAVED") checkSavedFile(1);
  if (text == "STATE 3 CANNOT BE READ") {
    // Put back whole: memory and registers as at the start of the load.
    CHECK_THAT(sameGame(now(), s_beforeLoad));
    s_loading = false;
  }
}
}  // namespace gfx

void viFrameHook() {
  ++s_retraces;
  state::scriptTick();
  auto seen = [](const char* text) {
    for (const std::string& t : s_toasts)
      if (t == text) return true;
    return false;
  };
  switch (s_stage) {
    case 0:
      if (s_retraces < 5) break;
      state::request(state::Op::Save, 1);
      next();
      break;
    case 1:
      // Saved; the game runs on for a while.
      if (!seen("STATE 1 SAVED") || s_retraces < s_stageAt + 10) break;
      CHECK_THAT(memoryDigest() != s_capture.memory);
      s_toasts.clear();
      state::request(state::Op::Load, 1);
      next();
      break;
    case 2:
      if (!seen("STATE 1 LOADED")) break;
      CHECK_THAT(s_loadsApplied == 1 && s_eventsChecked == 1);
      flippedLoads();
      writeMisfit();
      s_toasts.clear();
      state::request(state::Op::Load, 3);
      next();
      break;
    case 3:
      if (!seen("STATE 3 CANNOT BE READ")) break;
      CHECK_THAT(s_loadsApplied == 1);
      s_toasts.clear();
      state::request(state::Op::Save, 4);
      next();
      break;
    case 4:
      // The next retrace: the load waits for the writer and brings back
      // what was just captured.
      state::request(state::Op::Load, 4);
      next();
      break;
    case 5:
      if (!seen("STATE 4 LOADED")) break;
      CHECK_THAT(seen("STATE 4 SAVED"));
      CHECK_THAT(s_loadsApplied == 2);
      s_skipping = true;
      s_toasts.clear();
      state::request(state::Op::Save, 5);
      next();
      break;
    case 6:
      if (!seen("NO SAVE STATE BEFORE THE TITLE SCREEN")) break;
      s_skipping = false;
      CHECK_THAT(access(state::slotPath(5).c_str(), F_OK) != 0);
      state::request(state::Op::Save, 6);
      next();
      break;
    case 7: {
      // A restart while slot 6 is still being written: the new program
      // (here one that ends at once) finds the file whole.
      if (access(state::slotPath(6).c_str(), F_OK) != 0) fprintf(stderr, "restart while slot 6 is written\n");
      fprintf(stderr, "state checks done after %u retraces\n", s_retraces);
      static char program[] = "/bin/true";
      static char* argv[] = {program, nullptr};
      s_argv = argv;
      setRestartProgram(program);
      restartGame(false);
      failed("the restart did not happen", __LINE__);
    }
  }
  if (s_retraces > 600) failed("the checks did not end within 600 retraces", __LINE__);
}

namespace {

TEST(DemoStates, SaveRunOnLoadAndRefusals) {
  qvtest::TempDir dir("qv_demo_states");
  auto r = qvtest::runChild([&] {
    for (const char* name : {"J5_NO_AUDIO", "J5_NO_CARD", "J5_HEADLESS"}) qvtest::setEnv(name, "1");
    qvtest::setEnv("J5_STATE_DIR", dir.path().c_str());
    qvtest::setEnv("J5_STATE_SCRIPT", nullptr);
    state::g_sectionCalls.ra = {raSave, raLoad, raAfterLoad};
    state::g_sectionCalls.hle = {hleSaveState, hleLoadState, hleAfterLoad};  // the game hooks' own section
    state::g_sectionCalls.gpuDrain = drainBeforeLoad;
    eventsInit();
    if (!memInit()) _exit(10);
    tableInit();
    if (!discOpen(QV_DEMO_ISO)) _exit(11);
    loadFst();
    Ctx* ctx = nullptr;
    threadsInit(ctx);
    const u32 entry = bootDisc();
    audio::init();
    hwInit();
    ctx->msr = kBootMsr;
    threadsRun(entry);
  });
  EXPECT_TRUE(r.exited) << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("state checks done"), std::string::npos) << r.err;
  // The log tells the same story.
  for (const char* line : {"slot 1 captured in ", "slot 1 written: ", "slot 1 saved", "slot 1 loaded",
                           "save state 3 did not fit this build's layout: the game goes back to where it was",
                           "slot 4 loaded"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("restart while slot 6 is written"), std::string::npos) << r.err;
  // Written before the program was replaced, whole.
  const std::string six = dir.path() + "/GKVE7Q_slot6.j5s";
  state::detail::Header h{};
  FILE* f = fopen(six.c_str(), "rb");
  ASSERT_TRUE(f) << r.err;
  ASSERT_EQ(fread(&h, 1, sizeof h, f), sizeof h);
  fclose(f);
  std::vector<u8> payload;
  u64 tb = 0;
  EXPECT_EQ(state::detail::readState(six, {h.imageBase, h.codeDigest, h.memBase, h.stackBase}, payload, tb),
            state::detail::Check::Ok);
  EXPECT_EQ(payload.size(), h.payloadSize);
  EXPECT_FALSE(std::filesystem::exists(six + ".tmp"));
}

}  // namespace
}  // namespace rt
