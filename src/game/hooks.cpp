// The game functions the port replaces. Each runs the game's own body
// (resolved once, by the function's symbol) before, after or around the
// feature it adds at that moment of the game's frame.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>

#include "game/game.h"
#include "game/upper.h"
#include "runtime/base/log.h"
#include "runtime/base/state.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/di.h"
#include "runtime/hw/io.h"
#include "runtime/hw/vi.h"
#include "runtime/settings/settings.h"

namespace rt {

namespace {

// The game's own body of a hooked function; a build whose hook list and
// symbols disagree cannot run the feature at all.
HostFn ownBody(const char* name) {
  // Callers keep the result in a function-local static, so the lookup, and the stop when it fails,
  // happen on a hook's first call rather than at start-up.
  HostFn fn = lookupOrig(gameSym(name));
  if (!fn) fatal("hle_%s: %s is not hooked at its symbols.txt address", name, name);
  return fn;
}

// Sign-extends the halfword: 0xFFFF comes back as -1, which the life comparisons below rely on.
int s16at(u32 ea) { return int(i16(rd16(ea))); }

// The byte count ends just past the life halfword (0x5F2 + 2 = 0x5F4), so one range check on the
// object covers the field.
constexpr u32 kTortureBytes = 0x5F4, kTortureLife = 0x5F2;
constexpr u32 kLifeMax = 0x120, kAlertPhase = 0x13E, kSaves = 0x15E;
// The last field is four bytes, one per game in the order of kVesperineGames, which makes the
// length 0x6FB + 4 = 0x6FF.
constexpr u32 kBossBytes = 0x6FF, kCardPresent = 0x6F8, kOwnSaves = 0x6F9, kOwnFiles = 0x6FA, kGameSaves = 0x6FB;
constexpr int kPadRecords = 4;
constexpr u32 kPadRecordBytes = 12;
constexpr int kDefaultRadius = 56;
constexpr u32 kGxFifo = 0xCC008000;
constexpr u32 kBpLoad = 0x61;

// Raises a low life to the floor but leaves zero and negative values alone, so a life that has
// already run out is not brought back.
void floorLife(u32 object, int floor) {
  const int life = s16at(object + kTortureLife);
  if (life > 0 && life < floor) wr16(object + kTortureLife, u32(floor) & 0xFFFF);
}

// x·s rounded half away from zero, within the clamp radius.
int squared(int v, float s, int radius) {
  const int r = int(std::lround(float(v) * s));
  return r < -radius ? -radius : r > radius ? radius : r;
}

// Sends one register load as the command filter expects it: the opcode byte, then a word whose top
// byte is the register and whose low 24 bits are the value. Register 0x7E with these values is
// caught by isMarker in the bridge and goes no further as a register write.
void bpMarker(u32 word) {
  ioWrite(kGxFifo, kBpLoad, 1);
  ioWrite(kGxFifo, word, 4);
}

}  // namespace

void hle_OSLink(Ctx& ctx) {
  static const HostFn body = ownBody("OSLink");
  // Both arguments are copied before the body runs, because r3 carries its answer afterwards.
  const u32 module = ctx.gpr[3], bss = ctx.gpr[4];
  const u32 number = rd32(module), bssBytes = rd32(module + 0x20);
  logf("boot", "OSLink: module %u at %08X, bss %08X (%u bytes)", number, module, bss, bssBytes);
  bool translated = false;
  // The table ends at an entry with a null path.
  for (const RelModule* m = g_relModules; m->path; ++m) translated |= m->loadAddr == module;
  if (!translated) logf("boot", "module %u at %08X is not recompiled: it runs in the interpreter", number, module);
  body(ctx);
  // The code check compares a module only once it is linked (OSLink
  // answers nonzero).
  if (ctx.gpr[3] != 0) codepatch::moduleLinked(module, bss);
}

void hle_TortureUpdate(Ctx& ctx) {
  static const HostFn body = ownBody("TortureUpdate");
  static u32 lastLogged = 0;
  const u32 object = ctx.gpr[3];
  const u32 status = statusRecord();
  if (!settings::get().pass_torture || !inMainMemory(object, kTortureBytes) || status == 0) return body(ctx);
  const int floor = s16at(status + kLifeMax);
  if (floor > 0) {
    if (object != lastLogged) {
      lastLogged = object;
      logf("cheat", "pass the torture: the torture's life (object %08X) kept at %d", object, floor);
    }
    // The life is raised before the body so that its own checks see at least the floor, and again
    // after it for what the body took. With a floor of 100, a life of 30 goes in as 100, comes out
    // as 80 and is set back to 100; one that comes out as 0 stays 0.
    floorLife(object, floor);
  }
  body(ctx);
  if (floor >= 1) floorLife(object, floor);
}

void hle_RadarUpdate(Ctx& ctx) {
  static const HostFn body = ownBody("RadarUpdate");
  static int lastLogged = 0;
  const u32 status = statusRecord();
  if (!settings::get().radar_alert || !gameInPlay() || status == 0) return body(ctx);
  const u32 at = status + kAlertPhase;
  const u32 phase = rd16(at);
  // Only phases 1 to 3 are hidden, which also keeps the index into kNames in range. Clearing
  // lastLogged lets the next alert be logged again.
  if (phase < 1 || phase > 3) {
    lastLogged = 0;
    return body(ctx);
  }
  if (int(phase) != lastLogged) {
    static const char* const kNames[] = {"", "alert", "evasion", "caution"};
    lastLogged = int(phase);
    logf("cheat", "radar in alert mode: the radar shows the map (the game's phase: %s)", kNames[phase]);
  }
  // The radar, seeing no alert, draws its map; a phase the game set during
  // the call is the game's and stays.
  wr16(at, 0);
  body(ctx);
  // Phase 2 goes in as 0 and is put back as 2 if the field still holds 0; if the body wrote 1, the
  // 1 stays.
  if (rd16(at) == 0) wr16(at, phase);
}

void hle_PADClampCircle(Ctx& ctx) {
  static const HostFn body = ownBody("PADClampCircle");
  static bool logged = false;
  const u32 pads = ctx.gpr[3];
  // The game's circular clamp runs first, and the stretch below works on its result.
  body(ctx);
  if (!settings::get().diagonal_run || pads == 0) return;
  static const u32 region = gameSym("PadClampRegion");
  const int radius = region ? int(rd8(region + 8)) : kDefaultRadius;
  for (int i = 0; i < kPadRecords; ++i) {
    const u32 rec = pads + u32(i) * kPadRecordBytes;
    // A record with its error byte set holds no usable stick reading.
    if (rd8(rec + 10) != 0) continue;
    const int x = int(i8(rd8(rec + 2))), y = int(i8(rd8(rec + 3)));
    // On an axis the factor would be 1 and change nothing, and a centred stick would divide by
    // zero.
    if (x == 0 || y == 0) continue;
    // The factor is the stick's length over its longer component, which maps the circle onto a
    // square. 40, 40 gives 1.414 and 57, clamped to 56 with the default radius; 30, 10 gives 1.054
    // and so 32, 11.
    const float s = std::sqrt(float(x * x + y * y)) / float(std::max(std::abs(x), std::abs(y)));
    const int nx = squared(x, s, radius), ny = squared(y, s, radius);
    wr8(rec + 2, u32(nx) & 0xFF);
    wr8(rec + 3, u32(ny) & 0xFF);
    if (!logged && (nx != x || ny != y)) {
      logged = true;
      logf("input", "run on diagonals: the stick's %d, %d reaches the game as %d, %d (a square, as a PS2 stick)", x, y,
           nx, ny);
    }
  }
}

void hle_VesperineReadCard(Ctx& ctx) {
  static const HostFn body = ownBody("VesperineReadCard");
  static u32 lastLogged = 0;
  const u32 object = ctx.gpr[3], step = ctx.gpr[4];
  const settings::Settings& set = settings::get();
  // Details are logged once per boss object, at step 0. lastLogged is therefore updated only after
  // the last message that tests this.
  const bool fresh = step == 0 && object != lastLogged;
  if (step == 0 && inMainMemory(object, kBossBytes) && set.vesperine_card >= 0) {
    if (fresh)
      logf("game",
           "Vesperine reads the memory card: %s; saves of this game %u (%u files); Pellucid %u, Solvane %u, "
           "Galewright %u, Nocthera %u files",
           rd8(object + kCardPresent) ? "a card" : "no card", rd8(object + kOwnSaves), rd8(object + kOwnFiles),
           rd8(object + kGameSaves), rd8(object + kGameSaves + 1), rd8(object + kGameSaves + 2),
           rd8(object + kGameSaves + 3));
    // 0 to 3 pick one game, 4 all of them and 5 no card. A choice of 2 marks the card present and
    // writes 0, 0, 1, 0 to the game bytes; 5 clears only the presence byte.
    const int choice = set.vesperine_card;
    if (choice == 5) {
      wr8(object + kCardPresent, 0);
      if (fresh) logf("game", "  as set: no memory card");
    } else if (choice <= 4) {
      wr8(object + kCardPresent, 1);
      for (int g = 0; g < 4; ++g) wr8(object + kGameSaves + u32(g), choice == g || choice == 4 ? 1 : 0);
      if (fresh) logf("game", "  as set: a save of %s", choice == 4 ? "all four" : kVesperineGames[choice]);
    }
  }
  const u32 status = statusRecord();
  // Unlike the card bytes, the count is replaced on every step, not just step 0. Settings other
  // than 0 and 1 leave the game's own number in place.
  const bool counts = (set.vesperine_saves == 0 || set.vesperine_saves == 1) && status != 0;
  u32 own = 0;
  if (counts) {
    own = rd16(status + kSaves);
    const u32 chosen = set.vesperine_saves == 0 ? 3 : 20;
    wr16(status + kSaves, chosen);
    if (fresh) logf("game", "  saves he counts: %u as set (the game's own %u)", chosen, own);
  }
  if (fresh) lastLogged = object;
  body(ctx);
  // Only the boss's reading sees the chosen count.
  if (counts) wr16(status + kSaves, own);
}

void hle_MakeProjection(Ctx& ctx) {
  static const HostFn body = ownBody("MakeProjection");
  static int lines = 0;
  const double aspect = gameAspect();
  const double f2 = ctx.ps0[2], f3 = ctx.ps0[3];
  // Only a 4:3 projection passes, known by its horizontal scale being 0.75 of the vertical. One
  // already widened to 16:9 has a ratio of 0.5625, so it is not narrowed twice.
  if (aspect > 4.0 / 3.0 + 0.01 && f2 > 0 && f3 > 0 && std::fabs(f2 / f3 - 0.75) < 0.005) {
    // For 16:9 the factor is 1.3333 / 1.7778 = 0.75, so scales of 1.5 and 2.0 become 1.125 and
    // 2.0. f4 takes the same factor to stay in proportion.
    const double c = (4.0 / 3.0) / aspect;
    ctx.ps0[2] = f2 * c;
    ctx.ps0[4] *= c;
    if (auto note = game::upper().noteWidenedAspect) note(float(aspect));
    if (lines < 6) {
      ++lines;
      logf("wide", "view projection for %.4f (from %08X): horizontal scale %.4f -> %.4f", aspect, ctx.lr, f2,
           ctx.ps0[2]);
    }
  }
  return body(ctx);
}

void hle_XfbToTexture(Ctx& ctx) {
  static const HostFn body = ownBody("XfbToTexture");
  static const u32 modeSym = gameSym("XfbRenderModePtr"), blackSym = gameSym("XfbToTextureBlack");
  const u32 mode = modeSym ? rd32(modeSym) : 0;
  const u32 width = mode ? rd16(mode + 4) : 0, xfbHeight = mode ? rd16(mode + 8) : 0;
  const u32 efbHeight = mode ? rd16(mode + 6) : 0;
  const u32 black = blackSym ? rd32(blackSym) : 0;
  // Taken before the body, which is free to overwrite the argument registers; the call after it
  // still needs the address.
  const u32 texture = ctx.gpr[4];
  const game::Upper& up = game::upper();
  // The picture has to be in RAM before the body runs; a black capture needs no picture.
  if (black == 0 && up.readXfbToRam) up.readXfbToRam(ctx.gpr[3], width, xfbHeight);
  body(ctx);
  if (up.tallcomSnapshotWritten) up.tallcomSnapshotWritten(texture, width, efbHeight, black != 0);
  markTallcomOpen();
}

void hle_DVDChangeDiskAsync(Ctx& ctx) {
  static const HostFn body = ownBody("DVDChangeDiskAsync");
  // Byte 6 of a disc ID is the disc number. The wanted disc is set before the body starts the
  // change, and a null ID sets none.
  if (const u32 id = ctx.gpr[4]) diWantDisc(int(rd8(id + 6)));
  body(ctx);
}

void hle_OverlayDraw(Ctx& ctx) {
  static const HostFn body = ownBody("OverlayDraw");
  static int lastLogged = -1;
  // Read once, so that the opening and closing markers agree even if the setting changes during
  // the body.
  const bool shade = settings::get().crawl_shade;
  if (int(shade) != lastLogged) {
    lastLogged = int(shade);
    logf("wide", "crawl view's shade ring %s", shade ? "drawn as one layer" : "left out (setting crawl_shade)");
  }
  // Markers in stream order around the game's own draw: 0x5C522x asks for
  // the ring as one layer, 0x5C523x for it left out.
  bpMarker(shade ? 0x7E5C5221 : 0x7E5C5231);
  body(ctx);
  // The same marker with its lowest bit clear ends the stretch that the first one opened.
  bpMarker(shade ? 0x7E5C5220 : 0x7E5C5230);
}

}  // namespace rt
