/* Guest threads: a round-robin ready queue and the scheduler. Switching is
   the console's: save the running context, load the next one. */
#include "os.h"

int OSSaveContext(u32* context) __attribute__((returns_twice));
void OSLoadContext(u32* context) __attribute__((noreturn));
void OSInitContext(u32* context, u32 pc, u32 sp);

#define OS_CURRENT_CONTEXT 0x800000D4

static OSThread s_boot;
static OSThread* s_current;
static OSThread* s_readyHead;
static OSThread* s_readyTail;

static void enqueue(OSThread* t) {
  t->next = 0;
  if (s_readyTail)
    s_readyTail->next = t;
  else
    s_readyHead = t;
  s_readyTail = t;
}

static OSThread* dequeue(void) {
  OSThread* t = s_readyHead;
  if (t) {
    s_readyHead = t->next;
    if (!s_readyHead) s_readyTail = 0;
  }
  return t;
}

/* Saves the running thread (unless it has ended) and continues the next
   ready one; returns when the saved thread is continued again. */
void SelectThread(int yield) {
  OSThread* cur = s_current;
  if (cur) {
    if (cur->state == kThreadRunning) {
      if (!yield) return;
      cur->state = kThreadReady;
      enqueue(cur);
    }
    if (OSSaveContext(cur->context)) return;
  }
  OSThread* next = dequeue();
  if (!next) OSPanic("thread.c", __LINE__, "no thread to run");
  s_current = next;
  next->state = kThreadRunning;
  REG32(OS_CURRENT_CONTEXT) = (u32)next->context;
  OSLoadContext(next->context);
}

void __OSThreadInit(u32* bootContext) {
  s_boot.context = bootContext;
  s_boot.state = kThreadRunning;
  s_current = &s_boot;
}

OSThread* OSGetCurrentThread(void) { return s_current; }

void OSExitThread(void) {
  OSDisableInterrupts();
  s_current->state = kThreadDead;
  s_current = 0;
  SelectThread(0);
  for (;;) {
  }
}

void OSCreateThread(OSThread* t, void (*fn)(u32), u32 arg, void* stackTop) {
  t->context = t->ownContext;
  t->state = kThreadNew;
  OSInitContext(t->context, (u32)fn, ((u32)stackTop - 8) & ~7u);
  t->context[3] = arg;
  t->context[33] = (u32)OSExitThread; /* lr: the thread's function returns here */
}

void OSResumeThread(OSThread* t) {
  int on = OSDisableInterrupts();
  if (t->state == kThreadNew) {
    t->state = kThreadReady;
    enqueue(t);
  }
  OSRestoreInterrupts(on);
}

void OSYieldThread(void) {
  int on = OSDisableInterrupts();
  SelectThread(1);
  OSRestoreInterrupts(on);
}
