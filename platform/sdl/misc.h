#pragma once
// SDL3's miscellaneous calls.
namespace sdl3 {

// Opens a URL in the desktop's browser; false with the reason in GetError().
bool OpenURL(const char* url);

}  // namespace sdl3
