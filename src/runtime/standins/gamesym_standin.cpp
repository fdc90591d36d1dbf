// Until the translator's symbol lookup lands: a linear scan of the symbol list.
#include <cstring>

#include "runtime/tables.h"

namespace rt {

u32 gameSym(const char* name) {
  for (const SymName* s = g_symNames; s->name; ++s) {
    if (!strcmp(s->name, name)) return s->addr;
  }
  return 0;
}

}  // namespace rt
