/*
 * Writes 16-bit PCM blocks to a WAV file and keeps its header in step with them. wavOpen reserves
 * the header's 44 bytes, wavRate fixes the rate or moves on to the next part, and wavAppend adds
 * samples and then rewrites the header from the running byte count. The caller sets the channel
 * count before the first append, because the header is built from it. A null file means the dump
 * is stopped, and later rates and blocks are then ignored.
 */
#include "runtime/audio/wavdump.h"

#include <cerrno>
#include <cstring>

#include "runtime/base/log.h"

namespace rt::audio {
namespace {

// WAV numbers are stored low byte first, whatever the host's own order.
void put16(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}

void put32(u8* p, u32 v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

void stop(WavDump& dump, const char* why) {
  logf("audio", "audio dump stopped: %s", why);
  wavClose(dump);
}

}  // namespace

void wavHeader(u8 out[44], int channels, u32 rate, u32 bytes) {
  std::memcpy(out, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 on top of the samples.
  put32(out + 4, bytes + 36);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put32(out + 16, 16);
  put16(out + 20, 1);  // PCM
  put16(out + 22, u32(channels));
  put32(out + 24, rate);
  // Bytes per second: 32000 Hz in stereo gives 32000 * 2 * 2 = 128000.
  put32(out + 28, rate * u32(channels) * 2);
  put16(out + 32, u32(channels) * 2);
  put16(out + 34, 16);
  std::memcpy(out + 36, "data", 4);
  put32(out + 40, bytes);
}

namespace {

bool openFile(WavDump& dump, const std::string& path) {
  dump.file = std::fopen(path.c_str(), "wb");
  if (!dump.file) return false;
  const u8 zeros[44] = {};
  if (std::fwrite(zeros, 1, sizeof zeros, dump.file) != sizeof zeros) {
    wavClose(dump);
    return false;
  }
  return true;
}

}  // namespace

bool wavOpen(WavDump& dump, const char* path) {
  dump = WavDump{};
  dump.path = path;
  return openFile(dump, dump.path);
}

std::string wavPartPath(const std::string& path, int part) {
  if (part <= 1) return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The dot must lie in the file name and not be its first character after a slash: "a.b/take"
  // becomes "a.b/take-2", and "a/.wav" becomes "a/.wav-2".
  const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string n = "-" + std::to_string(part);
  return ext ? path.substr(0, dot) + n + path.substr(dot) : path + n;
}

void wavRate(WavDump& dump, u32 rate) {
  if (!dump.file || rate == dump.rate) return;
  if (dump.rate == 0) {
    dump.rate = rate;
    return;
  }
  if (dump.part >= kMaxDumpParts) {
    logf("audio", "audio dump stopped: the rate changed %d times", kMaxDumpParts - 1);
    return wavClose(dump);
  }
  // The header of the file so far is already whole: it names its own rate.
  const std::string from = wavPartPath(dump.path, dump.part), to = wavPartPath(dump.path, dump.part + 1);
  logf("audio", "audio dump: %u Hz from here on, in %s (%s holds %u Hz)", rate, to.c_str(), from.c_str(), dump.rate);
  wavClose(dump);
  dump.part += 1;
  dump.rate = rate;
  // The count starts over because each part's header covers its own samples only.
  dump.bytes = 0;
  if (!openFile(dump, to)) logf("audio", "audio dump stopped: cannot write %s", to.c_str());
}

void wavAppend(WavDump& dump, const std::vector<i16>& samples) {
  if (!dump.file) return;
  const u64 add = u64(samples.size()) * 2;
  // The header's sizes are 32 bits: RIFF size = data + 36.
  if (u64(dump.bytes) + add + 36 > 0xFFFFFFFFull) return stop(dump, "the WAV format ends at 4 GiB");
  std::vector<u8> le(add);
  for (size_t i = 0; i < samples.size(); ++i) put16(&le[i * 2], u16(samples[i]));
  if (std::fwrite(le.data(), 1, le.size(), dump.file) != le.size()) return stop(dump, std::strerror(errno));
  dump.bytes += u32(add);
  u8 header[44];
  wavHeader(header, dump.channels, dump.rate, dump.bytes);
  // The second seek returns to the end; without it the next block would overwrite the samples from
  // byte 44 on.
  if (std::fseek(dump.file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, dump.file) != sizeof header ||
      std::fseek(dump.file, 0, SEEK_END) != 0 || std::fflush(dump.file) != 0)
    return stop(dump, std::strerror(errno));
}

void wavClose(WavDump& dump) {
  if (dump.file) std::fclose(dump.file);
  dump.file = nullptr;
}

}  // namespace rt::audio
