/* The demo's sound library, written after the console's AX: the DSP boots
   the AX microcode through the mailbox, samples go into ARAM by DMA, voices
   are parameter blocks in main memory, and each 5 ms frame is one command
   list whose mixed output the audio DMA plays. */
#pragma once
#include "os.h"

#define AX_FRAME_SAMPLES 160
#define AX_VOICE_WORDS 122

enum { AX_PB_ADPCM = 0x00, AX_PB_PCM16 = 0x0A };

typedef struct AXVoice {
  u16 pb[AX_VOICE_WORDS] __attribute__((aligned(32)));
  struct AXVoice* next;
} AXVoice;

/* A sound in ARAM: its format and addresses in the format's units
   (nibbles for ADPCM, samples for PCM16). */
typedef struct {
  u32 format;
  u32 start, end, loop;
  u16 predScale, loopPredScale;
  s32 coefs[16];
} AXSound;

/* Boots the DSP with the AX microcode and sets the audio DMA to 32 kHz;
   returns the microcode's first mail. */
u32 AXInit(void);
/* Loads a sound file from the disc into ARAM at the given byte address;
   0 when the file is missing or damaged. */
int AXLoadSound(const char* path, u32 aram, AXSound* sound);
/* A voice playing the sound from its start at unity rate and volume, sent
   to the left and right buses with the given volumes (0x8000 is one). */
void AXSetVoice(AXVoice* v, const AXSound* s, int looping, u16 left, u16 right);
/* The voices mixed, in list order. */
void AXSetVoices(AXVoice* head);
/* Mixes one frame into a 640-byte output block (stereo, big-endian);
   returns the microcode's answer. */
u32 AXRunFrame(void* out);
int AXVoiceRunning(const AXVoice* v);
/* Plays frames of mixed output through the audio DMA, each rendered
   while the one before it plays; returns the frames answered. */
u32 AXPlay(u32 frames);
