#pragma once
// SDL2 for the layer's own sources, included before the layer's headers.
// SDL2 defines unprefixed macros (AUDIO_S16, AUDIO_F32, ...) that would
// rewrite the layer's SDL3 names; their values are SDL3's too, so the
// layer's constants stand in for them.
#include <SDL2/SDL.h>

#undef AUDIO_U8
#undef AUDIO_S8
#undef AUDIO_U16LSB
#undef AUDIO_S16LSB
#undef AUDIO_U16MSB
#undef AUDIO_S16MSB
#undef AUDIO_U16
#undef AUDIO_S16
#undef AUDIO_S32LSB
#undef AUDIO_S32MSB
#undef AUDIO_S32
#undef AUDIO_F32LSB
#undef AUDIO_F32MSB
#undef AUDIO_F32
#undef AUDIO_U16SYS
#undef AUDIO_S16SYS
#undef AUDIO_S32SYS
#undef AUDIO_F32SYS
