// The registry of replacements: raw pictures, virtual files and the files
// of pack folders, each under its key with a priority and an order.
#include <algorithm>
#include <set>
#include <system_error>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::texture {

// Guards the registry state below. Functions named _locked expect the caller to hold it, and it is
// not recursive, so they must not call the public functions that take it. Waiting for reads to end
// happens after it is released.
std::mutex s_registryMutex;
std::unordered_map<ReplacementKey, EntryList, ReplacementKeyHash> s_entriesByKey;
// At most one uploaded texture per key. The slot's id tells which entry it came from, and its lru
// member points into the list below, so slot, list node and byte total must change together.
std::unordered_map<ReplacementKey, SelectedCache, ReplacementKeyHash> s_cacheByKey;
std::list<ReplacementKey> s_replacementLru;
uint64_t s_replacementCacheBytes = 0;
// Entries marked here are not loaded again until the mark is erased. Ids are not reused, so a mark
// cannot pass to another entry.
std::unordered_set<uint64_t> s_failedIds;
// Counts entries, not keys, that are registered under a TextureSourceKey. At zero, lookups skip
// the texel hash, so a count that is too low would hide entries.
uint32_t s_sourceEntryCount = 0;
int32_t s_priorityFloor = INT32_MIN;

namespace {

// Starts at 1 because unregistering treats id 0 as nothing registered.
uint64_t s_nextRegistrationId = 1;
uint64_t s_nextSequence = 1;

const ReplacementRegistration kRejected{};

bool is_source_key(const ReplacementKey& key) { return std::holds_alternative<TextureSourceKey>(key); }

// The new entry may win over the one whose texture is cached, so the key's slot is erased and a
// static cache clear is requested. Raw entries queue no thumbnail, as a lookup uploads their
// pixels directly.
ReplacementRegistration append_entry_locked(const ReplacementKey& key, ReplacementEntry entry) {
  entry.id = s_nextRegistrationId++;
  entry.sequence = s_nextSequence++;
  const uint64_t id = entry.id;
  EntryList& list = s_entriesByKey[key];
  list.push_back(std::move(entry));
  if (is_source_key(key)) ++s_sourceEntryCount;
  const ReplacementEntry& stored = list.back();
  if (stored.kind != ReplacementSourceKind::Raw) queue_thumbnail_load(snapshot_entry(key, stored));
  erase_cache_locked(key);
  request_static_cache_clear();
  return {id, key};
}

using ReadStates = std::vector<std::shared_ptr<VirtualReadState>>;

// Sets the flag under the state's mutex so that a waiting thread cannot miss the change. The
// shared state is collected because the entry itself is erased before wait_for_reads runs. Waiting
// here instead would block lookups, which need the registry lock.
void cancel_virtual_entry_locked(ReplacementEntry& entry, ReadStates& collected) {
  if (!entry.virtualState) return;
  {
    std::lock_guard lock(entry.virtualState->mutex);
    entry.virtualState->cancelled = true;
  }
  entry.virtualState->cv.notify_all();
  collected.push_back(entry.virtualState);
}

// Undoes what append_entry_locked set up. Cancelling and dequeuing come before list.erase, since
// both still read the entry. False means that key and id match no entry, as on a second call with
// the same registration.
bool unregister_replacement_locked(const ReplacementRegistration& registration, ReadStates& collected) {
  auto found = s_entriesByKey.find(registration.key);
  if (found == s_entriesByKey.end()) return false;
  EntryList& list = found->second;
  auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == registration.id; });
  if (entry == list.end()) return false;
  cancel_virtual_entry_locked(*entry, collected);
  cancel_queued_jobs(entry->id);
  if (is_source_key(registration.key) && s_sourceEntryCount > 0) --s_sourceEntryCount;
  s_failedIds.erase(entry->id);
  erase_cache_locked(registration.key);
  list.erase(entry);
  // An empty list must not stay, because lookups take the mere presence of a key as a match.
  if (list.empty()) s_entriesByKey.erase(found);
  return true;
}

// Outside the registry lock: no read of a removed source runs once this
// returns.
void wait_for_reads(const ReadStates& states) {
  for (const auto& state : states) {
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return !state->busy; });
  }
}

std::string entry_label(std::string_view fileName) { return fmt::format("TextureReplacement {}", fileName); }

}  // namespace

// The highest priority wins and, among equals, the latest registration: priorities 0, 5 and 5,
// registered in that order, pick the third. Entries below the floor do not count, so a list that
// is not empty can still give null.
const ReplacementEntry* selected_entry_locked(const EntryList& entries) {
  const ReplacementEntry* best = nullptr;
  for (const auto& e : entries) {
    if (e.priority < s_priorityFloor) continue;
    if (!best || e.priority > best->priority || (e.priority == best->priority && e.sequence > best->sequence))
      best = &e;
  }
  return best;
}

const ReplacementEntry* selected_entry_locked(const ReplacementKey& key) {
  const auto found = s_entriesByKey.find(key);
  return found == s_entriesByKey.end() ? nullptr : selected_entry_locked(found->second);
}

ReplacementEntry* find_entry_locked(const ReplacementKey& key, uint64_t id) {
  const auto found = s_entriesByKey.find(key);
  if (found == s_entriesByKey.end()) return nullptr;
  for (auto& e : found->second)
    if (e.id == id) return &e;
  return nullptr;
}

void erase_cache_locked(const ReplacementKey& key) {
  const auto found = s_cacheByKey.find(key);
  if (found == s_cacheByKey.end()) return;
  // min keeps the unsigned total from wrapping. The list node goes before the map slot because the
  // slot holds its iterator.
  s_replacementCacheBytes -= std::min(s_replacementCacheBytes, found->second.bytes);
  s_replacementLru.erase(found->second.lru);
  s_cacheByKey.erase(found);
}

ReplacementRegistration register_replacement(const ReplacementKey& key, const RawTextureReplacement& raw,
                                             const ReplacementOptions& options) {
  if (const auto* p = std::get_if<TexturePointerKey>(&key); p && !p->data) return kRejected;
  if (raw.size == 0 || raw.width == 0 || raw.height == 0 || raw.mips == 0) return kRejected;
  ReplacementEntry entry;
  entry.priority = options.priority;
  entry.kind = ReplacementSourceKind::Raw;
  // Keeps the caller's pointer, not a copy of the pixels. raw_texture_locked reads it at the first
  // lookup, and again if the cached texture has been dropped, so the data must outlive the
  // registration.
  entry.raw = {raw.data, raw.size, raw.width, raw.height, raw.mips, raw.format};
  entry.name = std::string(raw.name);
  std::lock_guard lock(s_registryMutex);
  return append_entry_locked(key, std::move(entry));
}

// The key comes from the last path segment alone, so folders in virtualPath do not affect
// matching. A name that does not parse, or a source without read, gives the rejected registration.
ReplacementRegistration register_virtual_replacement(std::string_view virtualPath, const VirtualFileSource& source,
                                                     const ReplacementOptions& options) {
  if (!source.read) return kRejected;
  const size_t slash = virtualPath.rfind('/');
  const std::string_view fileName = slash == std::string_view::npos ? virtualPath : virtualPath.substr(slash + 1);
  const auto key = parse_replacement_filename(fileName);
  if (!key) return kRejected;
  ReplacementEntry entry;
  entry.priority = options.priority;
  entry.kind = ReplacementSourceKind::Virtual;
  entry.name = entry_label(fileName);
  entry.virtualPath = std::string(virtualPath);
  entry.source = source;
  entry.virtualState = std::make_shared<VirtualReadState>();
  std::lock_guard lock(s_registryMutex);
  return append_entry_locked(*key, std::move(entry));
}

void unregister_replacement(const ReplacementRegistration& registration) {
  if (registration.id == 0) return;
  // Filled under the lock and waited on after it. A read may still be running until then, so the
  // source must stay usable until this call returns.
  ReadStates states;
  {
    std::lock_guard lock(s_registryMutex);
    if (unregister_replacement_locked(registration, states)) request_static_cache_clear();
  }
  wait_for_reads(states);
}

// Removes the batch under one lock with one cache clear, and cancels all its reads before waiting
// for the first.
void unregister_replacements(std::span<const ReplacementRegistration> registrations) {
  ReadStates states;
  {
    std::lock_guard lock(s_registryMutex);
    bool removed = false;
    for (const auto& r : registrations)
      if (r.id != 0) removed |= unregister_replacement_locked(r, states);
    if (removed) request_static_cache_clear();
  }
  wait_for_reads(states);
}

void unregister_replacements(const ReplacementGroup& group) { unregister_replacements(group.registrations); }

void unregister_replacements(const ReplacementKey& key) {
  ReadStates states;
  {
    std::lock_guard lock(s_registryMutex);
    const auto found = s_entriesByKey.find(key);
    if (found == s_entriesByKey.end()) return;
    // Works on the entries directly, as unregister_replacement_locked would erase from the list
    // during this loop.
    for (auto& entry : found->second) {
      cancel_virtual_entry_locked(entry, states);
      cancel_queued_jobs(entry.id);
      s_failedIds.erase(entry.id);
    }
    if (is_source_key(key))
      s_sourceEntryCount -= std::min<uint32_t>(s_sourceEntryCount, uint32_t(found->second.size()));
    erase_cache_locked(key);
    s_entriesByKey.erase(found);
    request_static_cache_clear();
  }
  wait_for_reads(states);
}

// The id and sequence counters and the priority floor keep their values, so a registration from
// before the clear matches nothing added later.
void clear_replacements() {
  ReadStates states;
  {
    std::lock_guard lock(s_registryMutex);
    for (auto& [key, list] : s_entriesByKey) {
      for (auto& entry : list) {
        cancel_virtual_entry_locked(entry, states);
        cancel_queued_jobs(entry.id);
      }
    }
    s_entriesByKey.clear();
    s_cacheByKey.clear();
    s_failedIds.clear();
    clear_reported_misses_locked();
    s_replacementLru.clear();
    s_replacementCacheBytes = 0;
    s_sourceEntryCount = 0;
    request_static_cache_clear();
  }
  wait_for_reads(states);
  reset_prefetched();
}

// Cached textures stay; the next lookup of a key compares ids and drops a slot whose entry is no
// longer selected. Bindings are invalidated after the lock is released, so that call is free to
// take it.
void set_replacement_priority_floor(int32_t floor) {
  {
    std::lock_guard lock(s_registryMutex);
    if (floor == s_priorityFloor) return;
    s_priorityFloor = floor;
    request_static_cache_clear();
  }
  gx::texture::invalidate_bindings();
}

// Pack folders.

namespace {

struct ReplacementCandidate {
  std::filesystem::path path;
  std::vector<std::string> components;
};

// Compares without ASCII case first, then by length, then by exact bytes, so A.png comes before
// a.png and two different names never tie.
int compare_component(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto lo = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const int x = lo(uint8_t(a[i])), y = lo(uint8_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Compares folder by folder instead of as one string, so a/x.png sorts before a-b/x.png although
// '-' is less than '/'. std::sort needs the strict order that this gives.
bool compare_replacement_candidates(const ReplacementCandidate& a, const ReplacementCandidate& b) {
  const size_t n = std::min(a.components.size(), b.components.size());
  for (size_t i = 0; i < n; ++i)
    if (const int c = compare_component(a.components[i], b.components[i]); c != 0) return c < 0;
  return a.components.size() < b.components.size();
}

std::vector<std::string> components_of(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string text = io::fs_path_to_string(part);
    if (!text.empty() && text != "/") out.push_back(text);
  }
  return out;
}

bool inside_dump_folder(const std::vector<std::string>& dump, const std::vector<std::string>& entry) {
  // An empty dump path would count as a prefix of every file and exclude the whole pack.
  if (dump.empty() || entry.size() < dump.size()) return false;
  for (size_t i = 0; i < dump.size(); ++i)
    if (!equals_ignore_case(dump[i], entry[i])) return false;
  return true;
}

// "_mip" and one or more digits at the end of the stem.
bool is_mip_file(const std::string& stem) {
  size_t digits = 0;
  while (digits < stem.size() && std::isdigit(uint8_t(stem[stem.size() - 1 - digits]))) ++digits;
  if (digits == 0 || stem.size() - digits < 4) return false;
  return stem.compare(stem.size() - digits - 4, 4, "_mip") == 0;
}

// Compares whole components, so /packs/ab is not inside /packs/a. Both paths must be canonical, or
// a link could hide where a path really leads.
bool contained_in(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return true;
}

struct WalkResult {
  std::vector<std::filesystem::path> files;
  uint32_t linksOutside = 0;
  uint32_t cycles = 0;
  uint32_t unreadable = 0;
  std::optional<std::string> error;  // what ended the walk early
};

// Depth first over real folders: a link is followed only when it resolves
// inside the pack, and a folder reached twice (a cycle) is walked once.
void walk(const std::filesystem::path& root, const std::filesystem::path& folder,
          std::set<std::filesystem::path>& visited, WalkResult& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
  if (ec) {
    if (ec == std::errc::permission_denied) {
      ++out.unreadable;
      return;
    }
    out.error = fmt::format("{}: {}", io::fs_path_to_string(folder), ec.message());
    return;
  }
  // increment(ec) reports an error instead of throwing. Errors about a single item are cleared
  // inside the loop; one from the increment survives it and becomes out.error, with the files
  // found so far kept.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path path = it->path();
    const bool link = it->is_symlink(ec);
    std::filesystem::path target = path;
    if (link) {
      target = std::filesystem::canonical(path, ec);
      if (ec) {  // a dangling link names nothing to load
        ec.clear();
        continue;
      }
      if (!contained_in(root, target)) {
        ++out.linksOutside;
        continue;
      }
    }
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (std::filesystem::is_directory(status)) {
      const auto real = std::filesystem::canonical(path, ec);
      if (ec) {
        ec.clear();
        continue;
      }
      if (!visited.insert(real).second) {
        ++out.cycles;
        continue;
      }
      // Goes on with path although visited holds the canonical one, so the collected files still
      // begin with the pack folder and can be made relative to it.
      walk(root, path, visited, out);
      if (out.error) return;
    } else if (std::filesystem::is_regular_file(status)) {
      out.files.push_back(path);
    }
  }
  if (ec) out.error = fmt::format("{}: {}", io::fs_path_to_string(folder), ec.message());
}

}  // namespace

// Walks the folder, filters and sorts the files, then registers those whose names parse. A failure
// before the walk gives an empty group; an error during it keeps what was found.
ReplacementGroup load_replacement_directory(const std::filesystem::path& folder, const ReplacementOptions& options) {
  ReplacementGroup group;
  if (folder.empty()) return group;
  const std::string folderText = io::fs_path_to_string(folder);
  std::error_code ec;
  // Loading a pack never makes its folder.
  if (!std::filesystem::is_directory(folder, ec)) {
    Log.warn("texture_replacement: texture pack folder {} does not exist", folderText);
    return group;
  }
  const std::filesystem::path dumpFolder = dump_folder();
  if (g_config.dumpTextures && !io::create_directories(dumpFolder)) return group;

  // contained_in compares this with canonical link targets, so the root must be canonical as well.
  const std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) {
    Log.warn("texture_replacement: cannot read texture pack folder {}: {}", folderText, ec.message());
    return group;
  }
  // Holds the root from the start, so a link back to it counts as a cycle.
  std::set<std::filesystem::path> visited{root};
  WalkResult walked;
  walk(root, folder, visited, walked);

  const auto dumpParts = components_of(std::filesystem::absolute(dumpFolder, ec).lexically_normal());
  std::vector<ReplacementCandidate> candidates;
  for (const auto& path : walked.files) {
    // Keeps textures dumped somewhere under the pack folder from being loaded back as
    // replacements.
    if (inside_dump_folder(dumpParts, components_of(std::filesystem::absolute(path, ec).lexically_normal())))
      continue;
    const std::string extension = io::fs_path_to_string(path.extension());
    if (!equals_ignore_case(extension, ".dds") && !equals_ignore_case(extension, ".png")) continue;
    if (is_mip_file(io::fs_path_to_string(path.stem()))) continue;
    ReplacementCandidate c{path, components_of(path.lexically_relative(folder))};
    if (c.components.empty()) c.components.push_back(io::fs_path_to_string(path.filename()));
    candidates.push_back(std::move(c));
  }
  // Directory order is unspecified, so sorting makes the choice among duplicates below repeatable.
  std::sort(candidates.begin(), candidates.end(), compare_replacement_candidates);

  std::unordered_set<TextureSourceKey, SourceKeyHash> seen;
  for (const auto& c : candidates) {
    const std::string fileName = io::fs_path_to_string(c.path.filename());
    const auto key = parse_replacement_filename(fileName);
    // tex1_8x8_ab_6.dds and tex1_8x8_ab_6.png give equal keys; in one folder the .dds sorts first
    // and is registered, and the .png is skipped. The set covers this call alone, so another pack
    // may hold the same key.
    if (!key || !seen.insert(*key).second) continue;
    ReplacementEntry entry;
    entry.priority = options.priority;
    entry.kind = ReplacementSourceKind::File;
    entry.name = entry_label(fileName);
    entry.path = c.path;
    std::lock_guard lock(s_registryMutex);
    group.registrations.push_back(append_entry_locked(*key, std::move(entry)));
  }

  if (walked.linksOutside)
    Log.warn("texture_replacement: skipped {} link(s) leading out of {}", walked.linksOutside, folderText);
  if (walked.cycles) Log.warn("texture_replacement: skipped {} folder link cycle(s) in {}", walked.cycles, folderText);
  if (walked.unreadable) Log.warn("texture_replacement: skipped {} unreadable folder(s) in {}", walked.unreadable, folderText);
  if (walked.error)
    Log.warn("texture_replacement: the walk of {} stopped early at {}; {} file(s) found before it", folderText,
             *walked.error, walked.files.size());
  Log.info("Loaded {} texture replacement registrations from {}", group.registrations.size(), folderText);
  return group;
}

// The old entries go first, with their reads ended, so the pack has no entries until the new walk
// registers them. The new ones get higher sequence numbers and win ties against entries of equal
// priority registered earlier.
void reload_replacement_directory(const std::filesystem::path& folder, ReplacementGroup& group,
                                  const ReplacementOptions& options) {
  unregister_replacements(group.registrations);
  group = load_replacement_directory(folder, options);
}

}  // namespace zezedo::texture
