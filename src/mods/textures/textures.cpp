// Which pack folders load, in which order, and the switches over them. Every
// pack goes to zezedo's registry at priority 0; hiding raises the registry's
// floor above it, so the packs stay loaded and come back at once.
#include "mods/textures/textures.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "input/neighbours.h"
#include "mods/packs/packs.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"
#include "zezedo/texture_packs.h"

namespace rt::mods {
namespace {

namespace zt = zezedo::texture;

constexpr int32_t kPackPriority = 0;
constexpr int32_t kShownFloor = INT32_MIN;
// Above the packs, below the program's own replacements (button prompts,
// the radio picture at 1000), which stay while the packs are hidden.
constexpr int32_t kHiddenFloor = 1;
// Prefetch takes at most half the memory, and never more than this.
constexpr u64 kPrefetchCap = 4ull << 30;

std::vector<PackInfo> s_packs;
std::vector<zt::ReplacementGroupRef> s_groups;  // one per entry of s_packs
bool s_zezedo = false;
bool s_packsHidden = false;
u64 s_hits = 0, s_published = 0, s_publishedBytes = 0, s_pending = 0;

void unload() {
  for (const zt::ReplacementGroupRef& group : s_groups) zt::unregister_replacements(*group);
  zt::clear_prefetched_replacements();
  s_groups.clear();
  s_packs.clear();
}

void showAgain() {
  if (!s_packsHidden) return;
  s_packsHidden = false;
  zt::set_replacement_priority_floor(kShownFloor);
}

// J5_TEXTURES_DIR when set (empty: no root); an automated run takes the
// user folder's only with J5_TEXTURES, so a player's packs never reach a test.
std::string texturesRoot() {
  if (const char* dir = getenv("J5_TEXTURES_DIR")) return dir;
  if (settings::automatedRun() && !envFlag("J5_TEXTURES")) return {};
  return texturesDir();
}

u64 prefetchBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kPrefetchCap;
  return std::min(u64(pages) * u64(pageSize) / 2, kPrefetchCap);
}

void load() {
  unload();
  std::vector<PackInfo> candidates;
  if (const std::string root = texturesRoot(); !root.empty())
    for (std::string& folder : packFolders(root)) candidates.push_back({std::move(folder), 0, false});
  if (const std::string chosen = settings::get().textures_folder; !chosen.empty()) {
    std::string folder;
    if (textureFolderKind(chosen, &folder) == 0)
      logf("mods", "texture folder %s: not found", chosen.c_str());
    else
      candidates.push_back({folder, 0, true});
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    bool again = false;
    for (size_t j = 0; j < i && !again; ++j) again = sameFolder(candidates[j].path, candidates[i].path);
    if (again) continue;
    PackInfo pack = candidates[i];
    zt::ReplacementGroupRef group = zt::load_replacement_group(pack.path, kPackPriority);
    pack.textures = zt::replacement_count(*group);
    logf("mods", "texture pack %s: %zu textures%s", pack.path.c_str(), size_t(pack.textures),
         pack.chosen ? " (chosen folder)" : "");
    s_groups.push_back(std::move(group));
    s_packs.push_back(std::move(pack));
  }
  if (settings::get().prefetch_textures && !s_packs.empty()) zt::prefetch_replacements(prefetchBudget());
}

}  // namespace

void texturesInit() {
  s_zezedo = true;
  input::neighbours().toggleTexturesShown = toggleTexturesShown;
  if (settings::get().custom_textures) load();
}

void setTexturesEnabled(bool on) {
  if (!s_zezedo) return;
  showAgain();
  if (on)
    load();
  else
    unload();
}

void reloadTextures() {
  if (s_zezedo && settings::get().custom_textures) load();
}

std::string toggleTexturesShown() {
  if (!s_zezedo) return "TEXTURE PACKS: NOT AVAILABLE";
  settings::Settings& s = settings::get();
  if (s.custom_textures) {
    if (s_packs.empty()) return "NO TEXTURE PACK FOUND";
    s_packsHidden = !s_packsHidden;
    zt::set_replacement_priority_floor(s_packsHidden ? kHiddenFloor : kShownFloor);
    logf("mods", "texture packs %s by the hotkey", s_packsHidden ? "hidden" : "shown");
    return s_packsHidden ? "TEXTURE PACKS OFF" : "TEXTURE PACKS ON";
  }
  s.custom_textures = true;
  settings::save();
  showAgain();
  load();
  logf("mods", "texture packs: turned on by the hotkey");
  return s_packs.empty() ? "NO TEXTURE PACK FOUND" : "TEXTURE PACKS ON";
}

bool texturesHidden() { return s_packsHidden; }

const std::vector<PackInfo>& loadedPacks() { return s_packs; }

std::string findPackFile(const std::string& fileName) {
  for (const PackInfo& pack : s_packs)
    if (std::string path = findFileIn(pack.path, fileName); !path.empty()) return path;
  return {};
}

u64 loadedTextureCount() {
  u64 n = 0;
  for (const PackInfo& pack : s_packs) n += pack.textures;
  return n;
}

void textureFrame(bool afterEnd) {
  if (s_packs.empty()) return;
  const zezedo::gx::ReplacementFrameStats st = zezedo::gx::replacement_frame_stats();
  if (!afterEnd) {
    s_hits += st.resolved;
    return;
  }
  s_published += st.published;
  s_publishedBytes += st.publishedBytes;
  s_pending = st.pendingLoads;
}

std::string textureStats() {
  char line[160];
  snprintf(line, sizeof line, "replacements: %llu bound, %llu loaded (%llu MiB), %llu loading",
           static_cast<unsigned long long>(s_hits), static_cast<unsigned long long>(s_published),
           static_cast<unsigned long long>(s_publishedBytes >> 20), static_cast<unsigned long long>(s_pending));
  return line;
}

void texturesResetForTest() {
  unload();
  showAgain();
  s_zezedo = false;
  input::neighbours().toggleTexturesShown = nullptr;
  s_hits = s_published = s_publishedBytes = s_pending = 0;
}

}  // namespace rt::mods
