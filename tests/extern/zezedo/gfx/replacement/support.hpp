/*
 * Gives the tests real files to load and stands in for the log and texture sinks of the layer.
 * LogCapture and RecordingUploader put themselves into process-wide hooks when built and clear
 * them when destroyed, so one of each should live at a time, and workers must be stopped before
 * they go. Both take a mutex, as calls may come from loader threads while a test reads the
 * results. DdsBuilder is filled in field by field and turned into a file image by bytes(), which
 * write_bytes or an in-memory source can then serve.
 */
#pragma once
// What the texture-replacement tests share: temporary folders, hand-made
// DDS files, ImageMagick runs, captured log lines and a recording uploader.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/replacement/replacement_upload.hpp"

namespace qvtest {

// Owns the folder: it is created with the object and deleted with all its contents in the
// destructor, so a copy must not be made.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-texpack-XXXXXX").string();
    // mkdtemp replaces the six X in place, hence the writable string, and returns the same buffer.
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken rights from the folder, and without them its contents could not be
    // listed and removed. The error codes keep the destructor from throwing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete on return. An
  // existing file is replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns what the command wrote to standard output. Its exit status is dropped, so a failure
// shows only in the text.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Keeps spaces and $ from the shell. The path itself must hold no single quote, which would end
// the quoting.
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A DDS file field by field, so tests can break one field at a time.
struct DdsBuilder {
  uint32_t flags = 0x1007;
  uint32_t width = 4, height = 4, mips = 0;
  uint32_t pfFlags = 0x4;
  char fourcc[5] = "DXT1";
  uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
  uint32_t caps = 0x1000, caps2 = 0;
  // Adds the 20-byte extension after the 128-byte header. fourcc is not changed by it and has to
  // be set separately.
  bool dx10 = false;
  uint32_t dxgi = 0, dimension = 3, arraySize = 1;
  uint64_t dataBytes = 0;  // zero bytes of data after the headers

  DdsBuilder& rgba() {
    pfFlags = 0x41;
    std::memset(fourcc, 0, 4);
    // The masks put red in the lowest byte, so the pixels lie in memory as R, G, B, A.
    bits = 32, r = 0xFF, g = 0xFF00, b = 0xFF0000, a = 0xFF000000;
    return *this;
  }
  // Changes the header only; dataBytes has to be set to the size of all levels by the caller.
  DdsBuilder& mipmapped(uint32_t count) {
    mips = count;
    flags |= 0x20000;
    caps |= 0x400008;
    return *this;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(dx10 ? 148 : 128, 0);
    // Copies the value in the host's byte order, which fits the little-endian format on a
    // little-endian host.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, 124), put(8, flags), put(12, height), put(16, width), put(28, mips);
    put(76, 32), put(80, pfFlags);
    std::memcpy(out.data() + 84, fourcc, 4);
    put(88, bits), put(92, r), put(96, g), put(100, b), put(104, a), put(108, caps), put(112, caps2);
    // Offset 136 is not written and stays zero.
    if (dx10) put(128, dxgi), put(132, dimension), put(140, arraySize);
    // The size is the headers plus dataBytes: a 64x32 RGBA file with three levels has 128 + 10752
    // = 10880 bytes.
    out.resize(out.size() + dataBytes, 0);
    return out;
  }
};

// Log lines of the layer, as "module: message".
struct LogCapture {
  // Static because the log callback is a plain function pointer: its lambda can capture nothing
  // and so cannot reach an object.
  static inline std::mutex mutex;
  static inline std::vector<std::string> lines;
  LogCapture() {
    {
      std::lock_guard lock(mutex);
      lines.clear();
    }
    zezedo::g_config.logLevel = ZEZEDO_LOG_DEBUG;
    zezedo::g_config.logCallback = [](ZezedoLogLevel, const char* module, const char* message, uint32_t length) {
      std::lock_guard lock(mutex);
      // Built from the given length, so the message need not end in a zero.
      lines.push_back(std::string(module) + ": " + std::string(message, length));
    };
  }
  ~LogCapture() { zezedo::g_config.logCallback = nullptr; }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  size_t count(const std::string& part) const {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> matching(const std::string& part) const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

// Records every texture the replacement code asks for.
struct RecordingUploader : zezedo::gfx::TextureUploader {
  std::mutex mutex;
  // labels and bytes grow together under one lock, so the same index in both describes the same
  // texture.
  std::vector<std::string> labels;
  std::vector<uint64_t> bytes;
  zezedo::gfx::TextureRef create_converted(const std::string& label,
                                              const zezedo::gfx::ConvertedTexture& t) override {
    std::lock_guard lock(mutex);
    labels.push_back(label);
    bytes.push_back(t.data.size());
    // The object carries the description only; no pixels are kept and no graphics device is
    // needed.
    auto ref = std::make_shared<zezedo::gfx::TextureObject>();
    ref->isReplacement = true, ref->label = label, ref->format = t.format, ref->width = t.width, ref->height = t.height, ref->mipCount = t.mips;
    return ref;
  }
  zezedo::gfx::TextureRef create_static(const std::string& label, uint32_t w, uint32_t h, uint32_t mips,
                                           uint32_t gxFormat, zezedo::gfx::TextureFormat format,
                                           std::span<const uint8_t> data) override {
    std::lock_guard lock(mutex);
    labels.push_back(label);
    bytes.push_back(data.size());
    auto ref = std::make_shared<zezedo::gfx::TextureObject>();
    ref->isReplacement = true, ref->label = label, ref->format = format, ref->width = w, ref->height = h, ref->mipCount = mips;
    ref->gxFormat = gxFormat;
    return ref;
  }
  // The layer keeps this bare pointer, so the object must stay in place until its destructor takes
  // the pointer back.
  RecordingUploader() { zezedo::gfx::set_texture_uploader(this); }
  ~RecordingUploader() override { zezedo::gfx::set_texture_uploader(nullptr); }
};

}  // namespace qvtest
