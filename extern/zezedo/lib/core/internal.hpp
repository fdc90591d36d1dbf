#pragma once
// State of the layer shared by its parts.

#include "zezedo/zezedo.h"

namespace zezedo {

// The start-up record as copied by zezedo_initialize, defaults applied. Until
// the entry points exist it is zero (everything logged, lines on stderr).
extern ZezedoInitParams g_config;
// The first of the two SDL user events registered at start-up; 0 when none.
extern uint32_t g_sdlCustomEventsStart;

}  // namespace zezedo
