// SDL3's audio streams on SDL2. SDL2 has a device with a pull callback and
// fixed-rate conversion streams; it has no frequency ratio, no gain, no
// per-put input format and no count of queued input. So the layer keeps the
// queue itself: PutAudioStreamData appends to it, SDL2's audio callback
// pulls from it on the device's thread, resampling band-limited for the
// input rate and the ratio (audio_resample.cpp), then applying the gain.
// Where the rates agree and the ratio is 1 the input frames pass untouched.
// The SDL2 device is opened with the stream's own format, so SDL2 converts
// to the hardware's.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl/audio.h"
#include "platform/sdl/audio_internal.h"
#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"

namespace sdl3 {

namespace {

// Input frames that came in one format: those up to `end` (an absolute
// frame number) since the span before.
struct Span {
  int freq = 0;
  int srcFrameBytes = 0;
  uint64_t end = 0;
};

}  // namespace

struct AudioStream {
  std::recursive_mutex lock;
  AudioSpec src{};
  AudioSpec dst{};
  // The queued input as float frames (interleaved), frames[0] being frame
  // number `first`; earlier frames stay a while for the filter's history.
  std::vector<float> frames;
  uint64_t first = 0;
  uint64_t head = 0;  // the frame at or before the play position
  uint64_t end = 0;   // one past the last whole frame put
  std::deque<Span> spans;
  std::vector<Uint8> partial;  // bytes of a frame not yet whole
  double frac = 0;             // the play position between frame `head` and the next
  bool flushed = false;        // nothing more is coming: silence stands in for what the filter looks ahead to
  std::shared_ptr<const detail::SincTable> sinc;
  double sincStep = 0;
  float ratio = 1.0f;
  float gain = 1.0f;
  SDL_AudioDeviceID device = 0;  // the SDL2 device it feeds, 0 when unbound
  int sampleFrames = 0;
  std::string deviceName;  // empty: the default device
  AudioStreamCallback callback = nullptr;
  void* callbackData = nullptr;
  std::vector<float> mix;
  std::vector<float> window;  // a filter window gathered across the queue's edges
};

namespace {

// ---- formats ----

bool knownFormat(AudioFormat f) {
  switch (f) {
    case AUDIO_U8:
    case AUDIO_S8:
    case AUDIO_S16LE:
    case AUDIO_S16BE:
    case AUDIO_S32LE:
    case AUDIO_S32BE:
    case AUDIO_F32LE:
    case AUDIO_F32BE:
      return true;
    default:
      return false;
  }
}

bool validFormat(const AudioSpec* streamFormat, const char* what) {
  if (!streamFormat) return SetError("Parameter '%s' is invalid", what);
  if (!knownFormat(streamFormat->format)) return SetError("Unsupported audio format %#x", unsigned(streamFormat->format));
  if (streamFormat->channels < 1 || streamFormat->channels > 8) return SetError("Unsupported number of audio channels");
  if (streamFormat->freq < 1 || streamFormat->freq > 768000) return SetError("Unsupported audio frequency");
  return true;
}

bool bigEndian(AudioFormat f) { return (f & 0x1000) != 0; }

Uint32 loadBits(const Uint8* p, int bytes, bool be) {
  Uint32 v = 0;
  for (int i = 0; i < bytes; ++i) v |= Uint32(p[be ? bytes - 1 - i : i]) << (8 * i);
  return v;
}

// One sample to float in [-1, 1): S16 x becomes x / 32768 exactly.
float decode(const Uint8* p, AudioFormat f) {
  const bool be = bigEndian(f);
  switch (f & 0xEFFF) {
    case AUDIO_U8:
      return (int(p[0]) - 128) / 128.0f;
    case AUDIO_S8:
      return Sint8(p[0]) / 128.0f;
    case AUDIO_S16LE:
      return Sint16(loadBits(p, 2, be)) / 32768.0f;
    case AUDIO_S32LE:
      return float(double(Sint32(loadBits(p, 4, be))) / 2147483648.0);
    case AUDIO_F32LE: {
      Uint32 bits = loadBits(p, 4, be);
      float v;
      std::memcpy(&v, &bits, 4);
      return v;
    }
    default:
      return 0;
  }
}

void storeBits(Uint8* p, Uint32 v, int bytes, bool be) {
  for (int i = 0; i < bytes; ++i) p[be ? bytes - 1 - i : i] = Uint8(v >> (8 * i));
}

void encode(Uint8* p, AudioFormat f, float v) {
  const bool be = bigEndian(f);
  switch (f & 0xEFFF) {
    case AUDIO_U8:
      p[0] = Uint8(std::lrint(std::fmax(-128.0f, std::fmin(127.0f, v * 128.0f))) + 128);
      break;
    case AUDIO_S8:
      p[0] = Uint8(Sint8(std::lrint(std::fmax(-128.0f, std::fmin(127.0f, v * 128.0f)))));
      break;
    case AUDIO_S16LE:
      storeBits(p, Uint16(Sint16(std::lrint(std::fmax(-32768.0f, std::fmin(32767.0f, v * 32768.0f))))), 2, be);
      break;
    case AUDIO_S32LE: {
      double d = std::fmax(-2147483648.0, std::fmin(2147483647.0, double(v) * 2147483648.0));
      storeBits(p, Uint32(Sint32(std::llrint(d))), 4, be);
      break;
    }
    case AUDIO_F32LE: {
      Uint32 bits;
      std::memcpy(&bits, &v, 4);
      storeBits(p, bits, 4, be);
      break;
    }
  }
}

Uint8 silenceByte(AudioFormat f) { return f == AUDIO_U8 ? 0x80 : 0x00; }

// ---- the queue ----

// Back to empty, the play position at the start.
void resetQueue(AudioStream& s) {
  s.frames.clear();
  s.first = s.head = s.end = 0;
  s.spans.clear();
  s.partial.clear();
  s.frac = 0;
  s.flushed = false;
}

size_t queuedBytes(const AudioStream& s) {
  size_t n = s.partial.size();
  uint64_t from = 0;
  for (const Span& sp : s.spans) {
    const uint64_t lo = std::max(from, s.head);
    if (sp.end > lo) n += size_t(sp.end - lo) * size_t(sp.srcFrameBytes);
    from = sp.end;
  }
  return n;
}

void append(AudioStream& s, const Uint8* data, size_t len) {
  const int frameBytes = AUDIO_FRAMESIZE(s.src.format, s.src.channels);
  const int sampleBytes = AUDIO_BYTESIZE(s.src.format);
  s.flushed = false;
  if (s.spans.empty() || s.spans.back().freq != s.src.freq || s.spans.back().srcFrameBytes != frameBytes)
    s.spans.push_back(Span{s.src.freq, frameBytes, s.end});
  // A frame split across puts is finished from the bytes kept back.
  std::vector<Uint8> joined;
  if (!s.partial.empty()) {
    joined = std::move(s.partial);
    s.partial.clear();
    joined.insert(joined.end(), data, data + len);
    data = joined.data();
    len = joined.size();
  }
  const size_t whole = len / size_t(frameBytes);
  const size_t samples = whole * size_t(s.src.channels);
  const size_t at = s.frames.size();
  s.frames.resize(at + samples);
  for (size_t i = 0; i < samples; ++i) s.frames[at + i] = decode(data + i * size_t(sampleBytes), s.src.format);
  s.end += whole;
  s.spans.back().end = s.end;
  s.partial.assign(data + whole * size_t(frameBytes), data + len);
}

// Drops spans the play position has passed, and frames older than the
// filter's history, a few thousand at a time.
void trim(AudioStream& s) {
  while (s.spans.size() > 1 && s.spans.front().end <= s.head) s.spans.pop_front();
  constexpr uint64_t kHistory = 512, kDropAtOnce = 4096;
  if (s.head > s.first + kHistory + kDropAtOnce) {
    const uint64_t drop = s.head - kHistory - s.first;
    const size_t ch = size_t(s.src.channels);
    s.frames.erase(s.frames.begin(), s.frames.begin() + std::ptrdiff_t(drop * ch));
    s.first += drop;
  }
}

// Input frames per output frame while the play position is in `sp`:
// exactly 1 when the rates agree and the ratio is 1.
double step(const AudioStream& s, const Span& sp) { return double(sp.freq) * double(s.ratio) / double(s.dst.freq); }

// Where the rates agree and the ratio is 1 but the position lies between
// two input frames (the ratio just came back to 1, or a rate changed), the
// position glides to the nearer frame by a 256th of a frame per output
// frame, a pitch change of a few cents for at most 4 ms; from there the
// input frames pass untouched again.
constexpr double kGlide = 1.0 / 256;

double advance(const AudioStream& s, double st) {
  if (st != 1.0) return st;
  if (s.frac >= 0.5) return 1 + std::min(kGlide, 1 - s.frac);
  return 1 - std::min(kGlide, s.frac);
}

// The frames the filter reads around the play position: straight from the
// queue, or gathered with silence where they lie before the oldest frame
// kept or after the last one put.
const float* window(AudioStream& s, const detail::SincTable& t) {
  const size_t ch = size_t(s.src.channels);
  const int64_t lo = int64_t(s.head) - (t.half - 1), hi = int64_t(s.head) + t.half;  // [lo, hi]
  if (lo >= int64_t(s.first) && hi < int64_t(s.end)) return &s.frames[size_t(uint64_t(lo) - s.first) * ch];
  s.window.assign(size_t(2 * t.half) * ch, 0.0f);
  for (int64_t i = std::max(lo, int64_t(s.first)); i <= hi && i < int64_t(s.end); ++i)
    std::memcpy(&s.window[size_t(i - lo) * ch], &s.frames[size_t(uint64_t(i) - s.first) * ch], ch * sizeof(float));
  return s.window.data();
}

const detail::SincTable& tableFor(AudioStream& s, double st) {
  if (!s.sinc || s.sincStep != st) {
    s.sinc = detail::sincTable(st);
    s.sincStep = st;
  }
  return *s.sinc;
}

// Produces up to `frames` output frames (float, output channels); fewer
// when the queue runs out. The filter looks `half` frames ahead of the
// position: until they are there (or the stream is flushed) it waits.
int pull(AudioStream& s, float* out, int frames) {
  const size_t ch = size_t(s.dst.channels);
  int made = 0;
  while (made < frames) {
    trim(s);
    if (s.spans.empty() || s.head >= s.end) break;
    const double st = step(s, s.spans.front());
    float* o = out + size_t(made) * ch;
    if (st == 1.0 && s.frac == 0) {
      std::memcpy(o, &s.frames[size_t(s.head - s.first) * ch], ch * sizeof(float));
      ++s.head;
      ++made;
      continue;
    }
    const detail::SincTable& t = tableFor(s, st);
    if (s.head + uint64_t(t.half) >= s.end && !s.flushed) break;
    detail::interpolate(t, window(s, t), int(ch), s.frac, o);
    ++made;
    const double next = s.frac + advance(s, st);
    double whole = std::floor(next), f = next - whole;
    // A glide that lands within rounding of a frame is on it.
    if (f > 1 - 1e-9) whole += 1, f = 0;
    if (f < 1e-9) f = 0;
    s.frac = f;
    s.head += uint64_t(whole);
  }
  trim(s);
  return made;
}

// Output bytes `pull` could make now.
int available(AudioStream& s) {
  if (s.spans.empty() || s.head >= s.end) return 0;
  double frames = 0;
  uint64_t from = 0;
  bool first = true;
  for (const Span& sp : s.spans) {
    const uint64_t lo = std::max(from, s.head);
    double in = sp.end > lo ? double(sp.end - lo) : 0;
    const double st = step(s, sp);
    if (first) {
      in -= s.frac;
      // Filtering waits for the frames it looks ahead to.
      const bool passing = st == 1.0 && s.frac == 0 && s.spans.size() == 1;
      if (!passing && !s.flushed) in -= detail::sincTable(st)->half;
    }
    first = false;
    from = sp.end;
    if (in > 0) frames += in / st;
  }
  if (frames < 0) frames = 0;
  return int(std::fmin(std::floor(frames), 1e9)) * AUDIO_FRAMESIZE(s.dst.format, s.dst.channels);
}

// Converts up to `len` bytes of output from the queue, with the gain;
// returns the bytes made (whole frames).
int convert(AudioStream& s, Uint8* out, int len) {
  const int frameBytes = AUDIO_FRAMESIZE(s.dst.format, s.dst.channels);
  const int frames = len / frameBytes;
  s.mix.resize(size_t(frames) * size_t(s.dst.channels));
  const int made = pull(s, s.mix.data(), frames);
  const int sampleBytes = AUDIO_BYTESIZE(s.dst.format);
  const size_t samples = size_t(made) * size_t(s.dst.channels);
  for (size_t i = 0; i < samples; ++i) {
    float v = s.mix[i];
    if (s.gain != 1.0f) v *= s.gain;
    encode(out + i * size_t(sampleBytes), s.dst.format, v);
  }
  return made * frameBytes;
}

// Fills a device buffer: what the queue has, then silence.
void render(AudioStream& s, Uint8* out, int len) {
  const int made = convert(s, out, len);
  std::memset(out + made, silenceByte(s.dst.format), size_t(len - made));
}

// ---- devices ----

struct Devices {
  std::mutex lock;
  // Physical devices by name, ids from kPhysicalBase; SDL2 knows them by name only.
  std::map<std::pair<std::string, bool>, AudioDeviceID> physical;
  std::map<AudioDeviceID, std::pair<std::string, bool>> physicalNames;
  AudioDeviceID nextPhysical = 0;
  // Open devices: SDL2's device id is the logical id.
  std::map<AudioDeviceID, AudioStream*> open;
  std::set<std::string> names;  // stable storage for returned names
};

constexpr AudioDeviceID kPhysicalBase = 0x40000000u;

Devices& devices() {
  static Devices* d = new Devices;
  return *d;
}

const char* intern(const std::string& s) {
  Devices& d = devices();
  return d.names.insert(s).first->c_str();
}

AudioDeviceID physicalId(const std::string& name, bool recording) {
  Devices& d = devices();
  auto key = std::make_pair(name, recording);
  auto it = d.physical.find(key);
  if (it != d.physical.end()) return it->second;
  AudioDeviceID id = kPhysicalBase + ++d.nextPhysical;
  d.physical.emplace(key, id);
  d.physicalNames.emplace(id, key);
  return id;
}

// An open device of the layer's (SDL2's id for it).
bool opened(AudioDeviceID devid) {
  Devices& d = devices();
  std::lock_guard<std::mutex> g(d.lock);
  return d.open.count(devid) != 0;
}

bool audioUp() {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  return SetError("Audio subsystem is not initialized");
}

// SDL2's index of a named device, -1 when it is gone.
int indexOf(const std::string& name, bool recording) {
  const int n = SDL_GetNumAudioDevices(recording);
  for (int i = 0; i < n; ++i) {
    const char* dn = SDL_GetAudioDeviceName(i, recording);
    if (dn && name == dn) return i;
  }
  return -1;
}

bool usableFormat(const SDL_AudioSpec& s) { return s.channels > 0 && s.freq > 0 && s.format != 0; }

// The default device's name and format as far as SDL2 can tell.
bool defaultInfo(bool recording, std::string* name, SDL_AudioSpec* streamFormat) {
  char* n = nullptr;
  SDL_AudioSpec s{};
  if (SDL_GetDefaultAudioInfo(&n, &s, recording) == 0) {
    if (name && n) *name = n;
    SDL_free(n);
    if (streamFormat) *streamFormat = s;
    return usableFormat(s) || !streamFormat;
  }
  // Drivers without the query often list one device, which is the default.
  if (SDL_GetNumAudioDevices(recording) == 1) {
    if (name) {
      const char* dn = SDL_GetAudioDeviceName(0, recording);
      *name = dn ? dn : "";
    }
    if (!streamFormat) return true;
    SDL_AudioSpec one{};
    if (SDL_GetAudioDeviceSpec(0, recording, &one) == 0 && usableFormat(one)) {
      *streamFormat = one;
      return true;
    }
  }
  return false;
}

void SDLCALL feed(void* userdata, Uint8* out, int len) {
  AudioStream* s = static_cast<AudioStream*>(userdata);
  std::lock_guard<std::recursive_mutex> g(s->lock);
  if (s->callback) {
    const int frames = len / AUDIO_FRAMESIZE(s->dst.format, s->dst.channels);
    const double st = double(s->src.freq) * double(s->ratio) / double(s->dst.freq);
    // A filtered stream looks ahead of what it plays.
    const int ahead = st == 1.0 ? 1 : detail::sincTable(st)->half + 1;
    const double need = std::ceil(frames * st) + ahead;
    const int wanted = int(need) * AUDIO_FRAMESIZE(s->src.format, s->src.channels);
    const int have = int(queuedBytes(*s));
    if (have < wanted) s->callback(s->callbackData, s, wanted - have, wanted);
  }
  render(*s, out, len);
}

// The device buffer: SDL3's hint if set, else about 10 ms in a power of two.
Uint16 bufferFrames(int freq) {
  if (const char* h = GetHint("SDL_AUDIO_DEVICE_SAMPLE_FRAMES")) {
    const long v = std::strtol(h, nullptr, 10);
    if (v >= 16 && v <= 8192) return Uint16(v);
  }
  Uint16 n = 64;
  while (n * 2 <= freq / 100 && n < 4096) n = Uint16(n * 2);
  return n;
}

AudioStream* checked(AudioStream* s) {
  if (!s) SetError("Parameter 'stream' is invalid");
  return s;
}

}  // namespace

namespace detail {

AudioDeviceID audioDeviceAdded(int sdl2Index, bool recording) {
  const char* n = SDL_GetAudioDeviceName(sdl2Index, recording);
  std::lock_guard<std::mutex> g(devices().lock);
  return physicalId(n ? n : "", recording);
}

AudioDeviceID audioDeviceLost(Uint32 sdl2Device) { return sdl2Device; }

}  // namespace detail

int GetNumAudioDrivers() { return SDL_GetNumAudioDrivers(); }
const char* GetAudioDriver(int index) { return SDL_GetAudioDriver(index); }
const char* GetCurrentAudioDriver() { return SDL_GetCurrentAudioDriver(); }

AudioDeviceID* GetAudioPlaybackDevices(int* count) {
  if (count) *count = 0;
  if (!audioUp()) return nullptr;
  const int n = std::max(0, SDL_GetNumAudioDevices(0));
  AudioDeviceID* ids = static_cast<AudioDeviceID*>(std::calloc(size_t(n) + 1, sizeof(AudioDeviceID)));
  if (!ids) {
    SetError("Out of memory");
    return nullptr;
  }
  std::lock_guard<std::mutex> g(devices().lock);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    ids[i] = physicalId(name ? name : "", false);
  }
  if (count) *count = n;
  return ids;
}

const char* GetAudioDeviceName(AudioDeviceID devid) {
  if (!audioUp()) return nullptr;
  Devices& d = devices();
  std::lock_guard<std::mutex> g(d.lock);
  if (devid == AUDIO_DEVICE_DEFAULT_PLAYBACK || devid == AUDIO_DEVICE_DEFAULT_RECORDING) {
    std::string name;
    if (defaultInfo(devid == AUDIO_DEVICE_DEFAULT_RECORDING, &name, nullptr) && !name.empty()) return intern(name);
    return devid == AUDIO_DEVICE_DEFAULT_PLAYBACK ? "System Default Playback Device"
                                                  : "System Default Recording Device";
  }
  auto p = d.physicalNames.find(devid);
  if (p != d.physicalNames.end()) return intern(p->second.first);
  auto o = d.open.find(devid);
  if (o != d.open.end()) {
    // An open device plays on the physical one it was opened on.
    if (!o->second->deviceName.empty()) return intern(o->second->deviceName);
    std::string name;
    if (defaultInfo(false, &name, nullptr) && !name.empty()) return intern(name);
    return "System Default Playback Device";
  }
  SetError("Invalid audio device instance");
  return nullptr;
}

bool GetAudioDeviceFormat(AudioDeviceID devid, AudioSpec* streamFormat, int* sample_frames) {
  if (!streamFormat) return SetError("Parameter 'streamFormat' is invalid");
  if (!audioUp()) return false;
  Devices& d = devices();
  std::lock_guard<std::mutex> g(d.lock);
  auto o = d.open.find(devid);
  if (o != d.open.end()) {
    *streamFormat = o->second->dst;
    if (sample_frames) *sample_frames = o->second->sampleFrames;
    return true;
  }
  SDL_AudioSpec s{};
  bool known = false;
  if (devid == AUDIO_DEVICE_DEFAULT_PLAYBACK || devid == AUDIO_DEVICE_DEFAULT_RECORDING) {
    known = defaultInfo(devid == AUDIO_DEVICE_DEFAULT_RECORDING, nullptr, &s);
  } else {
    auto p = d.physicalNames.find(devid);
    if (p == d.physicalNames.end()) return SetError("Invalid audio device instance");
    const int i = indexOf(p->second.first, p->second.second);
    if (i < 0) return SetError("The audio device is gone");
    known = SDL_GetAudioDeviceSpec(i, p->second.second, &s) == 0 && usableFormat(s);
  }
  if (!known) return SetError("The %s driver does not tell the device's format", SDL_GetCurrentAudioDriver());
  *streamFormat = AudioSpec{AudioFormat(s.format), s.channels, s.freq};
  if (sample_frames) *sample_frames = s.samples;
  return true;
}

bool PauseAudioDevice(AudioDeviceID devid) {
  if (!opened(devid)) return SetError("Invalid audio device instance");
  SDL_PauseAudioDevice(devid, 1);
  return true;
}

bool ResumeAudioDevice(AudioDeviceID devid) {
  if (!opened(devid)) return SetError("Invalid audio device instance");
  SDL_PauseAudioDevice(devid, 0);
  return true;
}

bool AudioDevicePaused(AudioDeviceID devid) {
  return opened(devid) && SDL_GetAudioDeviceStatus(devid) == SDL_AUDIO_PAUSED;
}

AudioStream* CreateAudioStream(const AudioSpec* src_format, const AudioSpec* dst_format) {
  if (!validFormat(src_format, "src_format") || !validFormat(dst_format, "dst_format")) return nullptr;
  // The layer resamples and converts formats but does not remix channels.
  if (src_format->channels != dst_format->channels) {
    SetError("Changing the channel count is not supported");
    return nullptr;
  }
  AudioStream* s = new AudioStream;
  s->src = *src_format;
  s->dst = *dst_format;
  return s;
}

AudioStream* OpenAudioDeviceStream(AudioDeviceID devid, const AudioSpec* streamFormat, AudioStreamCallback callback,
                                   void* userdata) {
  if (!validFormat(streamFormat, "streamFormat") || !audioUp()) return nullptr;
  if (devid == AUDIO_DEVICE_DEFAULT_RECORDING) {
    SetError("Recording is not supported");
    return nullptr;
  }
  std::string name;
  if (devid != AUDIO_DEVICE_DEFAULT_PLAYBACK) {
    std::lock_guard<std::mutex> g(devices().lock);
    auto p = devices().physicalNames.find(devid);
    if (p == devices().physicalNames.end() || p->second.second) {
      SetError("Invalid audio device instance");
      return nullptr;
    }
    name = p->second.first;
  }
  AudioStream* s = new AudioStream;
  s->src = *streamFormat;
  s->callback = callback;
  s->callbackData = userdata;
  s->deviceName = name;
  SDL_AudioSpec want{};
  want.freq = streamFormat->freq;
  want.format = streamFormat->format;
  want.channels = Uint8(streamFormat->channels);
  want.samples = bufferFrames(streamFormat->freq);
  want.callback = feed;
  want.userdata = s;
  SDL_AudioSpec have{};
  // No changes allowed: SDL2 converts to the hardware, the stream sees its own format.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (dev == 0) {
    delete s;
    return nullptr;  // SDL2's reason stays in GetError
  }
  {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    s->dst = AudioSpec{AudioFormat(have.format), have.channels, have.freq};
    s->sampleFrames = have.samples;
    s->device = dev;
  }
  std::lock_guard<std::mutex> g(devices().lock);
  devices().open[dev] = s;
  return s;
}

void DestroyAudioStream(AudioStream* stream) {
  if (!stream) return;
  if (stream->device) {
    // Joins SDL2's audio thread: nothing pulls from the stream afterwards.
    SDL_CloseAudioDevice(stream->device);
    std::lock_guard<std::mutex> g(devices().lock);
    devices().open.erase(stream->device);
  }
  delete stream;
}

AudioDeviceID GetAudioStreamDevice(AudioStream* stream) {
  if (!checked(stream)) return 0;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  if (!stream->device) SetError("Audio stream not bound to an audio device");
  return stream->device;
}

bool GetAudioStreamFormat(AudioStream* stream, AudioSpec* src_format, AudioSpec* dst_format) {
  if (!checked(stream)) return false;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  if (src_format) *src_format = stream->src;
  if (dst_format) *dst_format = stream->dst;
  return true;
}

bool SetAudioStreamFormat(AudioStream* stream, const AudioSpec* src_format, const AudioSpec* dst_format) {
  if (!checked(stream)) return false;
  if (src_format && !validFormat(src_format, "src_format")) return false;
  if (dst_format && !validFormat(dst_format, "dst_format")) return false;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  const AudioSpec src = src_format ? *src_format : stream->src;
  const AudioSpec dst = dst_format ? *dst_format : stream->dst;
  if (stream->device && dst_format &&
      (dst.format != stream->dst.format || dst.channels != stream->dst.channels || dst.freq != stream->dst.freq))
    return SetError("The output format of a device's stream is the device's");
  if (src.channels != dst.channels) return SetError("Changing the channel count is not supported");
  if (src.channels != stream->src.channels) {
    // Whole frames queued keep their channel count, which the output could
    // not play without a remix; frames already played go with the old count.
    if (queuedBytes(*stream) > stream->partial.size())
      return SetError("Changing the channel count is not supported while audio is queued");
    resetQueue(*stream);
  }
  // Bytes of an unfinished frame belong to the old format.
  if (src_format) stream->partial.clear();
  stream->src = src;
  stream->dst = dst;
  return true;
}

float GetAudioStreamFrequencyRatio(AudioStream* stream) {
  if (!checked(stream)) return 0.0f;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  return stream->ratio;
}

bool SetAudioStreamFrequencyRatio(AudioStream* stream, float ratio) {
  if (!checked(stream)) return false;
  if (!(ratio >= 0.01f && ratio <= 100.0f)) return SetError("Frequency ratio must be between 0.01 and 100");
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  stream->ratio = ratio;
  return true;
}

float GetAudioStreamGain(AudioStream* stream) {
  if (!checked(stream)) return -1.0f;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  return stream->gain;
}

bool SetAudioStreamGain(AudioStream* stream, float gain) {
  if (!checked(stream)) return false;
  if (!(gain >= 0.0f)) return SetError("Gain must be >= 0.0f");
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  stream->gain = gain;
  return true;
}

bool PutAudioStreamData(AudioStream* stream, const void* buf, int len) {
  if (!checked(stream)) return false;
  if (len < 0) return SetError("Parameter 'len' is invalid");
  if (len == 0) return true;
  if (!buf) return SetError("Parameter 'buf' is invalid");
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  append(*stream, static_cast<const Uint8*>(buf), size_t(len));
  return true;
}

int GetAudioStreamData(AudioStream* stream, void* buf, int len) {
  if (!checked(stream)) return -1;
  if (!buf || len < 0) return SetError("Parameter 'buf' is invalid"), -1;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  if (stream->device) return SetError("The stream feeds a device"), -1;
  return convert(*stream, static_cast<Uint8*>(buf), len);
}

int GetAudioStreamAvailable(AudioStream* stream) {
  if (!checked(stream)) return -1;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  return available(*stream);
}

int GetAudioStreamQueued(AudioStream* stream) {
  if (!checked(stream)) return -1;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  return int(std::min<size_t>(queuedBytes(*stream), 0x7FFFFFFF));
}

bool FlushAudioStream(AudioStream* stream) {
  if (!checked(stream)) return false;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  // What the filter would look ahead to is silence: the last frames play.
  stream->partial.clear();
  stream->flushed = true;
  return true;
}

bool ClearAudioStream(AudioStream* stream) {
  if (!checked(stream)) return false;
  std::lock_guard<std::recursive_mutex> g(stream->lock);
  resetQueue(*stream);
  return true;
}

bool PauseAudioStreamDevice(AudioStream* stream) {
  if (!checked(stream)) return false;
  if (!stream->device) return SetError("Audio stream not bound to an audio device");
  SDL_PauseAudioDevice(stream->device, 1);
  return true;
}

bool ResumeAudioStreamDevice(AudioStream* stream) {
  if (!checked(stream)) return false;
  if (!stream->device) return SetError("Audio stream not bound to an audio device");
  SDL_PauseAudioDevice(stream->device, 0);
  return true;
}

bool AudioStreamDevicePaused(AudioStream* stream) {
  if (!stream || !stream->device) return false;
  return SDL_GetAudioDeviceStatus(stream->device) == SDL_AUDIO_PAUSED;
}

bool LockAudioStream(AudioStream* stream) {
  if (!checked(stream)) return false;
  stream->lock.lock();
  return true;
}

bool UnlockAudioStream(AudioStream* stream) {
  if (!checked(stream)) return false;
  stream->lock.unlock();
  return true;
}

}  // namespace sdl3
