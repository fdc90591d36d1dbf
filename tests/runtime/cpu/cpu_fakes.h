#pragma once
// Link-time fakes of what the CPU routines call, recording each call.
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace cpufake {

struct Call {
  std::string what;
  rt::u32 a = 0, b = 0, c = 0;
  bool operator==(const Call&) const = default;
};

extern std::vector<Call> calls;
extern rt::u32 decValue;     // what decRead returns
extern rt::u32 ioValue;      // what ioRead returns
extern rt::u8 vmPage[4096];  // the page every vmMiss maps

void reset();

}  // namespace cpufake
