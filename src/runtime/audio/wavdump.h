#pragma once
// The audio dump: a WAV file whose header is rewritten after every block,
// so it is valid whenever the program stops.
#include <cstdio>
#include <vector>

#include "runtime/base/types.h"

namespace rt::audio {

struct WavDump {
  FILE* file = nullptr;
  int channels = 0;  // 0: not chosen yet
  u32 rate = 0;
  u32 bytes = 0;  // sample bytes written
};

// The 44-byte PCM header for `bytes` of 16-bit samples.
void wavHeader(u8 out[44], int channels, u32 rate, u32 bytes);
// Opens the file and leaves room for the header; false when it cannot.
bool wavOpen(WavDump& dump, const char* path);
// Appends interleaved samples and rewrites the header. A dump that would
// pass the format's 4 GiB, or that the disk refuses, is closed with a log.
void wavAppend(WavDump& dump, const std::vector<i16>& samples);
void wavClose(WavDump& dump);

}  // namespace rt::audio
