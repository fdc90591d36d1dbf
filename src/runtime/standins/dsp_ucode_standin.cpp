// Until the microcode emulations land: the DSP answers no mail after its
// boot, so a game waiting for a command list's reply waits for ever.
#include "runtime/base/log.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/standins/record.h"

namespace rt {

namespace {

bool unanswered(const char* which, u32 mail) {
  static bool told = false;
  if (!told) {
    told = true;
    logf("dsp", "no %s microcode emulation: mail %08X and those after it are not answered", which, mail);
  }
  return false;
}

}  // namespace

bool axDspMail(u32 mail, u32&) {
  standin::record("axDspMail");
  return unanswered("AX", mail);
}

bool musyxDspMail(u32 mail, u32&) {
  standin::record("musyxDspMail");
  return unanswered("MusyX", mail);
}

}  // namespace rt
