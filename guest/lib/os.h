/* The demo's small OS: reports, interrupts, exceptions, video, disc and the
   boot services (buffer records, request queue). */
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef signed char s8;
typedef short s16;
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))

/* The processor interface's interrupt cause and mask, and their bits. */
#define PI_CAUSE 0xCC003000
#define PI_MASK 0xCC003004
#define PI_DI 0x4
#define PI_AI 0x20
#define PI_DSP 0x40
#define PI_VI 0x100

void OSReport(const char* fmt, ...);
void OSPanic(const char* file, int line, const char* fmt, ...) __attribute__((noreturn));
void PPCHalt(void) __attribute__((noreturn));
int OSDisableInterrupts(void);
int OSEnableInterrupts(void);
int OSRestoreInterrupts(int on);
void OSInit(void);
void __set_dec(u32 ticks);

void* memcpy(void* dst, const void* src, u32 n);
void* __fill(void* dst, int byte, u32 n);
void __copy_bytes(void* dst, const void* src, u32 n);
void __flush_range(void* p, u32 n);

/* Interrupt counts since OSInit. */
extern volatile u32 __retraces;
extern volatile u32 __decrementers;
extern volatile u32 __disc_irqs;

void VIInit(void);
void VIWaitForRetrace(void);
/* The time base, 40.5 MHz. */
u64 OSGetTime(void);

/* A file on the disc by its path; 0 when absent. */
typedef struct {
  u32 offset;
  u32 length;
} DVDFile;
int DVDOpen(const char* path, DVDFile* file);
/* Reads len bytes (a multiple of 32, into 32-byte aligned memory) at the
   disc offset; 0 on success. */
int DVDReadRaw(void* dst, u32 len, u32 offset);

/* Sound: the DSP's boot (returns the microcode's first mail), ARAM DMA,
   the audio DMA and the sample counter's interrupt. */
u32 DSPBoot(u32 iram, u32 length, u32* greeting);
/* The mailboxes: waits for the DSP's next mail; sends one and waits until
   the DSP has taken it. */
u32 DSPReadMail(void);
void DSPSendMail(u32 mail);
void ARStartDMA(int toMain, u32 main, u32 aram, u32 length);
int ARBusy(void);
void AIStartDMA(const void* block, u32 blocks);
void AIStopDMA(void);
void AICountTo(u32 samples);
u32 AIStop(void);
void __DSPInterrupt(void);
void __AIInterrupt(void);
extern volatile u32 __ai_blocks;
extern volatile u32 __aram_irqs;
extern volatile u32 __dsp_mails;
extern volatile u32 __ai_counts;

/* Virtual memory: the paged window 0x7E000000-0x7FFFFFFF. */
void VMSetup(u32 windowBytes, u32 frames, u32 frameCount);
void VMPageHandler(u32 exception, u32* context);
u32 VMFramesUsed(void);
extern u32 __vm_faults;

/* Modules. */
void* OSAlloc(u32 size);
void OSFree(void* p);
void* LoadModule(const char* path, void* destination, u32 maxSize);
u32 LoadGameModule(void);

/* Threads. */
enum { kThreadNew, kThreadReady, kThreadRunning, kThreadDead };
typedef struct OSThread {
  u32 ownContext[0x2C8 / 4] __attribute__((aligned(8)));
  u32* context;
  u32 state;
  struct OSThread* next;
} OSThread;
void OSCreateThread(OSThread* t, void (*fn)(u32), u32 arg, void* stackTop);
void OSResumeThread(OSThread* t);
void OSYieldThread(void);
void OSExitThread(void) __attribute__((noreturn));
OSThread* OSGetCurrentThread(void);
void __OSThreadInit(u32* bootContext);

/* Buffer records: 2176 data bytes each, three of them. */
#define RECORD_DATA 2176
typedef struct {
  u32 lock;
  u32 used;
  u32 length;
  u32 position;
  u8 data[RECORD_DATA];
} Record;
enum { kRecordNone = 0x300, kRecordFull = 0x301, kRecordShort = 0x302 };
s32 RecordAlloc(s32* index, Record** rec);
s32 RecordFreeAll(void);
void RecordReset(Record* r, int keepData);
s32 RecordSetPos(Record* r, u32 pos);
s32 RecordRead32(Record* r, u32* dst, s32 count);
s32 RecordReadBytes(Record* r, u8* dst, s32 count);
s32 RecordRead64(Record* r, u64* dst);
s32 RecordReadBlock(Record* r, void* dst, u32 n);
s32 RecordWrite32(Record* r, const u32* src, s32 count);
s32 RecordWriteBytes(Record* r, const u8* src, s32 count);
s32 RecordWrite64(Record* r, u32 hi, u32 lo);
s32 RecordWriteBlock(Record* r, const void* src, u32 n);
Record* RecordAt(s32 index);
s32 RecordRelease(s32 index);
extern u32 __byte_order;
extern Record __records[3];

/* The two-entry request queue. */
typedef struct {
  u32 type;
  u32 word;
  u32 index;
} Request;
void RequestFill(Request* r, u32 type);
void RequestPost(const Request* r);
int RequestTake(Request* dst);
s32 BootServicesInit(void);
s32 PrintText(const char* text);
