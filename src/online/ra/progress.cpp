// Achievement progress in save states: the "RA  " section holds a u64
// length and rcheevos's progress block, empty when no set was loaded.
#include "online/ra/ra_internal.h"
#include "runtime/base/log.h"

namespace rt::ra {
namespace {

std::vector<u8> s_loadedProgress;
bool s_haveLoadedProgress = false;

}  // namespace

void saveState(state::Writer& w) {
  w.tag("RA  ");
  std::vector<u8> blob;
  if (s_client && rc_client_is_game_loaded(s_client)) {
    blob.assign(rc_client_progress_size(s_client), 0);
    if (!blob.empty() && rc_client_serialize_progress_sized(s_client, blob.data(), blob.size()) != 0) {
      logf("ra", "the achievement progress could not be saved with the state");
      blob.clear();
    }
  }
  w.vec(blob);
}

void loadState(state::Reader& r) {
  if (!r.ok || r.remaining() < 4) {
    r.ok = false;
    return;
  }
  if (!r.tag("RA  ")) return;
  if (r.vec(s_loadedProgress)) s_haveLoadedProgress = true;
}

void afterLoad() {
  if (!s_haveLoadedProgress) return;
  s_haveLoadedProgress = false;
  if (s_client && rc_client_is_game_loaded(s_client))
    rc_client_deserialize_progress_sized(s_client, s_loadedProgress.empty() ? nullptr : s_loadedProgress.data(),
                                         s_loadedProgress.size());
  std::vector<u8>().swap(s_loadedProgress);
}

}  // namespace rt::ra
