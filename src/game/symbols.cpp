// The game's variables as the port reads them: stage names and the
// player's status record, each found through the build's symbol table.
#include <cstdio>
#include <string>

#include "game/game.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/vi.h"

namespace rt {

namespace {

constexpr u32 kStageNameAt = 0x30;
constexpr u32 kStageNameMax = 24;
constexpr u32 kAmmoInRecord = 0x2D4;

u32 weaponAmmoSym() {
  static const u32 a = gameSym("WeaponAmmoPtr");
  return a;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool inMainMemory(u32 addr, u32 len) {
  const u64 a = addr, end = u64(addr) + len;
  return (a >= kMem1Cached && end <= u64(kMem1Cached) + kMem1Size) ||
         (a >= kMem1Uncached && end <= u64(kMem1Uncached) + kMem1Size);
}

std::string stageName(const char* slotSymbol) {
  const u32 a = gameSym(slotSymbol);
  if (a == 0) return "";
  const u8* p = physPtr((a + kStageNameAt) & (kMem1Size - 1), kStageNameMax);
  if (!p) return "";
  std::string name;
  for (u32 i = 0; i < kStageNameMax && p[i] != 0; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7E) return "";
    name.push_back(char(p[i]));
  }
  return name;
}

const char* stageKind(const std::string& name) {
  if (name == "init") return "booting";
  if (startsWith(name, "n_")) return "title and menus";
  if (startsWith(name, "demo")) return "cutscene";
  if (startsWith(name, "area")) return "in play";
  return "";
}

std::string areaText() {
  const std::string a = stageName("StageSlotA"), b = stageName("StageSlotB");
  if (a.empty() && b.empty()) return "no stage loaded";
  const std::string& name = a.empty() ? b : a;
  const char* kind = stageKind(name);
  const bool loading = !a.empty() && !b.empty() && a != b;
  std::string t = (loading ? "loading stage " : "stage ") + name;
  if (*kind) t += std::string(" (") + kind + ")";
  if (loading) t += " from " + b;
  return t;
}

std::string gameStateText() {
  char tail[32];
  snprintf(tail, sizeof tail, "; retrace %u", viRetraceCount());
  return areaText() + tail;
}

u32 statusRecord() {
  const u32 sym = weaponAmmoSym();
  if (sym == 0) return 0;
  const u32 ammo = rd32(sym);
  // The record itself must lie in main memory too: an ammo pointer at the
  // start of the uncached mirror would put it below.
  if (ammo < kAmmoInRecord || !inMainMemory(ammo - kAmmoInRecord, kAmmoInRecord + 2)) return 0;
  return ammo - kAmmoInRecord;
}

}  // namespace rt
