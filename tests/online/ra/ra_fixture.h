#pragma once
// The achievements client in a child process of its own (its state lives
// for the whole process) against the fake service, with guest memory, the
// demo disc and an injected clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "child.h"
#include "fake_service.h"
#include "gc_hash_reference.h"
#include "online/ra/ra.h"
#include "online/ra/testing.h"
#include "runtime/cpu/memory.h"
#include "runtime/settings/settings.h"

namespace ratest {

// A failed check ends the child with its line in the output.
#define RA_CHECK(cond)                                                                 \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      fprintf(stderr, "CHECK FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);          \
      fflush(stderr);                                                                  \
      _exit(1);                                                                        \
    }                                                                                  \
  } while (0)

extern rt::u64 g_nowMs;
extern rt::u32 g_retraces;
inline rt::u64 testClock() { return g_nowMs; }

inline const std::string& demoHash() {
  static const std::string h = gcref::hashOfIso(QV_DEMO_ISO);
  return h;
}

// Guest memory as the service numbers it (0 is guest 0x80000000).
inline void poke(rt::u32 address, rt::u8 value) { rt::g_base[rt::kMem1Cached + address] = value; }

// One retrace of the game, as the video interface runs it.
inline void retrace() {
  ++g_retraces;
  g_nowMs += 16;
  rt::ra::frame();
}

// Retraces until `done` or a second of wall time per 50 tries.
inline bool pumpUntil(const std::function<bool()>& done, int tries = 500) {
  for (int i = 0; i < tries; ++i) {
    if (done()) return true;
    retrace();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return done();
}

// The child's common start: memory, the service's address, a stored login.
inline void startChild(const FakeService& service, bool withToken = true) {
  qvtest::setEnv("J5_RA_HOST", service.host().c_str());
  RA_CHECK(rt::memInit());
  rt::ra::setClockForTest(testClock);
  auto& s = rt::settings::get();
  s.achievements = true;
  s.ra_user = "Player";
  s.ra_token = withToken ? "tok-123" : "";
}

inline void expectChildOk(const qvtest::ChildResult& r) {
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

inline bool loaded() { return rt::ra::status().gameLoaded; }

}  // namespace ratest
