/*
 * Builds the WGSL text of a vertex and fragment shader pair for one ShaderConfig.
 * build_shader_source runs the job: it appends snippets to the string slots in Slots, then formats
 * them into one skeleton. The vertex side picks a source vertex, loads its attributes from storage
 * buffers, and then derives position, normal, lit colours and texture coordinates. Append order
 * matters twice over: WGSL needs a name declared before its use, and uniform members get their
 * offsets from the order they are appended in, which the code filling the buffer has to match. A
 * configuration the generator can't express ends in Log.fatal.
 */
#include "zezedo/lib/gx/shader/shader_gen.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include "zezedo/lib/gx/shader/shader_gen_internal.hpp"
#include "zezedo/lib/gx/state/attr_fmt.hpp"

namespace zezedo::gx {

using namespace shader_gen;

namespace {

const char* truth(bool v) { return v ? "true" : "false"; }

// Type 0 means the draw has no such attribute. Of the other types, 2 and 3 are 8-bit and 16-bit
// indices into an array, and the rest are read as data inline in the vertex (see attr_address).
bool present(const ShaderConfig& c, uint32_t attr) { return c.attrs[attr].type != 0; }

// Bytes per component: types 0 and 1 take one, 2 and 3 take two, anything above takes four. This
// has to agree with the loaders fetch_attr picks for the same types.
uint32_t comp_size(uint32_t compType) { return compType <= 1 ? 1 : compType <= 3 ? 2 : 4; }

// Types 2 to 9 are the bump-mapped generators; type - 2 is the light they use, 0 to 7.
bool emboss(uint32_t type) { return type >= 2 && type <= 9; }

// Names the immediate that holds an attribute's array start. Entries are packed four to a vec4u
// beginning with attribute 9, so 9 gives array_start0.x and 14 gives array_start1.y. The
// subtraction is unsigned, so attr must be at least 9; the three vectors reach up to 20.
std::string array_start(uint32_t attr) {
  static constexpr char kLetters[] = "xyzw";
  return fmt::format("imm.array_start{}.{}", (attr - 9) / 4, kLetters[(attr - 9) % 4]);
}

// Lines and points: the prologue has loaded position and matrix index.
void vertex_prologue(const ShaderConfig& c, std::string& body, std::string& vidx) {
  // Chooses which vertex the remaining attributes are read from and hands its WGSL name back
  // through vidx. Mode 0 reads the vertex being drawn; the other modes draw one instance per line
  // or point, so the source vertex comes from iidx and vidx only tells the corners apart.
  const uint32_t mode = c.line_mode();
  if (mode == 0) {
    vidx = "vidx";
    // The position and normal code uses in_pnmtxidx in any case, so without the attribute it is
    // bound to the draw's current matrix. With it, the attribute loop in build_shader_source
    // declares the name.
    if (!present(c, GX_VA_PNMTXIDX)) body += "\n    let in_pnmtxidx = imm.current_pnmtx;";
    return;
  }
  vidx = "in_vidx";
  if (!present(c, GX_VA_POS)) Log.fatal("unmapped vtx attr {}", uint32_t(GX_VA_POS));
  // Points: each instance is one source vertex, shared by all its corners. mv_pos is declared here
  // because position() only computes it itself in mode 0.
  if (mode == 3) {
    fmt::format_to(std::back_inserter(body),
                   "\n    let in_vidx = iidx;\n    let in_pos = {};\n    let in_pnmtxidx = {};\n    let mv_pos = "
                   "vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];",
                   attr_load(c, GX_VA_POS, "in_vidx"), attr_load(c, GX_VA_PNMTXIDX, "in_vidx"));
    return;
  }
  // Corners 0 and 1 belong to end a, 2 and 3 to end b. Mode 1 steps two vertices per instance, so
  // instance 3 joins vertices 6 and 7; otherwise lines share ends and instance 3 joins 3 and 4.
  // in_vidx is the end this corner sits on, so the other attributes come from that end.
  fmt::format_to(std::back_inserter(body),
                 "\n    let use_b = vidx >= 2u;\n    let vidx_a = iidx * {}u;\n    let vidx_b = vidx_a + 1u;\n    let "
                 "in_vidx = select(vidx_a, vidx_b, use_b);",
                 mode == 1 ? 2 : 1);
  // Both ends are loaded for each corner, since position() needs the two of them to find the
  // line's direction.
  fmt::format_to(std::back_inserter(body),
                 "\n    let pos_a = {};\n    let pos_b = {};\n    let in_pos = select(pos_a, pos_b, use_b);",
                 attr_load(c, GX_VA_POS, "vidx_a"), attr_load(c, GX_VA_POS, "vidx_b"));
  fmt::format_to(std::back_inserter(body),
                 "\n    let pnmtxidx_a = {};\n    let pnmtxidx_b = {};\n    let in_pnmtxidx = select(pnmtxidx_a, "
                 "pnmtxidx_b, use_b);",
                 attr_load(c, GX_VA_PNMTXIDX, "vidx_a"), attr_load(c, GX_VA_PNMTXIDX, "vidx_b"));
  // Each end goes through its own matrix, as the two may carry different indices. mv_pos is the
  // nearer choice for this corner and feeds lighting and texture coordinates.
  body +=
      "\n    let mv_pos_a = vec4f(pos_a, 1.0) * ubuf.postex_mtx[pnmtxidx_a];\n    let mv_pos_b = vec4f(pos_b, 1.0) * "
      "ubuf.postex_mtx[pnmtxidx_b];\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);";
}

// Emits out.pos. It relies on names vertex_prologue or the attribute loop declared earlier: in_pos
// and in_pnmtxidx in mode 0, mv_pos in mode 3, and mv_pos_a, mv_pos_b and use_b for lines.
void position(const ShaderConfig& c, std::string& body) {
  const uint32_t mode = c.line_mode();
  if (mode == 0) {
    if (!present(c, GX_VA_POS)) Log.fatal("unmapped vtx attr {}", uint32_t(GX_VA_POS));
    // The vector stands left of the matrix, so each result component is a dot product with one
    // column; a mat3x4f thus turns a vec4f into a vec3f.
    body +=
        "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];\n    out.pos = vec4f(mv_pos, 1.0) * "
        "ubuf.proj;";
  } else {
    // Widths are in pixels of the render target; a logical size of 0 counts as 1.
    body +=
        "\n    let viewport_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));"
        "\n    let pixel_width = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);";
    // Points grow into a square around the vertex. Half the width times 2 / viewport turns pixels
    // into normalized device units: width 4 on a 640-pixel target gives 0.00625, two pixels to
    // each side. Multiplying by clip.w cancels the later perspective divide, so the size doesn't
    // shrink with distance.
    if (mode == 3) {
      body +=
          "\n    let clip = vec4f(mv_pos, 1.0) * ubuf.proj;"
          "\n    let corner = vec2f(select(-1.0, 1.0, (vidx & 1u) != 0u), select(-1.0, 1.0, vidx >= 2u));"
          "\n    let corner_offset = corner * (pixel_width * 0.5) * 2.0 / ubuf.render_viewport_size;"
          "\n    out.pos = vec4f(clip.xy + corner_offset * clip.w, clip.zw);";
    } else {
      // The direction is measured in pixels, because normalized device units are not square on a
      // non-square target and the perpendicular would come out skewed. When both ends fall on the
      // same spot the direction stays (1, 0), which avoids dividing by zero. Bit 0 of vidx picks
      // the side, use_b the end.
      body +=
          "\n    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;"
          "\n    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;"
          "\n    let ndc_a = clip_a.xy / clip_a.w;"
          "\n    let ndc_b = clip_b.xy / clip_b.w;"
          "\n    let line_px = (ndc_b - ndc_a) / 2.0 * ubuf.render_viewport_size;"
          "\n    let line_len2 = dot(line_px, line_px);"
          "\n    var line_dir = vec2f(1.0, 0.0);"
          "\n    if (line_len2 > 1e-10) { line_dir = line_px / sqrt(line_len2); }"
          "\n    let line_perp = vec2f(-line_dir.y, line_dir.x);"
          "\n    let side = select(-1.0, 1.0, (vidx & 1u) != 0u);"
          "\n    let corner_offset = line_perp * (side * pixel_width * 0.5) * 2.0 / ubuf.render_viewport_size;"
          "\n    let clip = select(clip_a, clip_b, use_b);"
          "\n    out.pos = vec4f(clip.xy + corner_offset * clip.w, clip.zw);";
    }
  }
  // Remaps depth to z/w * depth_range.y + depth_range.x after the divide. Vertices outside 0 <= z
  // <= w keep their z, so clipping still sees them as outside; the clamp keeps remapped ones
  // inside.
  body +=
      "\n    if (out.pos.z >= 0.0 && out.pos.z <= out.pos.w) {\n        out.pos.z = clamp(out.pos.w * "
      "ubuf.depth_range.x + out.pos.z * ubuf.depth_range.y, 0.0, out.pos.w);\n    }";
}

// Source 0 reads a uniform register, for example ubuf.cc1a_mat for channel 1, letter a, mat; any
// other source reads the vertex colour of that channel. build_shader_source declares the register
// under matching conditions, so the two must change together.
std::string channel_source(const ShaderConfig& c, uint32_t source, uint32_t channel, const char* letter,
                           const char* what) {
  if (source == 0) return fmt::format("ubuf.cc{}{}_{}", channel, letter, what);
  return vtx_attr(c, GX_VA_CLR0 + channel);
}

// Emits coordinate i in steps: tcN is the source value, tcN_tmp has the texture matrix applied,
// tcN_proj the post matrix. The vertex output is written from tcN_proj, and the matching texN_uv
// variable goes to the fragment text. Coordinates must be generated in rising order, since one may
// read the names of an earlier one.
void texgen(const ShaderConfig& c, const ShaderInfo& info, uint32_t i, std::string& body, std::string& frag) {
  const TcgConfig& t = c.tcgs[i];
  auto out = std::back_inserter(body);
  // Bump mapping shifts the finished coordinate embossSrc by the light direction projected on
  // binormal and tangent; type 5 uses light 3. It returns before declaring a tcN or tcN_proj of
  // its own, so a later coordinate cannot build on it.
  if (emboss(t.type)) {
    fmt::format_to(out,
                   "\n    let bump_ldir{0} = normalize(ubuf.lights[{1}].pos - mv_pos);\n    let bump_tan{0} = "
                   "vec4f(in_tangent, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];\n    let bump_bin{0} = vec4f(in_binrm, 0.0) * "
                   "ubuf.nrm_mtx[in_pnmtxidx];\n    out.tex{0}_uv = tc{2}_proj.xy + vec2f(dot(bump_ldir{0}, "
                   "bump_bin{0}), dot(bump_ldir{0}, bump_tan{0}));",
                   i, t.type - 2, t.embossSrc);
    fmt::format_to(std::back_inserter(frag), "\n    var tex{0}_uv = in.tex{0}_uv.xy;", i);
    return;
  }
  const uint32_t src = t.src;
  if (src == 0) {
    if (!present(c, GX_VA_POS)) Log.fatal("unmapped vtx attr {}", uint32_t(GX_VA_POS));
    fmt::format_to(out, "\n    var tc{} = vec4f({}, 1.0);", i, "in_pos");
  } else if (src == 1) {
    fmt::format_to(out, "\n    var tc{} = vec4f({}, 1.0);", i, vtx_attr(c, GX_VA_NRM));
  } else if (src == 2 || src == 3) {
    fmt::format_to(out, "\n    var tc{} = vec4f({}, 1.0);", i, src == 2 ? "in_binrm" : "in_tangent");
  } else if (src >= 4 && src <= 11) {
    // Sources 4 to 11 are the vertex's texture coordinates 0 to 7. They hold two components, so
    // two ones are added to fill the vec4f.
    fmt::format_to(out, "\n    var tc{} = vec4f({}, 1.0, 1.0);", i, vtx_attr(c, GX_VA_TEX0 + (src - 4)));
  } else if (src >= 12 && src <= 18) {
    // Sources 12 to 18 copy tc0 to tc6 as they were before any matrix. The copied coordinate needs
    // a lower number than i, or its name isn't declared yet.
    fmt::format_to(out, "\n    var tc{} = tc{};", i, src - 12);
  } else if (src == 19 || src == 20) {
    // Reads back a lit colour, which works only because lighting_func's text was appended to the
    // same body first.
    fmt::format_to(out, "\n    var tc{} = out.cc{};", i, src - 19);
  } else if (src == 21) {
    // A coordinate no generator makes: the draw path reads it as zero.
    fmt::format_to(out, "\n    var tc{} = vec4f(0.0);", i);
  } else {
    Log.fatal("unhandled tcg src {}", src);
  }
  // Type 10 skips the texture matrix and takes the first two source components, with z set to 1.
  if (t.type == 10) {
    fmt::format_to(out, "\n    var tc{0}_tmp = vec3f(tc{0}.xy, 1.0f);", i);
  } else if (t.type <= 1) {
    // A per-vertex matrix index wins over the fixed one, and a fixed index of 60 means no matrix.
    // Indices count rows, three to a matrix, so 30 selects postex_mtx[10]. in_texmtxidx is still
    // the raw byte and is divided here, unlike in_pnmtxidx, which attr_load has already divided.
    if (info.attrUse & (1u << (GX_VA_TEX0MTXIDX + i)))
      fmt::format_to(out, "\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[in_texmtxidx{0} / 3u];", i);
    else if (t.mtx != 60)
      fmt::format_to(out, "\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[{1}];", i, t.mtx / 3);
    else
      fmt::format_to(out, "\n    var tc{0}_tmp = tc{0}.xyz;", i);
    // Type 1 keeps two components. z is set before normalizing and before the post matrix, as both
    // of them read it.
    if (t.type == 1) fmt::format_to(out, "\n    tc{0}_tmp.z = 1.0f;", i);
  }
  if (t.normalize) fmt::format_to(out, "\n    tc{0}_tmp = normalize(tc{0}_tmp);", i);
  // Index 125 means no post matrix. Others start at 64 and count rows: 64 gives postmtx[0], 67
  // gives 1, 121 gives 19; the modulo keeps the result within the array of 20.
  if (t.postMtx == 125)
    fmt::format_to(out, "\n    var tc{0}_proj = tc{0}_tmp;", i);
  else
    fmt::format_to(out, "\n    var tc{0}_proj = vec4f(tc{0}_tmp.xyz, 1.0) * ubuf.postmtx[{1}];", i,
                   ((t.postMtx - 64) / 3) % 20);
  // Widened points and lines share one source coordinate between corners, so coordinates with
  // their mask bit set are pushed apart here: both axes for points, only x across the line's
  // width.
  if (c.line_mode() == 3)
    fmt::format_to(out,
                   "\n    if ((ubuf.line_texcoord_mask & (1u << {0})) != 0u) {{\n        if ((vidx & 1u) != 0u) {{ "
                   "tc{0}_proj.x += ubuf.line_tex_offset; }}\n        if (vidx >= 2u) {{ tc{0}_proj.y += "
                   "ubuf.line_tex_offset; }}\n    }}",
                   i);
  else if (c.line_mode() != 0)
    fmt::format_to(out,
                   "\n    if ((ubuf.line_texcoord_mask & (1u << {0})) != 0u && (vidx & 1u) != 0u) {{\n        "
                   "tc{0}_proj.x += ubuf.line_tex_offset;\n    }}",
                   i);
  // Type 0 passes three components and divides in the fragment shader, because interpolating an
  // already divided coordinate would bend the texture. The uvw and uv names must match the outputs
  // build_shader_source declares.
  if (t.type == 0) {
    fmt::format_to(out, "\n    out.tex{0}_uvw = tc{0}_proj.xyz;", i);
    fmt::format_to(std::back_inserter(frag), "\n    var tex{0}_uv = in.tex{0}_uvw.xy / in.tex{0}_uvw.z;", i);
  } else {
    fmt::format_to(out, "\n    out.tex{0}_uv = tc{0}_proj.xy;", i);
    fmt::format_to(std::back_inserter(frag), "\n    var tex{0}_uv = in.tex{0}_uv.xy;", i);
  }
}

// A fmt format string, so literal WGSL braces are doubled. Text put into a slot is not parsed
// again and uses single braces. Slot numbers follow Slots, with {12} for the shared library; {7}
// comes before {4} and {6} before {5}, so the first body of each shader can declare names for the
// second.
constexpr std::string_view kSkeleton = R"(
{12}{8}

struct Immediate {{
    vtx_start: u32,
    current_pnmtx: u32,
    fog_range_base: u32,
    _pad: u32,
    array_start0: vec4u,
    array_start1: vec4u,
    array_start2: vec4u,
}};
var<immediate> imm: Immediate;

struct Uniform {{
    render_viewport_size: vec2f,
    logical_viewport_size: vec2f,{0}
}};
@group(0) @binding(0)
var<storage, read> vbuf: array<u32>;
@group(0) @binding(1)
var<storage, read> abuf: array<u32>;
@group(1) @binding(0)
var<uniform> ubuf: Uniform;{1}

struct VertexOutput {{
    @builtin(position) pos: vec4f,{2}
}};

@vertex
fn vs_main(
    @builtin(vertex_index) vidx: u32{3}
) -> VertexOutput {{
    var out: VertexOutput;{7}{4}
    return out;
}}

{9}@fragment
fn fs_main(in: VertexOutput) -> {10} {{{6}{5}{11}
}}
)";

}  // namespace

// Gives the WGSL expression for an attribute: its variable name when present, a constant or
// immediate otherwise. build_shader_source uses the same name to declare the variable, so
// declaration and use can't drift apart.
std::string vtx_attr(const ShaderConfig& c, uint32_t attr) {
  if (present(c, attr)) {
    if (attr == GX_VA_PNMTXIDX) return "in_pnmtxidx";
    if (attr >= GX_VA_TEX0MTXIDX && attr <= GX_VA_TEX7MTXIDX)
      return fmt::format("in_texmtxidx{}", attr - GX_VA_TEX0MTXIDX);
    if (attr == GX_VA_POS) return "in_pos";
    if (attr == GX_VA_NRM) return "in_nrm";
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return fmt::format("in_clr{}", attr - GX_VA_CLR0);
    if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) return fmt::format("in_tex{}_uv", attr - GX_VA_TEX0);
    Log.fatal("unhandled vtx attr {}", attr);
  }
  if (attr == GX_VA_NRM) return "vec3f(1.0, 0.0, 0.0)";
  if (attr == GX_VA_PNMTXIDX) return "imm.current_pnmtx";
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return "vec4f(0.0, 0.0, 0.0, 0.0)";
  if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) return "vec2f(0.0, 0.0)";
  Log.fatal("unmapped vtx attr {}", attr);
}

// Returns the byte offset as a WGSL expression, the buffer it applies to and the byte order of the
// data. extra moves the spot in the vertex where an index is read, within moves inside the element
// the index leads to.
AttrAddress attr_address(const AttrConfig& a, uint32_t attr, std::string_view vidx, uint32_t stride, uint32_t extra,
                         uint32_t within) {
  const uint32_t o = a.offset + extra;
  // An index is fetched from the vertex and scaled by the array's stride: index 5 with stride 12
  // lands 60 bytes past the array start.
  if (a.type == 2)
    return {fmt::format("{} + raw_fetch_u8_1(&vbuf, imm.vtx_start + {} * {}u + {}u) * {}u + {}u", array_start(attr),
                        vidx, stride, o, a.arrayStride, within),
            "abuf", a.littleEndian != 0};
  // The false makes the index itself read as big-endian; littleEndian describes only the array's
  // data.
  if (a.type == 3)
    return {fmt::format("{} + raw_fetch_u16_1(&vbuf, imm.vtx_start + {} * {}u + {}u, false) * {}u + {}u",
                        array_start(attr), vidx, stride, o, a.arrayStride, within),
            "abuf", a.littleEndian != 0};
  // Inline data sits in the vertex, so extra and within simply add up, and it is read as
  // big-endian.
  return {fmt::format("imm.vtx_start + {} * {}u + {}u", vidx, stride, o + within), "vbuf", false};
}

// Two or three components become separate one-component fetches two bytes apart; counts 1 and 4
// call the helper of that width. Values are divided by 2^frac in the shader, so a raw 384 with
// frac 8 reads as 1.5.
std::string fetch_fixed16_attr(const char* fn, const AttrConfig& a, const char* buffer, std::string_view offset,
                               bool le) {
  const uint32_t n = a.count > 4 ? 3 : a.count;
  auto one = [&](uint32_t at) {
    return fmt::format("{}_1(&{}, {} + {}u, {}u, {})", fn, buffer, offset, at, a.frac, truth(le));
  };
  if (n == 3) return fmt::format("vec3f({}, {}, {})", one(0), one(2), one(4));
  if (n == 2) return fmt::format("vec2f({}, {})", one(0), one(2));
  return fmt::format("{}_{}(&{}, {}, {}u, {})", fn, n, buffer, offset, a.frac, truth(le));
}

std::string fetch_attr(const AttrConfig& a, const char* buffer, std::string_view offset, bool le) {
  // A normal with binormal and tangent: the normal is the first three.
  const uint32_t n = a.count > 4 ? 3 : a.count;
  switch (a.compType) {
    case 0:
      return fmt::format("fetch_u8_{}(&{}, {}, {}, {})", n, buffer, offset, a.frac, truth(le));
    case 1:
      return fmt::format("fetch_s8_{}(&{}, {}, {}, {})", n, buffer, offset, a.frac, truth(le));
    case 2:
      return fetch_fixed16_attr("fetch_u16", a, buffer, offset, le);
    case 3:
      return fetch_fixed16_attr("fetch_s16", a, buffer, offset, le);
    case 4:
      return fmt::format("fetch_f32_{}(&{}, {}, {})", n, buffer, offset, truth(le));
    // Four packed bytes scaled to 0..1, the first byte landing in x. They are taken in memory
    // order, so le plays no part.
    case 5:
      return fmt::format("unpack4x8unorm(load_u32_raw(&{}, {}))", buffer, offset);
    default:
      Log.fatal("fetch_attr: Unimplemented {}", uint32_t(a.compType));
  }
}

std::string attr_load(const ShaderConfig& c, uint32_t attr, std::string_view vidx) {
  // Checked before the lookup, so an attribute past the last texture coordinate never indexes
  // attrs.
  if (attr > GX_VA_TEX7) Log.fatal("attr_load: Unimplemented {}", attr);
  const AttrConfig& a = c.attrs[attr];
  // An absent attribute falls back to vtx_attr's substitute, which lets vertex_prologue ask for
  // the matrix index without testing for it.
  if (a.type == 0) return vtx_attr(c, attr);
  const AttrAddress at = attr_address(a, attr, vidx, c.vertexSize, 0, 0);
  // The stored index counts matrix rows, so 6 means slot 2. Texture matrix indices, on the next
  // line, stay undivided until texgen.
  if (attr == GX_VA_PNMTXIDX) return fmt::format("(raw_fetch_u8_1(&{}, {}) / 3u)", at.buffer, at.offset);
  if (attr <= GX_VA_TEX7MTXIDX) return fmt::format("raw_fetch_u8_1(&{}, {})", at.buffer, at.offset);
  // Colours use compType as a packed format rather than a number type, so they have their own
  // table; the check below keeps the lookup inside its six entries.
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    static constexpr const char* kFns[] = {"fetch_rgb565", "fetch_rgb8",  "fetch_rgbx8",
                                           "fetch_rgba4",  "fetch_rgba6", "fetch_rgba8"};
    if (a.compType > 5) Log.fatal("fetch_color_attr: Unimplemented {}", uint32_t(a.compType));
    return fmt::format("{}(&{}, {}, {})", kFns[a.compType], at.buffer, at.offset, truth(at.littleEndian));
  }
  std::string v = fetch_attr(a, at.buffer, at.offset, at.littleEndian);
  // Short attributes are padded so users can count on a vec3f position and a vec2f texture
  // coordinate whatever the vertex holds.
  if (attr == GX_VA_POS && a.count == 2) return fmt::format("vec3f({}, 0.0)", v);
  if (attr >= GX_VA_TEX0 && a.count == 1) return fmt::format("vec2f({}, 0.0)", v);
  return v;
}

std::string attr_load_nbt_slice(const ShaderConfig& c, NbtSlice slice, std::string_view vidx) {
  const AttrConfig& n = c.attrs[GX_VA_NRM];
  // Only a nine-component normal carries a binormal and tangent; other layouts give a zero vector.
  if (n.type == 0 || n.count != 9) return "vec3f(0.0, 0.0, 0.0)";
  const uint32_t k = uint32_t(slice);
  // Split indices: each member has its own index after the normal's.
  const uint32_t extra = n.nbt3 ? (n.type == 2 ? k : n.type == 3 ? 2 * k : 0) : 0;
  // Each slice is three components further on, so the tangent of a 16-bit normal starts at 2 * 3 *
  // 2 = 12 bytes. With split indices this still applies, on top of the separate index.
  const uint32_t within = k * 3 * comp_size(n.compType);
  const AttrAddress at = attr_address(n, GX_VA_NRM, vidx, c.vertexSize, extra, within);
  AttrConfig three = n;
  three.count = 3;
  return fetch_attr(three, at.buffer, at.offset, at.littleEndian);
}

// Emits one channel's colour or alpha. The colour form writes the whole vec4f and the alpha form
// only .a, so colour has to be emitted first or it would overwrite the alpha.
std::string lighting_func(const ShaderConfig& c, const ColorChannelConfig& cc, uint32_t channel, bool alpha) {
  const char* suffix = alpha ? ".a" : "";
  const char* letter = alpha ? "a" : "";
  const std::string target = fmt::format("out.cc{}", channel);
  const std::string material = channel_source(c, cc.materialSource, channel, letter, "mat");
  if (!cc.lightingEnabled) return fmt::format("\n    {0}{2} = {1}{2};", target, material, suffix);
  const std::string ambient = channel_source(c, cc.ambientSource, channel, letter, "amb");
  std::string attn;
  if (cc.attnFn == 0) {
    attn = fmt::format(
        "\n            attn = select(0.0, max(0.0, dot({0}, light.dir)), dot({0}, ldir) >= 0.0);"
        "\n            var cos_attn = dot(light.cos_att, vec3f(1.0, attn, attn * attn));"
        "\n            var dist_attn = {1}"
        "\n            attn = max(0.0, cos_attn / dist_attn);",
        "mv_nrm",
        cc.diffFn != 0 ? "max(0.0, dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn)));"
                       : "max(0.0, dot(light.dist_att, vec3f(1.0, attn, attn * attn)));");
  } else if (cc.attnFn == 1) {
    // Attenuation is one quadratic in the cosine divided by another in the distance. With cos_att
    // (0, 1, 0), dist_att (1, 0, 1), cosine 0.5 and distance 2 it is 0.5 / 5 = 0.1.
    attn =
        "\n            var cosine = max(0.0, dot(ldir, light.dir));"
        "\n            var cos_attn = dot(light.cos_att, vec3f(1.0, cosine, cosine * cosine));"
        "\n            var dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));"
        "\n            attn = max(0.0, cos_attn / dist_attn);";
  } else {
    attn = "\n            attn = 1.0;";
  }
  // Mode 1 keeps the sign, so a light behind the surface takes brightness away; higher modes stop
  // at zero.
  const char* diff = cc.diffFn == 0 ? "1.0" : cc.diffFn == 1 ? "dot(ldir, mv_nrm)" : "max(0.0, dot(ldir, mv_nrm))";
  // Starts from ambient and adds each light whose mask bit is set: mask 5 uses lights 0 and 2. The
  // sum is clamped to 0..1 before it scales the material. The outer braces give lighting its own
  // scope, so several channels can be emitted into one function. mv_pos and mv_nrm must already be
  // declared.
  return fmt::format(
      "\n    {{"
      "\n        var lighting = {5};"
      "\n        for (var i = 0u; i < {1}u; i++) {{"
      "\n            if ((ubuf.lightState{0}{9} & (1u << i)) == 0u) {{ continue; }}"
      "\n            var light = ubuf.lights[i];"
      "\n            var ldir = light.pos - {6};"
      "\n            var dist2 = dot(ldir, ldir);"
      "\n            var dist = sqrt(dist2);"
      "\n            ldir = ldir / dist;"
      "\n            var attn: f32;{2}"
      "\n            var diff = {3};"
      "\n            lighting = lighting + (attn * diff * light.color);"
      "\n        }}"
      "\n        {7}{8} = ({4} * clamp(lighting, vec4f(0.0), vec4f(1.0))){8};"
      "\n    }}",
      channel, 8, attn, diff, material, ambient, "mv_pos", target, suffix, letter);
}

std::string build_shader_source(const ShaderConfig& c, DstAlphaMode mode, uint32_t normalLocation) {
  const ShaderInfo info = build_shader_info(c);
  Slots s;
  const uint32_t lineMode = c.line_mode();

  // Vertex inputs and line uniforms.
  if (lineMode != 0) {
    // Only widened lines and points are drawn as instances, so mode 0 needs no instance index.
    s.vertexInputs = ",\n    @builtin(instance_index) iidx: u32";
    s.uniforms +=
        "\n    line_width: f32,\n    line_aspect_y: f32,\n    line_tex_offset: f32,\n    line_texcoord_mask: u32,";
  }

  // Vertex pulling.
  std::string vidx;
  vertex_prologue(c, s.vertexBody1, vidx);
  for (uint32_t a = GX_VA_PNMTXIDX; a <= GX_VA_TEX7; ++a) {
    if (!present(c, a)) continue;
    // vertex_prologue has declared both names already, and WGSL rejects a second declaration in
    // the same scope.
    if (lineMode != 0 && (a == GX_VA_PNMTXIDX || a == GX_VA_POS)) continue;
    fmt::format_to(std::back_inserter(s.vertexBody1), "\n    let {} = {};", vtx_attr(c, a), attr_load(c, a, vidx));
  }

  // Binormal and tangent.
  bool binormal = false, tangent = false;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(info.usedTexCoords & (1u << i))) continue;
    const TcgConfig& t = c.tcgs[i];
    // A bump-mapped coordinate needs both vectors, while sources 2 and 3 need one each. Only
    // coordinates in use count, so unused generators cost no fetches.
    binormal |= emboss(t.type) || t.src == 2;
    tangent |= emboss(t.type) || t.src == 3;
  }
  for (auto [need, slice, name] :
       {std::tuple{binormal, NbtSlice::Binormal, "in_binrm"}, std::tuple{tangent, NbtSlice::Tangent, "in_tangent"}}) {
    if (!need) continue;
    // The cached pair comes from the uniform block and is the same for all vertices of the draw.
    std::string v = info.nbtFromCache ? fmt::format("ubuf.nbt_cache[{}].xyz", slice == NbtSlice::Binormal ? 0 : 1)
                                      : attr_load_nbt_slice(c, slice, vidx);
    fmt::format_to(std::back_inserter(s.vertexBody1), "\n    let {} = {};", name, v);
  }

  // Position, expansion, depth range, normal.
  position(c, s.vertexBody1);
  // The w of 0 leaves out translation. A normal of almost no length is kept as it is, since
  // normalizing it would divide by zero.
  fmt::format_to(std::back_inserter(s.vertexBody1),
                 "\n    let nrm_tmp = vec4f({}, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];\n    let mv_nrm = select(nrm_tmp, "
                 "normalize(nrm_tmp), dot(nrm_tmp, nrm_tmp) > 1e-10);",
                 vtx_attr(c, GX_VA_NRM));
  // One counter numbers the outputs in order: normal, colours, texture coordinates. Leaving one
  // out moves the later ones down, so no gaps arise.
  uint32_t location = 0;
  if (has_normal_output(c, normalLocation)) {
    fmt::format_to(std::back_inserter(s.outputs), "\n    @location({}) mv_nrm: vec3f,", location++);
    s.vertexBody1 += "\n    out.mv_nrm = mv_nrm;";
  }

  // Optional members shift the offset of each member after them, so the uniform data has to be
  // written under these same conditions and in this order.
  s.uniforms += "\n    proj: mat4x4f,\n    depth_range: vec4f,";
  if (c.z_freeze()) s.uniforms += "\n    zfreeze_plane: vec4f,";
  if (info.nbtFromCache) s.uniforms += "\n    nbt_cache: array<vec4f, 2>,";
  s.uniforms += "\n    postex_mtx: array<mat3x4f, 21>,\n    nrm_mtx: array<mat3x4f, 10>,";

  // TEV stages and their registers.
  fragment_tev(c, info, s);

  if (info.lights) {
    s.structs +=
        "\nstruct Light {\n    pos: vec3f,\n    dir: vec3f,\n    color: vec4f,\n    cos_att: vec3f,\n    dist_att: "
        "vec3f,\n};";
    s.uniforms +=
        "\n    lights: array<Light, 8>,\n    lightState0: u32,\n    lightState1: u32,\n    lightState0a: u32,\n    "
        "lightState1a: u32,";
  }

  for (uint32_t i = 0; i < 2; ++i) {
    if (!(info.usedChannels & (1u << i))) continue;
    fmt::format_to(std::back_inserter(s.outputs), "\n    @location({}) cc{}: vec4f,", location++, i);
    // Channel i takes its colour settings from entry i and its alpha settings from i + 2, so
    // channel 1 uses entries 1 and 3. Colour goes first, as lighting_func requires.
    for (uint32_t d : {i, i + 2}) {
      const ColorChannelConfig& cc = c.colorChannels[d];
      const char* letter = d >= 2 ? "a" : "";
      // An unlit channel reads no ambient, so its register is declared only when lighting is on.
      if (cc.lightingEnabled && cc.ambientSource == 0)
        fmt::format_to(std::back_inserter(s.uniforms), "\n    cc{}{}_amb: vec4f,", i, letter);
      if (cc.materialSource == 0) fmt::format_to(std::back_inserter(s.uniforms), "\n    cc{}{}_mat: vec4f,", i, letter);
      s.vertexBody2 += lighting_func(c, cc, i, d >= 2);
    }
    fmt::format_to(std::back_inserter(s.fragmentBody1), "\n    var rast{0} = in.cc{0};", i);
  }

  for (uint32_t k = 0; k < 4; ++k)
    if (info.usedKColors & (1u << k)) fmt::format_to(std::back_inserter(s.uniforms), "\n    kcolor{}: vec4f,", k);

  // Comes after the colour channels, because texgen may read out.cc0 or out.cc1.
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(info.usedTexCoords & (1u << i))) continue;
    // The format string is chosen at run time, which fmt's compile-time check does not accept;
    // fmt::runtime moves the check to the call.
    fmt::format_to(std::back_inserter(s.outputs),
                   fmt::runtime(c.tcgs[i].type == 0 ? "\n    @location({}) tex{}_uvw: vec3f,"
                                                    : "\n    @location({}) tex{}_uv: vec2f,"),
                   location++, i);
    texgen(c, info, i, s.vertexBody2, s.fragmentBody1);
  }

  fragment_indirect(c, info, s);

  if (info.usedPostMtx) s.uniforms += "\n    postmtx: array<mat3x4f, 20>,";
  if (info.fog) {
    s.structs +=
        "\nstruct Fog {\n    color: vec4f,\n    a: f32,\n    b: f32,\n    c: f32,\n    range_center: f32,\n    "
        "range_k: array<vec4f, 3>,\n}";
    s.uniforms += "\n    fog: Fog,";
  }
  s.uniforms += "\n    texcoord_scale: array<vec4f, 8>,";
  if (info.usedIndMtx) s.uniforms += "\n    ind_mtx: array<mat2x4f, 3>,";
  for (uint32_t m = 0; m < 8; ++m) {
    if (!(info.usedTexMaps & (1u << m))) continue;
    // Texture m sits at binding 2m and its sampler at 2m + 1, so map 3 uses 6 and 7 whichever
    // other maps are in use.
    fmt::format_to(std::back_inserter(s.bindings),
                   "\n@group(2) @binding({1})\nvar tex{0}: texture_2d<f32>;\n@group(2) @binding({2})\nvar tex{0}_samp: "
                   "sampler;",
                   m, 2 * m, 2 * m + 1);
    fmt::format_to(std::back_inserter(s.uniforms), "\n    tex{}_size_bias: vec4f,", m);
  }

  fragment_finish(c, mode, normalLocation, s);

  // Arguments go by slot number, not by the order the slots were filled. They are nearly all plain
  // strings, so swapping two still compiles and only shows up as broken WGSL.
  std::string text = fmt::format(kSkeleton, s.uniforms, s.bindings, s.outputs, s.vertexInputs, s.vertexBody2,
                                 s.fragmentBody2, s.fragmentBody1, s.vertexBody1, s.structs, s.fragmentStruct,
                                 s.fragmentReturn, s.epilogue, shader_library());
  // WGSL wants enable directives ahead of any declaration, so this goes in front of the library
  // text too.
  if (mode == DstAlphaMode::DualSource) text.insert(0, "enable dual_source_blending;\n");
  return text;
}

// Each hash seeds the next, so the label depends on configuration, location and mode together. The
// configuration is hashed as raw bytes, so any padding counts and must be set the same way for
// equal configurations to share a label.
std::string shader_label(const ShaderConfig& c, DstAlphaMode mode, uint32_t normalLocation) {
  const uint64_t configHash = XXH3_64bits_withSeed(&c, sizeof c, 0);
  const uint64_t locationHash = XXH3_64bits_withSeed(&normalLocation, sizeof normalLocation, configHash);
  const uint8_t m = uint8_t(mode);
  return fmt::format("GX Shader {:x}", XXH3_64bits_withSeed(&m, 1, locationHash));
}

uint32_t normal_target_location(const gfx::RenderTargetLayout& layout) {
  uint32_t location = kNoNormalTarget;
  // The loop doesn't stop at a match, so a later normal target replaces an earlier one.
  for (uint32_t i = 0; i < layout.colorCount && i < layout.colors.size(); ++i)
    if (layout.colors[i].kind == gfx::AttachmentKind::Normal) location = i;
  return location;
}

}  // namespace zezedo::gx
