// Which replacement a texture gets, what the caller sees while it loads,
// and the report and dump of textures no replacement matches.
#include <fmt/format.h>

#include <atomic>

#include "platform/sdl/init.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/dds_io.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::texture {

namespace {

// Keys reported missing and dumped, or found not dumpable.
std::unordered_set<TextureSourceKey, SourceKeyHash> s_reportedMisses;
// Keys whose missing-key report was logged; a failed dump leaves the key
// here but out of s_reportedMisses, so the dump is tried again quietly.
std::unordered_set<TextureSourceKey, SourceKeyHash> s_warnedMisses;
// Limits failed dump writes to one warning, since a failed key is tried again at later lookups;
// clear_reported_misses_locked resets it.
bool s_dumpFailureLogged = false;

constexpr size_t kMaxCandidateLines = 8;

bool dumping_on() { return g_config.dumpTextures; }

// Tries the exact key, then a wildcard palette hash, then a wildcard texture hash, so the most
// exact registration wins. Both wildcard copies start from the exact key, so one hash is replaced
// at a time. The result is the registered key, not the runtime one, so textures that match one
// wildcard entry share its entry list and its cached texture.
std::optional<ReplacementKey> find_source_replacement_key_locked(const TextureSourceKey& key) {
  if (s_entriesByKey.contains(key)) return ReplacementKey(key);
  if (key.hasTlut) {
    TextureSourceKey any = key;
    any.tlutHash = kTlutWildcard;
    if (s_entriesByKey.contains(any)) return ReplacementKey(any);
  }
  TextureSourceKey any = key;
  any.textureHash = kTextureWildcard;
  if (s_entriesByKey.contains(any)) return ReplacementKey(any);
  return std::nullopt;
}

std::string entry_path_text(const ReplacementEntry* entry) {
  if (!entry) return {};
  switch (entry->kind) {
    case ReplacementSourceKind::Virtual:
      return entry->virtualPath;
    case ReplacementSourceKind::File:
      return io::fs_path_to_string(entry->path);
    default:
      return {};
  }
}

// Logs registered keys that nearly match, to show which part of a name differs. Format and palette
// use must agree first. For a missing 64x64 key, a 64x32 key is listed because the width matches;
// a 32x64 key with another hash is left out, as a shared height alone is no reason.
void report_candidates_locked(const TextureSourceKey& missing) {
  size_t listed = 0, omitted = 0;
  for (const auto& [key, entries] : s_entriesByKey) {
    const auto* k = std::get_if<TextureSourceKey>(&key);
    if (!k || k->format != missing.format || k->hasTlut != missing.hasTlut) continue;
    const bool sameWidth = k->width == missing.width;
    const bool sameHeight = k->height == missing.height;
    const bool sameHash = k->textureHash == missing.textureHash;
    const char* reason;
    if (sameWidth && sameHeight) reason = sameHash ? "same texture/dimensions" : "same dimensions";
    else if (sameHash) reason = "same texture hash";
    else if (sameWidth) reason = "same width/format";
    else continue;
    if (listed == kMaxCandidateLines) {
      ++omitted;
      continue;
    }
    ++listed;
    Log.warn("texture_replacement: candidate ({}) {} path={}", reason, format_source_key_for_log(*k),
             entry_path_text(selected_entry_locked(entries)));
  }
  if (omitted)
    Log.warn("texture_replacement: omitted {} additional candidate(s) for missing key {}", omitted,
             format_source_key_for_log(missing));
}

// The two outcomes without a file differ in what follows: NotDumpable ends the attempts for a key,
// Failed leaves it open for another try at the next lookup.
enum class DumpResult { Written, NotDumpable, Failed };

// Decodes the base level to RGBA8 and writes it under the name built from its key, which
// parse_replacement_filename can read back into that same key.
DumpResult dump_texture(const gx::GXTexObj_& texture, const TextureSourceKey& key) {
  const TextureShape s = texture_shape(texture);
  const auto* data = static_cast<const uint8_t*>(texture.data);
  if (!data) return DumpResult::NotDumpable;
  // The decoders read no more than a level's padded size.
  const uint64_t length = gfx::gx_source_size(s.format, s.width, s.height, 1);
  gfx::ConvertedTexture decoded;
  if (gfx::is_color_index_format(s.format)) {
    if (texture.tlut > 19) return DumpResult::NotDumpable;
    const auto& slot = gx::g_gxState.tluts[texture.tlut];
    if (!slot.data) return DumpResult::NotDumpable;
    decoded = gfx::convert_texture_palette(s.format, s.width, s.height, 1, {data, length}, GXTlutFmt(slot.fmt),
                                           slot.count,
                                           {static_cast<const uint8_t*>(slot.data), size_t(slot.count) * 2});
  } else {
    decoded = gfx::convert_texture(s.format, s.width, s.height, 1, {data, length});
  }
  if (decoded.format != gfx::TextureFormat::RGBA8Unorm || decoded.data.empty() ||
      decoded.data.size() != gfx::calc_texture_size(gfx::TextureFormat::RGBA8Unorm, s.width, s.height, 1))
    return DumpResult::NotDumpable;
  const auto path = dump_folder() / gfx::texture_replacement::build_texture_replacement_name(key);
  if (gfx::dds::write_rgba8_dds(path, s.width, s.height, decoded.data)) return DumpResult::Written;
  if (!s_dumpFailureLogged) {
    s_dumpFailureLogged = true;
    Log.warn("texture_replacement: failed to dump texture to {}: {}", io::fs_path_to_string(path), sdl3::GetError());
  }
  return DumpResult::Failed;
}

using gfx::texture_replacement::ReplacementTexture;

// Uploads a raw picture during the lookup itself, with no queued load, which is why it enters the
// cache as Tier::Full. A null texture with the entry's id means that a replacement exists but
// cannot be shown.
std::optional<ReplacementTexture> raw_texture_locked(const ReplacementKey& key, const ReplacementEntry& entry) {
  const RawPicture& raw = entry.raw;
  // Remembers the failure by id, so later lookups return at once instead of repeating the upload;
  // the mark goes when the entry is unregistered.
  auto fail = [&]() {
    s_failedIds.insert(entry.id);
    return ReplacementTexture{nullptr, entry.id};
  };
  if (s_failedIds.contains(entry.id)) return ReplacementTexture{nullptr, entry.id};
  if (raw.size == 0 || raw.width == 0 || raw.height == 0 || raw.mips == 0) return fail();
  const gfx::TextureFormat format = gfx::texture_format_for(raw.format);
  const std::string label = entry.name.empty() ? fmt::format("TextureReplacement {}", entry.id) : entry.name;
  if (!validate_texture_size(format, raw.width, raw.height, entry.name.empty() ? std::to_string(entry.id) : entry.name))
    return fail();
  auto texture = gfx::texture_uploader().create_static(label, raw.width, raw.height, raw.mips, raw.format, format,
                                                       {static_cast<const uint8_t*>(raw.data), size_t(raw.size)});
  if (!texture) return fail();
  texture->isReplacement = true;
  cache_replacement_locked(key, entry.id, texture, Tier::Full);
  return ReplacementTexture{std::move(texture), entry.id};
}

// Takes the first source that can give a texture: the cache, a prefetched picture, raw data, then
// the thumbnail while a full load is queued. No value means that no entry applies; a value with a
// null texture means that one applies but has nothing to show yet, or failed to load.
std::optional<ReplacementTexture> find_replacement_for_key_locked(const ReplacementKey& key) {
  const auto found = s_entriesByKey.find(key);
  if (found == s_entriesByKey.end()) return std::nullopt;
  const ReplacementEntry* entry = selected_entry_locked(found->second);
  if (!entry) return std::nullopt;

  if (auto cached = s_cacheByKey.find(key); cached != s_cacheByKey.end()) {
    SelectedCache& slot = cached->second;
    // The cached texture may come from an entry that is no longer selected, for example after the
    // priority floor changed, since that change leaves the cache alone. The id comparison catches
    // this, and the old slot is erased below.
    if (slot.id == entry->id) {
      // splice moves the list node to the front without copying it, so slot.lru stays valid.
      s_replacementLru.splice(s_replacementLru.begin(), s_replacementLru, slot.lru);
      if (slot.tier == Tier::Thumbnail && !s_failedIds.contains(entry->id))
        queue_full_load(snapshot_entry(key, *entry));
      return ReplacementTexture{slot.texture, entry->id};
    }
    erase_cache_locked(key);
  }

  {
    std::shared_ptr<const gfx::ConvertedTexture> prefetched;
    {
      // Taken while s_registryMutex is held, so code that needs both must lock in this order. The
      // copied shared_ptr keeps the picture alive after this inner lock ends.
      std::lock_guard lock(s_prefetchMutex);
      if (auto p = s_prefetched.find(entry->id); p != s_prefetched.end()) prefetched = p->second;
    }
    if (prefetched) {
      if (auto texture = create_converted_texture_handle(snapshot_entry(key, *entry), *prefetched)) {
        cache_replacement_locked(key, entry->id, texture, Tier::Full);
        return ReplacementTexture{std::move(texture), entry->id};
      }
    }
  }

  if (entry->kind == ReplacementSourceKind::Raw) return raw_texture_locked(key, *entry);

  ReplacementTexture result{nullptr, entry->id};
  if (entry->thumbnail && format_supported(entry->thumbnail->format) &&
      validate_texture_size(entry->thumbnail->format, entry->thumbnail->width, entry->thumbnail->height,
                            entry->name)) {
    result.texture = create_converted_texture_handle(snapshot_entry(key, *entry), *entry->thumbnail);
    if (result.texture) {
      // A complete thumbnail is already the whole picture: it is cached as full and no load is
      // queued.
      const bool complete = entry->thumbnailComplete;
      cache_replacement_locked(key, entry->id, result.texture, complete ? Tier::Full : Tier::Thumbnail);
      if (complete) return result;
    }
  }
  // After a failed load the thumbnail, if there is one, stays the result and no new load is
  // queued.
  if (s_failedIds.contains(entry->id)) return result;
  queue_full_load(snapshot_entry(key, *entry));
  return result;
}

// A registered key ends the search even when the priority floor leaves it no entry, so such a
// texture is not dumped. Misses are handled only while dumping is on.
std::optional<ReplacementTexture> find_source_replacement_locked(const gx::GXTexObj_& texture,
                                                                 const TextureSourceKey& key) {
  if (const auto registered = find_source_replacement_key_locked(key))
    return find_replacement_for_key_locked(*registered);
  if (!dumping_on() || s_reportedMisses.contains(key)) return std::nullopt;
  // insert reports true the first time a key is seen, so a key whose dump keeps failing is logged
  // once.
  if (s_warnedMisses.insert(key).second) {
    Log.warn("texture_replacement: missing runtime key {}", format_source_key_for_log(key));
    if (!s_entriesByKey.empty()) report_candidates_locked(key);
  }
  if (dump_texture(texture, key) != DumpResult::Failed) s_reportedMisses.insert(key);
  return std::nullopt;
}

// Puts the cheap tests first, because build_source_key hashes the whole base level. With slotTlut
// the palette comes from the slot that the texture names in the global state; otherwise the one
// passed in is used.
bool has_replacement_locked(const gx::GXTexObj_& texture, const void* tlutData, uint64_t tlutBytes, bool slotTlut) {
  if (s_entriesByKey.empty()) return false;
  if (texture.data && s_entriesByKey.contains(TexturePointerKey{texture.data})) return true;
  if (s_sourceEntryCount == 0) return false;
  const TextureSourceKey key =
      slotTlut ? build_source_key(texture) : build_source_key(texture, tlutData, tlutBytes);
  return find_source_replacement_key_locked(key).has_value();
}

}  // namespace

std::filesystem::path dump_folder() {
  const char* cache = g_config.cachePath;
  return io::fs_path_from_string(cache ? cache : "") / "texture_dumps";
}

// After this, a key that still has no match is reported and dumped again.
void clear_reported_misses_locked() {
  s_reportedMisses.clear();
  s_warnedMisses.clear();
  s_dumpFailureLogged = false;
}

bool has_replacement(const gx::GXTexObj_* texture, const gx::GXTlutObj_* tlut) {
  if (!texture) return false;
  if (tlut) return gfx::texture_replacement::has_replacement(*texture, *tlut);
  return gfx::texture_replacement::has_replacement(*texture);
}

}  // namespace zezedo::texture

namespace zezedo::gfx::texture_replacement {

using namespace zezedo::texture;

// Lets a caller skip hashing when no source entry could match. Dumping needs the keys even with an
// empty registry, as they name the dumped files.
bool should_build_source_key() {
  std::lock_guard lock(s_registryMutex);
  return s_sourceEntryCount != 0 || g_config.dumpTextures;
}

// Matches by address, not content: other data placed at the same address gets the same replacement
// until it is unregistered.
std::optional<ReplacementTexture> find_pointer_replacement(const gx::GXTexObj_& texture) {
  if (!texture.data) return std::nullopt;
  std::lock_guard lock(s_registryMutex);
  const ReplacementKey key = TexturePointerKey{texture.data};
  if (!s_entriesByKey.contains(key)) return std::nullopt;
  return find_replacement_for_key_locked(key);
}

std::optional<ReplacementTexture> find_source_replacement(const gx::GXTexObj_& texture,
                                                          const zezedo::texture::TextureSourceKey& key) {
  std::lock_guard lock(s_registryMutex);
  // The registry may have changed since should_build_source_key released the lock, so the test is
  // made again under this one.
  if (s_sourceEntryCount == 0 && !g_config.dumpTextures) return std::nullopt;
  return find_source_replacement_locked(texture, key);
}

bool has_replacement(const gx::GXTexObj_& texture, const gx::GXTlutObj_& tlut) {
  std::lock_guard lock(s_registryMutex);
  return has_replacement_locked(texture, tlut.data, uint64_t(tlut.count) * 2, false);
}

bool has_replacement(const gx::GXTexObj_& texture) {
  std::lock_guard lock(s_registryMutex);
  return has_replacement_locked(texture, nullptr, 0, true);
}

}  // namespace zezedo::gfx::texture_replacement
