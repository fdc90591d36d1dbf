// The one place that lists the hardware blocks and starts them in order.
#include "runtime/hw/hw.h"

#include "runtime/base/log.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/di.h"
#include "runtime/hw/dsp.h"
#include "runtime/hw/exi.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/hw/mi.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"
#include "runtime/hw/si.h"
#include "runtime/hw/vi.h"
#include "runtime/os/events.h"

namespace rt {

namespace {

u32 cpRead(u32 offset) { return gxCpRead(offset); }

void registerBlocks() {
  ioRegister(IoBlock::CP, {"CP", cpRead, gxCpWrite, nullptr});
  peRegister();
  viRegister();
  piRegister();
  miRegister();
  dspRegister();
  diRegister();
  siRegister();
  exiRegister();
  aiRegister();
}

}  // namespace

void hwInit() {
  // The log switch first: everything below may already touch registers.
  ioLogInit(envFlag("J5_IO_LOG"));
  registerBlocks();
  gxInit();
  // The card's flash ID lands in the SRAM, so the defaults come first.
  exiSramDefaults();
  if (!envFlag("J5_NO_CARD")) exiCardInit();
  diInit();
  aramInit();
  siPadsInit();
  // Handlers before the first arming: a due slot without one is dropped.
  g_eventHandlers[kSlotVi] = onVi;
  g_eventHandlers[kSlotDi] = onDi;
  g_eventHandlers[kSlotAi] = onAi;
  g_eventHandlers[kSlotAram] = onAram;
  g_eventHandlers[kSlotSi] = siPollAll;  // installed, never armed: pads poll from the retrace
  g_eventHandlers[kSlotAiCount] = onAiCount;
  g_eventHandlers[kSlotDiCover] = onDiCover;
  // The retrace is the frame clock; it re-arms itself from here on.
  viStartRetrace();
}

}  // namespace rt
