#pragma once
// The queue's hooks into the window-side translation (SDL2 headers first).
#include <vector>

#include "platform/sdl/events.h"

namespace sdl3::detail {

// SDL2 numbers joystick and sensor instances from 0, SDL3 from 1 (0 is
// none): the layer's id is SDL2's plus one.
constexpr Uint32 idFromSdl2(Sint32 id) { return id < 0 ? 0 : Uint32(id) + 1; }
constexpr Sint32 idToSdl2(Uint32 id) { return id == 0 ? -1 : Sint32(id - 1); }

// False when the SDL2 event is none of the window-side kinds; several SDL3
// events may come of one SDL2 event.
bool translateVideo(const SDL_Event& in, std::vector<Event>& out);
// Each event on its way into the queue.
void runWatches(Event& event);
// An event left the queue: the drop and text-input texts of the one before
// may go.
void eventTaken(const Event& event);
// A copy of an SDL2 text, kept while its event is queued and until the next
// event is taken after it; null stays null.
const char* keepText(const char* text);

}  // namespace sdl3::detail
