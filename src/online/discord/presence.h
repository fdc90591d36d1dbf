#pragma once
// The presence's shared state between the game thread and the worker, and
// the clock both read.
#include "online/discord/json.h"
#include "runtime/base/types.h"

namespace rt::discord {

// Where presence reads the time; tests put in their own.
struct Clock {
  virtual ~Clock() = default;
  // Monotonic nanoseconds.
  virtual i64 steadyNs() = 0;
  virtual i64 unixSeconds() = 0;
};
Clock& systemClock();
// The clock gameUpdate reads; null puts the system clock back.
void setClock(Clock* clock);

// Connection states for the menu (statusText).
enum class Status : int {
  NoWorker = 0,
  AutomatedRun = 1,
  Off = 2,
  NoApp = 3,
  Connecting = 4,
  Shown = 5,
  Refused = 6,
};
Status status();
void setStatus(Status s);

// What the presence shows now.
Activity currentActivity();

// Everything back to the start of a run (tests).
void resetForTest();

}  // namespace rt::discord
