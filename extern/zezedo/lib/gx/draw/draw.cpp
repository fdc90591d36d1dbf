/*
 * Takes one GX draw at a time from the command reader: sizes its vertices, checks its array
 * indices, pushes vertex bytes and 16-bit indices into the frame, and then extends the previous
 * draw command or records a new one. Along the way it keeps state that outlives the draw: a
 * reference triangle for depth freeze and the last vertex's binormal and tangent. When a draw
 * needs a newer value of these than the draw cache holds, DirtyUniforms is raised, which also
 * rules out a merge. A dropped draw still moves the reader past its vertex bytes, so the next
 * command is read from the right place.
 */
#include "zezedo/lib/gx/draw/draw.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/state/attr_fmt.hpp"
#include "zezedo/vertex_size.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx::fifo"};

GXState& S() { return g_gxState; }

RepeatLimit sBadArray{16};

// Scratch index lists shared by all draws; draw_prim empties each by setting its size to 0 before
// filling it.
ByteBuffer sNewIndices, sMergeIndices;

// Bytes of each attribute 0-20 in one vertex of the format.
struct VertexLayout {
  std::array<uint32_t, GX_VA_TEX7 + 1> offset{};
  std::array<uint32_t, GX_VA_TEX7 + 1> size{};
};

// Offsets are the running sum of the sizes in attribute order. calc_vtx_size relies on this when
// it takes the last offset plus the last size as the whole vertex.
VertexLayout vertex_layout(uint32_t fmt) {
  VertexLayout l;
  uint32_t at = 0;
  for (uint32_t attr = GX_VA_PNMTXIDX; attr <= GX_VA_TEX7; ++attr) {
    const VtxAttrFmt& f = S().vtxFmts[fmt & 7][attr];
    const bool nbt3 = attr == GX_VA_NRM && f.cnt == GX_NRM_NBT3;
    const uint32_t n = vertex::attribute_bytes(attr, S().vtxDesc[attr], f.cnt, f.type, nbt3);
    l.offset[attr] = at;
    l.size[attr] = n;
    at += n;
  }
  return l;
}

RepeatLimit sReservedType{4};

RepeatLimit sNoPosition{4};

// An attribute of a reserved type has no bytes and no meaning, and vertices
// without a position have nowhere to go: such a draw is sized as the
// console sizes it and then dropped.
bool undrawable_format(uint32_t fmt) {
  if (S().vtxDesc[GX_VA_POS] == 0) {
    if (sNoPosition.allow()) Log.error("draw dropped: its vertices have no position");
    return true;
  }
  for (uint32_t attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr) {
    if (S().vtxDesc[attr] == 0) continue;
    const VtxAttrFmt& f = S().vtxFmts[fmt & 7][attr];
    if (!reserved_comp_type(attr, f.type)) continue;
    if (sReservedType.allow())
      Log.error("draw dropped: {} of format {} has the reserved component type {}", attr_name(attr), fmt & 7,
                comp_type_name(f.type));
    return true;
  }
  return false;
}

// Wide indices are big-endian: the bytes 0x01 0x02 give 258.
uint32_t read_index(const uint8_t* p, bool wide) { return wide ? uint32_t(p[0]) << 8 | p[1] : p[0]; }

// One component of an attribute: integers scaled by 2^-frac, floats as they are.
float read_component(const uint8_t* p, uint32_t type, uint8_t frac, bool little) {
  auto u16 = [&] { return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); };
  // With type 3 and frac 8, the bytes 0x01 0x80 are 384, scaled by 1/256 to 1.5.
  float scale = std::ldexp(1.0f, -int(frac));
  switch (type) {
    case 0:
      return p[0] * scale;
    case 1:
      return int8_t(p[0]) * scale;
    case 2:
      return u16() * scale;
    case 3:
      return int16_t(u16()) * scale;
    // Any other type is read as a 32-bit float and frac is ignored. Draws with a reserved type
    // never get here, because draw_prim drops them through undrawable_format first.
    default: {
      uint32_t w = little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                          : uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      return std::bit_cast<float>(w);
    }
  }
}

// Every index the draw sends must name an element inside its array's
// readable bytes; a draw that reaches past one is dropped whole.
bool indexed_arrays_in_bounds(const uint8_t* bytes, uint16_t n, uint32_t size, const VertexLayout& l, uint32_t fmt) {
  for (uint32_t attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr) {
    uint32_t desc = S().vtxDesc[attr];
    if (desc != 2 && desc != 3) continue;
    const VtxAttrFmt& f = S().vtxFmts[fmt & 7][attr];
    const ArrayState& a = S().arrays[attr];
    bool wide = desc == 3;
    bool nbt3 = attr == GX_VA_NRM && f.cnt == GX_NRM_NBT3;
    uint32_t indices = nbt3 ? 3 : 1;
    uint64_t element = uint64_t(comp_cnt_count(attr, f.cnt)) * comp_type_size(attr, f.type);
    // With three indices per vertex each one names a single vector, a third of the attribute's
    // components.
    if (nbt3) element /= 3;
    uint64_t readable = array_readable_size(a);
    for (uint32_t v = 0; v < n; ++v) {
      const uint8_t* p = bytes + uint64_t(v) * size + l.offset[attr];
      for (uint32_t k = 0; k < indices; ++k) {
        uint64_t index = read_index(p + k * (wide ? 2 : 1), wide);
        // End of the element in 64 bits, so a large index cannot wrap. With stride 12 and 12-byte
        // elements, index 10 ends at 132, which is past an array of 120 readable bytes.
        uint64_t end = index * a.stride + element;
        if (end > readable) {
          if (sBadArray.allow())
            Log.error("draw dropped: {} index {} (vertex {}) reads bytes up to {} of an array with {} readable",
                      attr_name(attr), index, v, end, readable);
          return false;
        }
      }
    }
  }
  return true;
}

bool is_line_or_point(uint32_t prim) { return prim == GX_LINES || prim == GX_LINESTRIP || prim == GX_POINTS; }

// Depth freeze ---------------------------------------------------------------

struct ZRef {
  // True from a capture until solve_depth_plane takes it, so one capture is solved at most once.
  bool captured = false;
  uint32_t vertexSize = 0;
  uint32_t posOffset = 0, posCnt = 0, posType = 0;
  uint8_t posFrac = 0;
  // Raw vertex bytes, decoded only if a frozen draw follows, which keeps ordinary draws cheap.
  // Three vertices must fit, so formats above 256 bytes a vertex are not captured.
  std::array<uint8_t, 768> vertices{};
  // The matrices, projection and viewport are copied at capture time: the state may have changed
  // by the time the plane is solved.
  std::array<Mtx34, 3> mtx{};
  std::array<std::array<double, 4>, 4> rows{};
  float left = 0, top = 0, width = 0, height = 0;
  double oneMinusFar = 0, farMinusNear = 0;
};
ZRef sZRef;

Mtx34 identity34() {
  Mtx34 m{};
  m[0][0] = m[1][1] = m[2][2] = 1;
  return m;
}

const Mtx34& position_matrix(uint32_t number) {
  static const Mtx34 kIdentity = identity34();
  if (number < 10) return S().pnMtx[number].pos;
  if (number < 20) return S().texMtxs[number - 10];
  return kIdentity;
}

// Any early return leaves the previous capture as it was. That happens for indexed positions, for
// vertices too large to keep and for fewer than three vertices.
void capture_depth_reference(const uint8_t* bytes, uint16_t n, uint32_t size, const VertexLayout& l, uint32_t fmt) {
  const GXState& s = S();
  if (s.vtxDesc[GX_VA_POS] != 1 || 3 * size > sZRef.vertices.size() || n < 3) return;
  const VtxAttrFmt& pf = s.vtxFmts[fmt & 7][GX_VA_POS];
  ZRef& z = sZRef;
  z.vertexSize = size;
  z.posOffset = l.offset[GX_VA_POS];
  z.posCnt = pf.cnt;
  z.posType = pf.type;
  z.posFrac = pf.frac;
  // The last three vertices in stream order are kept, whatever the primitive: 3, 4 and 5 of a
  // six-vertex draw.
  std::memcpy(z.vertices.data(), bytes + uint64_t(n - 3) * size, 3 * size);
  bool hasIndex = s.vtxDesc[GX_VA_PNMTXIDX] == 1;
  for (uint32_t i = 0; i < 3; ++i) {
    // A per-vertex index counts in steps of three, so 30 becomes matrix 10, which position_matrix
    // takes from texMtxs[0]. currentPnMtx is already a matrix number and is not divided.
    uint32_t number = hasIndex ? z.vertices[i * size + l.offset[GX_VA_PNMTXIDX]] / 3 : s.currentPnMtx;
    z.mtx[i] = position_matrix(number);
  }
  const auto& p = s.proj;
  const auto& adj = s.projAdjust;  // x scale, y scale, z-column factor, x offset, y offset
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) z.rows[r][c] = p[r * 4 + c];
  if (adj[0] != 1 || adj[2] != 1) {
    // Scales go in before the offsets, so an offset is not scaled itself. Adding adj[3] times the
    // w row shifts x by exactly adj[3] after the division by w; rows[3] stays unchanged for that
    // reason.
    const double f[4] = {adj[0], adj[0], double(adj[0]) * adj[2], adj[0]};
    for (uint32_t c = 0; c < 4; ++c) z.rows[0][c] *= f[c];
  }
  if (adj[3] != 0)
    for (uint32_t c = 0; c < 4; ++c) z.rows[0][c] += z.rows[3][c] * adj[3];
  if (adj[1] != 1)
    for (uint32_t c = 0; c < 4; ++c) z.rows[1][c] *= adj[1];
  if (adj[4] != 0)
    for (uint32_t c = 0; c < 4; ++c) z.rows[1][c] += z.rows[3][c] * adj[4];
  // Negating the z row gives the reversed host depth, and solve_depth_plane expects the result
  // between 0 and w.
  for (uint32_t c = 0; c < 4; ++c) z.rows[2][c] = -z.rows[2][c];
  z.left = s.renderViewport.left;
  z.top = s.renderViewport.top;
  z.width = s.renderViewport.width;
  z.height = s.renderViewport.height;
  z.oneMinusFar = 1.0 - double(s.logicalViewport.zfar);
  z.farMinusNear = double(s.logicalViewport.zfar) - double(s.logicalViewport.znear);
  z.captured = true;
}

void solve_depth_plane() {
  ZRef& z = sZRef;
  // Cleared before the solving starts, so a triangle that yields no plane is not tried again on
  // each frozen draw.
  z.captured = false;
  uint32_t cs = comp_type_size(GX_VA_POS, z.posType);
  double X[3], Y[3], Z[3];
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* v = z.vertices.data() + i * z.vertexSize + z.posOffset;
    double p[3] = {read_component(v, z.posType, z.posFrac, false), read_component(v + cs, z.posType, z.posFrac, false),
                   z.posCnt == 1 ? read_component(v + 2 * cs, z.posType, z.posFrac, false) : 0.0f};
    double m[4] = {0, 0, 0, 1};
    for (uint32_t r = 0; r < 3; ++r)
      m[r] = z.mtx[i][r][0] * p[0] + z.mtx[i][r][1] * p[1] + z.mtx[i][r][2] * p[2] + z.mtx[i][r][3];
    double clip[4];
    for (uint32_t r = 0; r < 4; ++r)
      clip[r] = z.rows[r][0] * m[0] + z.rows[r][1] * m[1] + z.rows[r][2] * m[2] + z.rows[r][3] * m[3];
    double w = clip[3];
    // Without a usable w there is no projected point; the former plane and its generation stay in
    // force.
    if (w == 0) return;
    double cz = clip[2];
    // Applies the logical depth range to points inside the clip volume. With znear 0 and zfar 0.5,
    // cz = w stays w and cz = 0 becomes w / 2.
    if (cz >= 0 && cz <= w) cz = std::clamp(z.farMinusNear * cz + z.oneMinusFar * w, 0.0, w);
    X[i] = (clip[0] / w + 1) * 0.5 * z.width + z.left;
    // Clip y points up and target rows count down, hence the 1 - y where x has x + 1.
    Y[i] = (1 - clip[1] / w) * 0.5 * z.height + z.top;
    Z[i] = cz / w;
  }
  double d = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  // d is twice the signed area of the triangle on the target. Zero, subnormal, infinite and NaN
  // values are all refused, so the division below cannot use them.
  if (!std::isnormal(d)) return;
  // Solves Z = aX + bY + c through the three points. For (0,0), (10,0) and (0,10) with depths 0,
  // 0.5 and 0, d is 100, a is 0.05, and b and c are 0.
  double a = ((Z[1] - Z[0]) * (Y[2] - Y[0]) - (Z[2] - Z[0]) * (Y[1] - Y[0])) / d;
  double b = ((X[1] - X[0]) * (Z[2] - Z[0]) - (X[2] - X[0]) * (Z[1] - Z[0])) / d;
  double c = Z[0] - a * X[0] - b * Y[0];
  S().zFreezePlane = {float(a), float(b), float(c), 0};
  ++S().zFreezeGeneration;
}

// While freeze is off, each eligible triangle or quad draw replaces the reference; lines and
// points do not touch it. The first draw with freeze on solves the plane, and later ones reuse it
// until freeze is turned off and a new reference is captured.
void depth_freeze(uint32_t prim, const uint8_t* bytes, uint16_t n, uint32_t size, const VertexLayout& l, uint32_t fmt) {
  GXState& s = S();
  if (!s.zFreeze) {
    if (prim == GX_QUADS || prim == GX_TRIANGLES || prim == GX_TRIANGLESTRIP || prim == GX_TRIANGLEFAN)
      capture_depth_reference(bytes, n, size, l, fmt);
    return;
  }
  if (sZRef.captured) solve_depth_plane();
  // Compared on every frozen draw, not only after a solve, so a draw whose uniforms predate the
  // current plane gets them packed again.
  if (s.zFreezeGeneration != draw_cache().zFreezeGeneration) s.dirty |= DirtyUniforms;
}

// Binormal and tangent cache -------------------------------------------------

void cache_binormals(const uint8_t* bytes, uint16_t n, uint32_t size, const VertexLayout& l, uint32_t fmt) {
  GXState& s = S();
  const VtxAttrFmt& f = s.vtxFmts[fmt & 7][GX_VA_NRM];
  uint32_t desc = s.vtxDesc[GX_VA_NRM];
  if (desc == 0 || (f.cnt != 1 && f.cnt != GX_NRM_NBT3) || n == 0) return;
  uint32_t cs = comp_type_size(GX_VA_NRM, f.type);
  // Only the last vertex matters, since its vectors are the ones left over for later draws.
  const uint8_t* last = bytes + uint64_t(n - 1) * size + l.offset[GX_VA_NRM];
  const uint8_t* binormal = nullptr;
  const uint8_t* tangent = nullptr;
  bool little = false;
  if (desc == 1) {
    // Normal, binormal and tangent follow each other: with 2-byte components they start at bytes
    // 0, 6 and 12.
    binormal = last + 3 * cs;
    tangent = last + 6 * cs;
  } else {
    const ArrayState& a = s.arrays[GX_VA_NRM];
    uint64_t readable = array_readable_size(a);
    if (!a.data) return;
    bool wide = desc == 3;
    uint64_t bOff, tOff;
    if (f.cnt == GX_NRM_NBT3) {
      bOff = uint64_t(read_index(last + (wide ? 2 : 1), wide)) * a.stride;
      tOff = uint64_t(read_index(last + (wide ? 4 : 2), wide)) * a.stride;
    } else {
      uint64_t base = uint64_t(read_index(last, wide)) * a.stride;
      bOff = base + 3 * cs;
      tOff = base + 6 * cs;
    }
    if (bOff + 3 * cs > readable || tOff + 3 * cs > readable) return;
    binormal = static_cast<const uint8_t*>(a.data) + bOff;
    tangent = static_cast<const uint8_t*>(a.data) + tOff;
    // Only array data can be little-endian; vectors sent directly in the stream are read as
    // big-endian.
    little = a.littleEndian;
  }
  std::array<Vec4, 2> v;
  for (uint32_t k = 0; k < 2; ++k) {
    const uint8_t* p = k == 0 ? binormal : tangent;
    v[k] = {read_component(p, f.type, f.frac, little), read_component(p + cs, f.type, f.frac, little),
            read_component(p + 2 * cs, f.type, f.frac, little), 0};
  }
  // The generation moves only when the value does, so repeated identical vectors do not force
  // uniforms to be packed again.
  if (v != s.nbtCache) {
    s.nbtCache = v;
    ++s.nbtGeneration;
  }
}

// Draws that need the binormals but do not carry them take them from the
// cache, so a new cache value must reach the uniform block.
bool binormals_stale(uint32_t fmt) {
  const GXState& s = S();
  if (s.nbtGeneration == draw_cache().nbtGeneration) return false;
  // A draw that carries its own binormals does not read the cache, however new its value is.
  if (s.vtxDesc[GX_VA_NRM] != 0 && s.vtxFmts[fmt & 7][GX_VA_NRM].cnt != 0) return false;
  for (uint32_t i = 0; i < s.numTexGens && i < 8; ++i) {
    const TcgConfig& t = s.tcgs[i];
    if ((t.type >= 2 && t.type <= 9) || t.src == 2 || t.src == 3) return true;
  }
  return false;
}

}  // namespace

uint32_t topology_kind(uint32_t prim) {
  switch (prim) {
    case GX_LINES:
      return 1;
    case GX_LINESTRIP:
      return 2;
    case GX_POINTS:
      return 3;
    default:
      return 0;
  }
}

uint16_t prepare_idx_buffer(ByteBuffer& buf, uint32_t prim, uint16_t base, uint16_t n) {
  uint16_t count = 0;
  auto put = [&](uint32_t i) {
    uint16_t v = uint16_t(i);
    buf.append(&v, 2);
    ++count;
  };
  switch (prim) {
    case GX_TRIANGLES:
      buf.reserve_extra(size_t(n / 3) * 3 * 2);
      // Vertices left over after the last whole triangle get no index: 8 vertices give 6 indices.
      for (uint32_t i = 0; i < n / 3 * 3u; ++i) put(base + i);
      break;
    case GX_QUADS: {
      buf.reserve_extra((size_t(n / 4) * 6 + 3) * 2);
      uint32_t q = 0;
      for (; q + 4 <= n; q += 4)
        for (uint32_t k : {0, 1, 2, 2, 3, 0}) put(base + q + k);
      // Three vertices left over still form a triangle: 7 vertices give the quad 0-3 as
      // 0,1,2,2,3,0 and then 4,5,6.
      if (n % 4 == 3)
        for (uint32_t k : {0, 1, 2}) put(base + q + k);
      break;
    }
    case GX_TRIANGLESTRIP:
      if (n < 3) break;
      for (uint32_t k : {0, 1, 2}) put(base + k);
      for (uint32_t i = 3; i < n; ++i) {
        // Every other strip triangle has its first two corners swapped to keep the winding the
        // same: vertex 3 adds 2,1,3 and vertex 4 adds 2,3,4.
        if (i & 1) {
          put(base + i - 1);
          put(base + i - 2);
        } else {
          put(base + i - 2);
          put(base + i - 1);
        }
        put(base + i);
      }
      break;
    case GX_TRIANGLEFAN:
      if (n < 3) break;
      for (uint32_t k : {0, 1, 2}) put(base + k);
      for (uint32_t i = 3; i < n; ++i) {
        // Each further vertex makes a triangle with the hub and its predecessor: vertex 3 adds
        // 0,2,3 when base is 0.
        put(base);
        put(base + i - 1);
        put(base + i);
      }
      break;
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS:
      // Six indices for one four-cornered quad, whatever base and n are. They cannot be shifted
      // behind another draw's vertices, so draw_prim never merges lines or points.
      for (uint32_t k : {0, 1, 3, 3, 2, 0}) put(k);
      break;
    default:
      Log.fatal("unsupported primitive type {}", prim);
  }
  return count;
}

namespace fifo {

void reset_depth_reference() { sZRef = {}; }

bool arrays_in_bounds(uint32_t fmt, const uint8_t* vertices, uint16_t count) {
  if (undrawable_format(fmt)) return false;
  return indexed_arrays_in_bounds(vertices, count, vertex_size(fmt), vertex_layout(fmt), fmt);
}

// The cache is keyed by the format number alone. Code that changes a descriptor or an attribute
// format must also reset vtxSizeCacheFmt, or vertex_size goes on returning the old size.
uint32_t calc_vtx_size(uint32_t fmt) {
  VertexLayout l = vertex_layout(fmt);
  uint32_t size = l.offset[GX_VA_TEX7] + l.size[GX_VA_TEX7];
  g_gxState.vtxSizeCacheFmt = fmt;
  g_gxState.vtxSizeCacheSize = uint16_t(size);
  return size;
}

void handle_draw_overrun(uint64_t bytes, const ByteReader& reader) {
  // The opcode sits 3 bytes before the vertex data (count in between).
  uint64_t op = reader.pos >= 3 ? reader.pos - 3 : 0;
  // The dump runs from 16 bytes before the opcode to 29 past the vertex start, clamped to the
  // data: at pos 100 the opcode is at 97 and the range is 81 to 129.
  uint64_t from = op >= 16 ? op - 16 : 0;
  uint64_t to = std::min(reader.pos + 29, reader.size);
  Log.error("  hex dump around draw cmd (pos {}-{}):{}", from, to - 1, hex_dump(reader.data, from, to, op));
  Log.fatal("draw vertex data overrun: need {} bytes at pos {}, have {}", bytes, reader.pos, reader.remaining());
}

void draw_prim(uint32_t prim, uint32_t fmt, uint16_t n, ByteReader& reader) {
  GXState& s = S();
  // 0x88 is the console's second quads opcode.
  if (prim == 0x88) prim = GX_QUADS;
  uint32_t size = vertex_size(fmt);
  uint64_t bytes = uint64_t(n) * size;
  if (bytes > reader.remaining()) handle_draw_overrun(bytes, reader);
  // Quads need only three vertices, because prepare_idx_buffer turns three left over into a
  // triangle.
  uint32_t minimum = prim == GX_LINES || prim == GX_LINESTRIP ? 2 : prim == GX_POINTS ? 1 : 3;
  const uint8_t* data = reader.data + reader.pos;
  if (n < minimum) {
    reader.skip(bytes);
    return;
  }
  VertexLayout l = vertex_layout(fmt);
  // The order matters: place_2d sees only vertices whose format and indices have passed. It must
  // also run before depth_freeze captures projAdjust and before the merge test reads s.dirty,
  // since it may change both.
  if (undrawable_format(fmt) || !indexed_arrays_in_bounds(data, n, size, l, fmt) ||
      !g_drawHooks.place_2d({prim, fmt, n, size, data})) {
    reader.skip(bytes);
    return;
  }
  depth_freeze(prim, data, n, size, l, fmt);
  cache_binormals(data, n, size, l, fmt);
  bool mayMerge = true;
  if (binormals_stale(fmt)) {
    s.dirty |= DirtyUniforms;
    mayMerge = false;
  }

  const DrawCache& cache = draw_cache();
  DrawData* last = gfx::get_last_draw_command();
  // Two plain triangle lists can be joined without indices, but only if the earlier one ends on a
  // whole triangle; otherwise its spare vertices would pair up with the new ones.
  bool trianglesOnList =
      last && prim == GX_TRIANGLES && last->indexCount == 0 && last->idxRange.size == 0 && last->vertexCount % 3 == 0;
  // Merging needs unchanged state, the same vertex format and triangles on both sides. The 65536
  // limit keeps the highest index at 65535, which fits 16 bits; a pure list has no indices and is
  // exempt.
  bool merge = mayMerge && s.dirty == 0 && !is_line_or_point(prim) && cache.lastFmt == fmt && cache.lastKind == 0 &&
               last && last->instanceCount == 1 && (trianglesOnList || uint64_t(last->vertexCount) + n <= 65536);

  uint64_t storage = 65536;
  for (uint32_t attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr)
    if ((s.vtxDesc[attr] == 2 || s.vtxDesc[attr] == 3) && uint32_t(s.arrays[attr].uploaded) == 0)
      storage += s.arrays[attr].size + 256;
  // An upper bound: strips and fans need at most three 2-byte indices per vertex, half of the 12
  // bytes allowed. A merge may also have to write indices for the last draw's list, at 2 bytes per
  // vertex.
  uint64_t indexNeed = uint64_t(n) * 12 + 65536 + (merge ? 2ull * last->vertexCount : 0);
  // Asked before anything is pushed, so a draw that does not fit leaves no partial data behind.
  if (!gfx::frame_has_room(bytes + 65536, indexNeed, 65536, storage)) {
    reader.skip(bytes);
    gfx::note_dropped_draw();
    return;
  }

  const uint8_t* verts = reader.take(bytes);
  // Merged vertices must lie directly behind the last draw's, because below vertRange is only
  // lengthened; hence 0 in place of 4.
  gfx::Range vr = gfx::push_verts(verts, uint32_t(bytes), merge ? 0 : 4);
  if (!merge) {
    // A triangle list is already in drawing order, so it is recorded without indices and may later
    // grow as a plain list.
    if (prim == GX_TRIANGLES) {
      push_gx_draw(prim, fmt, n, vr, {}, 0);
      return;
    }
    sNewIndices.size = 0;
    uint16_t count = prepare_idx_buffer(sNewIndices, prim, 0, n);
    gfx::Range ir = gfx::push_indices(sNewIndices.data, uint32_t(sNewIndices.size), 4);
    push_gx_draw(prim, fmt, n, vr, ir, count);
    return;
  }

  DrawData& d = *last;
  bool hadIndices = d.idxRange.size != 0;
  uint32_t appended = 0;
  if (!trianglesOnList) {
    sMergeIndices.size = 0;
    // The last draw was a plain list, so it first gets indices of its own; they must come before
    // the new ones. A list of 7 vertices gets 6.
    if (d.indexCount == 0 && !hadIndices)
      d.indexCount = prepare_idx_buffer(sMergeIndices, GX_TRIANGLES, 0, uint16_t(d.vertexCount));
    // The new indices start at the number of vertices already there: a quad behind 4 vertices
    // becomes 4,5,6,6,7,4.
    appended = prepare_idx_buffer(sMergeIndices, prim, uint16_t(d.vertexCount), n);
    gfx::Range ir = gfx::push_indices(sMergeIndices.data, uint32_t(sMergeIndices.size), hadIndices ? 0 : 4);
    if (!hadIndices)
      d.idxRange = ir;
    else
      d.idxRange.size += ir.size;
  }
  d.vertRange.size += vr.size;
  d.vertexCount += n;
  d.indexCount += appended;
  gfx::detail::increment_merged_draw_count();
}

}  // namespace fifo
}  // namespace zezedo::gx
