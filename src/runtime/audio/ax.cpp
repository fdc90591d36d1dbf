// The AX microcode at the command-list level: the mail protocol, the list
// walk, the nine buses, the aux and Pro Logic II exchanges with the game,
// the output block and its 8-channel copy, and the "AX  " section.
#include "runtime/audio/ax.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/audio/ax_voice.h"
#include "runtime/base/log.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/hw_calls.h"

namespace rt {

namespace {

using namespace ax;

// The reply to a list mail whichever way the walk ended, at command 15 or on a fault.
constexpr u32 kListDone = 0xDCD10001;
// Bounds a walk through memory that never yields an end command. The longest command is 26 bytes,
// so at most 4096 * 26 = 106,496 bytes are stepped over.
constexpr u32 kMaxCommands = 4096;

// The step diagnostics' parts of the mix (J5_AX_STEPS).
enum Part { kPartDepop, kPartFold, kPartVoices, kPartAux, kPartOutput, kPartNone };
constexpr const char* kPartNames[5] = {"depop", "S fold", "voices", "aux returns", "output"};

// `now` holds the left-channel samples each part added during the current list. `last` has to
// outlive the list, as the next block's edge is measured from it. The output part's row in `now`
// stays zero: stepsAtEnd reads the finished main bus for it.
struct Steps {
  i32 now[5][kFrames];
  struct {
    i32 last;
    f64 edge, inside;
  } parts[5];
  u32 ends;
};

struct AxState {
  bool expectList;
  u32 pendingSize;
  u64 lists;
  bool started;
  Buses b;
  RearSplit out;  // the rear the game returned, with its side/back split
  Rings rings;
  Poly poly;
  // listDpl2 is cleared as a list starts and set by command 16; dpl2 is the state last logged, so
  // reportDpl2 writes a line on a change alone.
  bool listDpl2, dpl2;
  ListFaults faults;
  SurroundLog surround;
  Steps steps;
  VoiceMixer mixer;
  bool log, stepsLog, surroundLog;  // J5_AX_LOG, J5_AX_STEPS, J5_SURROUND_LOG: read at the start
};

AxState s_ax;

bool axLog() { return s_ax.log; }
bool stepsOn() { return s_ax.stepsLog; }
bool surroundOn() { return s_ax.surroundLog; }

Part partOf(u32 cmd) {
  switch (cmd) {
    case 0:
      return kPartDepop;
    case 7:
    case 17:
      return kPartFold;
    case 2:
    case 3:
      return kPartVoices;
    case 4:
    case 5:
    case 16:
    case 19:
      return kPartAux;
    default:
      return kPartNone;
  }
}

// Compares, for each part, the jump from the previous block's last sample to this block's first
// with the mean step between neighbours inside the block; an edge well above the inside figure
// points to clicks at block boundaries. With `last` 100 and x[0] 130 the edge sum grows by 30.
// After 200 blocks the means are logged and the sums cleared, while `last` carries over.
void stepsAtEnd() {
  Steps& st = s_ax.steps;
  for (int k = 0; k < 5; ++k) {
    const i32* x = k == kPartOutput ? s_ax.b.main[0] : st.now[k];
    auto& p = st.parts[k];
    p.edge += std::abs(f64(x[0]) - f64(p.last));
    f64 inside = 0;
    for (u32 i = 1; i < kFrames; ++i) inside += std::abs(f64(x[i]) - f64(x[i - 1]));
    // A block of 160 samples has 159 steps between neighbours.
    p.inside += inside / 159;
    p.last = x[kFrames - 1];
  }
  if (++st.ends < 200) return;
  st.ends = 0;
  std::string text;
  for (int k = 0; k < 5; ++k) {
    char part[96];
    snprintf(part, sizeof part, "%s%s %.0f/%.0f", k ? ", " : "", kPartNames[k], st.parts[k].edge / 200,
             st.parts[k].inside / 200);
    text += part;
    st.parts[k].edge = st.parts[k].inside = 0;
  }
  logf("ax", "frame-edge step / step inside frames (left, mean): %s", text.c_str());
}

// Reads the front pair from `e`, so outputBlock calls it after its loop has filled the frames.
void surroundAdd(const DiscreteBlock& e) {
  SurroundLog& s = s_ax.surround;
  for (u32 i = 0; i < kFrames; ++i) {
    s.add(0, s_ax.b.main[0][i]);
    s.add(1, s_ax.b.main[1][i]);
    s.add(2, s_ax.out.rear[0][i]);
    s.add(3, s_ax.out.rear[1][i]);
    s.add(4, e.frames[i][0]);
    s.add(5, e.frames[i][1]);
  }
  if (!s.blockDone()) return;
  logf("ax", "surround: Lt %.1f Rt %.1f rearL %.1f rearR %.1f FL %.1f FR %.1f dB", s.db(0), s.db(1), s.db(2),
       s.db(3), s.db(4), s.db(5));
  s.reset();
}

void outputBlock(u32 out) {
  if (u8* p = guest(out, 640)) {
    DiscreteBlock& e = s_ax.rings.take(out);
    const Buses& b = s_ax.b;
    const RearSplit& r = s_ax.out;
    for (u32 i = 0; i < kFrames; ++i) {
      const i32 l = clamp16(b.main[0][i]), rr = clamp16(b.main[1][i]);
      put16(p + 4 * i, u16(l));
      put16(p + 4 * i + 2, u16(rr));
      i16* f = e.frames[i];
      // The front pair is the main bus with the rear's share taken out: minus on the left, plus on
      // the right. It starts from the unclamped bus, in 64 bits: a left bus of 40000 with a rear
      // of 10000 gives 30000, where the clamped stereo would give 32767 - 10000 = 22767.
      f[0] = i16(clamp16(i64(b.main[0][i]) - r.rear[0][i]));
      f[1] = i16(clamp16(i64(b.main[1][i]) + r.rear[1][i]));
      f[2] = i16(clamp16(r.rear[0][i]));
      f[3] = i16(clamp16(r.rear[1][i]));
      f[4] = i16(clamp16(roundAway(r.back[0][i])));
      f[5] = i16(clamp16(roundAway(r.back[1][i])));
      f[6] = i16(clamp16(roundAway(r.side[0][i])));
      f[7] = i16(clamp16(roundAway(r.side[1][i])));
    }
    memcpy(e.stereo, p, sizeof e.stereo);
    if (surroundOn()) surroundAdd(e);
  }
  watchHost(out, 640, "DSP output");
  aiTraceEvent('M', out);
}

void reportDpl2() {
  if (s_ax.listDpl2 == s_ax.dpl2) return;
  s_ax.dpl2 = s_ax.listDpl2;
  logf("ax", "Pro Logic II mixing %s (the game's SOUND option): the rear %s", s_ax.dpl2 ? "on" : "off",
       s_ax.dpl2 ? "is encoded into the stereo, and played on rear speakers with 5.1 / 7.1 output" : "is gone");
}

void addInto(i32* dst, const i32 (&x)[kFrames]) {
  for (u32 i = 0; i < kFrames; ++i) dst[i] = wrapAdd(dst[i], x[i]);
}

// Command 19: aux A with its surround, and four returns.
void auxSurround(const u8* p) {
  writeLRS(be32(p + 2), s_ax.b.auxA, "DSP aux upload");
  const u32 bs = be32(p + 6);
  write160(bs, s_ax.b.auxB[2]);
  watchHost(bs, 640, "DSP aux A rear upload");
  // Returns 0 and 1 go to the main pair, 2 and 3 to the first two auxB buses and, as floats, to
  // auxBSide. An unreadable return is skipped and the others still mix.
  i32* dst[4] = {s_ax.b.main[0], s_ax.b.main[1], s_ax.b.auxB[0], s_ax.b.auxB[1]};
  for (u32 k = 0; k < 4; ++k) {
    i32 x[kFrames];
    if (!read160(be32(p + 10 + 4 * k), x)) continue;
    addInto(dst[k], x);
    if (k >= 2)
      for (u32 i = 0; i < kFrames; ++i) s_ax.b.auxBSide[k - 2][i] += f32(x[i]);
  }
}

void rampAndClear(u32 table) {
  // Clearing the returned rear here keeps a list without command 16 from playing the previous
  // list's rear.
  rampSetup(s_ax.b, table);
  memset(&s_ax.out, 0, sizeof s_ax.out);
}

// One command at pos (32 readable bytes at p); the next position, or 0
// when the list ends here.
u32 command(u32 cmd, u32 pos, const u8* p) {
  Buses& b = s_ax.b;
  switch (cmd) {
    case 0:
      rampAndClear(be32(p + 2));
      return pos + 6;
    case 2:
      // True for lists 1, 201, 401 and so on; runList has already counted the current one.
      s_ax.mixer.logVoices = s_ax.lists % 200 == 1;
      s_ax.mixer.walk(be32(p + 2));
      // A command 3 straight after is stepped over here, which lands where running it would, since
      // it does nothing but advance 2 bytes.
      return pos + (be16(p + 6) == 3 ? 8 : 6);
    case 3:
      return pos + 2;
    case 4:
    case 5:
      writeLRS(be32(p + 2), cmd == 4 ? b.auxA : b.auxB, "DSP aux upload");
      readLRS(be32(p + 6), b.main, true);
      return pos + 10;
    case 7:
    case 17: {
      i32 x[kFrames];
      if (read160(be32(p + 2), x))
        for (u32 i = 0; i < kFrames; ++i) {
          // Command 7 adds the samples to both sides in phase, command 17 in opposite phase: a
          // sample of 100 gives left +100 or -100, and right +100 either way.
          b.main[0][i] = cmd == 7 ? wrapAdd(b.main[0][i], x[i]) : wrapSub(b.main[0][i], x[i]);
          b.main[1][i] = wrapAdd(b.main[1][i], x[i]);
        }
      return pos + 6;
    }
    case 14:
      write160(be32(p + 2), b.main[2]);
      outputBlock(be32(p + 6));
      return pos + 10;
    case 15:
      reportDpl2();
      if (stepsOn()) stepsAtEnd();
      return 0;
    case 16:
      rearExchange(s_ax.rings, b, be32(p + 2), be32(p + 6), s_ax.out, "DSP rear upload");
      s_ax.listDpl2 = true;
      return pos + 10;
    case 18:
      return pos + 10;
    case 19:
      auxSurround(p);
      // 2 bytes of command, two upload addresses and four return addresses: 2 + 8 + 16 = 26,
      // within the 32 bytes runList checked.
      return pos + 26;
    default:
      s_ax.faults.note("ax", "", ListFaults::kUnknown, cmd, pos);
      // The length of an unknown command is unknown too, so the walk cannot step past it.
      return 0;
  }
}

void runList(u32 addr) {
  ++s_ax.lists;
  s_ax.listDpl2 = false;
  const bool steps = stepsOn();
  if (steps) memset(s_ax.steps.now, 0, sizeof s_ax.steps.now);
  u32 pos = addr, cmd = 0, cmdPos = addr;
  for (u32 n = 0; n < kMaxCommands; ++n) {
    const u8* p = guest(pos, 32);
    if (!p) return s_ax.faults.note("ax", "", ListFaults::kUnreadable, cmd, pos);
    cmd = be16(p);
    cmdPos = pos;
    if (axLog() && s_ax.lists <= 3) logf("ax", "cmd %u at %08X", cmd, pos);
    const Part part = steps ? partOf(cmd) : kPartNone;
    i32 before[kFrames];
    if (part != kPartNone) memcpy(before, s_ax.b.main[0], sizeof before);
    const u32 next = command(cmd, pos, p);
    // A part's share is the bus after the command minus the bus before, so 500 becoming 620 counts
    // 120. For command 0 the whole bus counts, here 620.
    if (part != kPartNone)
      for (u32 i = 0; i < kFrames; ++i)
        s_ax.steps.now[part][i] =
            wrapAdd(s_ax.steps.now[part][i], wrapSub(s_ax.b.main[0][i], part == kPartDepop ? 0 : before[i]));
    if (!next) return;
    pos = next;
  }
  // `pos` has already moved past the last command run, so its own position is reported from
  // cmdPos.
  s_ax.faults.note("ax", "", ListFaults::kLimit, cmd, cmdPos);
}

}  // namespace

// A list takes two mails: one with 0xBABE in the high half and the size in the low half, then one
// that is the list's address whatever its value. `reply` is set, and true returned, for the second
// alone.
bool axDspMail(u32 mail, u32& reply) {
  if (!s_ax.started) {
    s_ax.started = true;
    buildPoly(s_ax.poly);
    s_ax.mixer.flavor = Flavor::Ax;
    s_ax.mixer.buses = &s_ax.b;
    s_ax.mixer.poly = &s_ax.poly;
    s_ax.log = envFlag("J5_AX_LOG");
    s_ax.stepsLog = envFlag("J5_AX_STEPS");
    s_ax.surroundLog = envFlag("J5_SURROUND_LOG");
    logf("ax", "AX ucode run at the command-list level");
  }
  if (s_ax.expectList) {
    s_ax.expectList = false;
    runList(mail);
    reply = kListDone;
    return true;
  }
  if (mail >> 16 == 0xBABE) {
    s_ax.pendingSize = mail & 0xFFFF;
    s_ax.expectList = true;
    return false;
  }
  if (axLog()) logf("ax", "mail %08X ignored", mail);
  return false;
}

const i16* axDiscreteBlock(const u8* block, u32 frames) { return s_ax.rings.find(block, frames); }

std::string axDspStats() { return statsLine(s_ax.lists, s_ax.mixer.voices, s_ax.faults); }

// Saves just the mail protocol, so a state taken between the two mails resumes with the address
// still expected.
void axSaveState(state::Writer& w) { saveProtocol(w, "AX  ", s_ax.pendingSize, s_ax.expectList); }

void axLoadState(state::Reader& r) { loadProtocol(r, "AX  ", s_ax.pendingSize, s_ax.expectList); }

// Also clears `started`, so the next mail rebuilds the table, reconnects the mixer's pointers and
// reads the environment flags again.
void axResetForTest() { s_ax = AxState{}; }

}  // namespace rt
