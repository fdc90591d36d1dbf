#pragma once
// Whole-file writes that never leave a file half-written.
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

}  // namespace rt
