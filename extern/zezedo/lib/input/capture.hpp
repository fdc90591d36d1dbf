#pragma once
// Binding capture: waits for the next key, mouse button, gamepad button or
// stick or trigger pushed far enough, and hands it to a callback. Its layer
// sits above all others while a capture runs and takes the press alone, so
// the captured input never acts in the game.
#include <functional>

#include "zezedo/lib/input/binding.hpp"

namespace zezedo::binding {

using CaptureCallback = std::function<void(const PhysicalInput&)>;

constexpr float kCaptureThreshold = 0.5f;
constexpr int32_t kCapturePriority = 2147483647;

// Starts or restarts a capture (a running one's callback is dropped
// uncalled); an empty callback ends any capture.
void capture_next(CaptureCallback callback);
void cancel_capture();
bool capturing();

}  // namespace zezedo::binding
