/*
 * Reads and writes whole files or exact byte ranges through SDL streams, and replaces files by way
 * of a temporary one. The exact loops carry the transfers; the whole-file functions add opening,
 * directory creation and the turning of exceptions into SDL error text. An atomic write goes from
 * open_atomic_file to writes on the writer's stream to commit, and the writer owns the stream and
 * the temporary file until then. The only shared state is an atomic counter that keeps temporary
 * names apart.
 */
#include "zezedo/lib/host/io.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "platform/sdl/filesystem.h"
#include "platform/sdl/init.h"
#include "platform/sdl/random.h"

namespace zezedo::io {
namespace {

std::atomic<uint64_t> s_temporaryFileCounter{0};

// Offsets here are unsigned, while SDL seeks with a signed 64-bit value; a larger offset would
// turn negative in the cast.
constexpr uint64_t kMaxSignedOffset = uint64_t(INT64_MAX);

bool invalid_parameter(const char* name) { return sdl3::SetError("Parameter '%s' is invalid", name); }

// Closing can overwrite the error text; the reason the caller wants is the
// one from before.
void close_keeping_error(Stream& stream) {
  // GetError points into a buffer that SDL may overwrite, so the text is copied before the close.
  // It goes back in through "%s" so that a percent sign in a path is not taken as a format.
  const std::string reason = sdl3::GetError();
  stream.reset();
  sdl3::SetError("%s", reason.c_str());
}

void remove_keeping_error(const std::string& path) {
  const std::string reason = sdl3::GetError();
  sdl3::RemovePath(path.c_str());
  sdl3::SetError("%s", reason.c_str());
}

// Reads `src` to its end into `dst` through one buffer.
bool copy_stream(sdl3::IOStream* src, sdl3::IOStream* dst) {
  if (!dst) return invalid_parameter("stream");
  std::array<uint8_t, 64 * 1024> buffer{};
  for (;;) {
    const size_t got = sdl3::ReadIO(src, buffer.data(), buffer.size());
    if (got == 0) break;
    if (!write_exact(dst, buffer.data(), got)) return false;
  }
  // A read of 0 bytes means either the end or an error, so the stream's status decides which one
  // it was.
  return sdl3::GetIOStatus(src) == sdl3::IO_STATUS_EOF;
}

}  // namespace

void StreamDeleter::operator()(sdl3::IOStream* stream) const {
  if (stream) sdl3::CloseIO(stream);
}

std::string fs_path_to_string(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::filesystem::path fs_path_from_string(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

Stream open_file(const std::filesystem::path& path, const char* mode) {
  return Stream(sdl3::IOFromFile(fs_path_to_string(path).c_str(), mode));
}

bool read_exact(sdl3::IOStream* stream, void* dst, size_t length) {
  if (!stream) return invalid_parameter("stream");
  if (!dst && length != 0) return invalid_parameter("dst");
  auto* out = static_cast<uint8_t*>(dst);
  while (length > 0) {
    const size_t got = sdl3::ReadIO(stream, out, length);
    if (got == 0) return false;
    out += got;
    length -= got;
  }
  return true;
}

bool write_exact(sdl3::IOStream* stream, const void* src, size_t length) {
  if (!stream) return invalid_parameter("stream");
  if (!src && length != 0) return invalid_parameter("src");
  auto* in = static_cast<const uint8_t*>(src);
  while (length > 0) {
    const size_t put = sdl3::WriteIO(stream, in, length);
    if (put == 0) return false;
    in += put;
    length -= put;
  }
  return true;
}

bool read_at(sdl3::IOStream* stream, uint64_t offset, void* dst, size_t length) {
  if (offset > kMaxSignedOffset) return sdl3::SetError("Read offset is too large");
  if (sdl3::SeekIO(stream, int64_t(offset), sdl3::IO_SEEK_SET) != int64_t(offset)) return false;
  return read_exact(stream, dst, length);
}

bool write_at(sdl3::IOStream* stream, uint64_t offset, const void* src, size_t length) {
  if (offset > kMaxSignedOffset) return sdl3::SetError("Write offset is too large");
  if (sdl3::SeekIO(stream, int64_t(offset), sdl3::IO_SEEK_SET) != int64_t(offset)) return false;
  return write_exact(stream, src, length);
}

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
  try {
    Stream stream = open_file(path, "rb");
    if (!stream) return std::nullopt;
    const int64_t size = sdl3::GetIOSize(stream.get());
    if (size < 0) return std::nullopt;
    // An empty file gives an empty vector, not nullopt: read_exact accepts a null pointer when the
    // length is 0.
    std::vector<uint8_t> data(size_t(size), 0);
    if (!read_exact(stream.get(), data.data(), data.size())) return std::nullopt;
    return data;
  } catch (const std::exception& e) {
    sdl3::SetError("Failed to read file: %s", e.what());
    return std::nullopt;
  }
}

bool create_directories(const std::filesystem::path& path) {
  // A bare file name has an empty parent path, which means the current directory and needs nothing
  // created.
  if (path.empty()) return true;
  std::string text;
  try {
    text = fs_path_to_string(path);
  } catch (const std::exception& e) {
    return sdl3::SetError("Failed to encode directory path: %s", e.what());
  }
  return sdl3::CreateDirectory(text.c_str());
}

bool write_file(const std::filesystem::path& path, std::span<const uint8_t> data) {
  try {
    if (!io::create_directories(path.parent_path())) return false;
    Stream stream = open_file(path, "wb");
    if (!stream) return false;
    bool ok = (!data.data() && !data.empty()) ? invalid_parameter("src")
                                               : write_exact(stream.get(), data.data(), data.size());
    if (!ok) {
      close_keeping_error(stream);
      return false;
    }
    // Buffered bytes may reach the file only at the close, so its result is the result of the
    // write. release() gives the stream up first, or the deleter would close it a second time.
    return sdl3::CloseIO(stream.release());
  } catch (const std::exception& e) {
    return sdl3::SetError("Failed to write file: %s", e.what());
  }
}

AtomicFileWriter::AtomicFileWriter(Stream stream_, std::string tempPath_, std::string destPath_)
    : stream(std::move(stream_)), tempPath(std::move(tempPath_)), destPath(std::move(destPath_)) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : stream(std::move(other.stream)), tempPath(std::move(other.tempPath)), destPath(std::move(other.destPath)) {
  // A moved-from string has no guaranteed content. Without the clear, the other writer's
  // destructor could remove the temporary file that this one now owns.
  other.tempPath.clear();
  other.destPath.clear();
}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this == &other) return *this;
  discard();
  stream = std::move(other.stream);
  tempPath = std::move(other.tempPath);
  destPath = std::move(other.destPath);
  other.tempPath.clear();
  other.destPath.clear();
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Closes before removing, and takes an empty tempPath to mean that there is no file to remove, so
// calling it again or on a moved-from writer does nothing.
void AtomicFileWriter::discard() {
  stream.reset();
  if (!tempPath.empty()) {
    sdl3::RemovePath(tempPath.c_str());
    tempPath.clear();
  }
  destPath.clear();
}

// Renames only after flush and close have both succeeded, so an incomplete file does not replace
// the destination. Success or failure, the writer ends up closed and empty; a second commit fails
// at the first check.
bool AtomicFileWriter::commit() {
  if (!stream) return sdl3::SetError("Atomic file writer is not open");
  std::string reason;
  const bool flushed = sdl3::FlushIO(stream.get());
  // Saved now because the close below may replace the text. When the flush worked, the text is
  // read after the failed close or rename instead, but still before discard touches the file.
  if (!flushed) reason = sdl3::GetError();
  const bool closed = sdl3::CloseIO(stream.release());
  if (flushed && closed && sdl3::RenamePath(tempPath.c_str(), destPath.c_str())) {
    tempPath.clear();
    destPath.clear();
    return true;
  }
  if (flushed) reason = sdl3::GetError();
  discard();
  if (!reason.empty()) sdl3::SetError("%s", reason.c_str());
  return false;
}

AtomicFileWriter open_atomic_file(const std::filesystem::path& destination, AtomicFileMode mode) {
  try {
    if (!io::create_directories(destination.parent_path())) return {};
    const std::string dest = fs_path_to_string(destination);

    Stream temp;
    std::string tempPath;
    // Mode x refuses a file that exists, so a name already taken costs one attempt and the next
    // counter value gives another. With random 5 and counter 3 the suffix is 5 * 2^32 + 3 =
    // 21474836483.
    for (int attempt = 0; attempt < 32 && !temp; ++attempt) {
      const uint64_t random = sdl3::rand_bits();
      const uint64_t counter = s_temporaryFileCounter.fetch_add(1);
      tempPath = dest + ".tmp-" + std::to_string((random << 32) ^ counter);
      temp = open_file(fs_path_from_string(tempPath), "wb+x");
    }
    if (!temp) return {};
    if (mode == AtomicFileMode::Replace) return AtomicFileWriter(std::move(temp), std::move(tempPath), dest);

    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::status(destination, ec));
    // A missing destination may show up in ec as well as in the status, and is no failure yet:
    // CopyIfExists then starts empty, while CopyExisting goes on to fail at opening the source.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      temp.reset();
      sdl3::RemovePath(tempPath.c_str());
      sdl3::SetError("Failed to inspect destination: %s", ec.message().c_str());
      return {};
    }
    if (mode == AtomicFileMode::CopyExisting || exists) {
      Stream source = open_file(destination, "rb");
      const bool copied = source && copy_stream(source.get(), temp.get()) &&
                          sdl3::SeekIO(temp.get(), 0, sdl3::IO_SEEK_SET) == 0;
      if (!copied) {
        close_keeping_error(source);
        close_keeping_error(temp);
        remove_keeping_error(tempPath);
        return {};
      }
    }
    return AtomicFileWriter(std::move(temp), std::move(tempPath), dest);
  } catch (const std::exception& e) {
    sdl3::SetError("Failed to open atomic file: %s", e.what());
    return {};
  }
}

bool write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> data) {
  AtomicFileWriter writer = open_atomic_file(path, AtomicFileMode::Replace);
  if (!writer) return false;
  if (!data.data() && !data.empty()) return invalid_parameter("src");
  if (!write_exact(writer.get(), data.data(), data.size())) return false;
  return writer.commit();
}

namespace internal {
uint64_t peek_temporary_counter() { return s_temporaryFileCounter.load(); }
}  // namespace internal

}  // namespace zezedo::io
