// Texture packs copied file by file into the textures folder. A file that
// is already there with its size is not copied again, so a copy that
// stopped (an error, the program ending) picks up where it was.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "mods/dolphin/dolphin_internal.h"
#include "mods/packs/packs.h"
#include "runtime/base/log.h"

namespace rt::mods {

namespace fs = std::filesystem;

namespace {

struct Item {
  fs::path source, target;
  u64 size = 0;
};

// The background copy and its lock outlive everything: a copy still running
// when the program ends must not find them destroyed.
CopyProgress& s_copy = *new CopyProgress;
std::mutex& s_copyMutex = *new std::mutex;

std::vector<Item> listItems(const std::vector<DolphinPack>& packs, const fs::path& root) {
  std::vector<Item> items;
  for (const DolphinPack& pack : packs) {
    walkFiles(pack.path, [&](const fs::path& file, const fs::path& below, u64 size) {
      items.push_back({file, root / pack.name / below, size});
    });
  }
  return items;
}

}  // namespace

bool copyPacks(const std::vector<DolphinPack>& packs, CopyProgress& progress, std::string& message) {
  const std::string rootText = texturesDir();
  const fs::path root(rootText);
  const std::vector<Item> items = listItems(packs, root);
  u64 total = 0;
  for (const Item& i : items) total += i.size;
  progress.bytesTotal = total;
  progress.filesTotal = u32(items.size());
  u32 copied = 0, present = 0;
  for (const Item& i : items) {
    std::error_code ec;
    fs::create_directories(i.target.parent_path(), ec);
    if (fs::is_regular_file(i.target, ec) && fs::file_size(i.target, ec) == i.size && !ec) {
      ++present;
    } else {
      ec.clear();
      fs::copy_file(i.source, i.target, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        message = "could not copy " + i.source.string() + ": " + ec.message();
        return false;
      }
      ++copied;
    }
    progress.bytesDone += i.size;
    progress.filesDone += 1;
  }
  char buf[256];
  snprintf(buf, sizeof buf, "%u texture files (%.1f GB) in %s: %u copied, %u already there.", u32(items.size()),
           double(total) / kGiB, rootText.c_str(), copied, present);
  message = buf;
  return true;
}

void startPackImport(const std::vector<DolphinPack>& packs) {
  std::lock_guard hold(s_copyMutex);
  if (s_copy.running) return;
  s_copy.running = true;
  s_copy.failed = false;
  s_copy.done = false;
  s_copy.bytesDone = 0;
  s_copy.bytesTotal = 0;
  s_copy.filesDone = 0;
  s_copy.filesTotal = 0;
  std::thread([packs] {
    std::string message;
    const bool ok = copyPacks(packs, s_copy, message);
    {
      std::lock_guard hold(s_copyMutex);
      s_copy.message = message;
    }
    logf("mods", "texture pack import: %s", message.c_str());
    s_copy.failed = !ok;
    s_copy.done = true;
    s_copy.running = false;
  }).detach();
}

CopyProgress& packCopy() { return s_copy; }

std::string packProgressLine(const CopyProgress& progress, int& last) {
  const u64 total = progress.bytesTotal;
  const int percent = total ? int(progress.bytesDone * 100 / total) : 0;
  if (percent / 10 == last / 10) return {};
  last = percent;
  char buf[96];
  snprintf(buf, sizeof buf, "copying textures: %d%% (%u / %u files)", percent, progress.filesDone.load(),
           progress.filesTotal.load());
  return buf;
}

bool importPacksNow(const std::vector<DolphinPack>& packs, std::string& message) {
  CopyProgress progress;
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  // Looks at the counters every 250 ms and logs each tenth reached once.
  std::thread reporter([&] {
    int last = -1;
    std::unique_lock hold(m);
    while (!cv.wait_for(hold, std::chrono::milliseconds(250), [&] { return finished; })) {
      const std::string line = packProgressLine(progress, last);
      if (!line.empty()) logf("mods", "%s", line.c_str());
    }
  });
  const bool ok = copyPacks(packs, progress, message);
  {
    std::lock_guard hold(m);
    finished = true;
  }
  cv.notify_one();
  reporter.join();
  return ok;
}

}  // namespace rt::mods
