// Until file mods land: no mods, the disc as it is.
#include "runtime/base/log.h"
#include "runtime/standins/record.h"
#include "session/filemods.h"

namespace rt::filemods {

void init() {
  standin::record("filemods::init");
  logf("mods", "file mods are not in this build: no mod folder is read, the disc plays as it is");
}

void gameStarted() {}

bool read(disc::Image& image, int, uint64_t offset, void* destination, uint32_t length) {
  return image.read(offset, destination, length);
}

bool replacement(int, const std::string&, std::string&) { return false; }

}  // namespace rt::filemods
