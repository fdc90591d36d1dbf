#pragma once
// Whole-file writes that never leave a file half-written.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace rt {

// Writes `text` under a temporary name beside `path`, flushes it to the disk
// and renames it over `path`, so a crash, a kill or a full disk leaves the
// old file whole. The old file's permissions are kept. 0, or the errno of
// the step that failed (the temporary file is then removed).
int replaceFile(const std::string& path, const std::string& text);

// The same for a secret: the file and its temporary file are owner-only
// (0600) from their creation, whatever mode the old file had.
int replacePrivateFile(const std::string& path, const std::string& text);

// Creates or truncates `path`, writes all `len` bytes and flushes them to
// the disk; a short write or a failed flush or close is an error. 0, or the
// errno of the step that failed (what was written stays).
int writeFileSynced(const std::string& path, const void* data, size_t len, mode_t mode = 0644);

}  // namespace rt
