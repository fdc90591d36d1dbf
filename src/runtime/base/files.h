#pragma once
// Whole-file writes that never leave a file half-written.
#include <string>

namespace rt {

// Writes `text` under a temporary name beside `path`, flushes it to the disk
// and renames it over `path`, so a crash, a kill or a full disk leaves the
// old file whole. The old file's permissions are kept. 0, or the errno of
// the step that failed (the temporary file is then removed).
int replaceFile(const std::string& path, const std::string& text);

}  // namespace rt
