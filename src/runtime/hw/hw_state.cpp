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

// One device's fields: written by `save`, read back by `load`.
struct Fields {
  void (*save)(state::Writer&);
  StateApply (*load)(state::Reader&);
};

void cardASave(state::Writer& w) { cardSaveCommand(0, w); }
void cardBSave(state::Writer& w) { cardSaveCommand(1, w); }
StateApply cardALoad(state::Reader& r) { return cardLoadCommand(0, r); }
StateApply cardBLoad(state::Reader& r) { return cardLoadCommand(1, r); }

// In the section's order, which interleaves the audio interface's and the
// DSP's fields. The disc goes back into the drive with the disc interface's
// fields; the ARAM comes last.
constexpr Fields kFields[] = {
    {piSaveState, piLoadState},     {viSaveState, viLoadState},         {diSaveState, diLoadState},
    {siSaveState, siLoadState},     {exiSaveState, exiLoadState},       {cardASave, cardALoad},
    {cardBSave, cardBLoad},         {aiSaveRegisters, aiLoadRegisters}, {dspSaveState, dspLoadState},
    {aiSaveCounter, aiLoadCounter}, {dspSaveAiDue, dspLoadAiDue},       {peSaveState, peLoadState},
    {miSaveState, miLoadState},     {aramSaveState, aramLoadState},
};

}  // namespace

void hwSaveState(state::Writer& w) {
  w.tag(kTag);
  for (const Fields& f : kFields) f.save(w);
}

void hwLoadState(state::Reader& r) {
  std::vector<StateApply> applies;
  if (r.tag(kTag)) {
    for (const Fields& f : kFields) {
      applies.push_back(f.load(r));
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
