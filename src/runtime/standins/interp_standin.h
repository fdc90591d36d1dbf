#pragma once
// Until the interpreter exists, rt::interpret hands over to this hook, so
// tests can see what would have been interpreted.
#include "runtime/ctx.h"

namespace rt::standin {

using InterpretHook = void (*)(Ctx& ctx, u32 ea);
// Null: interpreting is fatal.
extern InterpretHook g_interpretHook;

}  // namespace rt::standin
