// Whether the engine can run a code, and the one sentence that tells the
// player why not or what running it costs.
#include <algorithm>
#include <cstdio>

#include "mods/codes/codes_internal.h"
#include "runtime/cpu/tables.h"

namespace rt::mods {

namespace {

struct Span {
  u32 lo, hi;  // [lo, hi)
};

// The build's translated functions, merged into spans, once.
const std::vector<Span>& codeSpans() {
  static const std::vector<Span> spans = [] {
    std::vector<Span> all;
    for (u32 i = 0; i < g_funcCount; ++i)
      if (g_funcRange[i].end > g_funcRange[i].start) all.push_back({g_funcRange[i].start, g_funcRange[i].end});
    std::sort(all.begin(), all.end(), [](Span a, Span b) { return a.lo < b.lo; });
    std::vector<Span> merged;
    for (Span s : all) {
      // Sorted by start, so only the last span can meet the next one. The larger end is kept
      // because a range may lie inside the span: 100-200 then 150-180 stays 100-200.
      if (!merged.empty() && s.lo <= merged.back().hi)
        merged.back().hi = std::max(merged.back().hi, s.hi);
      else
        merged.push_back(s);
    }
    return merged;
  }();
  return spans;
}

// Types after the masking in classifyGecko, so 0x00 also covers 0x01, 0x10 and 0x11. A type listed
// here needs a case in Gecko::line, or the code ends on reaching it, as it does at 0xF0.
constexpr u8 kAccepted[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x20, 0x22, 0x24, 0x26, 0x28, 0x2A, 0x2C, 0x2E,
                            0x40, 0x42, 0x44, 0x48, 0x4A, 0x4C, 0x60, 0x62, 0x64, 0x66, 0x68, 0x80, 0x82,
                            0x84, 0x86, 0x88, 0xC0, 0xC2, 0xC6, 0xCE, 0xDE, 0xE0, 0xE2, 0xF0};

bool accepted(u32 h) { return std::find(std::begin(kAccepted), std::end(kAccepted), h) != std::end(kAccepted); }

std::string hex8(u32 v) {
  char b[16];
  snprintf(b, sizeof b, "%08X", v);
  return b;
}

// Collects the outcome in the code itself: a note leaves it runnable, a refusal does not and
// overwrites any note.
struct Verdict {
  Code& code;
  // The first note only; a refusal found later replaces it.
  void note(const std::string& text) {
    if (code.why.empty()) code.why = text;
  }
  void changesCodeAt(u32 address) {
    note("It changes the game's code at " + hex8(address) +
         ": the functions it changes run in Quorvane's interpreter, which is slower than the recompiled code.");
  }
  void codeChange(u32 address) {
    if (inCodeRanges(address)) changesCodeAt(address);
  }
  void refuse(const std::string& text) {
    code.runnable = false;
    code.why = text;
  }
};

void classifyOnFrame(Verdict& v) {
  for (const std::string& line : v.code.lines) {
    auto patch = parsePatch(line);
    // One bad line refuses the whole patch, while runOnFrame would merely pass over it.
    if (!patch) return v.refuse("Unreadable patch line: " + line);
    v.codeChange(patch->address);
  }
}

void classifyActionReplay(Verdict& v, const std::vector<Pair>& ps) {
  for (size_t i = 0; i < ps.size(); ++i) {
    const auto [a, value] = ps[i];
    if (a == 0) {
      // The top three bits sort the zero codes: 40000000 gives 2, and 80000000 gives 4, the fill
      // or copy whose data line is stepped over below so that it is not judged as a code.
      const u32 z = value >> 29;
      if (z == 3 || z > 4) return v.refuse("It uses an Action Replay zero code Quorvane does not support.");
      if (z == 4) ++i;
    } else if (a < 0xC0000000 && ((a >> 27) & 7) == 0) {
      // Compare lines only read memory, so they never get here.
      v.codeChange(0x80000000 + (a & 0x1FFFFFF));
    }
  }
}

// Follows the base address as far as the lines alone tell it, to find writes that land in
// translated code. `known` drops once the base depends on guest memory or registers.
void classifyGecko(Verdict& v, const std::vector<Pair>& ps) {
  u32 base = 0x80000000;
  bool known = true;
  for (u64 i = 0; i < ps.size(); ++i) {
    const auto [a, value] = ps[i];
    // Below 0x40 the mask drops bit 0, which belongs to the address, and bit 4, which selects the
    // pointer: 0x14 is judged as 0x04.
    const u32 first = a >> 24, h = a < 0x40000000 ? first & 0xEE : first & 0xFE;
    if (!accepted(h)) {
      char text[80];
      snprintf(text, sizeof text, "It uses Gecko code type %02X, which Quorvane does not support.", first);
      return v.refuse(text);
    }
    const u32 offset = a & 0x1FFFFFF;
    if (h <= 0x08) {
      // The pointer is not followed, so writes relative to it get no note.
      if (!(a & 0x10000000) && known) v.codeChange(base + offset);
    } else if (h == 0x40) {
      known = false;
    } else if (h == 0x42) {
      // With these fields zero the new base comes from the line alone: 42100000 00001000 moves
      // base 80000000 to 80001000.
      if ((a & 0x000FF000) == 0)
        base = ((a >> 20) & 0xF) == 1 ? base + value : value;
      else
        known = false;
    } else if (h == 0xE0) {
      // A zero upper half leaves the base as it was, as in the engine.
      if (value >= 0x10000) {
        base = value & 0xFFFF0000;
        known = true;
      }
    } else if (h == 0xC0) {
      v.note("It runs PowerPC code of its own every frame (in Quorvane's interpreter).");
    } else if (h == 0xC2 || h == 0xC6) {
      // A hook or branch is meant for the game's code wherever it lands.
      v.changesCodeAt((known ? base : 0x80000000) + offset);
    }
    // The lines a code carries are not codes of their own.
    if (h == 0x06) i += (u64(value) + 7) / 8;
    // These steps must match those in Gecko::line, or carried data would be judged as code types.
    // A 06 line with 9 bytes carries (9 + 7) / 8 = 2 lines.
    if (h == 0x08) i += 1;
    if (h == 0xC0 || h == 0xC2) i += value;
  }
}

}  // namespace

u32 foldMirror(u32 address) {
  // Covers 24 MiB: C0003100 becomes 80003100, and C1800000 stays as it is.
  return address >= 0xC0000000 && address < 0xC1800000 ? address - 0x40000000 : address;
}

bool inCodeRanges(u32 address) {
  const u32 a = foldMirror(address);
  const std::vector<Span>& spans = codeSpans();
  // Finds the first span starting past `a`; as spans never overlap, only the one before it can
  // hold the address.
  auto it = std::upper_bound(spans.begin(), spans.end(), a, [](u32 x, Span s) { return x < s.lo; });
  return it != spans.begin() && a < std::prev(it)->hi;
}

// Starts from a clean verdict, so classifying again also lifts the stop a runaway C0 block left on
// the code.
void classifyCode(Code& code) {
  code.runnable = true;
  code.why.clear();
  Verdict v{code};
  if (code.lines.empty()) return v.refuse("The code has no lines.");
  if (code.kind == kOnFrame) return classifyOnFrame(v);
  Pairs p = pairs(code);
  if (!p.ok)
    return v.refuse(code.kind == kActionReplay
                        ? "Encrypted or unreadable Action Replay code (enter it decrypted, as Dolphin stores it)."
                        : "Unreadable code lines.");
  if (code.kind == kActionReplay) return classifyActionReplay(v, p.pairs);
  if (code.kind == kGecko) return classifyGecko(v, p.pairs);
  v.refuse("Unknown kind of code.");
}

std::string codeDescription(const Code& code) {
  std::string d = code.kind < kKinds ? kKindText[code.kind] : "Code";
  if (!code.creator.empty()) d += " by " + code.creator;
  d += code.notes.empty() ? "." : ": " + code.notes;
  // A refused code's reason is left out here; only a running cost is added.
  if (code.runnable && !code.why.empty()) {
    const char last = d.back();
    // `d` starts with the kind's text, so it has a last character. Notes "Infinite lives" get a
    // full stop before the cost, "Infinite lives!" does not.
    if (last != '.' && last != '!' && last != '?') d += '.';
    d += " " + code.why;
  }
  return d;
}

}  // namespace rt::mods
