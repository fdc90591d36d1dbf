#pragma once
// Thread priorities of the calling thread.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

enum ThreadPriority {
  THREAD_PRIORITY_LOW,
  THREAD_PRIORITY_NORMAL,
  THREAD_PRIORITY_HIGH,
  THREAD_PRIORITY_TIME_CRITICAL,
};

bool SetCurrentThreadPriority(ThreadPriority priority);

}  // namespace sdl3
