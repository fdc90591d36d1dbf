#pragma once
// The FIFO buffer: producers on the main thread append big-endian commands;
// the processor decodes what has been published, on the "Zezedo FIFO
// processor" thread or on the producing thread, as the processing mode says.
// The writers are inline and take no lock; only growth and the rebase after
// a drain take the buffer mutex against the worker.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zezedo::gx::fifo {

enum class ProcessingMode : uint8_t {
  DrainOnly = 0,  // decoded only inside drain
  Inline = 1,     // decoded on the producing thread at each publication
  Threaded = 2,   // decoded by the worker; drain waits for it
};

// The start-up record's FIFO mode value: 1 inline, 2 drain-only, anything
// else threaded.
ProcessingMode mode_from_config(uint32_t value);

namespace detail {

extern uint8_t* sBufferData;
// Read by the worker's range check, so an atomic; the producer alone writes it.
extern std::atomic<uint32_t> sBufferSize;
extern uint32_t sBufferCapacity;
extern bool sInDisplayList;
extern uint8_t* sDlBuffer;
extern uint32_t sDlSize;
extern uint32_t sDlWritePos;
// A display-list value did not fit: nothing more is captured into that list.
extern bool sDlOverflow;

void display_list_overflow(uint32_t n);

inline void append(const void* p, uint32_t n);

}  // namespace detail

void init(ProcessingMode mode);
void shutdown();
ProcessingMode processing_mode();
void begin_frame();
void end_frame();

void write_data_grow(const void* p, uint32_t n);

inline void write_data(const void* p, uint32_t n) {
  if (n != 0) detail::append(p, n);
}
inline void write_u8(uint8_t v) { detail::append(&v, 1); }
inline void write_u16(uint16_t v) {
  v = __builtin_bswap16(v);
  detail::append(&v, 2);
}
inline void write_u32(uint32_t v) {
  v = __builtin_bswap32(v);
  detail::append(&v, 4);
}
inline void write_u64(uint64_t v) {
  v = __builtin_bswap64(v);
  detail::append(&v, 8);
}
inline void write_f32(float v) { write_u32(std::bit_cast<uint32_t>(v)); }

inline bool in_display_list() { return detail::sInDisplayList; }

void publish();
void finish_draw();
void drain();

using DrawDoneCallback = void (*)();
DrawDoneCallback set_draw_done_callback(DrawDoneCallback fn);

void begin_display_list(uint8_t* buffer, uint32_t size);
// The captured length padded to 32 bytes with NOPs; 0 when the list
// overflowed its buffer, so a cut-short list is never called.
uint32_t end_display_list();

void patch_u32(uint32_t offset, uint32_t value);
uint8_t* get_buffer_data();
uint32_t get_buffer_size();
void clear_buffer();

// Stream positions, for tests and statistics.
struct Positions {
  uint64_t base, published, processed;
  uint32_t size, capacity;
};
Positions positions();

namespace detail {

inline void append(const void* p, uint32_t n) {
  if (sInDisplayList) {
    if (sDlOverflow) return;
    if (sDlSize - sDlWritePos >= n) {
      std::memcpy(sDlBuffer + sDlWritePos, p, n);
      sDlWritePos += n;
    } else {
      display_list_overflow(n);
    }
    return;
  }
  uint32_t size = sBufferSize.load(std::memory_order_relaxed);
  if (sBufferCapacity - size >= n) {
    std::memcpy(sBufferData + size, p, n);
    sBufferSize.store(size + n, std::memory_order_relaxed);
  } else {
    write_data_grow(p, n);
  }
}

}  // namespace detail
}  // namespace zezedo::gx::fifo
