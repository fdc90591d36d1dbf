#pragma once
// Disc and file hashes that identify a game to the achievements service.
// The GameCube hash is our own (10.6 has none); other consoles go to 10.6.
// Each iterator carries its own file reader and message callbacks, so
// hashes on different threads do not meet.
#include <cstddef>
#include <cstdint>

constexpr uint32_t RC_CLIENT_CONSOLE_GAMECUBE = 16;

using rc_hash_message_t = void (*)(const char* message, void* userdata);

struct rc_hash_file_reader_t {
  // Null when the file cannot be opened.
  void* (*open)(const char* path, void* userdata);
  // origin as fseek's: 0 set, 1 from the position, 2 from the end.
  void (*seek)(void* handle, int64_t offset, int origin);
  int64_t (*tell)(void* handle);
  // Bytes read; 0 at the end or on an error.
  size_t (*read)(void* handle, void* buffer, size_t count);
  void (*close)(void* handle);
};

struct rc_hash_iterator_t {
  const char* path;
  const uint8_t* buffer;  // the file's bytes in memory, or null
  size_t buffer_size;
  rc_hash_message_t verbose_message;  // may be null
  rc_hash_message_t error_message;    // may be null
  rc_hash_file_reader_t reader;       // unset fields: plain files
  void* userdata;                     // for the messages and open
};

void rc_hash_initialize_iterator(rc_hash_iterator_t* iterator, const char* path, const uint8_t* buffer,
                                 size_t buffer_size);
void rc_hash_destroy_iterator(rc_hash_iterator_t* iterator);
// 32 lower-case hexadecimal digits and a zero into `hash`; non-zero on success.
int rc_hash_generate(char hash[33], uint32_t console_id, const rc_hash_iterator_t* iterator);
