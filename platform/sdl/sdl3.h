#pragma once
// The whole SDL3-shaped layer.
#include "platform/sdl/audio.h"
#include "platform/sdl/events.h"
#include "platform/sdl/filesystem.h"
#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"
#include "platform/sdl/iostream.h"
#include "platform/sdl/properties.h"
#include "platform/sdl/stdinc.h"
#include "platform/sdl/timer.h"
