#pragma once
// A recording rt::interpret for tests of dispatch alone: the hand-off to the
// interpreter shows in the hook instead of running guest code.
#include "runtime/cpu/ctx.h"

namespace rt::testhook {

using InterpretHook = void (*)(Ctx& ctx, u32 ea);
// Null: interpreting is fatal.
extern InterpretHook g_interpretHook;

}  // namespace rt::testhook
