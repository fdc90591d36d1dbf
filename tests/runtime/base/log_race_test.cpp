// The start-up time stamp is taken on the main thread while other threads
// may already write log lines; ThreadSanitizer must see no race there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/tables.h"

namespace rt {
const SymName g_symNames[] = {{0, nullptr}};
void beginReport(int) {}
void quit(int status) { _exit(status); }
}  // namespace rt

namespace {

TEST(LogRace, StartUpStampBesideLogLinesOfAnotherThread) {
  std::atomic<bool> stop{false};
  std::atomic<double> last{0};
  std::thread logger([&] {
    while (!stop.load()) last.store(rt::logSeconds());
  });
  for (int i = 0; i < 2000; ++i) rt::s_t0Tb = rt::tbNow();
  stop.store(true);
  logger.join();
  EXPECT_GE(last.load(), 0.0);
}

}  // namespace
