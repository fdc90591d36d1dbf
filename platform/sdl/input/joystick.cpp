/*
 * Presents SDL2's joysticks through SDL3-style calls keyed by instance id. A call that takes an id
 * first turns it into SDL2's current list index, while a call that takes a Joystick casts the
 * handle straight back to SDL2's pointer. Virtual joysticks also keep a heap copy of the caller's
 * description, which SDL2 gets as its userdata. The small callbacks here read that copy and
 * forward to the caller's functions, so the copy must live from attach until SDL2 has detached the
 * device.
 */
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sdl/init.h"
#include "platform/sdl/input/joystick.h"
#include "platform/sdl/video_events_internal.h"

namespace sdl3 {
namespace {

// Joystick is only a name for SDL2's pointer: nothing is allocated for it, so a handle lives
// exactly as long as SDL2's own object.
SDL_Joystick* sdl2(Joystick* j) { return reinterpret_cast<SDL_Joystick*>(j); }
Joystick* ours(SDL_Joystick* j) { return reinterpret_cast<Joystick*>(j); }

GUID fromSdl2(SDL_JoystickGUID g) {
  GUID out;
  std::memcpy(out.data, g.data, sizeof out.data);
  return out;
}

SDL_JoystickGUID toSdl2(GUID g) {
  SDL_JoystickGUID out;
  std::memcpy(out.data, g.data, sizeof out.data);
  return out;
}

// A virtual joystick's SDL3 description, kept for SDL2's callbacks, which
// answer with 0 or -1 where SDL3's answer true or false.
struct Virtual {
  VirtualJoystickDesc desc{};
  std::string name;
};

// The map owns each description from a successful attach to its detach; the lock guards the map
// alone, not the descriptions the callbacks read.
struct Virtuals {
  std::mutex lock;
  std::map<JoystickID, std::unique_ptr<Virtual>> byId;
};
// Allocated once and never deleted, so callbacks that run during program exit still find their
// descriptions alive.
Virtuals& virtuals() {
  static Virtuals* v = new Virtuals;
  return *v;
}

// The userdata here is the Virtual that AttachVirtualJoystick handed to SDL2; the caller's own
// pointer is the userdata inside its desc.
const VirtualJoystickDesc& descOf(void* userdata) { return static_cast<Virtual*>(userdata)->desc; }

// Update and SetPlayerIndex are registered for every virtual joystick, so a missing one is checked
// here at each call.
void SDLCALL onUpdate(void* u) {
  if (descOf(u).Update) descOf(u).Update(descOf(u).userdata);
}
void SDLCALL onPlayerIndex(void* u, int index) {
  if (descOf(u).SetPlayerIndex) descOf(u).SetPlayerIndex(descOf(u).userdata, index);
}
// No null check is needed in this and the next three: attach registers each of them only when the
// caller gave the matching function.
int SDLCALL onRumble(void* u, Uint16 low, Uint16 high) {
  return descOf(u).Rumble(descOf(u).userdata, low, high) ? 0 : -1;
}
int SDLCALL onRumbleTriggers(void* u, Uint16 left, Uint16 right) {
  return descOf(u).RumbleTriggers(descOf(u).userdata, left, right) ? 0 : -1;
}
int SDLCALL onLed(void* u, Uint8 r, Uint8 g, Uint8 b) { return descOf(u).SetLED(descOf(u).userdata, r, g, b) ? 0 : -1; }
int SDLCALL onEffect(void* u, const void* data, int size) {
  return descOf(u).SendEffect(descOf(u).userdata, data, size) ? 0 : -1;
}

}  // namespace

// The index holds only until the device list changes, so callers look it up afresh for each call
// and never store it. Id 0 is refused up front because SDL2's failure value of -1 becomes 0 in
// this numbering and would otherwise match.
int detail::joystickIndex(JoystickID id) {
  if (id == 0) return -1;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i)
    if (detail::idFromSdl2(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
  return -1;
}

void LockJoysticks() { SDL_LockJoysticks(); }
void UnlockJoysticks() { SDL_UnlockJoysticks(); }
void UpdateJoysticks() { SDL_JoystickUpdate(); }

JoystickID* GetJoysticks(int* count) {
  const int n = SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0;
  // The extra zeroed entry ends the list: SDL2 ids 0, 2 and 5 come out as 1, 3, 6, 0. With no
  // joysticks, or the subsystem not started, the result is still an allocated list holding just
  // the 0.
  auto* ids = static_cast<JoystickID*>(std::calloc(size_t(n > 0 ? n : 0) + 1, sizeof(JoystickID)));
  int k = 0;
  for (int i = 0; i < n; ++i) {
    // A device that vanished since the count was taken gives id 0 and is skipped, so the count
    // returned can be less than n.
    if (const JoystickID id = detail::idFromSdl2(SDL_JoystickGetDeviceInstanceID(i))) ids[k++] = id;
  }
  if (count) *count = k;
  return ids;
}

bool HasJoystick() { return SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0; }

const char* GetJoystickNameForID(JoystickID id) {
  const int i = detail::joystickIndex(id);
  if (i < 0) {
    SetError("Joystick %u not found", unsigned(id));
    return nullptr;
  }
  return SDL_JoystickNameForIndex(i);
}

GUID GetJoystickGUIDForID(JoystickID id) {
  const int i = detail::joystickIndex(id);
  if (i < 0) {
    SetError("Joystick %u not found", unsigned(id));
    return GUID{};
  }
  return fromSdl2(SDL_JoystickGetDeviceGUID(i));
}

Joystick* OpenJoystick(JoystickID id) {
  const int i = detail::joystickIndex(id);
  if (i < 0) {
    SetError("Joystick %u not found", unsigned(id));
    return nullptr;
  }
  return ours(SDL_JoystickOpen(i));
}

Joystick* GetJoystickFromID(JoystickID id) { return ours(SDL_JoystickFromInstanceID(detail::idToSdl2(id))); }

void CloseJoystick(Joystick* joystick) {
  if (joystick) SDL_JoystickClose(sdl2(joystick));
}

JoystickID GetJoystickID(Joystick* joystick) {
  if (!joystick) {
    SetError("Parameter 'joystick' is invalid");
    return 0;
  }
  return detail::idFromSdl2(SDL_JoystickInstanceID(sdl2(joystick)));
}

const char* GetJoystickName(Joystick* joystick) { return joystick ? SDL_JoystickName(sdl2(joystick)) : nullptr; }

GUID GetJoystickGUID(Joystick* joystick) { return joystick ? fromSdl2(SDL_JoystickGetGUID(sdl2(joystick))) : GUID{}; }

void GUIDToString(GUID guid, char* pszGUID, int cbGUID) {
  if (pszGUID && cbGUID > 0) SDL_JoystickGetGUIDString(toSdl2(guid), pszGUID, cbGUID);
}

GUID StringToGUID(const char* pchGUID) {
  return pchGUID ? fromSdl2(SDL_JoystickGetGUIDFromString(pchGUID)) : GUID{};
}

void GetJoystickGUIDInfo(GUID guid, Uint16* vendor, Uint16* product, Uint16* version, Uint16* crc16) {
  SDL_GetJoystickGUIDInfo(toSdl2(guid), vendor, product, version, crc16);
}

JoystickID AttachVirtualJoystick(const VirtualJoystickDesc* desc) {
  if (!desc) {
    SetError("Parameter 'desc' is invalid");
    return 0;
  }
  // A larger version is accepted, but only the fields known here are copied.
  if (desc->version < sizeof(VirtualJoystickDesc)) {
    SetError("Unsupported virtual joystick description version %u", unsigned(desc->version));
    return 0;
  }
  if (desc->nballs || desc->ntouchpads || desc->nsensors) {
    SetError("SDL2's virtual joysticks have no balls, touchpads or sensors");
    return 0;
  }
  // SDL2 is given the address of this heap object, which stays the same when the pointer is later
  // moved into the map.
  auto v = std::make_unique<Virtual>();
  v->desc = *desc;
  v->name = desc->name ? desc->name : "";
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = desc->type;
  d.naxes = desc->naxes;
  d.nbuttons = desc->nbuttons;
  d.nhats = desc->nhats;
  d.vendor_id = desc->vendor_id;
  d.product_id = desc->product_id;
  d.button_mask = desc->button_mask;
  d.axis_mask = desc->axis_mask;
  d.name = desc->name ? v->name.c_str() : nullptr;
  d.userdata = v.get();
  d.Update = onUpdate;
  d.SetPlayerIndex = onPlayerIndex;
  // Optional functions are passed on only when present, so SDL2 sees an absent one as an
  // unsupported feature rather than a call that fails.
  if (desc->Rumble) d.Rumble = onRumble;
  if (desc->RumbleTriggers) d.RumbleTriggers = onRumbleTriggers;
  if (desc->SetLED) d.SetLED = onLed;
  if (desc->SendEffect) d.SendEffect = onEffect;
  const int index = SDL_JoystickAttachVirtualEx(&d);
  // On failure the copy is freed and Cleanup is not called, so the caller still has its userdata
  // to release.
  if (index < 0) return 0;
  const JoystickID id = detail::idFromSdl2(SDL_JoystickGetDeviceInstanceID(index));
  Virtuals& all = virtuals();
  std::lock_guard g(all.lock);
  all.byId[id] = std::move(v);
  return id;
}

bool DetachVirtualJoystick(JoystickID id) {
  const int i = detail::joystickIndex(id);
  if (i < 0 || !SDL_JoystickIsVirtual(i)) return SetError("Virtual joystick %u not found", unsigned(id));
  // SDL2 lets go of the device before the description is freed, since its callbacks point into it.
  // If SDL2 refuses, the entry stays in the map and Cleanup does not run.
  if (SDL_JoystickDetachVirtual(i) != 0) return false;
  std::unique_ptr<Virtual> gone;
  {
    Virtuals& all = virtuals();
    std::lock_guard g(all.lock);
    auto it = all.byId.find(id);
    if (it != all.byId.end()) {
      gone = std::move(it->second);
      all.byId.erase(it);
    }
  }
  // Runs after the lock is released, so a Cleanup that attaches or detaches another virtual
  // joystick does not deadlock on the non-recursive mutex. The description itself is freed only
  // when this function returns.
  if (gone && gone->desc.Cleanup) gone->desc.Cleanup(gone->desc.userdata);
  return true;
}

bool IsJoystickVirtual(JoystickID id) {
  const int i = detail::joystickIndex(id);
  return i >= 0 && SDL_JoystickIsVirtual(i);
}

bool SetJoystickVirtualAxis(Joystick* joystick, int axis, Sint16 value) {
  if (!joystick) return SetError("Parameter 'joystick' is invalid");
  return SDL_JoystickSetVirtualAxis(sdl2(joystick), axis, value) == 0;
}

bool SetJoystickVirtualButton(Joystick* joystick, int button, bool down) {
  if (!joystick) return SetError("Parameter 'joystick' is invalid");
  return SDL_JoystickSetVirtualButton(sdl2(joystick), button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool SetJoystickVirtualHat(Joystick* joystick, int hat, Uint8 value) {
  if (!joystick) return SetError("Parameter 'joystick' is invalid");
  return SDL_JoystickSetVirtualHat(sdl2(joystick), hat, value) == 0;
}

}  // namespace sdl3
