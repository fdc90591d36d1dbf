#pragma once
// Graphics up headless for the tests that read the pass back: a window of
// the given size, a pipeline cache of the suite's own, and the guest's FIFO
// linked at 1 MiB as the game sets it up. Started once a suite, stopped at
// its end as the program stops it (before the process's teardown pulls the
// driver away).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "guest_fifo.h"
#include "runtime/cpu/memory.h"
#include "session/startup_calls.h"
#include "tempdir.h"

namespace bt {

class HeadlessGraphics {
 public:
  // Fatal failures stop the caller's set-up: wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void start(const char* window, const char* cacheName) {
    cache_ = std::make_unique<qvtest::TempDir>(cacheName);
    setenv("J5_HEADLESS", "1", 1);
    setenv("J5_WINDOW", window, 1);
    setenv("J5_CACHE_DIR", cache_->path().c_str(), 1);
    ASSERT_TRUE(rt::memInit());
    registerGuestFifo();
    linkGuestFifo(0x00100000, 0x1000);
    disc_ = "demo.iso";
    char name[] = "quorvane";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(rt::gfx::init(1, argv, disc_, ""));
  }
  // The disc the start-up settled on.
  const std::string& disc() const { return disc_; }
  void stop() {
    rt::gfx::shutdown();
    cache_.reset();
  }

 private:
  std::unique_ptr<qvtest::TempDir> cache_;
  std::string disc_;
};

}  // namespace bt
