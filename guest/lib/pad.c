/* The serial interface as the console's pad library drives it: the poll
   command in channel 0's output buffer, the output buffers copied, polling
   switched on; each retrace's answer lands in the input buffers. */
#include "pad.h"

#define SI_OUT0 0xCC006400
#define SI_IN0_HIGH 0xCC006404
#define SI_IN0_LOW 0xCC006408
#define SI_POLL 0xCC006430
#define SI_STATUS 0xCC006438
#define SI_COPY_OUT 0x80000000u
#define SI_NO_RESPONSE0 (1u << 27)
#define SI_NEW_DATA0 (1u << 29)
#define SI_ERROR 0x80000000u

void PADInit(void) {
  REG32(SI_OUT0) = 0x00400300; /* poll, analog mode 3, no rumble */
  REG32(SI_STATUS) = SI_COPY_OUT;
  /* Once a frame: 247 lines apart, twice a field at most, port 0. */
  REG32(SI_POLL) = 0xF7u << 16 | 2u << 8 | 0x80;
}

static s8 centred(u32 v) { return (s8)((int)(v & 0xFF) - 128); }

/* The input buffers hold an answer once a poll has brought one (the new
   data bit, cleared by reading them); until then there is nothing. */
int PADRead(PADStatus* s) {
  static PADStatus last;
  static int valid;
  u32 status = REG32(SI_STATUS);
  if (status & SI_NO_RESPONSE0) {
    REG32(SI_STATUS) = SI_NO_RESPONSE0;
    valid = 0;
    return 0;
  }
  if (status & SI_NEW_DATA0) {
    u32 hi = REG32(SI_IN0_HIGH), lo = REG32(SI_IN0_LOW);
    valid = !(hi & SI_ERROR);
    last.buttons = (u16)((hi >> 16) & 0x3FFF);
    last.stickX = centred(hi >> 8);
    last.stickY = centred(hi);
    last.substickX = centred(lo >> 24);
    last.substickY = centred(lo >> 16);
    last.triggerL = (u8)(lo >> 8);
    last.triggerR = (u8)lo;
  }
  if (!valid) return 0;
  *s = last;
  return 1;
}
