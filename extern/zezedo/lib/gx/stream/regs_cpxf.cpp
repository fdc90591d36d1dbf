// CP registers (the vertex stream's layout) and XF registers and memory
// (matrices, lights, colour channels, texture generation, viewport and
// projection).

#include <bit>
#include <cstring>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/state/bits.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/regs.hpp"
#include "zezedo/lib/gx/stream/regs_internal.hpp"
#include "zezedo/vertex_size.hpp"

namespace zezedo::gx::fifo {

namespace {

constexpr Module Log{"zezedo::gx::fifo"};

GXState& S() { return g_gxState; }

// CP -----------------------------------------------------------------------

void cp_matrix_index_a(uint8_t, uint32_t v) {
  // The field counts matrix rows, three to a matrix: 6 selects position matrix 2.
  S().currentPnMtx = bits(v, 0, 5) / 3;
  // XF register 0x18 sets the same field. Forgetting its recorded value makes the next write there
  // decode even when it repeats; otherwise the matrix chosen here would stay current.
  S().xfValid.reset(0x18);
}

// Bits 0 to 8 flag the matrix indices, two-bit fields follow. A new layout can change the vertex
// size, so the cached one is dropped here and in the other layout decoders.
void vcd_low(uint8_t, uint32_t v) {
  auto& d = S().vtxDesc;
  for (unsigned a = GX_VA_PNMTXIDX; a <= GX_VA_TEX7MTXIDX; ++a) d[a] = bit(v, a);
  d[GX_VA_POS] = bits(v, 9, 10);
  d[GX_VA_NRM] = bits(v, 11, 12);
  d[GX_VA_CLR0] = bits(v, 13, 14);
  d[GX_VA_CLR1] = bits(v, 15, 16);
  S().vtxSizeCacheFmt = kNoVtxFmt;
}

void vcd_high(uint8_t, uint32_t v) {
  for (unsigned n = 0; n < 8; ++n) S().vtxDesc[GX_VA_TEX0 + n] = bits(v, 2 * n, 2 * n + 1);
  S().vtxSizeCacheFmt = kNoVtxFmt;
}

// Takes bit positions: one bit of count, three of type, five of fraction. A negative `frac` leaves
// the stored fraction alone, for callers that set it themselves or get it from another register.
void attr(VtxAttrFmt& f, uint32_t v, unsigned cnt, unsigned type, int frac) {
  f.cnt = bit(v, cnt);
  f.type = bits(v, type, type + 2);
  if (frac >= 0) f.frac = uint8_t(bits(v, unsigned(frac), unsigned(frac) + 4));
}

void vat_a(uint8_t reg, uint32_t v) {
  auto& f = S().vtxFmts[reg - 0x70];
  attr(f[GX_VA_POS], v, 0, 1, 4);
  attr(f[GX_VA_NRM], v, 9, 10, -1);
  // Has to follow attr(), which has just overwritten the count with a single bit.
  if (vertex::nbt3(v)) f[GX_VA_NRM].cnt = GX_NRM_NBT3;
  uint32_t nt = f[GX_VA_NRM].type;
  // Normals bring no fraction bits, so the type decides: 6 for the 8-bit types 0 and 1, 14 for the
  // 16-bit types 2 and 3, otherwise 0.
  f[GX_VA_NRM].frac = nt <= 1 ? 6 : nt <= 3 ? 14 : 0;
  attr(f[GX_VA_CLR0], v, 13, 14, -1);
  f[GX_VA_CLR0].frac = 0;
  attr(f[GX_VA_CLR1], v, 17, 18, -1);
  f[GX_VA_CLR1].frac = 0;
  attr(f[GX_VA_TEX0], v, 21, 22, 25);
  S().vtxSizeCacheFmt = kNoVtxFmt;
}

void vat_b(uint8_t reg, uint32_t v) {
  auto& f = S().vtxFmts[reg - 0x80];
  attr(f[GX_VA_TEX0 + 1], v, 0, 1, 4);
  attr(f[GX_VA_TEX0 + 2], v, 9, 10, 13);
  attr(f[GX_VA_TEX0 + 3], v, 18, 19, 22);
  // Coordinate 4 is split over two registers: its fraction comes through vat_c, and -1 keeps what
  // that one has stored.
  attr(f[GX_VA_TEX0 + 4], v, 27, 28, -1);
  S().vtxSizeCacheFmt = kNoVtxFmt;
}

void vat_c(uint8_t reg, uint32_t v) {
  auto& f = S().vtxFmts[reg - 0x90];
  f[GX_VA_TEX0 + 4].frac = uint8_t(bits(v, 0, 4));
  attr(f[GX_VA_TEX0 + 5], v, 5, 6, 9);
  attr(f[GX_VA_TEX0 + 6], v, 14, 15, 18);
  attr(f[GX_VA_TEX0 + 7], v, 23, 24, 27);
  S().vtxSizeCacheFmt = kNoVtxFmt;
}

// Host pointers do not fit a 32-bit register; they come by subcommand.
void array_base(uint8_t, uint32_t) {
  Log.error("CP_REG_ARRAYBASE_ID is not supported. Use GX_ZEZEDO_LOAD_ARRAYBASE instead.");
}

// Arrays are indexed by vertex attribute: 0xB0 - 0xA7 = 9, the entry for positions. Only the low
// eight bits of the value are kept.
void array_stride(uint8_t reg, uint32_t v) { S().arrays[reg - 0xA7].stride = uint8_t(v); }

constexpr std::array<Row, 256> make_cp_table() {
  std::array<Row, 256> t{};
  set_rows(t, 0x30, 0x30, cp_matrix_index_a, DirtyArrays);
  set_rows(t, 0x50, 0x50, vcd_low, DirtyPipeline);
  set_rows(t, 0x60, 0x60, vcd_high, DirtyPipeline);
  set_rows(t, 0x70, 0x77, vat_a, DirtyPipeline);
  set_rows(t, 0x80, 0x87, vat_b, DirtyPipeline);
  set_rows(t, 0x90, 0x97, vat_c, DirtyPipeline);
  // The final 1 bypasses the repeat check in handle_cp, so a repeated write reaches the error too.
  set_rows(t, 0xA0, 0xAF, array_base, 0, 1);
  set_rows(t, 0xB0, 0xBF, array_stride, DirtyPipeline);
  return t;
}
constexpr std::array<Row, 256> kCpRegs = make_cp_table();

// XF registers -------------------------------------------------------------

RepeatLimit sClipStubSaid{1};

// Red sits in the top byte: 0xFF000080 gives (1, 0, 0, 0.502).
Vec4 rgba8(uint32_t v) {
  return {float(bits(v, 24, 31)) / 255.0f, float(bits(v, 16, 23)) / 255.0f, float(bits(v, 8, 15)) / 255.0f,
          float(bits(v, 0, 7)) / 255.0f};
}

void clip_disable(uint8_t, uint32_t v) {
  if (v != 0 && sClipStubSaid.allow())
    Log.debug("STUB: GXSetClipMode(GX_CLIP_DISABLE) is not implemented (value 0x{:08X})", v);
}

void channel_count(uint8_t, uint32_t v) {
  S().numChans = uint8_t(v);
  S().bpValid.reset(0x00);
}

// 0x0A and 0x0B are ambient, 0x0C and 0x0D material. One write fills a channel and its partner two
// places on: 0x0D sets the material colour of channels 1 and 3.
void channel_color(uint8_t r, uint32_t v) {
  unsigned ch = r & 1;
  bool ambient = r < 0x0C;
  for (unsigned i : {ch, ch + 2})
    (ambient ? S().colorChannelState[i].ambColor : S().colorChannelState[i].matColor) = rgba8(v);
}

void channel_control(uint8_t r, uint32_t v) {
  unsigned i = r - 0x0E;
  ColorChannelConfig& c = S().colorChannelConfig[i];
  c.materialSource = bit(v, 0);
  c.lightingEnabled = bit(v, 1);
  c.ambientSource = bit(v, 6);
  c.diffFn = bits(v, 7, 8);
  // Bit 10 decides first: clear gives 0 whatever bit 9 holds. When it is set, bit 9 gives 1 if set
  // and 2 if clear.
  c.attnFn = !bit(v, 10) ? 0 : !bit(v, 9) ? 2 : 1;
  // The eight light bits lie in two groups: bits 2 to 5 become mask bits 0 to 3, bits 11 to 14
  // become 4 to 7.
  S().colorChannelState[i].lightMask = bits(v, 2, 5) | (bits(v, 11, 14) << 4);
}

void xf_matrix_index_a(uint8_t, uint32_t v) {
  S().currentPnMtx = bits(v, 0, 5) / 3;
  // Counterpart of the reset in cp_matrix_index_a: the last writer of either register must win.
  S().cpValid.reset(0x30);
  for (unsigned n = 0; n < 4; ++n) {
    uint32_t m = bits(v, 6 + 6 * n, 11 + 6 * n);
    // The table row raises only DirtyArrays. The pipeline flag is added here when a texture matrix
    // index really changes, so switching the position matrix alone does not raise it.
    if (S().tcgs[n].mtx != m) S().dirty |= DirtyPipeline;
    S().tcgs[n].mtx = m;
  }
}

void xf_matrix_index_b(uint8_t, uint32_t v) {
  for (unsigned n = 0; n < 4; ++n) S().tcgs[4 + n].mtx = bits(v, 6 * n, 5 + 6 * n);
}

void tex_gen_count(uint8_t, uint32_t v) {
  // Only the decoded count is clamped; xfRegs keeps the raw value, so a repeated oversized count
  // is still recognised as a repeat.
  S().numTexGens = clamp_tex_gens("XF numTexGens", v);
  S().bpValid.reset(0x00);
}

void tex_gen(uint8_t r, uint32_t v) {
  if (r >= 0x48) return;
  TcgConfig& g = S().tcgs[r - 0x40];
  // Kind 0 gives type 0 or 1, kind 1 gives 2 to 9, kinds 2 and 3 give 10 with a fixed source.
  // Kinds above 3 keep the old type but still take a source from the table.
  uint32_t t = bits(v, 4, 6);
  if (t == 0) g.type = bit(v, 1) ? 0 : 1;
  if (t == 1) g.type = 2 + bits(v, 15, 17);
  if (t == 2 || t == 3) {
    g.type = 10;
    g.src = t == 2 ? 19 : 20;
  } else {
    static constexpr uint32_t kSrc[] = {0, 1, 19, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    uint32_t row = bits(v, 7, 11);
    // Register rows and source numbers differ: row 5 becomes source 4. Rows above 12 would read
    // past the table, so they leave the source as it was.
    if (row <= 12) g.src = kSrc[row];
  }
  g.embossSrc = uint8_t(bits(v, 12, 14));
}

void post_matrix(uint8_t r, uint32_t v) {
  TcgConfig& g = S().tcgs[r - 0x50];
  g.postMtx = 64 + bits(v, 0, 5);
  g.normalize = bit(v, 8);
}

// The 88 rows end exactly at 0x57. The viewport (0x1A to 0x1F) and projection (0x20 to 0x26) have
// none, because handle_xf takes each as a group.
constexpr std::array<Row, 88> make_xf_table() {
  std::array<Row, 88> t{};
  set_rows(t, 0x05, 0x05, clip_disable, 0);
  set_rows(t, 0x09, 0x09, channel_count, 0);
  set_rows(t, 0x0A, 0x0D, channel_color, DirtyUniforms);
  set_rows(t, 0x0E, 0x11, channel_control, DirtyPipeline | DirtyUniforms);
  set_rows(t, 0x18, 0x18, xf_matrix_index_a, DirtyArrays);
  set_rows(t, 0x19, 0x19, xf_matrix_index_b, DirtyPipeline);
  set_rows(t, 0x3F, 0x3F, tex_gen_count, DirtyPipeline);
  set_rows(t, 0x40, 0x4F, tex_gen, DirtyPipeline);
  set_rows(t, 0x50, 0x57, post_matrix, DirtyPipeline);
  return t;
}
constexpr std::array<Row, 88> kXfRegs = make_xf_table();

// XF memory ----------------------------------------------------------------

// Word addresses of the regions; a load is placed at its real offset and
// may run on into the next matrix or light of the same region, never past it.
constexpr uint32_t kMatrixMem = 0x000, kMatrixEnd = 0x0F0;  // position, then texture matrices
// 120 words in: ten 3x4 position matrices come before it, ten texture matrices after.
constexpr uint32_t kTexMtxBase = 0x078;
constexpr uint32_t kIdentity = 0x0F0;
constexpr uint32_t kNormalMem = 0x400, kNormalEnd = 0x45A;
constexpr uint32_t kPostMem = 0x500, kPostEnd = 0x5F0;
constexpr uint32_t kPostIdentity = 0x5F4;
constexpr uint32_t kLightMem = 0x600, kLightEnd = 0x680;

struct WordSource {
  const uint8_t* p;
  ByteOrder order;
  // memcpy because the words may lie unaligned in the stream. The swap gives the right value on a
  // little-endian host.
  uint32_t operator[](uint32_t i) const {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return order == ByteOrder::Big ? __builtin_bswap32(w) : w;
  }
};

bool store(float& slot, uint32_t word) {
  // Compares bits, not floats: a NaN never equals itself and would count as a change on every
  // reload.
  if (std::bit_cast<uint32_t>(slot) == word) return false;
  slot = std::bit_cast<float>(word);
  return true;
}

// `k` must be below kMatrixEnd. Word 0x7E is 6 past the texture base, so it lands in texture
// matrix 0, row 1, column 2.
float* matrix_word(uint32_t k) {
  Mtx34& m = k < kTexMtxBase ? S().pnMtx[k / 12].pos : S().texMtxs[(k - kTexMtxBase) / 12];
  uint32_t e = (k < kTexMtxBase ? k : k - kTexMtxBase) % 12;
  return &m[e / 4][e % 4];
}

float* normal_word(uint32_t j) { return &S().pnMtx[j / 9].nrm[(j % 9) / 3][j % 3]; }

float* post_word(uint32_t j) { return &S().ptTexMtxs[j / 12][(j % 12) / 4][j % 4]; }

// Sixteen words a light: three ignored, one packed colour, then four groups of three floats. Word
// 26 is light 1, i = 10, group 2: the first position component. Returns whether the stored light
// changed.
bool light_word(uint32_t j, uint32_t w) {
  Light& l = S().lights[j / 16];
  uint32_t i = j % 16;
  if (i < 3) return false;
  if (i == 3) {
    Vec4 c = rgba8(w);
    bool changed = !(c == l.color);
    l.color = c;
    return changed;
  }
  float* group[] = {l.cosAtt.data(), l.distAtt.data(), l.pos.data(), l.dir.data()};
  return store(group[(i - 4) / 3][(i - 4) % 3], w);
}

// The part of [address, address + n) inside [begin, end); drops the rest.
uint32_t bounded(uint32_t address, uint32_t n, uint32_t end) {
  // Callers have checked that `address` is below `end`, so the subtraction cannot wrap. Twelve
  // words at 0x0EC with the end at 0x0F0 keep 4 and drop 8.
  if (n <= end - address) return n;
  Log.warn("XF load of {} words at 0x{:03X} runs past its memory at 0x{:03X}; {} words dropped", n, address, end,
           n - (end - address));
  return end - address;
}

// XF viewport and projection ------------------------------------------------

void viewport(const WordSource& w, uint32_t i) {
  // Turns scale and offset back into a rectangle and depth range. With sx 320, sy -240, ox 660, oy
  // 580 the result is left 0, top 0, width 640, height 480.
  float sx = float_bits(w[i]), sy = float_bits(w[i + 1]), sz = float_bits(w[i + 2]);
  float ox = float_bits(w[i + 3]), oy = float_bits(w[i + 4]), oz = float_bits(w[i + 5]);
  set_logical_viewport({ox - 340 - sx, oy - 340 + sy, 2 * sx, -2 * sy, (oz - sz) / 16777215.0f, oz / 16777215.0f});
}

void projection(const WordSource& w, uint32_t i) {
  auto& s = S();
  bool changed = false;
  for (uint32_t k = 0; k < 7; ++k) {
    uint32_t r = 0x20 + k, v = w[i + k];
    // No early exit at the first difference: all seven words must be recorded before the matrix is
    // rebuilt.
    if (s.xfValid[r] && s.xfRegs[r] == v) continue;
    s.xfRegs[r] = v;
    s.xfValid.set(r);
    changed = true;
  }
  if (!changed) return;
  float p[6];
  for (int k = 0; k < 6; ++k) p[k] = float_bits(w[i + k]);
  s.projType = w[i + 6];
  s.proj.fill(0);
  s.proj[0] = p[0];
  s.proj[5] = p[2];
  s.proj[10] = p[4];
  s.proj[11] = p[5];
  // Entries run in rows of four. Type 1 is orthographic: the offsets go to the last column and w
  // stays 1. Otherwise they go to the third column and w becomes -z.
  if (s.projType == 1) {
    s.proj[3] = p[1];
    s.proj[7] = p[3];
    s.proj[15] = 1;
  } else {
    s.proj[2] = p[1];
    s.proj[6] = p[3];
    s.proj[14] = -1;
  }
  s.dirty |= DirtyUniforms;
}

}  // namespace

// A repeated value is dropped before it raises flags or reaches a decoder, unless the row says
// always; such a row's value is not recorded either. Registers without a row are just recorded.
void handle_cp(uint8_t reg, uint32_t value) {
  auto& s = g_gxState;
  const Row& row = kCpRegs[reg];
  if (!row.always) {
    if (s.cpValid[reg] && s.cpRegs[reg] == value) return;
    s.cpValid.set(reg);
    s.cpRegs[reg] = value;
  }
  s.dirty |= row.dirty;
  if (row.decode) row.decode(reg, value);
}

// True means the address belonged to a known region, not that anything changed; handle_xf relies
// on that to tell memory from registers. The first address picks the region, and uniforms become
// dirty only if a stored value differs.
bool copy_xf_data(uint32_t address, const void* data, uint32_t n, ByteOrder order) {
  WordSource w{static_cast<const uint8_t*>(data), order};
  bool changed = false;
  if (address >= kMatrixMem && address < kMatrixEnd) {
    n = bounded(address, n, kMatrixEnd);
    for (uint32_t i = 0; i < n; ++i) changed |= store(*matrix_word(address + i), w[i]);
  } else if ((address == kIdentity && (n == 8 || n == 12)) || (address == kPostIdentity && n == 12)) {
    // The identity slots hold nothing the layer keeps: taken, not stored.
  } else if (address >= kNormalMem && address < kNormalEnd) {
    n = bounded(address, n, kNormalEnd);
    for (uint32_t i = 0; i < n; ++i) changed |= store(*normal_word(address - kNormalMem + i), w[i]);
  } else if (address >= kPostMem && address < kPostEnd) {
    n = bounded(address, n, kPostEnd);
    for (uint32_t i = 0; i < n; ++i) changed |= store(*post_word(address - kPostMem + i), w[i]);
  } else if (address >= kLightMem && address < kLightEnd) {
    n = bounded(address, n, kLightEnd);
    for (uint32_t i = 0; i < n; ++i) changed |= light_word(address - kLightMem + i, w[i]);
  } else {
    return false;
  }
  if (changed) g_gxState.dirty |= DirtyUniforms;
  return true;
}

void handle_xf(uint16_t address, const uint8_t* bytes, uint32_t size) {
  uint32_t n = size / 4;
  if (copy_xf_data(address, bytes, n, ByteOrder::Big) || address < 0x1000 || n == 0) return;
  WordSource w{bytes, ByteOrder::Big};
  auto& s = g_gxState;
  for (uint32_t i = 0; i < n;) {
    // One load may cross several groups. Fifteen words from 0x1018 decode as two single registers,
    // a viewport at i = 2 and a projection at i = 8.
    uint32_t r = address - 0x1000u + i;
    if (r == 0x1A && n - i >= 6) {
      viewport(w, i);
      i += 6;
      continue;
    }
    if (r == 0x20 && n - i >= 7) {
      projection(w, i);
      i += 7;
      continue;
    }
    // Keeps the index inside the 88-row table, and steps over viewport or projection words that do
    // not form a whole group from its first register.
    if (r > 0x57 || (r >= 0x1A && r <= 0x26)) {
      ++i;
      continue;
    }
    uint32_t v = w[i];
    if (!(s.xfValid[r] && s.xfRegs[r] == v)) {
      s.xfValid.set(r);
      s.xfRegs[r] = v;
      s.dirty |= kXfRegs[r].dirty;
      if (kXfRegs[r].decode) kXfRegs[r].decode(uint8_t(r), v);
    }
    ++i;
  }
}

}  // namespace zezedo::gx::fifo
