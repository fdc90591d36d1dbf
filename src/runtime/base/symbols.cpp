// Guest symbols by name, from the generated symbol table.
#include "runtime/base/symbols.h"

#include <cstring>

namespace rt {

u32 gameSym(const char* name) {
  if (!name) return 0;
  for (const SymName* s = g_symNames; s->name; ++s) {
    if (strcmp(s->name, name) == 0) return s->addr;
  }
  return 0;
}

}  // namespace rt
