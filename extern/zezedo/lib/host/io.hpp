#pragma once
// The layer's file functions over SDL's streams. Nothing throws out of
// here: failures come back as false, null or an empty optional, with the
// reason in SDL's error text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl/iostream.h"

namespace zezedo::io {

struct StreamDeleter {
  void operator()(sdl3::IOStream* stream) const;
};
using Stream = std::unique_ptr<sdl3::IOStream, StreamDeleter>;

std::string fs_path_to_string(const std::filesystem::path& path);
std::filesystem::path fs_path_from_string(std::string_view text);

Stream open_file(const std::filesystem::path& path, const char* mode);

// Loop until every byte has moved; a transfer of 0 bytes gives up.
bool read_exact(sdl3::IOStream* stream, void* dst, size_t length);
bool write_exact(sdl3::IOStream* stream, const void* src, size_t length);
bool read_at(sdl3::IOStream* stream, uint64_t offset, void* dst, size_t length);
bool write_at(sdl3::IOStream* stream, uint64_t offset, const void* src, size_t length);

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path);
bool create_directories(const std::filesystem::path& path);
// Not atomic: a reader may see a partly written file.
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> data);

// What the temporary file of an atomic write starts with.
enum class AtomicFileMode : uint32_t {
  Replace = 0,       // nothing
  CopyIfExists = 1,  // the destination, when there is one
  CopyExisting = 2,  // the destination, which must be readable
};

// A new version of a file, written under a temporary name beside it and
// renamed over it by commit(). Dropped uncommitted, it leaves the
// destination as it was and no temporary file behind.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(Stream stream, std::string tempPath, std::string destPath);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  bool is_open() const { return stream != nullptr; }
  explicit operator bool() const { return is_open(); }
  sdl3::IOStream* get() const { return stream.get(); }
  const std::string& temp_path() const { return tempPath; }
  const std::string& dest_path() const { return destPath; }

  bool commit();
  void discard();

 private:
  Stream stream;
  std::string tempPath;
  std::string destPath;
};

AtomicFileWriter open_atomic_file(const std::filesystem::path& destination, AtomicFileMode mode);
bool write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> data);

namespace internal {
// The next value of the counter that makes temporary names differ, for tests
// that take a name before the writer tries it.
uint64_t peek_temporary_counter();
}  // namespace internal

}  // namespace zezedo::io
