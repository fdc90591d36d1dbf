#pragma once
// The tables the build generates from the translated executable.
#include "runtime/types.h"

namespace rt {

struct SymName {
  u32 addr;
  const char* name;  // null in the closing row
};

// Guest symbols the runtime knows by name, closed by a row with a null name.
extern const SymName g_symNames[];

}  // namespace rt
