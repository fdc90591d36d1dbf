#pragma once
// The host pages behind the fake paged window (vm_fakes.cpp).
#include "runtime/base/types.h"

namespace vmfakes {

extern rt::u8 pages[2][4096];
rt::u8* pageOf(rt::u32 ea);

}  // namespace vmfakes
