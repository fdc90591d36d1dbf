#pragma once
// The four PAD ports: each keeps a binding state over its keyboard and
// controller bindings, takes a virtual status from the program, and turns
// its controls into a PADStatus when the PAD calls read it. Two router
// layers feed them: "zezedo.input.block", which can hold back every
// source, and "zezedo.pad". Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "zezedo/lib/input/binding/state.hpp"
#include "zezedo/lib/input/pad/controls.hpp"

namespace zezedo::pad {

std::shared_ptr<const binding::BindingSet> binding_set(uint32_t port);  // null above 3
std::shared_ptr<const binding::BindingSet> controller_binding_set(uint64_t source);
// Extra bindings, taken over; gamepad ones only while the port has a controller.
void set_action_bindings(uint32_t port, std::vector<binding::Binding> bindings);
bool connected(uint32_t port);
binding::State& gameplay_state(uint32_t port);  // ports 0..3

// Block layer priority; the PAD layer sits just below it.
constexpr int32_t kBlockLayerPriority = 1;
constexpr int32_t kPadLayerPriority = 0;

namespace detail {
// The PAD calls' side; ports 0..3 only.
void initialize();
// Ors the port's controls into a zeroed status; false when it has nothing.
bool read(uint32_t port, PADStatus& status);
void set_virtual_status(uint32_t port, const PADStatus* status);
void set_blocked(bool blocked);
bool blocked();
bool consume_cancellation(uint32_t port);
bool captured(uint32_t port);
uint64_t controller_source(uint32_t port);
// Fresh ports and no layers; for tests.
void reset_ports();
}  // namespace detail

}  // namespace zezedo::pad
