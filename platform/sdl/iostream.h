#pragma once
// Byte streams over files and memory, with SDL3's status after each call.
#include "platform/sdl/properties.h"
#include "platform/sdl/stdinc.h"

namespace sdl3 {

enum IOStatus {
  IO_STATUS_READY,      // everything is fine
  IO_STATUS_ERROR,      // read or write error
  IO_STATUS_EOF,        // end of file
  IO_STATUS_NOT_READY,  // non-blocking stream: no data yet
  IO_STATUS_READONLY,   // tried to write a read-only stream
  IO_STATUS_WRITEONLY,  // tried to read a write-only stream
};

enum IOWhence { IO_SEEK_SET, IO_SEEK_CUR, IO_SEEK_END };

// A stream's operations; `version` is sizeof(IOStreamInterface). A missing
// read or write makes the stream write- or read-only.
struct IOStreamInterface {
  Uint32 version;
  Sint64 (*size)(void* userdata);
  Sint64 (*seek)(void* userdata, Sint64 offset, IOWhence whence);
  size_t (*read)(void* userdata, void* ptr, size_t size, IOStatus* status);
  size_t (*write)(void* userdata, const void* ptr, size_t size, IOStatus* status);
  bool (*flush)(void* userdata, IOStatus* status);
  bool (*close)(void* userdata);
};

struct IOStream;

// The descriptor number of a file stream.
constexpr const char* PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER = "SDL.iostream.file_descriptor";

// fopen modes: "r", "w", "a", "r+", "w+", "a+", each with an optional "b".
IOStream* IOFromFile(const char* file, const char* mode);
IOStream* IOFromMem(void* mem, size_t size);
IOStream* IOFromConstMem(const void* mem, size_t size);
IOStream* OpenIO(const IOStreamInterface* iface, void* userdata);
// Frees the stream whatever happens; false when closing failed (data may be lost).
bool CloseIO(IOStream* context);

PropertiesID GetIOProperties(IOStream* context);
IOStatus GetIOStatus(IOStream* context);
// -1 when the size cannot be told.
Sint64 GetIOSize(IOStream* context);
// The new position, or -1.
Sint64 SeekIO(IOStream* context, Sint64 offset, IOWhence whence);
Sint64 TellIO(IOStream* context);
// Bytes read; 0 with IO_STATUS_EOF at the end, with another status on error.
size_t ReadIO(IOStream* context, void* ptr, size_t size);
// Bytes written; fewer than `size` on error.
size_t WriteIO(IOStream* context, const void* ptr, size_t size);
bool FlushIO(IOStream* context);

// The whole file plus a terminating zero byte (not counted); free with sdl3::free.
void* LoadFile(const char* file, size_t* datasize);
void* LoadFile_IO(IOStream* src, size_t* datasize, bool closeio);
bool SaveFile(const char* file, const void* data, size_t datasize);

}  // namespace sdl3
