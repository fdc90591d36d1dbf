// Where the slot files live and the labels the menu and hotkeys show.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "mods/states/states_internal.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"

#ifndef QV_GAME_ID
#define QV_GAME_ID "GKVE7Q"
#endif

namespace rt::state {
namespace detail {
namespace {

std::optional<std::string> s_dir;

struct Label {
  bool present = false;
  timespec written{};
  std::string text;
};
// Indexed by the slot number itself, 1 to kSlots, so entry 0 stays unused.
Label s_labels[kSlots + 1];

std::string chooseDir() {
  if (const char* dir = getenv("J5_STATE_DIR"); dir && *dir) return dir;
  if (settings::automatedRun()) return "build/test_cache/states";
  return mods::userDir() + "states";
}

}  // namespace

// The folder is chosen once and kept: a later change of J5_STATE_DIR has no effect until
// forgetSlotsForTest clears it.
const std::string& stateDir() {
  if (!s_dir) {
    s_dir = chooseDir();
    // A folder that cannot be made shows later, as a failed load or write.
    std::error_code ignored;
    std::filesystem::create_directories(*s_dir, ignored);
  }
  return *s_dir;
}

void forgetSlotsForTest() {
  s_dir.reset();
  for (Label& l : s_labels) l = Label{};
}

}  // namespace detail

std::string slotPath(i32 slot) {
  char name[48];
  // The leading slash joins the name to a folder given without one; slot 2 gives
  // "/GKVE7Q_slot2.j5s" with the default id.
  snprintf(name, sizeof name, "/%s_slot%d.j5s", QV_GAME_ID, slot);
  return detail::stateDir() + name;
}

std::string slotInfo(i32 slot) {
  using namespace detail;
  // Must come before the lookup below, since the slot indexes s_labels directly.
  if (slot < 1 || slot > kSlots) return {};
  const std::string path = slotPath(slot);
  struct stat st{};
  const bool present = stat(path.c_str(), &st) == 0;
  Label& l = s_labels[slot];
  const timespec written = present ? st.st_mtim : timespec{};
  // Nanoseconds count too, so a slot saved twice within one second still gets its new label.
  const bool same = l.present == present && l.written.tv_sec == written.tv_sec && l.written.tv_nsec == written.tv_nsec;
  // A missing file answers from the cache, but a present file with an empty label is read again at
  // each call, even when its time stands still.
  if (same && (!present || !l.text.empty())) return l.text;
  l.present = present;
  l.written = written;
  l.text.clear();
  if (!present) return l.text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    Header h{};
    const bool whole = fread(&h, 1, sizeof h, f) == sizeof h;
    fclose(f);
    // A short file or other magic leaves the label empty.
    if (whole && memcmp(h.magic, "J5ST", 4) == 0) l.text = labelFor(h, hostLayout());
  }
  return l.text;
}

}  // namespace rt::state
