#pragma once
// Hints by their SDL3 names. Names SDL2 spells differently are passed on
// under SDL2's name (see hints.cpp); the rest go through as they are.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

enum HintPriority { HINT_DEFAULT = 0, HINT_NORMAL = 1, HINT_OVERRIDE = 2 };

bool SetHintWithPriority(const char* name, const char* value, HintPriority priority);
bool SetHint(const char* name, const char* value);
bool ResetHint(const char* name);
const char* GetHint(const char* name);
bool GetHintBoolean(const char* name, bool defaultValue);

}  // namespace sdl3
