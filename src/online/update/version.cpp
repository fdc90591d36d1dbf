// The program's version, on its own: the session log and the presence take
// it without the rest of the updater.
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "online/update/update.h"
#include "online/update/update_internal.h"

#ifndef QV_VERSION
#define QV_VERSION "0.0.0"
#endif

namespace rt::update {
namespace {

std::mutex s_lock;
std::optional<std::string> s_version;

}  // namespace

const char* version() {
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_version) {
    const char* forced = getenv("J5_UPDATE_VERSION");
    s_version = forced && *forced ? forced : QV_VERSION;
  }
  return s_version->c_str();
}

void forgetVersion() {
  std::lock_guard<std::mutex> hold(s_lock);
  s_version.reset();
}

}  // namespace rt::update
