// Save-state files on bytes made here: the header and its seal read by
// outside tools, the load checks and their messages, the writer's temporary
// file under failure and kill -9, the slot labels and their cache, the
// folder rules, the script and the requests. Captures and restores of a
// running game are in states_demo_test.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "input/neighbours.h"
#include "mods/states/states_internal.h"
#include "runtime/base/timebase.h"
#include "runtime/base/userdir.h"
#include "runtime/os/events.h"
#include "tempdir.h"

namespace rt {

namespace {
bool s_skipping = false;
std::vector<std::string> s_toasts;
}  // namespace

bool cinematicSkip() { return s_skipping; }
// The sections bring in the video interface, whose retrace calls this.
void viFrameHook() {}

namespace gfx {
void toast(const std::string& text, f64) { s_toasts.push_back(text); }
}  // namespace gfx

namespace state {
namespace {

using namespace detail;

std::vector<u8> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Compressible but not trivial: runs of a counter with some noise.
std::vector<u8> payloadOf(size_t n, u32 seed) {
  std::vector<u8> p(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = (i % 64 < 8) ? u8(rng()) : u8(i >> 10);
  return p;
}

constexpr u64 kWall = 1700000000;  // 2023-11-14 22:13:20 UTC

class States : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::setEnv("J5_STATE_DIR", dir_.path().c_str());
    qvtest::setEnv("J5_STATE_SCRIPT", nullptr);
    resetForTest();
    s_toasts.clear();
    s_skipping = false;
  }
  void TearDown() override {
    resetForTest();
    tbSetSource(nullptr);
    qvtest::setEnv("J5_STATE_DIR", nullptr);
    qvtest::setEnv("J5_STATE_SCRIPT", nullptr);
  }

  Header here() const { return makeHeader(hostLayout(), 123456789, kWall); }

  bool write(i32 slot, const Header& h, std::vector<u8> payload) {
    WriteJob job;
    job.slot = slot;
    job.path = slotPath(slot);
    job.header = h;
    job.payload = std::move(payload);
    return writeState(job);
  }

  // The product path: a request and its service. Only refused loads can be
  // served here, since a load that passes its checks restores on the root.
  std::string serveLoad(i32 slot) {
    s_toasts.clear();
    request(Op::Load, slot);
    Ctx ctx{};
    service(ctx);
    EXPECT_EQ(s_toasts.size(), 1u);
    EXPECT_EQ(lastError(), s_toasts.empty() ? "" : s_toasts.back());
    return lastError();
  }

  qvtest::TempDir dir_{"qv_states"};
};

TEST(StateScript, StepsAsWritten) {
  struct Case {
    const char* text;
    std::vector<Step> steps;
  } cases[] = {
      {"5:save:2,12:load:2", {{5, 1, 2}, {12, 2, 2}}},
      {"5:save", {{5, 1, 1}}},
      {"5:jump:2,6:save", {{6, 1, 1}}},
      {"x:save", {}},
      {"", {}},
      {"1.5:load:8", {{1.5, 2, 8}}},
      // A step without "seconds:" ends the script: what came before stays.
      {"3:save:2,7,9:load", {{3, 1, 2}}},
      // The first four letters name the operation.
      {"2:saveall:3,4:loa:1,6:loading", {{2, 1, 3}, {6, 2, 1}}},
      {"0:load:0", {{0, 2, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<Step> got = parseScript(c.text);
    ASSERT_EQ(got.size(), c.steps.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].seconds, c.steps[i].seconds) << c.text;
      EXPECT_EQ(got[i].op, c.steps[i].op) << c.text;
      EXPECT_EQ(got[i].slot, c.steps[i].slot) << c.text;
    }
  }
  EXPECT_TRUE(parseScript(nullptr).empty());
}

u64 s_clock = 0;
u64 fakeClock() { return s_clock; }

TEST_F(States, ScriptRequestsEachStepAtItsTime) {
  qvtest::setEnv("J5_STATE_SCRIPT", "5:save:2,12:load:2,12:load:3,13:load:9");
  tbSetSource(fakeClock);
  // The saves meet the start-up skip, so they are served without a capture.
  s_skipping = true;
  Ctx ctx{};
  auto at = [&](f64 seconds) {
    s_clock = u64(100.0 * kTbHz + seconds * kTbHz);
    g_pending = 0;
    s_toasts.clear();
    scriptTick();
    if (g_pending) service(ctx);
    return s_toasts.empty() ? std::string("-") : s_toasts.back();
  };
  // Time counts from the first retrace, here 100 s after the clock's origin.
  EXPECT_EQ(at(0), "-");
  EXPECT_EQ(at(4.99), "-");
  EXPECT_EQ(at(5), "NO SAVE STATE BEFORE THE TITLE SCREEN");
  EXPECT_EQ(at(6), "-");
  EXPECT_EQ(at(11.9), "-");
  // One step per retrace.
  EXPECT_EQ(at(12.5), "NO STATE IN SLOT 2");
  EXPECT_EQ(at(12.5), "NO STATE IN SLOT 3");
  // Slot 9 is not a slot: the step goes and nothing is asked for.
  EXPECT_EQ(at(13), "-");
  EXPECT_EQ(at(20), "-");
}

TEST_F(States, RequestsForSlotsOutsideOneToEightChangeNothing) {
  g_irqPending.store(0);
  request(Op::Load, 0);
  request(Op::Save, 9);
  request(Op::Load, -1);
  EXPECT_EQ(g_pending, 0);
  EXPECT_EQ(g_irqPending.load(), 0u);
  request(Op::Load, 8);
  EXPECT_EQ(g_pending, 1);
  EXPECT_EQ(g_irqPending.load(), 1u);
  Ctx ctx{};
  service(ctx);
  EXPECT_EQ(lastError(), "NO STATE IN SLOT 8");
  EXPECT_EQ(slotPath(8), dir_.path() + "/GKVE7Q_slot8.j5s");
  g_irqPending.store(0);
}

TEST_F(States, OnlyTheLaterOfTwoRequestsIsServed) {
  request(Op::Load, 3);
  request(Op::Load, 5);
  EXPECT_EQ(serveLoad(5), "NO STATE IN SLOT 5");
  // Served once: the next service has nothing to do.
  s_toasts.clear();
  Ctx ctx{};
  service(ctx);
  EXPECT_TRUE(s_toasts.empty());
}

// The hotkeys' way in: player input's neighbour table, filled at start.
TEST_F(States, HotkeysRequestAndLabelThroughPlayerInput) {
  input::stateRequest(2, 6);
  EXPECT_EQ(serveLoad(6), "NO STATE IN SLOT 6");
  s_skipping = true;
  s_toasts.clear();
  input::stateRequest(1, 2);
  Ctx ctx{};
  service(ctx);
  ASSERT_EQ(s_toasts.size(), 1u);
  EXPECT_EQ(s_toasts[0], "NO SAVE STATE BEFORE THE TITLE SCREEN");
  qvtest::setEnv("TZ", "UTC");
  tzset();
  ASSERT_TRUE(write(2, here(), payloadOf(4096, 1)));
  EXPECT_EQ(input::slotInfo(2), "11-14 22:13");
  EXPECT_EQ(input::slotInfo(3), "");
  qvtest::setEnv("TZ", nullptr);
  tzset();
}

TEST_F(States, NoSaveWhileTheStartUpSkipHidesThePicture) {
  s_skipping = true;
  request(Op::Save, 1);
  Ctx ctx{};
  service(ctx);
  ASSERT_EQ(s_toasts.size(), 1u);
  EXPECT_EQ(s_toasts[0], "NO SAVE STATE BEFORE THE TITLE SCREEN");
  EXPECT_FALSE(std::filesystem::exists(slotPath(1)));
  EXPECT_EQ(slotInfo(1), "");
}

// One case of the load checks: the header as written, the file's bytes
// changed after the write, and what the player reads.
struct CheckCase {
  const char* what;
  void (*header)(Header& h);
  std::function<void(std::vector<u8>& file)> bytes;
  const char* message;
};

TEST_F(States, LoadChecksRefuseInTheirOrderWithTheirMessages) {
  const std::vector<u8> payload = payloadOf(1 << 20, 7);
  auto patch64 = [](std::vector<u8>& f, size_t at, u64 v) { memcpy(f.data() + at, &v, 8); };
  auto unseal = [](std::vector<u8>& f) { f.resize(f.size() - kSealBytes); };
  auto same = [](Header&) {};
  const CheckCase cases[] = {
      {"no file", nullptr, nullptr, "NO STATE IN SLOT 3"},
      {"empty file", same, [](std::vector<u8>& f) { f.clear(); }, "STATE 3 CANNOT BE READ"},
      {"half a header", same, [](std::vector<u8>& f) { f.resize(40); }, "STATE 3 CANNOT BE READ"},
      {"header alone", same, [](std::vector<u8>& f) { f.resize(88); }, "STATE 3 CANNOT BE READ"},
      {"magic", same, [](std::vector<u8>& f) { f[3] = 'X'; }, "STATE 3 CANNOT BE READ"},
      {"version 3", [](Header& h) { h.version = 3; }, nullptr, "STATE 3 CANNOT BE READ"},
      {"another disc", [](Header& h) { h.gameId[3] = 'P'; }, nullptr, "STATE 3 CANNOT BE READ"},
      {"cut in the payload", same, [](std::vector<u8>& f) { f.resize(88 + 100); }, "STATE 3 CANNOT BE READ"},
      {"compressed size 2^31", same, [&](std::vector<u8>& f) { patch64(f, 80, 1ull << 31); },
       "STATE 3 CANNOT BE READ"},
      {"compressed size past the end", same, [&](std::vector<u8>& f) { patch64(f, 80, f.size()); },
       "STATE 3 CANNOT BE READ"},
      {"another build", [](Header& h) { h.codeDigest ^= 1; }, nullptr, "STATE 3 IS FROM ANOTHER VERSION OF CALDRITH"},
      {"an earlier run", [](Header& h) { h.imageBase += 0x1000; }, nullptr, "STATE 3 IS FROM AN EARLIER SESSION"},
      {"guest memory elsewhere", [](Header& h) { h.memBase += 0x1000; }, nullptr,
       "STATE 3 NEEDS A RESTART (MEMORY LAYOUT)"},
      {"fiber stacks elsewhere", [](Header& h) { h.stackBase += 0x1000; }, nullptr,
       "STATE 3 NEEDS A RESTART (MEMORY LAYOUT)"},
      {"a byte of the payload", same, [](std::vector<u8>& f) { f[88 + 50] ^= 0xFF; }, "STATE 3 IS DAMAGED"},
      {"the time base", same, [](std::vector<u8>& f) { f[50] ^= 0x01; }, "STATE 3 IS DAMAGED"},
      {"the date", same, [](std::vector<u8>& f) { f[56] ^= 0x01; }, "STATE 3 IS DAMAGED"},
      {"the payload digest, unsealed", same,
       [&](std::vector<u8>& f) {
         unseal(f);
         f[72] ^= 0x01;
       },
       "STATE 3 IS DAMAGED"},
      {"a payload size past the limit, unsealed", same,
       [&](std::vector<u8>& f) {
         unseal(f);
         patch64(f, 64, 1ull << 40);
       },
       "STATE 3 IS DAMAGED"},
      {"a payload size one short, unsealed", same,
       [&](std::vector<u8>& f) {
         unseal(f);
         patch64(f, 64, (1 << 20) - 1);
       },
       "STATE 3 IS DAMAGED"},
      {"cut in the seal", same, [](std::vector<u8>& f) { f.resize(f.size() - 5); }, "STATE 3 IS DAMAGED"},
      {"something else after the payload", same,
       [&](std::vector<u8>& f) {
         unseal(f);
         f.insert(f.end(), 16, 'x');
       },
       "STATE 3 IS DAMAGED"},
  };
  for (const CheckCase& c : cases) {
    std::filesystem::remove(slotPath(3));
    if (c.header) {
      Header h = here();
      c.header(h);
      ASSERT_TRUE(write(3, h, payload)) << c.what;
    }
    if (c.bytes) {
      std::vector<u8> file = readAll(slotPath(3));
      c.bytes(file);
      writeAll(slotPath(3), file);
    }
    EXPECT_EQ(serveLoad(3), c.message) << c.what;
  }
  // The same file whole, and without its seal, passes every check.
  std::filesystem::remove(slotPath(3));
  ASSERT_TRUE(write(3, here(), payload));
  std::vector<u8> got;
  u64 tb = 0;
  EXPECT_EQ(readState(slotPath(3), hostLayout(), got, tb), Check::Ok);
  EXPECT_EQ(got, payload);
  EXPECT_EQ(tb, 123456789u);
  std::vector<u8> file = readAll(slotPath(3));
  file.resize(file.size() - kSealBytes);
  writeAll(slotPath(3), file);
  EXPECT_EQ(readState(slotPath(3), hostLayout(), got, tb), Check::Ok);
  EXPECT_EQ(got, payload);
}

TEST_F(States, EveryHeaderByteFlippedIsRefused) {
  ASSERT_TRUE(write(2, here(), payloadOf(256 << 10, 3)));
  const std::vector<u8> good = readAll(slotPath(2));
  for (size_t at = 0; at < 88; ++at) {
    std::vector<u8> f = good;
    f[at] ^= 0xFF;
    writeAll(slotPath(2), f);
    std::vector<u8> payload;
    u64 tb = 0;
    const Check c = readState(slotPath(2), hostLayout(), payload, tb);
    if (at < 14) {
      EXPECT_EQ(c, Check::Unreadable) << "offset " << at;  // magic, version, the six letters
    } else if (at < 80) {
      EXPECT_EQ(c, Check::Damaged) << "offset " << at;
    } else {
      EXPECT_TRUE(c == Check::Unreadable || c == Check::Damaged) << "offset " << at;
    }
    EXPECT_TRUE(payload.empty());
  }
}

// The file as the outside world reads it: the header's fields at their
// offsets, the frame decompressed by the zstd tool, the digests by xxhsum.
TEST_F(States, FileReadsWithZstdAndXxhsum) {
  const std::vector<u8> payload = payloadOf(3 << 20, 11);
  Header h = here();
  ASSERT_TRUE(write(6, h, payload));
  EXPECT_FALSE(std::filesystem::exists(slotPath(6) + ".tmp"));
  const std::vector<u8> f = readAll(slotPath(6));
  ASSERT_GT(f.size(), 88u + 12u);
  auto u32At = [&](size_t at) {
    u32 v;
    memcpy(&v, f.data() + at, 4);
    return v;
  };
  auto u64At = [&](size_t at) {
    u64 v;
    memcpy(&v, f.data() + at, 8);
    return v;
  };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()), 4), "J5ST");
  EXPECT_EQ(u32At(4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 8), 8), std::string("GKVE7Q\0\0", 8));
  const HostLayout layout = hostLayout();
  EXPECT_EQ(u64At(16), layout.imageBase);
  EXPECT_EQ(u64At(24), layout.codeDigest);
  EXPECT_EQ(u64At(32), layout.memBase);
  EXPECT_EQ(u64At(40), layout.stackBase);
  EXPECT_EQ(u64At(48), 123456789u);
  EXPECT_EQ(u64At(56), kWall);
  EXPECT_EQ(u64At(64), payload.size());
  const u64 n = u64At(80);
  ASSERT_EQ(f.size(), 88 + n + 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 88 + n), 4), "J5HD");

  const std::string frame = dir_ / "frame.zst", plain = dir_ / "plain", head = dir_ / "head";
  writeAll(frame, std::vector<u8>(f.begin() + 88, f.begin() + 88 + long(n)));
  writeAll(head, std::vector<u8>(f.begin(), f.begin() + 88));
  ASSERT_EQ(system(("zstd -q -d -f " + frame + " -o " + plain).c_str()), 0);
  EXPECT_EQ(readAll(plain), payload);
  auto xxh3 = [](const std::string& path) {
    const std::string out = qvtest::commandOutput("xxhsum -H3 " + path);
    const size_t eq = out.rfind("= ");
    return eq == std::string::npos ? 0 : std::stoull(out.substr(eq + 2), nullptr, 16);
  };
  EXPECT_EQ(u64At(72), xxh3(plain));
  EXPECT_EQ(u64At(88 + n + 4), xxh3(head));
}

TEST_F(States, AFailedWriteKeepsThePreviousFile) {
  const std::vector<u8> first = payloadOf(64 << 10, 1);
  ASSERT_TRUE(write(1, here(), first));
  const std::vector<u8> before = readAll(slotPath(1));
  auto r = qvtest::runChild([&] {
    // The temporary name is taken by a folder: it cannot be opened.
    std::filesystem::create_directory(slotPath(1) + ".tmp");
    if (write(1, here(), payloadOf(64 << 10, 2))) _exit(10);
    std::filesystem::remove(slotPath(1) + ".tmp");
    // The slot is a folder holding a file: the rename fails and the
    // temporary file goes.
    std::filesystem::create_directories(dir_ / "gone");
    resetForTest();
    qvtest::setEnv("J5_STATE_DIR", (dir_ / "gone").c_str());
    std::filesystem::create_directories(slotPath(3) + "/x");
    if (write(3, here(), payloadOf(64 << 10, 2))) _exit(11);
    if (std::filesystem::exists(slotPath(3) + ".tmp")) _exit(12);
  });
  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.exitCode << r.err;
  EXPECT_NE(r.err.find("slot 1: cannot write " + slotPath(1)), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("slot 3: cannot write " + dir_.path() + "/gone/GKVE7Q_slot3.j5s"), std::string::npos) << r.err;
  EXPECT_EQ(readAll(slotPath(1)), before);
  std::vector<u8> got;
  u64 tb = 0;
  EXPECT_EQ(readState(slotPath(1), hostLayout(), got, tb), Check::Ok);
  EXPECT_EQ(got, first);
}

// A writer killed with SIGKILL at any moment of a write leaves the slot's
// previous file whole: the new one exists only under ".tmp" until renamed.
TEST_F(States, KillDuringAWriteLeavesThePreviousSlotWhole) {
  HostLayout layout{0x400000, 0x1234, 0x20000000000, 0x21000000000};
  // Noise: the writes take long enough to be caught in the middle.
  std::vector<u8> base(16 << 20);
  std::mt19937_64 rng(5);
  for (size_t i = 0; i + 8 <= base.size(); i += 8) {
    const u64 v = rng();
    memcpy(base.data() + i, &v, 8);
  }
  const std::string path = slotPath(1), tmp = path + ".tmp";
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    std::filesystem::remove(path);
    std::filesystem::remove(tmp);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (u64 k = 1;; ++k) {
        WriteJob job;
        job.slot = 1;
        job.path = path;
        job.header = makeHeader(layout, k, kWall);
        job.payload = base;
        memcpy(job.payload.data(), &k, 8);
        if (!writeState(job)) _exit(3);
      }
    }
    // After a first whole file, the next write's temporary file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(path) && std::filesystem::exists(tmp)) {
        seen = true;
        break;
      }
      usleep(200);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "the writer never got to a second file";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Killed in the middle when the temporary file is still there.
    caught = std::filesystem::exists(tmp);
    std::vector<u8> got;
    u64 tb = 0;
    ASSERT_EQ(readState(path, layout, got, tb), Check::Ok) << "attempt " << attempt;
    u64 k = 0;
    memcpy(&k, got.data(), 8);
    EXPECT_EQ(k, tb);
    EXPECT_TRUE(std::equal(got.begin() + 8, got.end(), base.begin() + 8));
  }
  EXPECT_TRUE(caught) << "no kill landed while a temporary file existed";
}

TEST_F(States, SlotLabelsShowTheDateAndWhatCannotBeLoaded) {
  qvtest::setEnv("TZ", "UTC");
  tzset();
  const std::vector<u8> p = payloadOf(4096, 1);
  EXPECT_EQ(slotInfo(1), "");
  EXPECT_EQ(slotInfo(0), "");
  EXPECT_EQ(slotInfo(9), "");
  struct Case {
    const char* what;
    void (*change)(Header&);
    const char* label;
  } cases[] = {
      {"this run", [](Header&) {}, "11-14 22:13"},
      {"another build", [](Header& h) { h.codeDigest ^= 1; }, "11-14 22:13 (OLD)"},
      {"version 3", [](Header& h) { h.version = 3; }, "11-14 22:13 (OLD)"},
      // Refused as from an earlier session: the label says so too.
      {"an earlier run", [](Header& h) { h.imageBase += 0x1000; }, "11-14 22:13 (OLD)"},
      {"another memory layout", [](Header& h) { h.stackBase += 0x1000; }, "11-14 22:13 (OLD)"},
  };
  i32 slot = 1;
  for (const Case& c : cases) {
    Header h = here();
    c.change(h);
    ASSERT_TRUE(write(slot, h, p));
    EXPECT_EQ(slotInfo(slot), c.label) << c.what;
    ++slot;
  }
  qvtest::setEnv("TZ", nullptr);
  tzset();
}

TEST_F(States, SlotLabelsAreReadAgainWhenTheFileChanges) {
  qvtest::setEnv("TZ", "UTC");
  tzset();
  const std::string path = slotPath(7);
  auto setTime = [&](time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  // Not a state: no label, and it is read again each time.
  writeAll(path, std::vector<u8>(100, 'x'));
  setTime(1000);
  EXPECT_EQ(slotInfo(7), "");
  Header h = here();
  ASSERT_TRUE(write(7, h, payloadOf(4096, 1)));
  setTime(1000);
  EXPECT_EQ(slotInfo(7), "11-14 22:13");
  // Same time, other contents: the cached label stands.
  h.wallTime = kWall + 86400;
  ASSERT_TRUE(write(7, h, payloadOf(4096, 1)));
  setTime(1000);
  EXPECT_EQ(slotInfo(7), "11-14 22:13");
  setTime(2000);
  EXPECT_EQ(slotInfo(7), "11-15 22:13");
  std::filesystem::remove(path);
  EXPECT_EQ(slotInfo(7), "");
  qvtest::setEnv("TZ", nullptr);
  tzset();
}

TEST(StateFolder, ChosenOnceAndMade) {
  qvtest::TempDir tmp("qv_state_dir");
  auto r = qvtest::runChild([&] {
    for (const char* name : {"J5_BACKGROUND", "J5_HEADLESS", "J5_INPUT", "J5_STATE_SCRIPT"})
      qvtest::setEnv(name, nullptr);
    qvtest::setEnv("XDG_DATA_HOME", (tmp / "data").c_str());
    qvtest::setEnv("HOME", tmp.path().c_str());
    if (chdir(tmp.path().c_str()) != 0) _exit(9);
    // Named, with parents still to make.
    qvtest::setEnv("J5_STATE_DIR", (tmp / "a/b/c").c_str());
    resetForTest();
    if (slotPath(1) != tmp / "a/b/c/GKVE7Q_slot1.j5s") _exit(10);
    if (!std::filesystem::is_directory(tmp / "a/b/c")) _exit(11);
    // Empty: the user folder's "states".
    qvtest::setEnv("J5_STATE_DIR", "");
    resetForTest();
    mods::userDirResetForTest();
    const std::string user = mods::userDir();
    if (user.empty() || user.back() != '/') _exit(12);
    if (slotPath(2) != user + "states/GKVE7Q_slot2.j5s") _exit(13);
    if (!std::filesystem::is_directory(user + "states")) _exit(14);
    // An automated run keeps its states beside the build.
    qvtest::setEnv("J5_STATE_DIR", nullptr);
    qvtest::setEnv("J5_INPUT", "");
    resetForTest();
    if (slotPath(3) != "build/test_cache/states/GKVE7Q_slot3.j5s") _exit(15);
    if (!std::filesystem::is_directory(tmp / "build/test_cache/states")) _exit(16);
  });
  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.exitCode << r.err;
}

}  // namespace
}  // namespace state
}  // namespace rt
