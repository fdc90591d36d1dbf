// Progress blocks for save states: our header (magic, game, length) around
// 10.6's serialized runtime, whose reader trusts its input: the chunks are
// walked here first, so a damaged block is refused instead of read past
// its end.
#include <rcheevos/rc_error.h>
#include <rcheevos/rc_runtime.h>

#include <cstring>
#include <vector>

#include "platform/rcheevos/client_internal.h"

using namespace rcx;

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'V', 'R', 'P'};
constexpr size_t kHeader = 12;  // magic, game id, runtime length

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// 10.6's layout: a u32 marker, then chunks of (u32 id, u32 size, size bytes
// padded to 4), the last one "DONE".
constexpr uint32_t kRuntimeMarker = 0x0A504152;  // "RAP\n"
constexpr uint32_t kDoneChunk = 0x454E4F44;      // "DONE"

bool wellFormed(const uint8_t* p, size_t n) {
  if (n < 4 || le32(p) != kRuntimeMarker) return false;
  size_t at = 4;
  while (at + 8 <= n) {
    const uint32_t id = le32(p + at), size = le32(p + at + 4);
    at += 8;
    const size_t padded = (size_t(size) + 3) & ~size_t(3);
    if (padded > n - at) return false;
    at += padded;
    if (id == kDoneChunk) return true;
  }
  return false;
}

}  // namespace

size_t rc_client_progress_size(rc_client_t* client) {
  if (!rc_client_is_game_loaded(client) || !client->runtimeUp) return 0;
  int n = rc_runtime_progress_size(&client->runtime, nullptr);
  return n > 0 ? kHeader + size_t(n) : 0;
}

int rc_client_serialize_progress_sized(rc_client_t* client, uint8_t* buffer, size_t buffer_size) {
  if (!rc_client_is_game_loaded(client) || !client->runtimeUp) return RC_INVALID_STATE;
  int n = rc_runtime_progress_size(&client->runtime, nullptr);
  if (n <= 0) return RC_INVALID_STATE;
  if (!buffer || buffer_size < kHeader + size_t(n)) return RC_OUT_OF_MEMORY;
  memcpy(buffer, kMagic, 4);
  put32(buffer + 4, client->game.id);
  put32(buffer + 8, uint32_t(n));
  return rc_runtime_serialize_progress(buffer + kHeader, &client->runtime, nullptr);
}

int rc_client_deserialize_progress_sized(rc_client_t* client, const uint8_t* serialized, size_t serialized_size) {
  if (!rc_client_is_game_loaded(client) || !client->runtimeUp) return RC_INVALID_STATE;
  if (!serialized || serialized_size == 0) {
    rc_runtime_reset(&client->runtime);
    return RC_OK;
  }
  const bool ours = serialized_size >= kHeader && memcmp(serialized, kMagic, 4) == 0 &&
                    le32(serialized + 4) == client->game.id && le32(serialized + 8) == serialized_size - kHeader &&
                    wellFormed(serialized + kHeader, serialized_size - kHeader);
  if (!ours) {
    log(client, 2, "the progress block is damaged or of another game: progress starts again");
    rc_runtime_reset(&client->runtime);
    return RC_INVALID_STATE;
  }
  // 10.6 reads from a buffer it may look past by a word at its end.
  std::vector<uint8_t> copy(serialized + kHeader, serialized + serialized_size);
  copy.resize(copy.size() + 16, 0);
  int r = rc_runtime_deserialize_progress(&client->runtime, copy.data(), nullptr);
  if (r != RC_OK) {
    log(client, 2, "the progress block cannot be read (%s): progress starts again", rc_error_str(r));
    rc_runtime_reset(&client->runtime);
  }
  return r;
}
