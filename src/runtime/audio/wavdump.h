#pragma once
// The audio dump: a WAV file whose header is rewritten after every block,
// so it is valid whenever the program stops.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::audio {

// One rate a file: blocks at another rate go on in a new file beside it
// ("out.wav", then "out-2.wav", ...), which the log names.
struct WavDump {
  FILE* file = nullptr;
  int channels = 0;  // 0: not chosen yet
  u32 rate = 0;      // 0: not chosen yet
  u32 bytes = 0;     // sample bytes written
  std::string path;  // as given
  int part = 1;      // the file being written: 1 is `path` itself
};

// Files a run's dump may take; a rate change beyond them stops the dump.
constexpr int kMaxDumpParts = 16;

// The 44-byte PCM header for `bytes` of 16-bit samples.
void wavHeader(u8 out[44], int channels, u32 rate, u32 bytes);
// Opens the file and leaves room for the header; false when it cannot.
bool wavOpen(WavDump& dump, const char* path);
// Appends interleaved samples and rewrites the header. A dump that would
// pass the format's 4 GiB, or that the disk refuses, is closed with a log.
void wavAppend(WavDump& dump, const std::vector<i16>& samples);
// The rate of the blocks from now on: the first sets the file's; another
// closes the file and opens the next part at that rate.
void wavRate(WavDump& dump, u32 rate);
// The name of part n of a dump to `path`.
std::string wavPartPath(const std::string& path, int part);
void wavClose(WavDump& dump);

}  // namespace rt::audio
