// The hardware state section: each device writes its own fields, in the
// section's one order; loading reads them all before any device changes.
#include "runtime/hw/hw_state.h"

#include <vector>

#include "runtime/base/log.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/card.h"
#include "runtime/hw/di.h"
#include "runtime/hw/dsp.h"
#include "runtime/hw/exi.h"
#include "runtime/hw/mi.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"
#include "runtime/hw/si.h"
#include "runtime/hw/vi.h"

namespace rt {

namespace {

constexpr char kTag[5] = "HW  ";

using Loader = StateApply (*)(state::Reader&);

StateApply cardALoad(state::Reader& r) { return cardLoadCommand(0, r); }
StateApply cardBLoad(state::Reader& r) { return cardLoadCommand(1, r); }

// In the section's order. The disc goes back into the drive with the disc
// interface's fields; the ARAM comes last.
constexpr Loader kLoaders[] = {
    piLoadState,     viLoadState,  diLoadState,   siLoadState,  exiLoadState, cardALoad,   cardBLoad,
    aiLoadRegisters, dspLoadState, aiLoadCounter, dspLoadAiDue, peLoadState,  miLoadState, aramLoadState,
};

}  // namespace

void hwSaveState(state::Writer& w) {
  w.tag(kTag);
  piSaveState(w);
  viSaveState(w);
  diSaveState(w);
  siSaveState(w);
  exiSaveState(w);
  cardSaveCommand(0, w);
  cardSaveCommand(1, w);
  aiSaveRegisters(w);
  dspSaveState(w);
  aiSaveCounter(w);
  dspSaveAiDue(w);
  peSaveState(w);
  miSaveState(w);
  aramSaveState(w);
}

void hwLoadState(state::Reader& r) {
  std::vector<StateApply> applies;
  if (r.tag(kTag)) {
    for (Loader load : kLoaders) {
      applies.push_back(load(r));
      if (!r.ok) break;
    }
  }
  if (!r.ok) {
    logf("state", "save state: the hardware section is damaged or cut short; the hardware stays as it was");
    return;
  }
  for (const StateApply& apply : applies) apply();
  piRefreshLine();
}

}  // namespace rt
