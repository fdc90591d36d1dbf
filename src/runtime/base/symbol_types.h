#pragma once
// The row of the guest symbol table the build generates (see symbols.h).
#include "runtime/base/types.h"

namespace rt {

struct SymName {
  u32 addr;
  const char* name;  // null in the closing row
};

}  // namespace rt
