/*
 * Replaces register values that have no defined meaning with fixed defined ones and passes the
 * others through. The reserved_ functions pick the replacement and hand it to one helper, which
 * warns once per value and kind of field. The texture generator count is clamped separately, with
 * its own limit on warnings.
 */
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/stream/regs_internal.hpp"

namespace zezedo::gx::fifo {

namespace {

constexpr Module Log{"zezedo::gx::fifo"};

RepeatLimit sTexGensClamped{1};

// Values already warned about, per kind of field.
OncePerValue sKcSel, sKaSel, sFog, sIndWrap, sTexWrap;

// The replacement is returned whether or not the warning is printed.
uint32_t mapped(OncePerValue& seen, const char* field, uint32_t value, uint32_t to) {
  if (seen.first(value)) Log.warn("{}: reserved value {} read as {}", field, value, to);
  return to;
}

}  // namespace

uint8_t clamp_tex_gens(const char* name, uint32_t count) {
  // Compared before narrowing: a count of 256 cast to eight bits would pass as 0.
  if (count < 9) return uint8_t(count);
  if (sTexGensClamped.allow()) Log.warn("{}: {} texgens, clamped to {}", name, count, 8);
  return 8;
}

uint32_t reserved_kc_sel(uint32_t sel) {
  if (sel < 8 || sel > 11) return sel;
  return mapped(sKcSel, "konst colour selection", sel, sel <= 9 ? 7 : 12);
}

uint32_t reserved_ka_sel(uint32_t sel) {
  if (sel < 8 || sel > 15) return sel;
  return mapped(sKaSel, "konst alpha selection", sel, sel <= 11 ? 7 : 16);
}

uint32_t reserved_fog_type(uint32_t type) {
  switch (type) {
    case 1:
    case 8:
    case 9:
      return mapped(sFog, "fog type", type, 0);
    case 3:
      return mapped(sFog, "fog type", type, 2);
    case 11:
      return mapped(sFog, "fog type", type, 10);
    default:
      return type;
  }
}

uint32_t reserved_ind_wrap(uint32_t wrap) { return wrap == 7 ? mapped(sIndWrap, "indirect wrap", 7, 6) : wrap; }

uint32_t reserved_tex_wrap(uint32_t mode0) {
  // Two-bit fields at bits 0 and 2 are mended in turn and the other bits kept: 0xF becomes 0xE,
  // then 0xA.
  for (unsigned shift : {0u, 2u}) {
    if (((mode0 >> shift) & 3) == 3) {
      mapped(sTexWrap, "texture wrap", 3, 2);
      mode0 = (mode0 & ~(3u << shift)) | (2u << shift);
    }
  }
  return mode0;
}

}  // namespace zezedo::gx::fifo
