#pragma once
// The input router as the layers above it see it: input events by source,
// layers by priority, text-input sessions. router_stand_in.cpp holds the
// least of it until the input piece lands.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/sdl/events.h"

namespace zezedo::input {

enum class SourceKind : uint8_t { Keyboard = 0, Mouse = 1, Gamepad = 2, Touch = 3, Sensors = 4 };

struct InputSource {
  SourceKind kind = SourceKind::Keyboard;
  uint64_t id = 0;
};

enum class EventKind : uint8_t {
  KeyChanged = 0,
  ButtonChanged = 1,
  AxisChanged = 2,
  PointerChanged = 3,
  Scroll = 4,
  TextInput = 5,
  TextEditing = 6,
  Cancelled = 7,
  SourceChanged = 8,
  SensorChanged = 9,
  TextInputStateChanged = 10,
};

using TextInputState = uint32_t;

struct InputEvent {
  InputSource source;
  uint64_t time = 0;
  EventKind kind = EventKind::KeyChanged;
  std::string text;  // TextInput and TextEditing
  TextInputState textState = 0;  // TextInputStateChanged
};

struct TextInputArea {
  int32_t x = 0, y = 0, width = 0, height = 0, cursor = 0;
  bool operator==(const TextInputArea&) const = default;
};

struct TextInputOptions {
  uint32_t type = 0;
  uint8_t flags = 0;
  std::optional<TextInputArea> area;
  bool operator==(const TextInputOptions&) const = default;
};

using EventCallback = bool (*)(const InputEvent& event, void* user);
using CaptureCallback = bool (*)(const InputSource& source, void* user);
using PointerModeCallback = uint32_t (*)(void* user);

struct LayerDescriptor {
  const char* name = nullptr;
  int32_t priority = 0;
  EventCallback event = nullptr;
  CaptureCallback capture = nullptr;
  PointerModeCallback pointerMode = nullptr;
  void* user = nullptr;
  bool enabled = true;
};

uint64_t register_layer(const LayerDescriptor& layer);
void unregister_layer(uint64_t layer);

uint64_t begin_text_input(uint64_t requester, const TextInputOptions& options);
void update_text_input(uint64_t session, const TextInputOptions& options);
void end_text_input(uint64_t session);
// 0 for an unknown or ended session.
TextInputState text_input_state(uint64_t session);

void reconcile();

namespace detail {
// The SDL event being dispatched, null outside dispatch.
const sdl3::Event* current_sdl_event();
}  // namespace detail

}  // namespace zezedo::input
