#pragma once
// What the updater's check and installation share.
#include <functional>
#include <string>

#include "online/update/update.h"

namespace rt::update {

// The release found by the last check, as the installation needs it.
struct Release {
  std::string assetUrl;
  std::string sumsUrl;
  std::string assetName;
  u64 assetSize = 0;
};

// Applies `change` to the record under the updater's lock.
void set(const std::function<void(Status&)>& change);
// The installation's copy of the last release, taken under the lock.
Release release();

// The next version() decides again (tests).
void forgetVersion();

// "Quorvane/" and the version.
std::string userAgent();
// The repository's web page ("https://host/owner/name").
std::string repositoryPage();

// Logs the reason and makes the record Failed with it.
void fail(const std::string& message);

// The installation itself, on its worker thread.
void installWorker();

// The expected digest of `name` in a SHA256SUMS list, or empty: a line of
// 64 characters, a space, an optional mode character ("*" or a second
// space) and the name.
std::string expectedDigest(const std::string& sums, const std::string& name);

// A detached worker thread, counted so that tests can wait for it; false
// when the system gave no thread.
bool startWorker(void (*work)());

}  // namespace rt::update
