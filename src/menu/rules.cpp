// The menu's small rules: navigation repeats, percent steps, cut texts.
#include <cmath>

#include "menu/menu_internal.h"

namespace rt::gfx::menu {

bool navFire(State::NavKey& key, bool held, bool directional, double now, bool* fresh) {
  *fresh = false;
  if (!held) {
    key.held = false;
    return false;
  }
  if (!key.held) {
    key.held = true;
    key.next = now + 0.4;
    *fresh = true;
    return true;
  }
  if (directional && now >= key.next) {
    key.next += 0.09;
    // A long stall fires once, not a burst.
    if (key.next < now) key.next = now + 0.09;
    return true;
  }
  return false;
}

int percentStep(int v, int step, int min, int max, int dir) {
  if (dir > 0) {
    const int up = min + step * (int(std::floor(double(v - min) / step)) + 1);
    return std::min(up, max);
  }
  if (dir < 0) {
    const int down = min + step * (int(std::ceil(double(v - min) / step)) - 1);
    return std::max(down, min);
  }
  return v;
}

std::string cutLabel(const std::string& text, float width, float (*measure)(const std::string&, void*), void* user) {
  if (measure(text, user) <= width) return text;
  std::string t = text;
  while (!t.empty()) {
    // Whole UTF-8 characters off the end.
    size_t n = t.size() - 1;
    while (n > 0 && (u8(t[n]) & 0xC0) == 0x80) --n;
    t.resize(n);
    if (measure(t + "...", user) <= width) break;
  }
  while (!t.empty() && (t.back() == ' ' || t.back() == ',')) t.pop_back();
  return t + "...";
}

std::string cutTail(const std::string& text, float width, float (*measure)(const std::string&, void*), void* user) {
  if (measure(text, user) <= width) return text;
  size_t start = 0;
  while (start < text.size()) {
    ++start;
    while (start < text.size() && (u8(text[start]) & 0xC0) == 0x80) ++start;
    const std::string t = "..." + text.substr(start);
    if (measure(t, user) <= width) return t;
  }
  return "...";
}

}  // namespace rt::gfx::menu
