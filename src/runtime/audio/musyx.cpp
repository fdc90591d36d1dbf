// The MusyX microcode at the command-list level: like AX, with its own
// command set, studios that carry their surround rear to the next list, and
// an output with a separate surround channel.
#include "runtime/audio/musyx.h"

#include <cstdio>
#include <cstring>

#include "runtime/audio/ax_voice.h"
#include "runtime/base/log.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/hw_calls.h"

namespace rt {

namespace {

using namespace ax;

// A mail with 0xBABE in its upper half makes the next mail count as a command-list address, and
// that list is run to its end before the reply is given. Commands share one state: they mix voices
// and studio outputs into the buses, upload buses to guest memory and prepare the result that is
// written out. The rear channels travel beside the guest's data in host memory, matched by studio
// address and list number. With them the output command also builds an 8-channel block, kept in a
// ring where the host output looks it up.
constexpr u32 kListDone = 0xDCD10001;
constexpr u32 kMaxCommands = 100'000;
constexpr const char* kPrefix = "MusyX: ";

struct StudioRear {
  u32 addr;  // 0 = never used
  u64 list;  // the list that stored it
  RearSplit rear;
};

struct MusyxState {
  bool expectList;
  u32 pendingFirstSize;
  u64 lists;
  // Numbers the lists for the studio rears; unlike `lists`, never reset
  // by the statistics, so a rear survives the once-a-second reset.
  u64 listNo;
  bool started, log;
  Poly poly;
  Buses b;
  RearSplit studioRear;
  bool studioHasRear;
  Lrs out;
  i32 outS[kFrames];
  bool outHasSurround;
  RearSplit outRear;
  StudioRear studios[16];
  Rings rings;
  bool listDpl2, dpl2, loggedMode;
  SurroundLog surround;
  ListFaults faults;
  VoiceMixer mixer;
  bool surroundLog;  // J5_SURROUND_LOG, read at the start
};

MusyxState s_mx;

bool surroundOn() { return s_mx.surroundLog; }

// Toward zero, saturating where a loud rear times a gain above 1 leaves i32.
i32 truncate32(f32 v) {
  // NaN is the only value unequal to itself; it passes neither limit check below, and its
  // conversion to an integer would be undefined.
  if (!(v == v)) return 0;
  // 2^31 is exact as a float while 2147483647 is not, so the test is >= against the first value
  // outside the range.
  if (v >= 2147483648.0f) return 2147483647;
  if (v <= -2147483648.0f) return i32(-2147483647 - 1);
  return i32(v);
}

void addRear(RearSplit& dst, const RearSplit& src, f32 g) {
  for (u32 c = 0; c < 2; ++c)
    for (u32 i = 0; i < kFrames; ++i) {
      // The rear wraps as 32-bit integers like the buses; side and back stay floats and are
      // rounded only at the output.
      dst.rear[c][i] = wrapAdd(dst.rear[c][i], truncate32(f32(src.rear[c][i]) * g));
      dst.side[c][i] += src.side[c][i] * g;
      dst.back[c][i] += src.back[c][i] * g;
    }
}

void addRear(RearSplit& dst, const RearSplit& src) {
  for (u32 c = 0; c < 2; ++c)
    for (u32 i = 0; i < kFrames; ++i) {
      dst.rear[c][i] = wrapAdd(dst.rear[c][i], src.rear[c][i]);
      dst.side[c][i] += src.side[c][i];
      dst.back[c][i] += src.back[c][i];
    }
}

// Command 1: a studio's output mixed into the buses at three volumes.
void studioMix(const u8* p) {
  const u32 addr = be32(p + 2);
  // Volumes are fractions of 32768, held in 64 bits so that the product with a 32-bit sample
  // cannot overflow: a sample of 1000 at 0x4000 gives 500.
  const i64 vm = be16(p + 6), va = be16(p + 8), vb = be16(p + 10);
  if (const u8* src = guest(addr, 1920)) {
    for (u32 c = 0; c < 3; ++c)
      for (u32 i = 0; i < kFrames; ++i) {
        const i64 x = i32(be32(src + 4 * (c * kFrames + i)));
        s_mx.b.main[c][i] = wrapAdd(s_mx.b.main[c][i], i32((x * vm) >> 15));
        s_mx.b.auxA[c][i] = wrapAdd(s_mx.b.auxA[c][i], i32((x * va) >> 15));
        const i32 toB = i32((x * vb) >> 15);
        s_mx.b.auxB[c][i] = wrapAdd(s_mx.b.auxB[c][i], toB);
        if (c < 2) s_mx.b.auxBSide[c][i] += f32(toB);
      }
  }
  if (!vm) return;
  const f32 g = f32(vm) / 32768.0f;
  for (const StudioRear& s : s_mx.studios)
    if (s.addr == addr && s.list + 1 == s_mx.listNo) {
      addRear(s_mx.studioRear, s.rear, g);
      s_mx.studioHasRear = true;
    }
}

// Command 6: the studio's output uploaded, its rear kept for the next list.
void studioUpload(u32 addr) {
  writeLRS(addr, s_mx.b.main, "DSP buffer upload");
  // An entry that an earlier list left for this address may stay: its list number keeps it from
  // matching in the next list.
  if (!s_mx.studioHasRear) return;
  StudioRear* chosen = nullptr;
  // The slot that already has this address comes first, so an address has one entry and its rear
  // is not added twice. Next comes a slot too old for this list to use; one from the previous list
  // may still be wanted by a later command 1. If neither exists, the list number picks the slot to
  // overwrite.
  for (StudioRear& s : s_mx.studios)
    if (s.addr == addr) chosen = &s;
  for (u32 k = 0; k < 16 && !chosen; ++k)
    if (s_mx.studios[k].list + 1 < s_mx.listNo) chosen = &s_mx.studios[k];
  if (!chosen) chosen = &s_mx.studios[s_mx.listNo & 15];
  chosen->addr = addr;
  chosen->list = s_mx.listNo;
  chosen->rear = s_mx.studioRear;
}

void resultMix(u32 addr) {
  readLRS(addr, s_mx.out, true);
  // Here the rear must come from the current list, unlike in studioMix: the studio was uploaded
  // earlier in this same list.
  for (const StudioRear& s : s_mx.studios)
    if (s.addr == addr && s.list == s_mx.listNo) addRear(s_mx.outRear, s.rear);
}

void outputSetup(u32 addr) {
  i32 x[kFrames];
  // An unreadable address counts as silence, so the result still starts from defined samples.
  if (!read160(addr, x)) memset(x, 0, sizeof x);
  s_mx.outHasSurround = false;
  for (u32 i = 0; i < kFrames; ++i) {
    // The surround goes into the stereo with opposite signs, and outS keeps a plain copy so that
    // output() can take it out again.
    s_mx.out[0][i] = wrapSub(0, x[i]);
    s_mx.out[1][i] = x[i];
    s_mx.out[2][i] = 0;
    s_mx.outS[i] = x[i];
    s_mx.outHasSurround |= x[i] != 0;
  }
  memset(&s_mx.outRear, 0, sizeof s_mx.outRear);
}

void surroundAdd(const DiscreteBlock& e) {
  SurroundLog& s = s_mx.surround;
  for (u32 i = 0; i < kFrames; ++i) {
    s.add(0, s_mx.out[0][i]);
    s.add(1, s_mx.out[1][i]);
    s.add(2, s_mx.outS[i]);
    s.add(3, s_mx.outRear.rear[0][i]);
    s.add(4, s_mx.outRear.rear[1][i]);
    s.add(5, e.frames[i][0]);
    s.add(6, e.frames[i][1]);
    s.add(7, f64(s_mx.outRear.back[0][i]) + f64(s_mx.outRear.back[1][i]));
  }
  if (!s.blockDone()) return;
  logf("dsp", "surround: Lt %.1f Rt %.1f S %.1f rearL %.1f rearR %.1f FL %.1f FR %.1f back %.1f dB", s.db(0),
       s.db(1), s.db(2), s.db(3), s.db(4), s.db(5), s.db(6), s.db(7));
  s.reset();
}

void output(const u8* p) {
  const u32 surround = be32(p + 2), out = be32(p + 6);
  write160(surround, s_mx.out[2]);
  if (u8* dst = guest(out, 640)) {
    DiscreteBlock& e = s_mx.rings.take(out);
    const RearSplit& r = s_mx.outRear;
    for (u32 i = 0; i < kFrames; ++i) {
      const i64 l = s_mx.out[0][i], rr = s_mx.out[1][i], s = s_mx.outS[i];
      put16(dst + 4 * i, u16(clamp16(l)));
      put16(dst + 4 * i + 2, u16(clamp16(rr)));
      // With a surround of 100 and nothing else, outputSetup left -100 and 100 in the stereo. Both
      // fronts then come to 0, the rears get 70 and the backs and sides 50 each.
      const i64 s7 = (s * i64(0xB5040000u)) >> 32;  // about 0.7071 S
      const i64 h = s / 2;
      i16* f = e.frames[i];
      f[0] = i16(clamp16(l + s - r.rear[0][i]));
      f[1] = i16(clamp16(rr - s + r.rear[1][i]));
      f[2] = i16(clamp16(s7 + r.rear[0][i]));
      f[3] = i16(clamp16(s7 + r.rear[1][i]));
      f[4] = i16(clamp16(roundAway(r.back[0][i]) + h));
      f[5] = i16(clamp16(roundAway(r.back[1][i]) + h));
      f[6] = i16(clamp16(roundAway(r.side[0][i]) + h));
      f[7] = i16(clamp16(roundAway(r.side[1][i]) + h));
    }
    // Copied after the loop, so it holds the samples just written to guest memory.
    memcpy(e.stereo, dst, sizeof e.stereo);
    if (surroundOn()) surroundAdd(e);
  }
  if (s_mx.outHasSurround && !s_mx.loggedMode) {
    s_mx.loggedMode = true;
    logf("dsp", "MusyX: surround channel in use");
  }
  watchHost(out, 640, "DSP output");
  aiTraceEvent('M', out);
  watchHost(surround, 640, "DSP surround");
}

void rampAndClear(u32 table) {
  rampSetup(s_mx.b, table);
  // The rear starts over together with the buses; otherwise one studio's rear would leak into the
  // next studio of the same list.
  memset(&s_mx.studioRear, 0, sizeof s_mx.studioRear);
  s_mx.studioHasRear = false;
}

// One command; the next position, or 0 when the list ends here.
u32 command(u32 cmd, u32 pos, const u8* p) {
  switch (cmd) {
    case 0:
      rampAndClear(be32(p + 2));
      return pos + 6;
    case 1:
      studioMix(p);
      return pos + 12;
    case 2:
      s_mx.mixer.walk(be32(p + 2));
      // A 3 after the address is stepped over with this command; any other value there is read as
      // the next command.
      return pos + (be16(p + 6) == 3 ? 8 : 6);
    case 3:
      return pos + 2;
    case 4:
    case 5:
      writeLRS(be32(p + 2), cmd == 4 ? s_mx.b.auxA : s_mx.b.auxB, "DSP buffer upload");
      readLRS(be32(p + 6), s_mx.b.main, true);
      return pos + 10;
    case 6:
      studioUpload(be32(p + 2));
      return pos + 6;
    case 9:
      resultMix(be32(p + 2));
      return pos + 6;
    case 13:
      return be32(p + 2);
    case 14:
      output(p);
      return pos + 10;
    case 15:
      // Compared only at the list's end, since command 16 may come anywhere in the list. A list
      // cut short by a fault leaves the mode as it was.
      if (s_mx.listDpl2 != s_mx.dpl2) {
        s_mx.dpl2 = s_mx.listDpl2;
        logf("dsp", "MusyX: Pro Logic II mixing %s (rear channels encoded into the stereo)",
             s_mx.dpl2 ? "on" : "off");
      }
      return 0;
    case 16:
      rearExchange(s_mx.rings, s_mx.b, be32(p + 2), be32(p + 6), s_mx.studioRear, "DSP aux B L/R upload");
      // The flag makes the next studioUpload store this rear; without it the upload would write
      // only the guest's three channels.
      s_mx.studioHasRear = true;
      s_mx.listDpl2 = true;
      return pos + 10;
    case 17:
      outputSetup(be32(p + 2));
      return pos + 6;
    case 18:
      return pos + 10;
    default:
      s_mx.faults.note("dsp", kPrefix, ListFaults::kUnknown, cmd, pos);
      return 0;
  }
}

void runList(u32 addr) {
  ++s_mx.lists;
  ++s_mx.listNo;
  s_mx.listDpl2 = false;
  u32 pos = addr, cmd = 0, cmdPos = addr;
  // The limit ends a list whose jumps form a loop.
  for (u32 n = 0; n < kMaxCommands; ++n) {
    // Each command needs 16 readable bytes, which covers the longest one. On failure the note
    // names the command before, as this one could not be read.
    const u8* p = guest(pos, 16);
    if (!p) return s_mx.faults.note("dsp", kPrefix, ListFaults::kUnreadable, cmd, pos);
    cmd = be16(p);
    cmdPos = pos;
    if (s_mx.log && s_mx.lists <= 3) logf("dsp", "cmd %u at %08X", cmd, pos);
    const u32 next = command(cmd, pos, p);
    // A jump to address 0 is a position like any other, not the list's end.
    if (!next && cmd != 13) return;
    pos = next;
  }
  s_mx.faults.note("dsp", kPrefix, ListFaults::kLimit, cmd, cmdPos);
}

}  // namespace

bool musyxDspMail(u32 mail, u32& reply) {
  if (!s_mx.started) {
    s_mx.started = true;
    buildPoly(s_mx.poly);
    s_mx.log = envFlag("J5_DSP_LOG");
    s_mx.surroundLog = envFlag("J5_SURROUND_LOG");
    s_mx.mixer.flavor = Flavor::Musyx;
    s_mx.mixer.buses = &s_mx.b;
    s_mx.mixer.poly = &s_mx.poly;
  }
  // Tested before the 0xBABE check, so whatever follows the announcing mail is taken as an
  // address, even one that starts with 0xBABE. Only this path sets reply and returns true.
  if (s_mx.expectList) {
    s_mx.expectList = false;
    runList(mail);
    reply = kListDone;
    return true;
  }
  if (mail >> 16 == 0xBABE) {
    s_mx.pendingFirstSize = mail & 0xFFFF;
    s_mx.expectList = true;
    return false;
  }
  if (s_mx.log) logf("dsp", "MusyX: mail %08X ignored", mail);
  return false;
}

const i16* musyxDiscreteBlock(const u8* block, u32 frames) { return s_mx.rings.find(block, frames); }

std::string musyxDspStats() { return statsLine(s_mx.lists, s_mx.mixer.voices, s_mx.faults); }

// Both fields are needed for a state taken between the two mails: without expectList the address
// that follows would be ignored as an unknown mail.
void musyxSaveState(state::Writer& w) { saveProtocol(w, "MUSY", s_mx.pendingFirstSize, s_mx.expectList); }

void musyxLoadState(state::Reader& r) { loadProtocol(r, "MUSY", s_mx.pendingFirstSize, s_mx.expectList); }

void musyxResetForTest() { s_mx = MusyxState{}; }

}  // namespace rt
