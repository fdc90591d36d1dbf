// The installation: the release's checksum list, the download beside the
// AppImage, its size and digest, and the one rename that puts it in place.
// Until that rename the running AppImage is untouched; a download that
// fails any test is removed, and it is never executable before it passed.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "online/http/http.h"
#include "online/update/sha256.h"
#include "online/update/update_internal.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"

namespace rt::update {
namespace {

constexpr int kSumsTimeout = 30;
constexpr size_t kDigestLength = 64;

// Used for the error text. "/opt/app.AppImage" gives "/opt", "/app" gives "/" because the root's
// slash is kept, and a name without a slash gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Drops what is not the digest's text: carriage returns and spaces at the end.
std::string trimEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A failed stat reads as 0 bytes, which the size test below rejects whenever the release states a
// size.
u64 sizeOnDisk(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? u64(st.st_size) : 0;
}

// Leaves the running version for the next start, where init() reads and deletes the file. The name
// is appended directly, so the folder must end in a separator. A failed write costs only the
// notice, not the installation.
void writeMarker() {
  const std::string dir = mods::userDir();
  if (dir.empty()) return;
  if (FILE* f = fopen((dir + "updated-from.txt").c_str(), "wbe")) {
    fputs(version(), f);
    fclose(f);
  }
}

}  // namespace

// State and text change under one lock, so a reader never sees Failed with an older message.
// install() accepts Failed as a starting point, which is what makes a retry possible.
void fail(const std::string& message) {
  logf("update", "failed: %s", message.c_str());
  set([&](Status& s) {
    s.state = State::Failed;
    s.error = message;
  });
}

// Accepts lines of a 64-character digest, a space, at most one more character, then the name. For
// a name of 10 characters the line must have 75 or 76. Requiring the exact length keeps a longer
// name with the same ending from matching. With duplicates the last line wins; no match gives an
// empty string.
std::string expectedDigest(const std::string& sums, const std::string& name) {
  std::string digest;
  size_t start = 0;
  while (start <= sums.size()) {
    size_t end = sums.find('\n', start);
    if (end == std::string::npos) end = sums.size();
    const std::string line = trimEnd(sums.substr(start, end - start));
    start = end + 1;
    const size_t length = line.size();
    if (line.find(' ') != kDigestLength) continue;
    if (length != name.size() + kDigestLength + 1 && length != name.size() + kDigestLength + 2) continue;
    if (line.compare(length - name.size(), name.size(), name) != 0) continue;
    digest = line.substr(0, kDigestLength);
  }
  return digest;
}

void installWorker() {
  const Release r = release();
  const std::string app = getenv("APPIMAGE") ? getenv("APPIMAGE") : "";

  http::Request sumsRequest;
  sumsRequest.url = r.sumsUrl;
  sumsRequest.userAgent = userAgent();
  sumsRequest.timeout = kSumsTimeout;
  const http::Response sums = http::fetch(sumsRequest);
  // A failed fetch, another status and an unlisted name all end as an empty string, so nothing is
  // downloaded without a digest to compare with.
  const std::string expected = sums.ok && sums.status == 200 ? expectedDigest(sums.body, r.assetName) : "";
  if (expected.empty()) {
    fail("The release's checksum list could not be read. Try again later, or download it from the release page.");
    return;
  }

  // The same folder means the same file system, which rename() needs to swap the file in one step.
  // init() deletes a leftover by this very suffix.
  const std::string download = app + ".download";
  // Not executable yet: the mode changes only once the digest matched.
  FILE* file = app.empty() ? nullptr : fopen(download.c_str(), "wbe");
  if (!file) {
    fail("Quorvane cannot write next to its AppImage (" + folderOf(app) +
         "). Download the update from the release page.");
    return;
  }
  logf("update", "downloading %s", r.assetName.c_str());
  http::Request get;
  get.url = r.assetUrl;
  get.userAgent = userAgent();
  get.file = file;
  const u64 stated = r.assetSize;
  get.progress = [stated](u64 received, u64 total) {
    set([&](Status& s) {
      s.received = received;
      s.total = total ? total : stated;
    });
    return true;
  };
  const http::Response answer = http::fetch(get);
  // Closing writes out what is still buffered, so a full disk may show only here. It has to come
  // before the size is read.
  const bool flushed = fclose(file) == 0;
  const u64 size = sizeOnDisk(download);
  std::error_code ignored;
  if (!answer.ok) {
    std::filesystem::remove(download, ignored);
    fail("The download stopped (no connection?). Try again.");
    return;
  }
  if (answer.status != 200 || !flushed || (stated != 0 && stated != size)) {
    std::filesystem::remove(download, ignored);
    fail("The download was incomplete. Try again.");
    return;
  }

  set([](Status& s) { s.state = State::Verifying; });
  // The digest is taken from the file on disk, so it covers what was written and not just what
  // arrived. An unreadable file gives an empty digest, which cannot equal the non-empty expected
  // one.
  const std::string digest = sha256File(download);
  if (digest != expected) {
    logf("update", "checksum %s, expected %s", digest.c_str(), expected.c_str());
    std::filesystem::remove(download, ignored);
    fail("The download does not match the release's checksum. Try again.");
    return;
  }
  logf("update", "%s: %llu bytes, checksum matches", r.assetName.c_str(), static_cast<unsigned long long>(size));
  // A file that cannot be made executable must not replace the program.
  if (chmod(download.c_str(), 0755) != 0 || rename(download.c_str(), app.c_str()) != 0) {
    std::filesystem::remove(download, ignored);
    fail("Could not replace the AppImage (" + app + "). Download it from the release page.");
    return;
  }
  logf("update", "%s replaced", app.c_str());
  // Written only after the rename; earlier, a failed installation would be announced as an update
  // at the next start.
  writeMarker();
  set([](Status& s) { s.state = State::Installed; });
}

}  // namespace rt::update
