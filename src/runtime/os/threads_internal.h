#pragma once
// What the fibers, the exception frames and the "THRD" section share. Main
// thread only; nothing here may be touched from another thread.
#include <unordered_map>

#include "runtime/os/threads.h"

namespace rt {

// The Ctx's handle on its fiber; every one is a HostFiber.
struct Fiber {};

struct HostFiber : Fiber {
  JmpBuf jb;
  u8* stackBase;
  u8* stackTop;
  bool inUse;
  u32 entry;  // nonzero only on the boot fiber
  Ctx ctx;
  u32 pendingCtx;  // OSContext to resume when this fiber next runs
  u32 id;
};

// One exception delivery in flight; saved raw in the "THRD" section.
struct ExceptionFrame {
  JmpBuf jb;
  u32 ctxAddr;
  u32 pc;
  Ctx saved;
  u8 pad[8];
};
static_assert(sizeof(ExceptionFrame) == 1088);

enum RecState : u32 { kRecFresh = 0, kRecRunning = 1, kRecSaved = 2, kRecException = 3 };

// The runtime's knowledge of one guest OSContext.
struct Rec {
  HostFiber* fiber;
  u32 state;
  JmpBuf* resume;
  ExceptionFrame* frame;
};

namespace thr {

constexpr int kFibers = 16;
constexpr int kFrames = 64;
constexpr u64 kStackBytes = 0x1000000;

// Words of a JmpBuf (see fiber_x86_64.S).
constexpr int kJbRbp = 5;
constexpr int kJbRip = 6;
constexpr int kJbRsp = 7;
constexpr int kJbFpu = 8;

// OSContext layout in guest memory.
constexpr u32 kOsGpr = 0x000;
constexpr u32 kOsCr = 0x080;
constexpr u32 kOsLr = 0x084;
constexpr u32 kOsCtr = 0x088;
constexpr u32 kOsXer = 0x08C;
constexpr u32 kOsFpscr = 0x194;
constexpr u32 kOsSrr0 = 0x198;
constexpr u32 kOsSrr1 = 0x19C;
constexpr u32 kOsState = 0x1A2;
constexpr u32 kOsGqr1 = 0x1A8;
constexpr u16 kOsStateException = 0x0002;

extern HostFiber s_fibers[kFibers];
extern HostFiber* s_cur;
extern u32 s_nextId;
extern bool s_log;
extern std::unordered_map<u32, Rec> s_recs;

extern ExceptionFrame s_framePool[kFrames];
extern u8 s_frameUsed[kFrames];
extern ExceptionFrame* s_resumeFrame;

// Where fiber i's stack lives, committed or not.
u8* stackBaseOf(int i);
// Makes fiber i's stack usable; fatal when the system refuses.
void commitStack(int i);
// Points a fiber's jump buffer at the entry trampoline.
void prepareJb(HostFiber& f);
[[noreturn]] void fiberEntry(HostFiber* f);

}  // namespace thr
}  // namespace rt

extern "C" void j5FiberTrampoline();
