// The sections of a state in file order. The runtime's own are called
// directly; those of the layers above come from their call table.
#include "mods/states/states_internal.h"
#include "runtime/audio/ax.h"
#include "runtime/audio/musyx.h"
#include "runtime/base/log.h"
#include "runtime/cpu/cpu.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/hw_state.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"

namespace rt::state::detail {
namespace {

void saveUpper(Writer& w, const SectionCalls& calls, const char (&tag)[5]) {
  if (calls.save) {
    calls.save(w);
    return;
  }
  w.tag(tag);
}

void loadUpper(Reader& r, const SectionCalls& calls, const char (&tag)[5]) {
  if (calls.load) {
    calls.load(r);
    return;
  }
  r.tag(tag);
}

// Without the achievements client its section still holds an empty
// progress block, so the file reads the same in a program with it.
void saveRa(Writer& w) {
  if (g_sectionCalls.ra.save) {
    g_sectionCalls.ra.save(w);
    return;
  }
  w.tag("RA  ");
  w.put<u64>(0);
}

void loadRa(Reader& r) {
  if (g_sectionCalls.ra.load) {
    g_sectionCalls.ra.load(r);
    return;
  }
  std::vector<u8> ignored;
  if (r.tag("RA  ")) r.vec(ignored);
}

void saidNoBridge() {
  static bool said = false;
  if (said) return;
  said = true;
  logf("state", "the graphics bridge is not in this program: its section holds the tag alone");
}

}  // namespace

void writeSections(Writer& w) {
  memSaveState(w);
  threadsSaveState(w);
  cpuSaveState(w);
  eventsSaveState(w);
  hwSaveState(w);
  gxFifoSaveState(w);
  musyxSaveState(w);
  axSaveState(w);
  saveUpper(w, g_sectionCalls.hle, "HLE ");
  if (!g_sectionCalls.gfx.save) saidNoBridge();
  saveUpper(w, g_sectionCalls.gfx, "GFX ");
  saveRa(w);
}

void readSections(Reader& r) {
  memLoadState(r);
  threadsLoadState(r);
  cpuLoadState(r);
  eventsLoadState(r);
  hwLoadState(r);
  gxFifoLoadState(r);
  musyxLoadState(r);
  axLoadState(r);
  loadUpper(r, g_sectionCalls.hle, "HLE ");
  loadUpper(r, g_sectionCalls.gfx, "GFX ");
  loadRa(r);
}

}  // namespace rt::state::detail
