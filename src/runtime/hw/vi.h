#pragma once
// The video interface: registers and the retrace.
#include "runtime/types.h"

namespace rt {

u32 viRead(u32 offset);
void viWrite(u32 offset, u16 value);
void viRegister();
// Retrace (event slot 0).
void onVi();
// Arms the first retrace.
void viStartRetrace();

}  // namespace rt
