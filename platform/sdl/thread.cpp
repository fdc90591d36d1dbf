#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include "platform/sdl/init.h"
#include "platform/sdl/thread.h"

namespace sdl3 {

bool SetCurrentThreadPriority(ThreadPriority priority) {
  if (priority < THREAD_PRIORITY_LOW || priority > THREAD_PRIORITY_TIME_CRITICAL)
    return SetError("Parameter 'priority' is invalid");
  // SDL2 numbers them the same way.
  return SDL_SetThreadPriority(SDL_ThreadPriority(priority)) == 0;
}

}  // namespace sdl3
