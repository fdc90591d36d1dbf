// A mutation fuzz of the router: keys and gamepad buttons go up and down
// while layers are registered, unregistered, enabled, disabled and start or
// stop capturing, from outside and from inside their own callbacks, and
// gamepads come and go. Each layer keeps a model of the presses it holds.
// Checked throughout:
//  - a release reaches every layer that holds its press (unless that layer
//    was removed meanwhile), and no layer gets a release it holds no press of;
//  - a layer gets no callback at all once it is unregistered;
//  - a gamepad unplugged mid-press (and a focus loss, for the keyboard)
//    leaves no layer holding a press of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>

#include "probe.h"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::input;
using inputtest::Clock;

struct Press {
  uint64_t source;
  uint64_t code;  // scancode, or 1000 + gamepad button
  bool operator<(const Press& o) const { return source != o.source ? source < o.source : code < o.code; }
};

struct Fuzz;

struct Layer {
  Fuzz* fuzz = nullptr;
  uint64_t id = 0;
  bool unregistered = false;
  bool consumes = false;
  bool capturesKeyboard = false;
  bool capturesPads = false;
  std::set<Press> holding;
  std::map<Press, uint64_t> lastRelease;  // sequence number of the last release seen
};

struct Fuzz {
  std::mt19937 rng;
  std::deque<Layer> layers;  // stable addresses for the callbacks
  std::set<uint32_t> pads;   // connected instances
  uint32_t nextPad = 100;
  std::set<uint32_t> keysHeld;
  std::map<uint32_t, std::set<uint32_t>> buttonsHeld;
  uint64_t seq = 0;
  std::string failure;
  // Coverage, so a run that tests nothing does not pass.
  int releasesChecked = 0, cancels = 0, removedInCallbacks = 0, registeredInCallbacks = 0, padRemovals = 0;
  bool inCallback = false;

  explicit Fuzz(uint32_t seed) : rng(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  void fail(const std::string& what) {
    if (failure.empty()) failure = what;
  }

  std::vector<Layer*> live() {
    std::vector<Layer*> out;
    // (id 0: its registration has not returned yet)
    for (Layer& l : layers)
      if (!l.unregistered && l.id != 0) out.push_back(&l);
    return out;
  }

  static bool on_event(const InputEvent& e, void* user) {
    Layer& l = *static_cast<Layer*>(user);
    Fuzz& f = *l.fuzz;
    ++f.seq;
    if (l.unregistered) {
      f.fail("layer " + std::to_string(l.id) + " called after it was unregistered: " + inputtest::describe(e));
      return false;
    }
    if (std::holds_alternative<InputEvent::Cancelled>(e.data)) {
      ++f.cancels;
      std::erase_if(l.holding, [&](const Press& p) { return p.source == e.source.id; });
    }
    std::optional<std::pair<Press, bool>> press;  // the press and whether it is a release
    if (const auto* k = std::get_if<InputEvent::KeyChanged>(&e.data)) {
      if (!k->repeat) press = {{e.source.id, k->scancode}, !k->down};
    } else if (const auto* b = std::get_if<InputEvent::ButtonChanged>(&e.data)) {
      press = {{e.source.id, 1000 + b->button}, !b->down};
    }
    if (press) {
      const auto& [p, release] = *press;
      if (!release) {
        l.holding.insert(p);
      } else {
        if (!l.holding.count(p))
          f.fail("layer " + std::to_string(l.id) + " got a release it holds no press of: " + inputtest::describe(e));
        l.holding.erase(p);
        l.lastRelease[p] = f.seq;
      }
    }
    if (f.chance(0.2)) {
      const bool was = f.inCallback;
      f.inCallback = true;
      f.mutate();
      f.inCallback = was;
    }
    return l.consumes;
  }

  static bool on_captures(const InputSource& s, void* user) {
    Layer& l = *static_cast<Layer*>(user);
    if (l.unregistered) l.fuzz->fail("captures of layer " + std::to_string(l.id) + " asked after it was unregistered");
    if (s.kind == InputSource::Kind::Keyboard) return l.capturesKeyboard;
    if (s.kind == InputSource::Kind::Gamepad) return l.capturesPads;
    return false;
  }

  void add_layer() {
    if (live().size() >= 12) return;
    Layer& l = layers.emplace_back();
    l.fuzz = this;
    l.consumes = chance(0.3);
    l.capturesKeyboard = chance(0.1);
    l.capturesPads = chance(0.1);
    LayerDescriptor d;
    d.name = "fuzz";
    d.priority = pick(5) - 2;  // ties on purpose
    d.on_event = on_event;
    d.captures = on_captures;
    d.user = &l;
    d.enabled = !chance(0.1);
    l.id = register_layer(d);
    if (inCallback) ++registeredInCallbacks;
  }

  void mutate() {
    std::vector<Layer*> all = live();
    switch (pick(5)) {
      case 0: add_layer(); break;
      case 1:
        if (!all.empty()) {
          Layer* l = all[size_t(pick(int(all.size())))];
          l->unregistered = true;
          unregister_layer(l->id);
          if (inCallback) ++removedInCallbacks;
        }
        break;
      case 2:
        if (!all.empty()) set_layer_enabled(all[size_t(pick(int(all.size())))]->id, chance(0.5));
        break;
      case 3:
        if (!all.empty()) {
          Layer* l = all[size_t(pick(int(all.size())))];
          (chance(0.5) ? l->capturesKeyboard : l->capturesPads) ^= true;
        }
        break;
      default:
        if (!all.empty()) all[size_t(pick(int(all.size())))]->consumes ^= true;
        break;
    }
  }

  // Every live layer holding the press must see its release.
  void release(const Press& p, InputEvent event) {
    for (int i = 0; i < 3; ++i) reconcile();
    std::vector<Layer*> holders;
    for (Layer* l : live())
      if (l->holding.count(p)) holders.push_back(l);
    const uint64_t before = seq;
    detail::dispatch(std::move(event), nullptr);
    for (Layer* l : holders) {
      if (l->unregistered) continue;  // removed during the dispatch
      ++releasesChecked;
      auto it = l->lastRelease.find(p);
      if (it == l->lastRelease.end() || it->second <= before)
        fail("layer " + std::to_string(l->id) + " held a press of source " + std::to_string(p.source) + " code " +
             std::to_string(p.code) + " but missed its release");
    }
  }

  void expect_nothing_held(uint64_t source, const char* why) {
    for (int i = 0; i < 3; ++i) reconcile();
    for (Layer* l : live())
      for (const Press& p : l->holding)
        if (p.source == source)
          fail(std::string(why) + ": layer " + std::to_string(l->id) + " still holds code " + std::to_string(p.code));
  }

  void key_step() {
    const uint32_t scancode = 1 + uint32_t(pick(8));
    InputEvent e;
    e.source.id = keyboard_source().id;
    if (keysHeld.count(scancode)) {
      if (chance(0.2)) {
        e.data = InputEvent::KeyChanged{scancode, 0, 0, true, true};
        detail::dispatch(std::move(e), nullptr);
        return;
      }
      keysHeld.erase(scancode);
      e.data = InputEvent::KeyChanged{scancode, 0, 0, false, false};
      release({e.source.id, scancode}, std::move(e));
    } else {
      keysHeld.insert(scancode);
      e.data = InputEvent::KeyChanged{scancode, 0, 0, true, false};
      detail::dispatch(std::move(e), nullptr);
    }
  }

  void button_step() {
    if (pads.empty()) return;
    auto it = pads.begin();
    std::advance(it, pick(int(pads.size())));
    const uint32_t pad = *it, b = uint32_t(pick(6));
    InputEvent e;
    e.source.id = source_for_gamepad(pad);
    std::set<uint32_t>& held = buttonsHeld[pad];
    if (held.count(b)) {
      held.erase(b);
      e.data = InputEvent::ButtonChanged{b, false};
      release({e.source.id, 1000 + b}, std::move(e));
    } else {
      held.insert(b);
      e.data = InputEvent::ButtonChanged{b, true};
      detail::dispatch(std::move(e), nullptr);
    }
  }

  void step() {
    ++Clock::now;
    const int r = pick(100);
    if (r < 30) {
      key_step();
    } else if (r < 60) {
      button_step();
    } else if (r < 66) {
      const uint32_t pad = nextPad++;
      pads.insert(pad);
      detail::add_gamepad(pad, "fuzz pad", {});
    } else if (r < 71) {
      if (pads.empty()) return;
      auto it = pads.begin();
      std::advance(it, pick(int(pads.size())));
      const uint32_t pad = *it;
      const uint64_t source = source_for_gamepad(pad);
      pads.erase(it);
      buttonsHeld.erase(pad);
      detail::remove_gamepad(pad);
      ++padRemovals;
      expect_nothing_held(source, "pad unplugged mid-press");
    } else if (r < 74) {
      detail::focus_lost();
      expect_nothing_held(keyboard_source().id, "focus lost");
      detail::focus_gained();
    } else {
      mutate();
    }
  }
};

uint32_t seeds() {
  const char* env = std::getenv("QV_ROUTER_FUZZ_SEEDS");
  return env ? uint32_t(std::strtoul(env, nullptr, 10)) : 40;
}

TEST(RouterFuzz, ReleasesFollowPressesAndRemovedLayersHearNothing) {
  int releases = 0, cancels = 0, removed = 0, registered = 0, unplugged = 0;
  for (uint32_t seed = 1; seed <= seeds(); ++seed) {
    detail::reset();
    detail::set_clock(Clock::read);
    Fuzz f(seed);
    for (int i = 0; i < 4; ++i) f.add_layer();
    for (int i = 0; i < 2000 && f.failure.empty(); ++i) f.step();
    for (Layer* l : f.live()) {
      l->unregistered = true;
      unregister_layer(l->id);
    }
    reconcile();
    ASSERT_TRUE(f.failure.empty()) << "seed " << seed << ": " << f.failure;
    releases += f.releasesChecked;
    cancels += f.cancels;
    removed += f.removedInCallbacks;
    registered += f.registeredInCallbacks;
    unplugged += f.padRemovals;
  }
  detail::reset();
  detail::set_clock(nullptr);
  // The runs did what they are for.
  EXPECT_GT(releases, 1000);
  EXPECT_GT(cancels, 200);
  EXPECT_GT(removed, 50);
  EXPECT_GT(registered, 50);
  EXPECT_GT(unplugged, 50);
}

}  // namespace
