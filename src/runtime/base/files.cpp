/*
 * Writes whole files through raw descriptors and hands failures back as errno values. A
 * replacement fills a temporary file next to the target, syncs and closes it, and only then
 * renames it into place; the synced writer shares that write, sync and close sequence but works on
 * the target itself.
 */
#include "runtime/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace rt {

namespace {

int writeAll(int fd, const char* data, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A zero-byte result sets no errno, so it is turned into EIO instead of being retried without
    // end.
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

// Every byte, flushed to the disk, and the file closed; 0 or the first errno.
int finish(int fd, int err, const char* data, size_t len) {
  if (!err) err = writeAll(fd, data, len);
  if (!err && fsync(fd) != 0) err = errno;
  // The descriptor is closed even after an earlier error, and that earlier errno wins over one
  // from close.
  if (close(fd) != 0 && !err) err = errno;
  return err;
}

int replace(const std::string& path, const std::string& text, bool ownerOnly) {
  std::string tmp = path + ".tmp-" + std::to_string(getpid());
  mode_t mode = ownerOnly ? 0600 : 0644;
  struct stat st;
  if (!ownerOnly && stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // A temporary file left by an earlier run may have other permissions.
  if (ownerOnly) unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (ownerOnly ? O_EXCL : 0), mode);
  if (fd < 0) return errno;
  // If fchmod fails, its errno goes in as `err`: finish() then writes nothing but still closes the
  // descriptor.
  int err = finish(fd, ownerOnly && fchmod(fd, 0600) != 0 ? errno : 0, text.data(), text.size());
  if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) unlink(tmp.c_str());
  return err;
}

}  // namespace

int replaceFile(const std::string& path, const std::string& text) { return replace(path, text, false); }

int replacePrivateFile(const std::string& path, const std::string& text) { return replace(path, text, true); }

int writeFileSynced(const std::string& path, const void* data, size_t len, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  return finish(fd, 0, static_cast<const char*>(data), len);
}

}  // namespace rt
