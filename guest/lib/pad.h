/* The demo's controller: port 0 polled by the serial interface once a
   frame, read from its input buffers. */
#pragma once
#include "os.h"

typedef struct {
  u16 buttons;
  s8 stickX, stickY; /* centred: 0 at rest, right and up positive */
  s8 substickX, substickY;
  u8 triggerL, triggerR;
} PADStatus;

void PADInit(void);
/* The last poll of port 0; 0 when nothing answered it. */
int PADRead(PADStatus* status);
