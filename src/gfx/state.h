#pragma once
// The bridge's "GFX " save-state section, its replay into zezedo after a
// load, and the waits for zezedo's FIFO worker.
#include "runtime/base/state.h"
#include "runtime/base/types.h"

namespace rt::gfx {

void bridgeSaveState(state::Writer& w);
// Reads the whole section before changing anything: a cut or damaged
// section clears the reader's ok and leaves the bridge as it was.
void bridgeLoadState(state::Reader& r);
// Replays the loaded shadow through the filter so zezedo matches it.
void bridgeAfterLoad();
// Waits until zezedo has processed everything written so far.
void gpuDrain();

// The bridge is installed as the FIFO's sink (graphics on).
void setBridgeEnabled(bool on);
bool bridgeEnabled();

// Waits for zezedo since the last frame-log line.
struct SyncStats {
  u64 syncs, ticks;
};
SyncStats takeSyncStats();

}  // namespace rt::gfx
