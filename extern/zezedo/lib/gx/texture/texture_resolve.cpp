/*
 * Binds a GPU texture to each map a shader samples, and owns the caches that spare repeated
 * hashing, decoding and uploading. A map goes from resolve_sampled_textures to resolve_map, which
 * picks an EFB copy, a GPU palette conversion or a static resolution. The static paths ask the
 * object cache by id and version first, then resolve_uncached. Object entries link to palettes and
 * replacements by id, and both keep reverse sets of object ids, so a removal must update both
 * sides and the byte total. The maps have no lock; only the invalidation counter is atomic.
 */
#include "zezedo/lib/gx/texture/texture_resolve.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zezedo/lib/core/lru_cache.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/texture/texture_internal.hpp"
#include "zezedo/lib/gx/texture/texture_source.hpp"

namespace zezedo::gx {

namespace {

// 128 MiB. trim_objects reads the same limit, so the content cache and the object cache are each
// held to it separately.
constexpr uint64_t kContentBudget = 128ull << 20;
// The age must exceed this: an entry last used in frame 100 survives the sweep of frame 700 and
// goes in that of 701.
constexpr uint64_t kUnusedFrames = 600;
// Marks an unset format. effective_format then reads image0 instead, and a texture whose gxFormat
// has this value is bound as kTfRgba8Pc.
constexpr uint32_t kNoFormat = 0xFFFFFFFF;
constexpr uint32_t kTfRgba8 = 6, kTfRgba8Pc = 0x46;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

// What an object id last resolved to. The entry answers only while the object's version and the
// palette's id and version equal those stored here. A null texture may be stored: it counts as a
// miss, but its replacement link still works.
struct CachedTextureEntry {
  gfx::TextureRef texture;
  uint32_t dataVersion = 0;
  uint32_t tlutId = 0;
  uint32_t tlutVersion = 0;
  uint64_t replacementId = 0;
  uint64_t lastUsedFrame = 0;
  uint64_t bytes = 0;  // of `texture`
};

struct DynamicPaletteKey {
  // The address serves as identity only and does not keep the copy alive. drop_palette_textures_of
  // must therefore remove these keys when a copy goes, or a later texture at the same address
  // would match them.
  uint64_t source = 0;  // the copy's TextureObject
  uint32_t width = 0, height = 0, format = 0;
  bool operator==(const DynamicPaletteKey&) const = default;
};
struct DynamicPaletteKeyHash {
  size_t operator()(const DynamicPaletteKey& k) const {
    return size_t(mix(mix(mix(k.source, k.width), k.height), k.format));
  }
};
// The two versions tell which copy and palette contents were last queued for conversion into the
// texture. When either moves on, the same texture is converted again rather than replaced.
struct DynamicPaletteEntry {
  gfx::TextureRef texture;
  uint32_t copyVersion = 0;
  uint32_t tlutVersion = 0;
  uint64_t lastUsedFrame = 0;
};

struct TlutObjectCache {
  gfx::TextureRef texture;  // "Loaded TLUT"
  uint32_t dataVersion = 0;
  std::unordered_map<DynamicPaletteKey, DynamicPaletteEntry, DynamicPaletteKeyHash> paletteTextures;
  // Ids of the texture objects whose entries name this palette, the reverse of
  // CachedTextureEntry::tlutId. It lets a palette change find its users without scanning the
  // object cache.
  std::unordered_set<uint32_t> dependents;
  uint64_t lastUsedFrame = 0;
};

std::unordered_map<uint32_t, CachedTextureEntry> s_textureObjectCaches;
// A texture shared by two entries counts twice, so this can exceed the memory really held.
uint64_t s_objectBytes = 0;  // sum of the entries' bytes
std::unordered_map<uint32_t, TlutObjectCache> s_tlutObjectCaches;
// Replacement id to the objects that resolved with it, including those still showing the game's
// own texture while the replacement loads. Id 0 means no replacement and is not stored.
std::unordered_map<uint64_t, std::unordered_set<uint32_t>> s_replacementUsers;
std::atomic<uint64_t> s_replacementInvalidations{0};

void count_content_eviction(const gfx::TextureRef&) { ++stats_record().contentEvictions; }
using ContentCache = gfx::LruCache<TextureContentKey, gfx::TextureRef, TextureContentKeyHash>;
// Keyed by a hash of the texels and palette, so objects with different ids but equal contents,
// size and format share one texture.
ContentCache s_contentCache{{kContentBudget, std::nullopt, 1}, count_content_eviction};

ReplacementAnswer no_replacement(const GXTexObj_&) { return {}; }
ReplacementAnswer no_source_replacement(const GXTexObj_&, const zezedo::texture::TextureSourceKey&) { return {}; }
bool no_source_keys() { return false; }
TextureStats::Streaming no_streaming() { return {}; }
const ReplacementLookups kNoPacks{no_replacement, no_source_replacement, no_source_keys, no_streaming};
// Never null, because set_replacement_lookups puts kNoPacks in place of null. Callers use the
// function pointers without a check.
const ReplacementLookups* s_packs = &kNoPacks;

uint64_t now() { return texture::frame_count(); }

// The colour-index formats C4, C8 and C14X2, whose texels mean nothing without a palette.
bool is_color_index(uint32_t format) { return format == 8 || format == 9 || format == 10; }
bool no_data(const void* p) { return reinterpret_cast<uintptr_t>(p) < 0x10000; }

// An explicit width wins. Otherwise the low ten bits of image0 hold the width minus one, so 0x7C3F
// gives 63 + 1 = 64. An image0 of all ones counts as unset and gives 0.
uint32_t effective_width(const GXTexObj_& t) {
  if (t.width) return t.width;
  return t.image0 == 0xFFFFFFFF ? 0 : (t.image0 & 0x3FF) + 1;
}
// The height minus one sits in bits 10 to 19 of image0: 0x7C3F gives 31 + 1 = 32.
uint32_t effective_height(const GXTexObj_& t) {
  if (t.height) return t.height;
  return t.image0 == 0xFFFFFFFF ? 0 : ((t.image0 >> 10) & 0x3FF) + 1;
}
uint32_t effective_format(const GXTexObj_& t) { return t.fmt != kNoFormat ? t.fmt : (t.image0 >> 20) & 0xF; }
// Bits 8 to 15 of mode1 hold the highest level in sixteenths. A value of 80 gives 80 / 16 + 1 = 6
// levels; a fraction is dropped, so 47 gives 3.
uint32_t mip_count(const GXTexObj_& t) { return (t.flags & 1) ? ((t.mode1 >> 8) & 0xFF) / 16 + 1 : 1; }

// The texel bytes of an object, cut where guest memory ends.
texture::TextureSource source_of(const GXTexObj_& t) {
  texture::TextureSource s;
  s.data = static_cast<const uint8_t*>(t.data);
  s.width = effective_width(t);
  s.height = effective_height(t);
  s.format = effective_format(t);
  s.mips = mip_count(t);
  // Only the length shrinks when memory ends early; the size and level count stay as the object
  // states them. The decoders treat a length of 0 as no texture.
  s.length = guest_readable_size(t.data, texture::texture_source_size(s.format, s.width, s.height, s.mips));
  return s;
}
texture::PaletteSource palette_of(const GXTlutObj_& p) {
  texture::PaletteSource s;
  s.data = static_cast<const uint8_t*>(p.data);
  s.format = p.fmt;
  s.entries = p.count;
  s.length = guest_readable_size(p.data, uint64_t(p.count) * 2);
  return s;
}

uint64_t texture_size(const gfx::TextureRef& t) {
  return t ? gfx::calc_texture_size(t->format, t->width, t->height, t->mipCount) : 0;
}

// Looks up without creating, so stamping an unknown palette id leaves no empty entry behind.
void stamp_tlut(uint32_t id) {
  if (auto it = s_tlutObjectCaches.find(id); it != s_tlutObjectCaches.end()) it->second.lastUsedFrame = now();
}

// An entry that still holds its uploaded palette is not idle even when nobody uses it.
// sweep_object_caches retires those by age.
bool tlut_entry_idle(const TlutObjectCache& e) {
  return !e.texture && e.paletteTextures.empty() && e.dependents.empty();
}

}  // namespace

void object_cache_gauges() {
  TextureStats& s = stats_record();
  s.contentCacheBytes = s_contentCache.total_bytes() - s_contentCache.pinned_bytes();
  s.contentCacheEntries = s_contentCache.size() - s_contentCache.pinned_count();
}

// Removes one object from the reverse sets and erases a set's owner once nothing is left in it.
// The object's own cache entry is untouched. It can erase a palette entry, so a caller must not
// hold a reference or iterator to the entry it names.
void clear_texture_dependency(uint32_t objectId, uint32_t tlutId, uint64_t replacementId) {
  if (objectId == 0) return;
  if (tlutId != 0) {
    if (auto it = s_tlutObjectCaches.find(tlutId); it != s_tlutObjectCaches.end()) {
      it->second.dependents.erase(objectId);
      if (tlut_entry_idle(it->second)) s_tlutObjectCaches.erase(it);
    }
  }
  if (replacementId != 0) {
    if (auto it = s_replacementUsers.find(replacementId); it != s_replacementUsers.end()) {
      it->second.erase(objectId);
      if (it->second.empty()) s_replacementUsers.erase(it);
    }
  }
}

namespace {

// Removes an object's entry and its links to palette and replacement; the
// texture stays alive while a binding holds it.
CachedTextureEntry take_object(std::unordered_map<uint32_t, CachedTextureEntry>::iterator it) {
  // Moved out before the erase because callers need the old palette and replacement ids to unlink
  // the object.
  CachedTextureEntry old = std::move(it->second);
  s_textureObjectCaches.erase(it);
  s_objectBytes -= old.bytes;
  return old;
}

// keepTlutLink is for callers that have already emptied the palette's dependents. The palette
// entry is then not touched, so it cannot be erased under a reference the caller holds.
void drop_object(uint32_t id, bool keepTlutLink = false) {
  auto it = s_textureObjectCaches.find(id);
  if (it == s_textureObjectCaches.end()) return;
  const CachedTextureEntry old = take_object(it);
  clear_texture_dependency(id, keepTlutLink ? 0 : old.tlutId, old.replacementId);
}

// Leaves the reverse sets as they are. Both callers clear those themselves, which costs less than
// unlinking object by object.
void clear_objects() {
  s_textureObjectCaches.clear();
  s_objectBytes = 0;
}

// The object cache keeps to the content cache's budget: past it, the least
// recently used entries go (down to 7/8 of it, so that a stream of new
// textures sorts the cache rarely). The entry just stored stays.
void trim_objects(uint32_t fresh) {
  const uint64_t budget = s_contentCache.limits().maxBytes;
  // With a 128 MiB budget nothing happens up to 128. At 130 the oldest entries go until the sum is
  // 112 MiB or less.
  if (s_objectBytes <= budget) return;
  std::vector<std::pair<uint64_t, uint32_t>> order;  // last use, id
  order.reserve(s_textureObjectCaches.size());
  // The fresh entry is left out even if it is larger than the target by itself, so the total can
  // stay above it.
  for (const auto& [id, e] : s_textureObjectCaches)
    if (id != fresh) order.emplace_back(e.lastUsedFrame, id);
  // Pairs sort by last use first; entries last used in the same frame go in order of id.
  std::sort(order.begin(), order.end());
  const uint64_t target = budget - budget / 8;
  for (const auto& [last, id] : order) {
    if (s_objectBytes <= target) break;
    // The ids were copied into the vector, so erasing from the map does not disturb this walk.
    drop_object(id);
  }
}

gfx::TextureRef find_content(const TextureContentKey& key) {
  auto found = s_contentCache.find(key);
  if (!found) return {};
  ++stats_record().contentCacheHits;
  return (*found)->value;
}

void cache_content_texture(TextureContentKey key, const gfx::TextureRef& texture) {
  if (!texture) return;
  const uint64_t size = texture_size(texture);
  // A texture larger than the whole budget is not kept here. The caller still uses it, and the
  // object cache may still hold it.
  if (size == 0 || size > s_contentCache.limits().maxBytes) return;
  auto pos = s_contentCache.insert(key, texture, size, false);
  s_contentCache.trim(pos);
  object_cache_gauges();
}

void store_cached_texture(const GXTexObj_& obj, const gfx::TextureRef& texture, uint32_t tlutId, uint32_t tlutVersion,
                          uint64_t replacementId) {
  if (obj.id == 0) return;
  CachedTextureEntry& e = s_textureObjectCaches[obj.id];
  // The old links must go before the fields are overwritten, or the object would stay listed under
  // a palette or replacement it no longer uses. A new entry has zeros here, which makes the call
  // do nothing.
  if (e.tlutId != tlutId || e.replacementId != replacementId)
    clear_texture_dependency(obj.id, e.tlutId, e.replacementId);
  // Takes the old size out before adding the new one: 4096 bytes replaced by 1024 lowers the sum
  // by 3072. A new entry contributes 0.
  s_objectBytes -= e.bytes;
  e.texture = texture;
  e.bytes = texture_size(texture);
  s_objectBytes += e.bytes;
  e.dataVersion = obj.version;
  e.tlutId = tlutId;
  e.tlutVersion = tlutVersion;
  e.replacementId = replacementId;
  e.lastUsedFrame = now();
  if (tlutId != 0) {
    TlutObjectCache& t = s_tlutObjectCaches[tlutId];
    t.dependents.insert(obj.id);
    t.lastUsedFrame = now();
  }
  if (replacementId != 0) s_replacementUsers[replacementId].insert(obj.id);
  // Comes last, when the entry's links and size are complete. It may erase other entries but not
  // this one.
  trim_objects(obj.id);
}

// Steps 2 to 5 of both static resolutions: packs, content cache, decode.
struct Resolution {
  gfx::TextureRef texture;
  // Can be set while the texture is the game's own decode, because the replacement was known but
  // not loaded. The stored link lets invalidate_replacement drop the entry later, so the object
  // resolves again.
  uint64_t replacementId = 0;
};

// A found answer without a texture still passes on its id, and only an answer with a texture
// counts as a hit.
void take_replacement(const ReplacementAnswer& a, Resolution& r) {
  if (!a.found) return;
  r.texture = a.texture;
  r.replacementId = a.id;
  if (a.texture) ++stats_record().replacementHits;
}

template <typename Decode>
Resolution resolve_uncached(const GXTexObj_& obj, const texture::TextureSource& src,
                            const texture::PaletteSource* palette, Decode&& decode) {
  Resolution r;
  const ReplacementAnswer byPointer = s_packs->by_pointer(obj);
  take_replacement(byPointer, r);
  std::optional<TextureSourceHash> hash;
  // A pointer replacement that is still loading keeps its id: the content
  // key is not asked.
  if (!byPointer.found) {
    // The source key costs extra hashing, so it is built only when the packs ask for it.
    hash = hash_texture_source(src, palette, s_packs->wants_source_keys());
    stats_record().hashedBytes += hash->hashedBytes;
    // Tiny single-colour textures would match far too many pack files.
    if (hash->sourceKey && (palette || !texture::solid_small_texture(src)))
      take_replacement(s_packs->by_source(obj, *hash->sourceKey), r);
  }
  // Leaves before the content cache: its key describes the guest's bytes, and a pack texture
  // stored there would be returned for them even after the pack dropped it.
  if (r.texture) return r;
  // Reached without a hash only when a pointer replacement was found but has no texture yet. The
  // source lookup was skipped, so no source key is needed.
  if (!hash) {
    hash = hash_texture_source(src, palette, false);
    stats_record().hashedBytes += hash->hashedBytes;
  }
  r.texture = find_content(hash->content);
  if (r.texture) return r;
  r.texture = decode();
  // A failed decode is neither counted nor put in the content cache, but the replacement id is
  // still returned.
  if (!r.texture) return r;
  ++stats_record().texturesCreated;
  stats_record().uploadedBytes += texture_size(r.texture);
  cache_content_texture(hash->content, r.texture);
  return r;
}

gfx::TextureRef object_cache_hit(const GXTexObj_& obj, uint32_t tlutId, uint32_t tlutVersion) {
  if (obj.id == 0) return {};
  auto it = s_textureObjectCaches.find(obj.id);
  if (it == s_textureObjectCaches.end()) return {};
  CachedTextureEntry& e = it->second;
  // All of these must agree. Static textures pass palette id and version 0, so an entry made with
  // a palette whose id is not 0 does not answer for them.
  if (!e.texture || e.dataVersion != obj.version || e.tlutId != tlutId || e.tlutVersion != tlutVersion) return {};
  e.lastUsedFrame = now();
  ++stats_record().objectCacheHits;
  return e.texture;
}

// Uploads the palette as a texture one row high with two bytes per entry, so 256 entries take 512
// bytes, or fewer where guest memory ends.
gfx::TextureRef new_palette_texture(const GXTlutObj_& slot) {
  const auto* bytes = static_cast<const uint8_t*>(slot.data);
  const size_t length = size_t(guest_readable_size(slot.data, uint64_t(slot.count) * 2));
  return texture_factory().new_static_texture_2d(slot.count, 1, 1, gfx::tlut_texture_format(GXTlutFmt(slot.fmt)),
                                                 {bytes, length}, true, "Loaded TLUT");
}

// Drops what a palette's old contents made: its dynamic palette textures and
// the object-cache entries that used it.
void rebuild_tlut(TlutObjectCache& entry) {
  entry.paletteTextures.clear();
  // The set is moved out so that the loop does not depend on the entry's own. The clear below is
  // needed because a moved-from set has no guaranteed contents.
  const std::unordered_set<uint32_t> dependents = std::move(entry.dependents);
  entry.dependents.clear();
  for (uint32_t id : dependents) drop_object(id, true);
}

// An EFB copy read through a palette: the palette is applied on the GPU into
// a texture of the copy's size.
gfx::TextureRef dynamic_palette_texture(const GXTexObj_& obj, const GXState::CopyTextureRef& copy,
                                        const GXTlutObj_& slot) {
  gfx::TextureRef palette;
  // A palette with id 0 cannot be recognised on a later draw, so it is uploaded on each call.
  if (slot.id == 0) {
    palette = new_palette_texture(slot);
  } else {
    TlutObjectCache& entry = s_tlutObjectCaches[slot.id];
    entry.lastUsedFrame = now();
    if (entry.texture && entry.dataVersion == slot.version) {
      palette = entry.texture;
    } else {
      // Dropping the dependents leaves this entry in place: they are
      // dropped with their palette link kept.
      rebuild_tlut(entry);
      palette = new_palette_texture(slot);
      entry.texture = palette;
      entry.dataVersion = slot.version;
    }
  }
  // Looked up again because the reference above lives only in its branch. For id 0 this creates
  // the entry that holds the converted texture.
  TlutObjectCache& entry = s_tlutObjectCaches[slot.id];
  entry.lastUsedFrame = now();
  const uint32_t format = effective_format(obj);
  const DynamicPaletteKey key{uint64_t(reinterpret_cast<uintptr_t>(copy.texture.get())), effective_width(obj),
                              effective_height(obj), format};
  DynamicPaletteEntry& e = entry.paletteTextures[key];
  e.lastUsedFrame = now();
  if (!e.texture)
    e.texture = texture_factory().new_conv_texture(copy.texture->width, copy.texture->height, kTfRgba8,
                                                   "GX Dynamic Palette Texture");
  // If the copy goes from version 5 to 6 under the same palette, one conversion into the same
  // texture is queued. With both unchanged, the earlier result is reused.
  if (e.copyVersion != copy.copyVersion || e.tlutVersion != slot.version) {
    gfx::tex_palette_conv::ConvRequest request;
    // C4 takes the four-bit variant; C8 and C14X2 both take the other.
    request.variant = format == 8 ? gfx::tex_palette_conv::FromFloat4 : gfx::tex_palette_conv::FromFloat8;
    request.source = copy.texture;
    request.destination = e.texture;
    request.palette = palette;
    gfx::queue_palette_conv(std::move(request));
    // Recorded when the conversion is queued, not when it has run, so a second draw with the same
    // versions queues nothing.
    e.copyVersion = copy.copyVersion;
    e.tlutVersion = slot.version;
  }
  return e.texture;
}

gfx::TextureRef resolve_map(const GXTexObj_& obj) {
  GXState& s = g_gxState;
  // Copies are found by the guest address they were written to, and they win over whatever bytes
  // lie in guest memory there.
  const auto copy = s.copyTextures.find(uint64_t(reinterpret_cast<uintptr_t>(obj.data)));
  const bool isCopy = copy != s.copyTextures.end() && copy->second.texture;
  if (is_color_index(effective_format(obj))) {
    // The slot number is checked before it indexes the palettes: 0 to 19 are valid. A slot without
    // data leaves the map without a texture.
    if (obj.tlut > 19 || !s.tluts[obj.tlut].data) return {};
    if (isCopy) return dynamic_palette_texture(obj, copy->second, s.tluts[obj.tlut]);
    if (no_data(obj.data)) return {};
    return texture::resolve_static_palette_texture(obj, s.tluts[obj.tlut]);
  }
  if (isCopy) return copy->second.texture;
  if (no_data(obj.data)) return {};
  return texture::resolve_static_texture(obj);
}

// The binding still names the same object and version: only the stamps move.
void refresh_stamps(const GXTexObj_& obj) {
  // A binding that stays valid skips the caches entirely. Without these stamps, a texture drawn in
  // every frame would look unused and be swept after 600 frames.
  GXState& s = g_gxState;
  if (auto it = s_textureObjectCaches.find(obj.id); it != s_textureObjectCaches.end()) {
    it->second.lastUsedFrame = now();
    if (it->second.tlutId != 0) stamp_tlut(it->second.tlutId);
  }
  if (!is_color_index(effective_format(obj)) || obj.tlut > 19) return;
  const auto copy = s.copyTextures.find(uint64_t(reinterpret_cast<uintptr_t>(obj.data)));
  if (copy == s.copyTextures.end()) return;
  auto t = s_tlutObjectCaches.find(s.tluts[obj.tlut].id);
  if (t == s_tlutObjectCaches.end()) return;
  t->second.lastUsedFrame = now();
  // Must be built from the same fields as in dynamic_palette_texture, or the stamp misses the
  // entry.
  const DynamicPaletteKey key{uint64_t(reinterpret_cast<uintptr_t>(copy->second.texture.get())), effective_width(obj),
                              effective_height(obj), effective_format(obj)};
  if (auto p = t->second.paletteTextures.find(key); p != t->second.paletteTextures.end())
    p->second.lastUsedFrame = now();
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use here.
void set_replacement_lookups(const ReplacementLookups* lookups) { s_packs = lookups ? lookups : &kNoPacks; }

TextureStats::Streaming process_pack_streaming() { return s_packs->process_streaming(); }

void resolve_sampled_textures(const ShaderInfo& info) {
  // Runs before the generation is read, so the comparisons below use the state it leaves.
  apply_pending_invalidations();
  const uint64_t generation = texture::current_bind_generation();
  GXState& s = g_gxState;
  for (uint32_t i = 0; i < 8; ++i) {
    // Bit i stands for map i: a mask of 5 resolves maps 0 and 2 and leaves the other bindings
    // untouched.
    if (!(info.usedTexMaps & (1u << i))) continue;
    // A copy, because fmt is overwritten below with the format of the bound texture. The state
    // must keep the game's own format for the next resolution.
    GXTexObj_ obj = s.textures[i];
    gfx::TextureBind& bind = s.textureBinds[i];
    // Ids of 0 are always resolved again, since their version proves nothing. The texture is not
    // looked at, so a map that resolved to null also stays so until its id, version or generation
    // changes.
    if (bind.generation == generation && obj.id != 0 && bind.texObj.id == obj.id &&
        bind.texObj.version == obj.version) {
      refresh_stamps(obj);
      continue;
    }
    gfx::TextureRef texture = resolve_map(obj);
    if (!texture)
      obj.fmt = kTfRgba8;
    else
      obj.fmt = texture->gxFormat != kNoFormat ? texture->gxFormat : kTfRgba8Pc;
    bind.texture = std::move(texture);
    bind.texObj = obj;
    bind.generation = generation;
  }
}

void forget_object_resolutions() {
  clear_objects();
  s_replacementUsers.clear();
  // Palette entries keep their uploads and converted textures; only the names of the forgotten
  // objects go.
  for (auto& [id, e] : s_tlutObjectCaches) e.dependents.clear();
}

void drop_palette_textures_of(const gfx::TextureRef& copy) {
  const uint64_t source = uint64_t(reinterpret_cast<uintptr_t>(copy.get()));
  for (auto& [id, e] : s_tlutObjectCaches)
    std::erase_if(e.paletteTextures, [source](const auto& kv) { return kv.first.source == source; });
}

void sweep_object_caches(uint64_t frame) {
  // Stamps later than the counter (none in the program) count as fresh.
  auto stale = [frame](uint64_t last) { return frame > last && frame - last > kUnusedFrames; };
  // Ids are gathered first because drop_object erases from the map being walked.
  std::vector<uint32_t> old;
  for (const auto& [id, e] : s_textureObjectCaches)
    if (stale(e.lastUsedFrame)) old.push_back(id);
  // Objects go before palettes: each drop removes a dependent, so a palette used only by stale
  // objects can leave in the same sweep.
  for (uint32_t id : old) drop_object(id);
  for (auto it = s_tlutObjectCaches.begin(); it != s_tlutObjectCaches.end();) {
    TlutObjectCache& e = it->second;
    std::erase_if(e.paletteTextures, [&](const auto& kv) { return stale(kv.second.lastUsedFrame); });
    if (stale(e.lastUsedFrame) && e.dependents.empty() && e.paletteTextures.empty())
      it = s_tlutObjectCaches.erase(it);
    else
      ++it;
  }
}

void shutdown_object_caches() {
  clear_objects();
  s_tlutObjectCaches.clear();
  s_replacementUsers.clear();
  while (!s_contentCache.empty()) s_contentCache.erase(s_contentCache.begin());
  s_contentCache.set_tick(0);
  clear_source_key_cache();
  // Undoes any budget set for testing, so a later start begins with the normal limit.
  s_contentCache.set_max_bytes(kContentBudget);
}

void evict_texture_object(uint32_t id) {
  ++g_pending.evictions;
  if (id == 0) return;
  drop_object(id);
  // Marks slots that still carry the evicted id. The static resolutions still return a texture for
  // them but do not store it, which keeps the evicted id out of the cache.
  for (auto& t : g_gxState.textures)
    if (t.id == id) t.flags |= 0x80;
}

void evict_tlut_object(uint32_t id) {
  ++g_pending.evictions;
  if (id != 0) {
    if (auto it = s_tlutObjectCaches.find(id); it != s_tlutObjectCaches.end()) {
      // Taken out before the erase destroys the set. The objects are then dropped without looking
      // for a palette entry that is already gone.
      const std::unordered_set<uint32_t> dependents = std::move(it->second.dependents);
      s_tlutObjectCaches.erase(it);
      for (uint32_t object : dependents) drop_object(object, true);
    }
    for (auto& t : g_gxState.tluts)
      if (t.id == id) t.flags |= 0x80;
  }
  // Bindings record the texture's id and version but not the palette's, so the quick check in
  // resolve_sampled_textures could not notice this change by itself.
  texture::invalidate_bindings();
}

namespace texture {

gfx::TextureRef resolve_static_texture(const GXTexObj_& obj) {
  if (gfx::TextureRef hit = object_cache_hit(obj, 0, 0)) return hit;
  const TextureSource src = source_of(obj);
  const Resolution r = resolve_uncached(obj, src, nullptr, [&]() -> gfx::TextureRef {
    if (src.length == 0) return {};
    return texture_factory().new_static_texture_2d(src.width, src.height, src.mips, src.format,
                                                   {src.data, size_t(src.length)}, false, "GX Static Texture");
  });
  // A null result is stored too, for the sake of its replacement link. Objects carrying the
  // eviction flag are left out.
  if (!(obj.flags & 0x80)) store_cached_texture(obj, r.texture, 0, 0, r.replacementId);
  return r.texture;
}

gfx::TextureRef resolve_static_palette_texture(const GXTexObj_& obj, const GXTlutObj_& tlut) {
  if (gfx::TextureRef hit = object_cache_hit(obj, tlut.id, tlut.version)) {
    // object_cache_hit stamps only the object's entry, so the palette's is stamped here.
    stamp_tlut(tlut.id);
    return hit;
  }
  const TextureSource src = source_of(obj);
  const PaletteSource pal = palette_of(tlut);
  const Resolution r = resolve_uncached(obj, src, &pal, [&]() -> gfx::TextureRef {
    if (src.length == 0) return {};
    // The palette is applied on the CPU, giving RGBA8 texels. A later palette change therefore
    // needs a new decode, which the version check brings about.
    gfx::ConvertedTexture conv =
        gfx::convert_texture_palette(src.format, src.width, src.height, src.mips, {src.data, size_t(src.length)},
                                     GXTlutFmt(tlut.fmt), tlut.count, {pal.data, size_t(pal.length)});
    if (conv.data.empty()) return {};
    gfx::TextureRef t = texture_factory().new_static_texture_2d(src.width, src.height, src.mips, kTfRgba8Pc, conv.data,
                                                                false, "GX Static Palette Texture");
    if (t) t->hasArbitraryMips = conv.hasArbitraryMips;
    return t;
  });
  // Either flag prevents storing: an evicted palette would otherwise get its entry back through
  // the dependents link.
  if (!(obj.flags & 0x80) && !(tlut.flags & 0x80))
    store_cached_texture(obj, r.texture, tlut.id, tlut.version, r.replacementId);
  return r.texture;
}

void invalidate_replacement(uint64_t id) {
  // Counts every call, even when no object used the replacement.
  s_replacementInvalidations.fetch_add(1, std::memory_order_relaxed);
  auto it = s_replacementUsers.find(id);
  if (it == s_replacementUsers.end()) return;
  const std::unordered_set<uint32_t> users = std::move(it->second);
  s_replacementUsers.erase(it);
  for (uint32_t object : users) {
    auto e = s_textureObjectCaches.find(object);
    if (e == s_textureObjectCaches.end()) continue;
    const CachedTextureEntry old = take_object(e);
    // Passes 0 for the replacement because its user set has already been removed; only the palette
    // link is left to undo.
    clear_texture_dependency(object, old.tlutId, 0);
  }
}
uint64_t replacement_invalidations() { return s_replacementInvalidations.load(std::memory_order_relaxed); }

void set_content_cache_budget_for_testing(uint64_t bytes) {
  // Also moves the object cache's limit, which takes effect at the next store.
  s_contentCache.set_max_bytes(bytes);
  object_cache_gauges();
}

size_t object_cache_size() { return s_textureObjectCaches.size(); }
uint64_t object_cache_bytes() { return s_objectBytes; }
// On a miss the output is left untouched, so callers must check the result before reading it.
bool object_cache_holds(uint32_t id, uint64_t* replacementId) {
  auto it = s_textureObjectCaches.find(id);
  if (it == s_textureObjectCaches.end()) return false;
  if (replacementId) *replacementId = it->second.replacementId;
  return true;
}
size_t tlut_cache_size() { return s_tlutObjectCaches.size(); }
bool tlut_cache_holds(uint32_t id, size_t* paletteTextures, size_t* dependents) {
  auto it = s_tlutObjectCaches.find(id);
  if (it == s_tlutObjectCaches.end()) return false;
  if (paletteTextures) *paletteTextures = it->second.paletteTextures.size();
  if (dependents) *dependents = it->second.dependents.size();
  return true;
}
size_t content_cache_size() { return s_contentCache.size(); }

}  // namespace texture

}  // namespace zezedo::gx
