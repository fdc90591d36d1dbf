// The four text prompts: recognised by their content, kept one variant per
// texture (and palette), and registered as rebuilt for the prompt style in
// use or removed so the game's own shows.
#include "gfx/prompt_text.h"

#include <xxhash.h>

#include <map>

#include "gfx/prompt_files.h"
#include "gfx/prompts.h"
#include "gfx/tex_dump.h"
#include "mods/textures/textures.h"
#include "runtime/base/log.h"

namespace rt::gfx {
namespace prompts {

// clang-format off
const std::array<Prompt, 4> kPrompts = {{
    {0, 224, 12, 9, {{{0, 89}, {113, 224}, {}}}, 2, true, "pause screen", false, {{{0, 46}, {-1, 0}, {171, 224}}}, 3, 0,
     1.5f, 9.75f},
    {1, 222, 14, 8, {{{0, 87}, {112, 222}, {}}}, 2, false, "tallcom", false, {{{0, 44}, {-1, 0}, {169, 222}}}, 3, 1,
     2.25f, 9.75f},
    {2, 330, 14, 14, {{{0, 80}, {-1, 18}, {212, 330}}}, 3, false, "incoming call", false, {{{0, 80}, {-1, 0}, {}}}, 2, 1,
     1.75f, 10.5f},
    {3, 170, 42, 14, {}, 0, false, "torture", true, {}, 0, 0, 0, 0},
}};
// clang-format on

}  // namespace prompts

namespace {

using prompts::Prompt;
using prompts::Variant;
namespace zt = zezedo::texture;

constexpr u32 kRgba8Host = 0x46;  // zezedo's host RGBA8 texture format
constexpr i32 kPriority = 1000;
constexpr size_t kMaxVariants = 16;
constexpr u32 kMaxLines = 60;

// Registered callbacks hold pointers to the variants, so the container must keep its elements in
// place when others are added, as a map does.
struct State {
  std::map<std::string, Variant> variants;
  bool want = false;
  i32 style = -1;
  u32 lines = 0;
};
State s;

// Loader threads read the DDS bytes; they do not change while registered.
bool ddsRead(void* user, const char* path, std::vector<u8>& out) {
  const Variant& v = *static_cast<const Variant*>(user);
  std::string_view p(path);
  const size_t slash = p.rfind('/');
  if (slash != std::string_view::npos) p = p.substr(slash + 1);
  // Only the part after the last slash is compared, so "prompt_text/" + name matches the variant
  // registered under that path.
  if (p != v.name) return false;
  out = v.dds;
  return true;
}

// Brings one variant's registration in line with the wanted state. It can be called again at any
// time: a variant already registered for the current style is left alone.
void apply(Variant& v) {
  const Prompt& row = *v.row;
  // Style -1 shows only rows without a box or controller icon; those pictures already are the
  // game's own in that style.
  const bool shown = s.want && (s.style >= 0 || (s.style == -1 && !row.boxed && !prompts::controllerIcon(row)));
  if (!shown) {
    zt::unregister_replacement(v.reg);
    v.reg = {};
    return;
  }
  if (v.reg.id != 0 && v.composedStyle == s.style) return;
  // Unregistered before compose rewrites the pixels, since loader threads may read v.dds for as
  // long as the registration stands.
  zt::unregister_replacement(v.reg);
  v.reg = {};
  // A variant hidden and then shown again in the same style skips the drawing and is only
  // registered again.
  if (v.composedStyle != s.style) prompts::compose(v, s.style);
  if (!v.dds.empty()) v.reg = zt::register_virtual_replacement("prompt_text/" + v.name, {ddsRead, &v}, {kPriority});
  if (v.reg.id != 0) return;
  // Reached when there is no DDS or its registration gave no id. The drawn RGBA8 picture is used
  // instead, for example 896 x 48 for the 224 x 12 row at scale 4.
  if (const auto key = zt::parse_replacement_filename(v.name))
    v.reg = zt::register_replacement(*key,
                                     {v.composed.data(), v.composed.size(), row.width * v.scale, row.height * v.scale,
                                      1, kRgba8Host, "KVR2 layout prompt"},
                                     {kPriority});
}

const char* styleText(bool want, i32 style) {
  if (!want) return "the game's own";
  switch (style) {
    case 2:
      return "Trevanine keyboard layout A's keys (Tab, Esc, U)";
    case 3:
      return "Trevanine keyboard layout B's keys (2, Tab, the left click)";
    case -1:
      return "Start alone; the call's as the game's";
    case 1:
      return "Start alone; the call's and the torture's with PlayStation's buttons";
    default:
      return "Start alone; the call's and the torture's with Xbox's buttons";
  }
}

}  // namespace

namespace detail {

void resetPromptText() {
  // Registrations go first: clearing the state destroys the variants their callbacks point to.
  for (auto& [name, v] : s.variants) zt::unregister_replacement(v.reg);
  s = State{};
}

void resetButtonPrompts();

void resetPrompts() {
  resetButtonPrompts();
  resetPromptText();
}

}  // namespace detail

void promptTextNoteTexture(u32 format, u32 width, u32 height, const u8* data, u32 bytes, u32 tlutFormat, const u8* tlut,
                           u32 tlutEntries) {
  if (!data) return;
  const Prompt* row = nullptr;
  // Size and format are compared before anything is hashed, so most textures leave here cheaply.
  // The four rows differ in size, so at most one matches.
  for (const Prompt& p : prompts::kPrompts)
    if (p.width == width && p.height == height && p.format == format) row = &p;
  if (!row) return;
  const bool indexed = format == 8 || format == 9;
  if (indexed && !tlut) return;
  // The hash covers the pixel data without the palette. The palette goes into the name below, so
  // the same text in other colours becomes a variant of its own.
  if (XXH64(data, bytes, 0) != detail::promptHashes().texts[row->hashIndex]) return;
  const std::string name = texdump::name(format, width, height, false, data, tlut, tlutEntries) + ".dds";
  if (s.variants.count(name) || s.variants.size() >= kMaxVariants) return;
  // The entry stays even if decoding fails. Its empty `decoded` makes promptTextUpdate pass over
  // it, and the count above stops a second try at the same texture.
  Variant& v = s.variants[name];
  v.row = row;
  v.name = name;
  std::vector<u8> px;
  if (!texdump::decodeRgba(format, width, height, data, tlutFormat, tlut, tlutEntries, px) ||
      px.size() < size_t(width) * height * 4)
    return;
  v.decoded = std::move(px);
  v.scale = 4;
  if (mods::loadedTextureCount() != 0)
    if (const std::string path = mods::findPackFile(name); !path.empty()) prompts::readFile(path, v.pack);
  // Runs after the pack file is read and before the suffix is chosen, because the suffix depends
  // on whether a DDS came out. It runs even while the prompts are not wanted; apply decides about
  // showing.
  prompts::compose(v, s.style);
  const char* suffix = v.pack.empty()  ? ""
                       : v.dds.empty() ? " (the texture pack's is not block-compressed at a multiple of the size: the "
                                         "game's own is used)"
                                       : " (from the texture pack)";
  logf("gfx", "KVR2 layout: %s prompt %s seen%s", row->name, name.c_str(), suffix);
  apply(v);
}

void promptTextUpdate() {
  bool want;
  i32 style;
  const detail::PromptInputs& in = detail::promptInputs();
  // Keyboard prompts win over the controller layout; the controller style matters only when they
  // are not in use.
  if (in.kbmPromptsInUse()) {
    want = true;
    style = in.kbmLayoutA() ? 2 : 3;
  } else {
    want = in.kvr2LayoutInUse();
    style = buttonPromptStyle();
  }
  if (want == s.want && style == s.style) return;
  s.want = want;
  s.style = style;
  for (auto& [name, v] : s.variants)
    if (!v.decoded.empty()) apply(v);
  // The cap silences the log only; the variants above have already been switched.
  if (s.lines < kMaxLines) {
    ++s.lines;
    logf("gfx", "prompts: %s", styleText(want, style));
  }
}

}  // namespace rt::gfx
