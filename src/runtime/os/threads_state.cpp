// The "THRD" save-state section: fibers with their live stacks, exception
// frames and context records, raw host values. A loaded section is checked
// whole before anything is changed, because it is jumped through afterwards.
#include <link.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/base/log.h"
#include "runtime/os/fiber_asan.h"
#include "runtime/os/threads_internal.h"

namespace rt {

using namespace thr;

namespace {

constexpr u32 kNone = 0xFFFFFFFF;

struct CodeRange {
  u64 start = 0;
  u64 end = 0;
};

// The main executable's code segment: the first object dl_iterate_phdr
// reports is the executable itself.
int findCode(dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<CodeRange*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
      out->start = info->dlpi_addr + ph.p_vaddr;
      out->end = out->start + ph.p_memsz;
      break;
    }
  }
  return 1;
}

const CodeRange& codeRange() {
  static const CodeRange range = [] {
    CodeRange r;
    dl_iterate_phdr(findCode, &r);
    return r;
  }();
  return range;
}

bool inCode(u64 addr) { return addr >= codeRange().start && addr < codeRange().end; }

// The floating-point control words we restore must not fault (reserved
// MXCSR bits) or unmask exceptions the runtime never unmasks.
bool saneFpu(u64 w) {
  u32 mxcsr = u32(w);
  u32 fcw = u32(w >> 32);
  return (mxcsr & 0xFFFF0000u) == 0 && (mxcsr & 0x1F80u) == 0x1F80u && (fcw & ~0xFFFFu) == 0 && (fcw & 0x3Fu) == 0x3Fu;
}

struct StagedFiber {
  bool inUse = false;
  JmpBuf jb{};
  u32 entry = 0;
  Ctx ctx{};
  u32 pendingCtx = 0;
  u32 id = 0;
  u64 n = 0;
  const u8* stack = nullptr;  // n bytes inside the reader's buffer
};

struct StagedRec {
  u32 addr, fiber, state;
  u64 resume;
  u32 frame;
};

struct Staged {
  u32 nextId = 0;
  u32 cur = 0;
  StagedFiber fibers[kFibers];
  u8 frameUsed[kFrames]{};
  std::vector<ExceptionFrame> frames;  // kFrames entries, only used ones filled
  std::vector<StagedRec> recs;
};

u64 topOf(int i) { return reinterpret_cast<u64>(stackBaseOf(i)) + kStackBytes; }

// The live stack of staged fiber i is [top - n, top).
bool inLiveStack(const Staged& s, u32 i, u64 p, u64 len) {
  if (i >= u32(kFibers) || !s.fibers[i].inUse) return false;
  u64 top = topOf(int(i));
  return p >= top - s.fibers[i].n && p <= top && len <= top - p;
}

// A jump buffer that is to be jumped through on fiber i.
const char* checkJb(const Staged& s, u32 i, const JmpBuf& jb) {
  if (!inLiveStack(s, i, jb.w[kJbRsp], 0)) return "a stack pointer outside its fiber";
  if (!inCode(jb.w[kJbRip])) return "a return address outside the program's code";
  if (!saneFpu(jb.w[kJbFpu])) return "invalid floating-point control words";
  return nullptr;
}

const char* check(const Staged& s) {
  if (s.cur >= u32(kFibers) || !s.fibers[s.cur].inUse) return "no current fiber";
  if (!stackBaseOf(0)) return "no fiber stacks in this process";
  for (u32 i = 0; i < u32(kFibers); ++i) {
    const StagedFiber& f = s.fibers[i];
    if (!f.inUse) continue;
    if (f.n > kStackBytes) return "a fiber stack larger than its region";
    if (f.jb.w[kJbRsp] != topOf(int(i)) - f.n) return "a stack pointer outside its fiber";
    if (const char* why = checkJb(s, i, f.jb)) return why;
    // A fiber that never ran starts in the trampoline, which calls word 1 with word 0.
    if (f.jb.w[kJbRip] == reinterpret_cast<u64>(&j5FiberTrampoline) &&
        (f.jb.w[0] != reinterpret_cast<u64>(&s_fibers[i]) || f.jb.w[1] != reinterpret_cast<u64>(&fiberEntry))) {
      return "a fresh fiber with a foreign entry";
    }
    u64 jbp = reinterpret_cast<u64>(f.ctx.jmpBuf);
    if (jbp && !inLiveStack(s, i, jbp, sizeof(JmpBuf))) return "a pending jump buffer outside its fiber";
  }
  for (const StagedRec& r : s.recs) {
    if (r.state > kRecException) return "a context record in an unknown state";
    if (r.fiber != kNone && !s.fibers[r.fiber].inUse) return "a context record on an unused fiber";
    if (r.state == kRecSaved && r.resume) {
      if (r.fiber == kNone || r.resume % 8 || !inLiveStack(s, r.fiber, r.resume, sizeof(JmpBuf))) {
        return "a resume point outside its fiber's stack";
      }
      // The jump buffer itself lies in the saved stack bytes.
      const StagedFiber& f = s.fibers[r.fiber];
      JmpBuf jb;
      memcpy(&jb, f.stack + (r.resume - (topOf(int(r.fiber)) - f.n)), sizeof jb);
      if (const char* why = checkJb(s, r.fiber, jb)) return why;
    }
    if (r.state == kRecException) {
      if (r.fiber == kNone || r.frame == kNone || !s.frameUsed[r.frame])
        return "an interrupted context without its frame";
      if (const char* why = checkJb(s, r.fiber, s.frames[r.frame].jb)) return why;
    }
  }
  // Frames that no record names are never resumed, but must still be sound.
  for (int k = 0; k < kFrames; ++k) {
    if (!s.frameUsed[k]) continue;
    bool ok = false;
    for (u32 i = 0; i < u32(kFibers) && !ok; ++i) ok = !checkJb(s, i, s.frames[k].jb);
    if (!ok) return "an exception frame outside every fiber";
  }
  return nullptr;
}

// Reads the section into `s`; false when the reader ran dry or the values
// cannot even be staged.
bool stage(state::Reader& r, Staged& s) {
  if (!r.tag("THRD")) return false;
  r.get(s.nextId);
  r.get(s.cur);
  for (int i = 0; i < kFibers && r.ok; ++i) {
    StagedFiber& f = s.fibers[i];
    f.inUse = r.get<u8>() == 1;
    if (!f.inUse) continue;
    r.get(f.jb);
    r.get(f.entry);
    r.get(f.ctx);
    r.get(f.pendingCtx);
    r.get(f.id);
    r.get(f.n);
    if (!r.ok || f.n > kStackBytes || f.n > r.remaining()) {
      if (r.ok && f.n > kStackBytes) logf("thread", "save state: fiber stack of %llu bytes", (unsigned long long)f.n);
      return false;
    }
    f.stack = r.cur;
    r.cur += f.n;
  }
  r.bytes(s.frameUsed, sizeof s.frameUsed);
  s.frames.assign(kFrames, ExceptionFrame{});
  for (int k = 0; k < kFrames && r.ok; ++k) {
    if (s.frameUsed[k] > 1) return false;
    if (s.frameUsed[k]) r.get(s.frames[k]);
  }
  u64 count = r.get<u64>();
  if (!r.ok || count > r.remaining() / 24) return false;
  s.recs.reserve(count);
  for (u64 k = 0; k < count && r.ok; ++k) {
    StagedRec rec;
    r.get(rec.addr);
    r.get(rec.fiber);
    r.get(rec.state);
    r.get(rec.resume);
    r.get(rec.frame);
    if (rec.fiber >= u32(kFibers)) rec.fiber = kNone;
    if (rec.frame >= u32(kFrames)) rec.frame = kNone;
    s.recs.push_back(rec);
  }
  return r.ok;
}

void commit(const Staged& s) {
  for (int i = 0; i < kFibers; ++i) {
    const StagedFiber& in = s.fibers[i];
    HostFiber& f = s_fibers[i];
    f.inUse = in.inUse;
    if (!in.inUse) continue;
    if (!f.stackBase) commitStack(i);
    f.jb = in.jb;
    f.entry = in.entry;
    f.ctx = in.ctx;
    f.ctx.fiber = &f;
    f.pendingCtx = in.pendingCtx;
    f.id = in.id;
    fiberasan::unpoison(f.stackTop - in.n, in.n);
    memcpy(f.stackTop - in.n, in.stack, in.n);
  }
  memcpy(s_frameUsed, s.frameUsed, sizeof s_frameUsed);
  for (int k = 0; k < kFrames; ++k) {
    if (s.frameUsed[k]) s_framePool[k] = s.frames[k];
  }
  s_recs.clear();
  for (const StagedRec& in : s.recs) {
    Rec rec{};
    rec.fiber = in.fiber == kNone ? nullptr : &s_fibers[in.fiber];
    rec.state = in.state;
    if (in.state == kRecSaved) rec.resume = reinterpret_cast<JmpBuf*>(in.resume);
    if (in.state == kRecException) rec.frame = &s_framePool[in.frame];
    s_recs[in.addr] = rec;
  }
  s_resumeFrame = nullptr;
  s_nextId = s.nextId;
  s_cur = &s_fibers[s.cur];
}

bool onFiberStack() {
  volatile u8 here = 0;
  auto p = reinterpret_cast<uintptr_t>(&here);
  auto base = reinterpret_cast<uintptr_t>(stackBaseOf(0));
  return base && p >= base && p - base < kFibers * kStackBytes;
}

}  // namespace

void threadsSaveState(state::Writer& w) {
  w.tag("THRD");
  w.put<u32>(s_nextId);
  w.put<u32>(u32(s_cur - s_fibers));
  for (const HostFiber& f : s_fibers) {
    w.put<u8>(f.inUse ? 1 : 0);
    if (!f.inUse) continue;
    auto* sp = reinterpret_cast<u8*>(f.jb.w[kJbRsp]);
    if (sp < f.stackBase || sp > f.stackTop) fatal("fiber %d is not on its stack (sp %p)", int(f.id), sp);
    w.put(f.jb);
    w.put<u32>(f.entry);
    w.put(f.ctx);
    w.put<u32>(f.pendingCtx);
    w.put<u32>(f.id);
    u64 n = u64(f.stackTop - sp);
    w.put<u64>(n);
    if (fiberasan::kOn) {
      std::vector<u8> copy(n);
      fiberasan::copyStack(copy.data(), sp, n);
      w.bytes(copy.data(), n);
    } else {
      w.bytes(sp, n);
    }
  }
  w.bytes(s_frameUsed, sizeof s_frameUsed);
  for (int k = 0; k < kFrames; ++k) {
    if (s_frameUsed[k]) w.put(s_framePool[k]);
  }
  // In address order, so one state always writes the same bytes.
  std::vector<u32> addrs;
  addrs.reserve(s_recs.size());
  for (const auto& [addr, rec] : s_recs) addrs.push_back(addr);
  std::sort(addrs.begin(), addrs.end());
  w.put<u64>(addrs.size());
  for (u32 addr : addrs) {
    const Rec& rec = s_recs.at(addr);
    w.put<u32>(addr);
    w.put<u32>(rec.fiber ? u32(rec.fiber - s_fibers) : kNone);
    w.put<u32>(rec.state);
    w.put<u64>(reinterpret_cast<u64>(rec.resume));
    w.put<u32>(rec.frame ? u32(rec.frame - s_framePool) : kNone);
  }
}

void threadsLoadState(state::Reader& r) {
  // Large (a fiber array and 64 frames), so not on the root's stack.
  static Staged s;
  s = Staged{};
  const char* why = nullptr;
  if (onFiberStack()) {
    why = "loaded on a fiber instead of the root";  // it would overwrite its own stack
  } else {
    why = stage(r, s) ? check(s) : "the section is damaged or cut short";
  }
  if (why) {
    r.ok = false;
    logf("thread", "save state refused: %s; the threads stay as they were", why);
    return;
  }
  commit(s);
}

}  // namespace rt
