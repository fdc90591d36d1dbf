#pragma once
// Link-time fakes for the device tests: a clock the test moves, the timed
// events run by hand, an in-memory disc drive, and recorders for toasts,
// rumble and the store watch.
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/types.h"

namespace devtest {

// The time base the devices read (the time base's source from reset() on);
// the test moves it.
extern rt::u64 g_tb;
// Due times of the slots (0 unarmed), as the devices armed them.
extern rt::u64 g_due[11];
// Moves the clock to `tb` and runs every slot due by then, earliest first.
void runUntil(rt::u64 tb);

struct DiscFile {
  std::string path;
  rt::u64 offset, size;
};
struct FakeDisc {
  std::vector<rt::u8> bytes[2];
  std::string paths[2];
  std::vector<DiscFile> files;
  int number = 0;
  int inserts = 0;
};
extern FakeDisc g_disc;

extern std::vector<std::pair<std::string, double>> g_toasts;
extern std::vector<std::pair<int, rt::u32>> g_rumble;
struct Watched {
  rt::u32 addr, len;
  std::string what;
};
extern std::vector<Watched> g_watched;

// Clears everything above.
void reset();
// reset(), then the hardware at power-on without a memory card, with no
// slot armed (not even the first retrace) and PI interrupts `piMask` enabled.
void powerOn(rt::u32 piMask);

}  // namespace devtest
