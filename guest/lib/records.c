/* The boot services: three buffer records with readers and appenders that
   swap bytes when the machine is little-endian, the two-entry request
   queue, and the initialisation chain. */
#include "os.h"

/* Keeps three fixed buffers and a two-entry request ring in static memory. A caller claims a
   buffer with RecordAlloc, then moves one shared position through it by reading and writing, and
   gives it back with RecordRelease. Multi-byte values are held big-endian in the buffer, so
   __byte_order decides whether they are reversed on the way. BootServicesInit has to run first,
   since it sets that flag and empties both the ring and the buffers' used marks. Results are 0 for
   success and nonzero otherwise. */
Record __records[3];
u32 __byte_order;

struct Queue {
  u32 lock;
  u32 count;
  u32 oldest;
  Request entries[2];
  u32 serial;
};
struct Queue __request_queue;
#define s_queue __request_queue

/* The locks of a single-threaded boot: they only keep the call shape. */
__attribute__((noinline)) static s32 lockInit(u32* w) {
  (void)w;
  return 0;
}
__attribute__((noinline)) static s32 lockTake(u32* w) {
  (void)w;
  return 0;
}
__attribute__((noinline)) static s32 lockRelease(u32* w) {
  (void)w;
  return 0;
}

static u32 minU(u32 a, u32 b) { return a < b ? a : b; }

/* The two ranges must not overlap: writing dst[0] first would destroy a byte still to be read.
   This is why callers go through a temporary. */
static void reverse(u8* dst, const u8* src, u32 n) {
  for (u32 i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

/* One value of s bytes from the record: 0 or kRecordShort. */
static s32 readValue(Record* r, u8* dst, u32 s, int swap) {
  /* This cannot wrap, because the functions here that move the position leave it at or below the
     length. */
  u32 available = r->length - r->position;
  u32 n = minU(s, available);
  s32 result = available < s ? kRecordShort : 0;
  u8 tmp[8];
  u8* to = swap ? tmp : dst;
  __copy_bytes(to, r->data + r->position, n);
  /* A short read still uses up what was left. With 6 bytes left, reading two words gives the
     first, then takes the last 2 bytes and returns kRecordShort. */
  r->position += n;
  /* After a short swapped read dst stays untouched, while an unswapped one has already stored the
     partial bytes there. */
  if (swap && result == 0) reverse(dst, tmp, s);
  return result;
}

s32 RecordRead32(Record* r, u32* dst, s32 count) {
  s32 result = 0;
  for (s32 i = 0; i < count && result == 0; ++i) result = readValue(r, (u8*)(dst + i), 4, __byte_order == 0);
  return result;
}

s32 RecordReadBytes(Record* r, u8* dst, s32 count) {
  s32 result = 0;
  for (s32 i = 0; i < count && result == 0; ++i) result = readValue(r, dst + i, 1, 0);
  return result;
}

s32 RecordRead64(Record* r, u64* dst) { return readValue(r, (u8*)dst, 8, __byte_order == 0); }

s32 RecordReadBlock(Record* r, void* dst, u32 n) {
  if (n == 0) return 0;
  /* Passing no swap matters here: n may exceed the 8 bytes of the temporary. */
  return readValue(r, dst, n, 0);
}

/* One value of s bytes into the record: 0 or kRecordFull. */
static s32 writeValue(Record* r, const u8* src, u32 s, int swap) {
  u8 tmp[8];
  if (swap) {
    reverse(tmp, src, s);
    src = tmp;
  }
  u32 space = RECORD_DATA - r->position;
  u32 n = minU(s, space);
  s32 result = space < s ? kRecordFull : 0;
  if (n == 1)
    r->data[r->position] = *src;
  else
    __copy_bytes(r->data + r->position, src, n);
  r->position += n;
  /* The record ends where the last value ended, so writing after moving back drops the bytes that
     followed. */
  r->length = r->position;
  return result;
}

s32 RecordWrite32(Record* r, const u32* src, s32 count) {
  s32 result = 0;
  for (s32 i = 0; i < count && result == 0; ++i) result = writeValue(r, (const u8*)(src + i), 4, __byte_order == 0);
  return result;
}

s32 RecordWrite64(Record* r, u32 hi, u32 lo) {
  u32 v[2] = {hi, lo};
  return writeValue(r, (const u8*)v, 8, __byte_order == 0);
}

s32 RecordWriteBlock(Record* r, const void* src, u32 n) {
  if (n == 0) return 0;
  return writeValue(r, src, n, 0);
}

/* Bytes one at a time; the length grows with every byte. */
s32 RecordWriteBytes(Record* r, const u8* src, s32 count) {
  for (s32 i = 0; i < count; ++i) {
    if (r->position >= RECORD_DATA) return kRecordFull;
    r->data[r->position] = src[i];
    ++r->position;
    ++r->length;
  }
  return 0;
}

s32 RecordSetPos(Record* r, u32 pos) {
  /* A position equal to the size is allowed: it means full, and the next write returns
     kRecordFull. */
  if (pos > RECORD_DATA) return kRecordFull;
  r->position = pos;
  if (pos > r->length) r->length = pos;
  return 0;
}

void RecordReset(Record* r, int keepData) {
  r->length = 0;
  r->position = 0;
  if (!keepData) __fill(r->data, 0, RECORD_DATA);
}

s32 RecordAlloc(s32* index, Record** rec) {
  *rec = 0;
  for (s32 n = 0; n < 3; ++n) {
    Record* r = &__records[n];
    lockTake(&r->lock);
    if (r->used == 0) {
      /* The data bytes keep their old contents; RecordReset with keepData 0 clears them. */
      r->length = 0;
      r->position = 0;
      r->used = 1;
      *rec = r;
      *index = n;
      lockRelease(&r->lock);
      return 0;
    }
    lockRelease(&r->lock);
  }
  PrintText("no free record\n");
  return kRecordNone;
}

s32 RecordFreeAll(void) {
  for (s32 n = 0; n < 3; ++n) {
    lockInit(&__records[n].lock);
    lockTake(&__records[n].lock);
    __records[n].used = 0;
    lockRelease(&__records[n].lock);
  }
  return 0;
}

Record* RecordAt(s32 index) { return index >= 0 && index < 3 ? &__records[index] : 0; }

s32 RecordRelease(s32 index) {
  /* A bad index is its own error code, which is nonzero because 0 is a valid index. */
  if (index < 0 || index >= 3) return index;
  __records[index].used = 0;
  return 0;
}

static s32 queueInit(void) {
  lockInit(&s_queue.lock);
  lockTake(&s_queue.lock);
  s_queue.count = 0;
  s_queue.oldest = 0;
  s_queue.serial = 256;
  lockRelease(&s_queue.lock);
  return 0;
}

void RequestFill(Request* r, u32 type) {
  r->type = type;
  r->word = 0;
  /* No record has this index; RecordAt answers it with null. */
  r->index = (u32)-1;
}

void RequestPost(const Request* r) {
  lockTake(&s_queue.lock);
  /* When two requests wait, a third is dropped and uses up no serial. */
  if (s_queue.count != 2) {
    /* With oldest 1 and count 1 the free slot is (1 + 1) % 2 = 0. */
    Request* e = &s_queue.entries[(s_queue.oldest + s_queue.count) % 2];
    __copy_bytes(e, r, sizeof *e);
    e->word = s_queue.serial;
    /* Past 0xFFFFFFFF the serial wraps to 0 and restarts at 256, so a queued word is never below
       256. */
    if (++s_queue.serial < 256) s_queue.serial = 256;
    ++s_queue.count;
  }
  lockRelease(&s_queue.lock);
}

int RequestTake(Request* dst) {
  int taken = 0;
  lockTake(&s_queue.lock);
  if (s_queue.count > 0) {
    __copy_bytes(dst, &s_queue.entries[s_queue.oldest], sizeof *dst);
    if (++s_queue.oldest == 2) s_queue.oldest = 0;
    --s_queue.count;
    taken = 1;
  }
  lockRelease(&s_queue.lock);
  return taken;
}

/* One character per report, with the report's prefix word cleared around
   each, as the console's debug channel wants. */
static u32 s_prefix;
s32 PrintText(const char* text) {
  for (; *text; ++text) {
    u32 saved = s_prefix;
    char one[2] = {*text, 0};
    s_prefix = 0;
    OSReport(one);
    s_prefix = saved;
  }
  return 0;
}

/* The byte-order test, then the queue and the records; stops at the first
   failure. */
s32 BootServicesInit(void) {
  volatile u8 bytes[4] = {0x12, 0x34, 0x56, 0x78};
  u32 word = *(volatile u32*)bytes;
  /* Stays 1 if neither pattern matches, which skips both initialisers and is returned. */
  s32 r = 1;
  __byte_order = 1;
  if (word == 0x12345678) {
    __byte_order = 1;
    r = 0;
  } else if (word == 0x78563412) {
    __byte_order = 0;
    r = 0;
  }
  OSReport("byte order %s\n", __byte_order ? "big-endian" : "little-endian");
  if (r == 0) r = queueInit();
  if (r == 0) r = RecordFreeAll();
  return r;
}
