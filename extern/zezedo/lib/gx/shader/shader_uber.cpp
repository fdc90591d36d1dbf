// The uber shader: one WGSL program that draws any GX configuration by
// reading it from the uber uniform block at run time.
#include <fmt/format.h>

#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/shader/shader_gen_internal.hpp"

namespace zezedo::gx {

using namespace shader_gen;

namespace {

// Edits the text in place, left to right, and does nothing when the pattern does not occur.
// build_uber_shader_source uses it in two ways: to put a buffer name in place of BUF in kFetch,
// and to fill the percent-sign markers of kTemplate. Matching is exact and case-sensitive, so the
// closing percent sign matters: it keeps %NRM_OUT% from matching the start of %NRM_OUT_DECL%, and
// the two can be filled in either order.
void replace_all(std::string& text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern is found at every position, the end of the text included, so without this
  // return the loop below would never finish.
  if (pattern.empty()) return;
  // The search goes on behind the inserted text, so a replacement that contains its own pattern is
  // not expanded again. Replacing a 3-character pattern at position 10 with 4 characters resumes
  // at 14. The length may change freely, because the position is worked out again from the
  // replacement each time.
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
    text.replace(at, pattern.size(), replacement);
}

// Both fetches per buffer; "BUF" names it.
constexpr std::string_view kFetch = R"(
fn fetch_num_BUF(off: u32, t: u32, n: u32, frac: u32, le: bool) -> vec4f {
    switch t {
        case 0u: {
            if (n == 1u) { return vec4f(fetch_u8_1(&BUF, off, frac, le), 0.0, 0.0, 0.0); }
            if (n == 2u) { return vec4f(fetch_u8_2(&BUF, off, frac, le), 0.0, 0.0); }
            if (n == 3u) { return vec4f(fetch_u8_3(&BUF, off, frac, le), 0.0); }
            return fetch_u8_4(&BUF, off, frac, le);
        }
        case 1u: {
            if (n == 1u) { return vec4f(fetch_s8_1(&BUF, off, frac, le), 0.0, 0.0, 0.0); }
            if (n == 2u) { return vec4f(fetch_s8_2(&BUF, off, frac, le), 0.0, 0.0); }
            if (n == 3u) { return vec4f(fetch_s8_3(&BUF, off, frac, le), 0.0); }
            return fetch_s8_4(&BUF, off, frac, le);
        }
        case 2u: {
            if (n == 1u) { return vec4f(fetch_u16_1(&BUF, off, frac, le), 0.0, 0.0, 0.0); }
            if (n == 2u) { return vec4f(fetch_u16_2(&BUF, off, frac, le), 0.0, 0.0); }
            if (n == 3u) { return vec4f(fetch_u16_3(&BUF, off, frac, le), 0.0); }
            return fetch_u16_4(&BUF, off, frac, le);
        }
        case 3u: {
            if (n == 1u) { return vec4f(fetch_s16_1(&BUF, off, frac, le), 0.0, 0.0, 0.0); }
            if (n == 2u) { return vec4f(fetch_s16_2(&BUF, off, frac, le), 0.0, 0.0); }
            if (n == 3u) { return vec4f(fetch_s16_3(&BUF, off, frac, le), 0.0); }
            return fetch_s16_4(&BUF, off, frac, le);
        }
        case 4u: {
            if (n == 1u) { return vec4f(fetch_f32_1(&BUF, off, le), 0.0, 0.0, 0.0); }
            if (n == 2u) { return vec4f(fetch_f32_2(&BUF, off, le), 0.0, 0.0); }
            if (n == 3u) { return vec4f(fetch_f32_3(&BUF, off, le), 0.0); }
            return fetch_f32_4(&BUF, off, le);
        }
        default: { return unpack4x8unorm(load_u32_raw(&BUF, off)); }
    }
}
fn fetch_clr_BUF(off: u32, t: u32, le: bool) -> vec4f {
    switch t {
        case 0u: { return fetch_rgb565(&BUF, off, le); }
        case 1u: { return fetch_rgb8(&BUF, off, le); }
        case 2u: { return fetch_rgbx8(&BUF, off, le); }
        case 3u: { return fetch_rgba4(&BUF, off, le); }
        case 4u: { return fetch_rgba6(&BUF, off, le); }
        default: { return fetch_rgba8(&BUF, off, le); }
    }
}
)";

// The shifts here must match the code that packs the uniform block. In an attribute word, bits 0
// to 1 say how the value is stored (0 absent, 1 in the vertex itself, 2 an 8-bit index, 3 a 16-bit
// index), 2 to 5 hold the component count, 6 to 8 the type, 16 to 23 the offset in the vertex and
// 24 to 31 the array stride. Position is attribute 9, so its word is attrs[2][1]; with a stride of
// 12, index 5 reads 60 bytes past the array start. Names between percent signs are filled in by
// build_uber_shader_source.
constexpr std::string_view kTemplate = R"(
struct Light {
    pos: vec3f,
    dir: vec3f,
    color: vec4f,
    cos_att: vec3f,
    dist_att: vec3f,
};
struct Fog {
    color: vec4f,
    a: f32,
    b: f32,
    c: f32,
    range_center: f32,
    range_k: array<vec4f, 3>,
}

struct Immediate {
    vtx_start: u32,
    current_pnmtx: u32,
    fog_range_base: u32,
    depth_pass: u32,
    array_start0: vec4u,
    array_start1: vec4u,
    array_start2: vec4u,
};
var<immediate> imm: Immediate;

struct Uniform {
    render_viewport_size: vec2f,
    logical_viewport_size: vec2f,
    line: vec4f,
    proj: mat4x4f,
    depth_range: vec4f,
    zfreeze_plane: vec4f,
    postex_mtx: array<mat3x4f, 21>,
    nrm_mtx: array<mat3x4f, 10>,
    tcg_post: array<mat3x4f, 8>,
    lights: array<Light, 8>,
    tev_regs: array<vec4f, 4>,
    kcolors: array<vec4f, 4>,
    chan_amb: array<vec4f, 4>,
    chan_mat: array<vec4f, 4>,
    fog: Fog,
    texcoord_scale: array<vec4f, 8>,
    ind_mtx: array<mat2x4f, 3>,
    tex_size_bias: array<vec4f, 8>,
    stages: array<vec4u, 16>,
    tcgs: array<vec4u, 8>,
    attrs: array<vec4u, 6>,
    chans: vec4u,
    ind_stages: vec4u,
    counts: vec4u,
    flags: vec4u,
    nbt_cache: array<vec4f, 2>,
};
@group(0) @binding(0)
var<storage, read> vbuf: array<u32>;
@group(0) @binding(1)
var<storage, read> abuf: array<u32>;
@group(1) @binding(0)
var<uniform> ubuf: Uniform;
@group(2) @binding(0)
var tex0: texture_2d<f32>;
@group(2) @binding(1)
var tex0_samp: sampler;
@group(2) @binding(2)
var tex1: texture_2d<f32>;
@group(2) @binding(3)
var tex1_samp: sampler;
@group(2) @binding(4)
var tex2: texture_2d<f32>;
@group(2) @binding(5)
var tex2_samp: sampler;
@group(2) @binding(6)
var tex3: texture_2d<f32>;
@group(2) @binding(7)
var tex3_samp: sampler;
@group(2) @binding(8)
var tex4: texture_2d<f32>;
@group(2) @binding(9)
var tex4_samp: sampler;
@group(2) @binding(10)
var tex5: texture_2d<f32>;
@group(2) @binding(11)
var tex5_samp: sampler;
@group(2) @binding(12)
var tex6: texture_2d<f32>;
@group(2) @binding(13)
var tex6_samp: sampler;
@group(2) @binding(14)
var tex7: texture_2d<f32>;
@group(2) @binding(15)
var tex7_samp: sampler;

// Whole vectors and selects: no run-time index into the immediate block.
fn array_start(a: u32) -> u32 {
    let i = a - 9u;
    let v = select(select(imm.array_start2, imm.array_start1, i < 8u), imm.array_start0, i < 4u);
    let c = i % 4u;
    return select(select(select(v.w, v.z, c == 2u), v.y, c == 1u), v.x, c == 0u);
}
fn attr_word(a: u32) -> u32 {
    return ubuf.attrs[a / 4u][a % 4u];
}
fn comp_size(t: u32) -> u32 {
    return select(select(4u, 2u, t <= 3u), 1u, t <= 1u);
}
fn attr_offset(a: u32, v: u32, extra: u32, within: u32) -> u32 {
    let w = attr_word(a);
    let kind = w & 3u;
    let off = imm.vtx_start + v * ubuf.counts.w + ((w >> 16u) & 0xffu) + extra;
    if (kind == 2u) { return array_start(a) + load_u8(&vbuf, off) * (w >> 24u) + within; }
    if (kind == 3u) { return array_start(a) + load_u16(&vbuf, off, false) * (w >> 24u) + within; }
    return off + within;
}
fn fetch_num(a: u32, v: u32, n: u32, extra: u32, within: u32) -> vec4f {
    let w = attr_word(a);
    let off = attr_offset(a, v, extra, within);
    let t = (w >> 6u) & 7u;
    let frac = (w >> 11u) & 31u;
    if ((w & 3u) >= 2u) { return fetch_num_abuf(off, t, n, frac, (w & 0x200u) != 0u); }
    return fetch_num_vbuf(off, t, n, frac, false);
}
fn fetch_byte(a: u32, v: u32) -> u32 {
    let off = attr_offset(a, v, 0u, 0u);
    if ((attr_word(a) & 3u) >= 2u) { return load_u8(&abuf, off); }
    return load_u8(&vbuf, off);
}
fn load_pnmtxidx(v: u32) -> u32 {
    if ((attr_word(0u) & 3u) == 0u) { return imm.current_pnmtx; }
    return fetch_byte(0u, v) / 3u;
}
fn load_texmtxidx(v: u32, i: u32) -> u32 {
    return fetch_byte(1u + i, v);
}
fn load_pos(v: u32) -> vec3f {
    let w = attr_word(9u);
    if ((w & 3u) == 0u) { return vec3f(0.0); }
    return fetch_num(9u, v, min((w >> 2u) & 15u, 3u), 0u, 0u).xyz;
}
fn load_nrm(v: u32) -> vec3f {
    let w = attr_word(10u);
    if ((w & 3u) == 0u) { return vec3f(1.0, 0.0, 0.0); }
    return fetch_num(10u, v, min((w >> 2u) & 15u, 3u), 0u, 0u).xyz;
}
fn load_nbt(v: u32, slice: u32) -> vec3f {
    let w = attr_word(10u);
    let kind = w & 3u;
    if (kind == 0u || ((w >> 2u) & 15u) != 9u) { return ubuf.nbt_cache[slice - 1u].xyz; }
    var extra = 0u;
    if ((w & 0x400u) != 0u) { extra = select(select(0u, 2u * slice, kind == 3u), slice, kind == 2u); }
    return fetch_num(10u, v, 3u, extra, slice * 3u * comp_size((w >> 6u) & 7u)).xyz;
}
fn load_clr(v: u32, i: u32) -> vec4f {
    let w = attr_word(11u + i);
    if ((w & 3u) == 0u) { return vec4f(0.0); }
    let off = attr_offset(11u + i, v, 0u, 0u);
    let t = (w >> 6u) & 7u;
    if ((w & 3u) >= 2u) { return fetch_clr_abuf(off, t, (w & 0x200u) != 0u); }
    return fetch_clr_vbuf(off, t, false);
}
fn load_tex(v: u32, i: u32) -> vec2f {
    let w = attr_word(13u + i);
    if ((w & 3u) == 0u) { return vec2f(0.0); }
    return fetch_num(13u + i, v, min((w >> 2u) & 15u, 2u), 0u, 0u).xy;
}

fn channel(c: u32, vclr: vec4f, mv_pos: vec3f, mv_nrm: vec3f) -> vec4f {
    let w = ubuf.chans[c];
    let mat = select(ubuf.chan_mat[c], vclr, (w & 2u) != 0u);
    if ((w & 1u) == 0u) { return mat; }
    var lighting = select(ubuf.chan_amb[c], vclr, (w & 4u) != 0u);
    let diff_fn = (w >> 3u) & 3u;
    let attn_fn = (w >> 5u) & 3u;
    for (var i = 0u; i < 8u; i++) {
        if ((w & (256u << i)) == 0u) { continue; }
        let light = ubuf.lights[i];
        var ldir = light.pos - mv_pos;
        let dist2 = dot(ldir, ldir);
        let dist = sqrt(dist2);
        ldir = ldir / dist;
        var attn = 1.0;
        if (attn_fn == 0u) {
            attn = select(0.0, max(0.0, dot(mv_nrm, light.dir)), dot(mv_nrm, ldir) >= 0.0);
            let cos_attn = dot(light.cos_att, vec3f(1.0, attn, attn * attn));
            var dist_attn = max(0.0, dot(light.dist_att, vec3f(1.0, attn, attn * attn)));
            if (diff_fn != 0u) { dist_attn = max(0.0, dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn))); }
            attn = max(0.0, cos_attn / dist_attn);
        } else if (attn_fn == 1u) {
            let cosine = max(0.0, dot(ldir, light.dir));
            let cos_attn = dot(light.cos_att, vec3f(1.0, cosine, cosine * cosine));
            let dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));
            attn = max(0.0, cos_attn / dist_attn);
        }
        var diff = 1.0;
        if (diff_fn == 1u) { diff = dot(ldir, mv_nrm); } else if (diff_fn == 2u) { diff = max(0.0, dot(ldir, mv_nrm)); }
        lighting = lighting + (attn * diff * light.color);
    }
    return mat * clamp(lighting, vec4f(0.0), vec4f(1.0));
}

struct VertexOutput {
    @builtin(position) pos: vec4f,
    @location(0) cc0: vec4f,
    @location(1) cc1: vec4f,
    @location(2) tex0: vec3f,
    @location(3) tex1: vec3f,
    @location(4) tex2: vec3f,
    @location(5) tex3: vec3f,
    @location(6) tex4: vec3f,
    @location(7) tex5: vec3f,
    @location(8) tex6: vec3f,
    @location(9) tex7: vec3f,%NRM_OUT_DECL%
};

@vertex
fn vs_main(
    @builtin(vertex_index) vidx: u32%VTX_IN%
) -> VertexOutput {
    var out: VertexOutput;%VTX_PRE%
    if (out.pos.z >= 0.0 && out.pos.z <= out.pos.w) {
        out.pos.z = clamp(out.pos.w * ubuf.depth_range.x + out.pos.z * ubuf.depth_range.y, 0.0, out.pos.w);
    }
    let in_nrm = load_nrm(in_vidx);
    let nrm_tmp = vec4f(in_nrm, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];
    let mv_nrm = select(nrm_tmp, normalize(nrm_tmp), dot(nrm_tmp, nrm_tmp) > 1e-10);%NRM_OUT%
    let clr0 = load_clr(in_vidx, 0u);
    let clr1 = load_clr(in_vidx, 1u);
    out.cc0 = vec4f(channel(0u, clr0, mv_pos, mv_nrm).rgb, channel(2u, clr0, mv_pos, mv_nrm).a);
    out.cc1 = vec4f(channel(1u, clr1, mv_pos, mv_nrm).rgb, channel(3u, clr1, mv_pos, mv_nrm).a);

    var src: array<vec4f, 8>;
    var res: array<vec3f, 8>;
    for (var i = 0u; i < 8u; i++) { res[i] = vec3f(0.0, 0.0, 1.0); }
    let line_mask = bitcast<u32>(ubuf.line.w);
    let tcg_count = min(ubuf.counts.y, 8u);
    for (var i = 0u; i < tcg_count; i++) {
        let t = ubuf.tcgs[i];
        let kind = t.x & 15u;
        if (kind == 2u) { continue; }
        let sv = t.y;
        var s = vec4f(0.0);
        if (sv == 0u) { s = vec4f(in_pos, 1.0); }
        else if (sv == 1u) { s = vec4f(in_nrm, 1.0); }
        else if (sv == 2u) { s = vec4f(load_nbt(in_vidx, 1u), 1.0); }
        else if (sv == 3u) { s = vec4f(load_nbt(in_vidx, 2u), 1.0); }
        else if (sv >= 4u && sv <= 11u) { s = vec4f(load_tex(in_vidx, sv - 4u), 1.0, 1.0); }
        else if (sv >= 12u && sv <= 18u) { s = src[sv - 12u]; }
        else if (sv == 19u) { s = out.cc0; }
        else if (sv == 20u) { s = out.cc1; }
        src[i] = s;
        var p = vec3f(s.xy, 1.0);
        if (kind <= 1u) {
            let mode = t.z & 3u;
            if (mode == 2u) { p = s * ubuf.postex_mtx[load_texmtxidx(in_vidx, i) / 3u]; }
            else if (mode == 1u) { p = s * ubuf.postex_mtx[t.z >> 4u]; }
            else { p = s.xyz; }
            if (kind == 1u) { p.z = 1.0; }
        }
        if ((t.w & 1u) != 0u) { p = normalize(p); }
        if ((t.w & 2u) != 0u) { p = vec4f(p, 1.0) * ubuf.tcg_post[i]; }%TC_OFFSET%
        res[i] = select(vec3f(p.xy, 1.0), p, kind == 0u);
    }
    // Emboss after the others, so its source may be any generator.
    for (var i = 0u; i < tcg_count; i++) {
        let t = ubuf.tcgs[i];
        if ((t.x & 15u) != 2u) { continue; }
        let ldir = normalize(ubuf.lights[(t.x >> 4u) & 7u].pos - mv_pos);
        let tangent = vec4f(load_nbt(in_vidx, 2u), 0.0) * ubuf.nrm_mtx[in_pnmtxidx];
        let binormal = vec4f(load_nbt(in_vidx, 1u), 0.0) * ubuf.nrm_mtx[in_pnmtxidx];
        res[i] = vec3f(res[(t.w >> 4u) & 7u].xy + vec2f(dot(ldir, binormal), dot(ldir, tangent)), 1.0);
    }
    out.tex0 = res[0];
    out.tex1 = res[1];
    out.tex2 = res[2];
    out.tex3 = res[3];
    out.tex4 = res[4];
    out.tex5 = res[5];
    out.tex6 = res[6];
    out.tex7 = res[7];
    return out;
}

fn sample_map(m: u32, c: vec2f) -> vec4f {
    switch m {
        case 0u: { return textureSampleBias(tex0, tex0_samp, c, ubuf.tex_size_bias[0].z); }
        case 1u: { return textureSampleBias(tex1, tex1_samp, c, ubuf.tex_size_bias[1].z); }
        case 2u: { return textureSampleBias(tex2, tex2_samp, c, ubuf.tex_size_bias[2].z); }
        case 3u: { return textureSampleBias(tex3, tex3_samp, c, ubuf.tex_size_bias[3].z); }
        case 4u: { return textureSampleBias(tex4, tex4_samp, c, ubuf.tex_size_bias[4].z); }
        case 5u: { return textureSampleBias(tex5, tex5_samp, c, ubuf.tex_size_bias[5].z); }
        case 6u: { return textureSampleBias(tex6, tex6_samp, c, ubuf.tex_size_bias[6].z); }
        default: { return textureSampleBias(tex7, tex7_samp, c, ubuf.tex_size_bias[7].z); }
    }
}
fn swap(v: vec4f, entry: u32) -> vec4f {
    let e = (ubuf.flags.z >> (8u * entry)) & 0xffu;
    return vec4f(v[e & 3u], v[(e >> 2u) & 3u], v[(e >> 4u) & 3u], v[(e >> 6u) & 3u]);
}
fn ind_wrap(v: f32, w: u32) -> f32 {
    if (w >= 1u && w <= 5u) {
        let m = f32(256u >> (w - 1u));
        return v - m * floor(v / m);
    }
    if (w == 6u) { return 0.0; }
    return v;
}
fn konst_color(sel: u32) -> vec3f {
    if (sel == 0u) { return vec3f(1.0); }
    if (sel < 8u) { return vec3f(f32(8u - sel) / 8.0); }
    let k = ubuf.kcolors[sel % 4u];
    switch sel / 4u {
        case 3u: { return k.rgb; }
        case 4u: { return vec3f(k.r); }
        case 5u: { return vec3f(k.g); }
        case 6u: { return vec3f(k.b); }
        default: { return vec3f(k.a); }
    }
}
fn konst_alpha(sel: u32) -> f32 {
    if (sel == 0u) { return 1.0; }
    if (sel < 8u) { return f32(8u - sel) / 8.0; }
    let k = ubuf.kcolors[sel % 4u];
    switch sel / 4u {
        case 4u: { return k.r; }
        case 5u: { return k.g; }
        case 6u: { return k.b; }
        default: { return k.a; }
    }
}
fn color_in(v: u32, reg: vec4f, sampled: vec4f, rast: vec4f, konst: vec3f) -> vec3f {
    if (v <= 7u) { return select(reg.rgb, vec3f(reg.a), (v & 1u) != 0u); }
    switch v {
        case 8u: { return sampled.rgb; }
        case 9u: { return vec3f(sampled.a); }
        case 10u: { return rast.rgb; }
        case 11u: { return vec3f(rast.a); }
        case 12u: { return vec3f(1.0); }
        case 13u: { return vec3f(128.0 / 255.0); }
        case 14u: { return konst; }
        default: { return vec3f(0.0); }
    }
}
fn alpha_in(v: u32, reg: vec4f, sampled: vec4f, rast: vec4f, konst: f32) -> f32 {
    switch v {
        case 0u, 1u, 2u, 3u: { return reg.a; }
        case 4u: { return sampled.a; }
        case 5u: { return rast.a; }
        case 6u: { return konst; }
        default: { return 0.0; }
    }
}
fn bias_scale(v: vec3f, w: u32) -> vec3f {
    var r = v;
    let bias = (w >> 4u) & 3u;
    if (bias == 1u) { r = r + 128.0 / 255.0; } else if (bias == 2u) { r = r - 128.0 / 255.0; }
    let scale = (w >> 6u) & 3u;
    if (scale == 1u) { r = r * 2.0; } else if (scale == 2u) { r = r * 4.0; } else if (scale == 3u) { r = r / 2.0; }
    return r;
}
fn compare_hit(op: u32, a: vec3f, b: vec3f) -> bool {
    var av = round(a.r * 255.0);
    var bv = round(b.r * 255.0);
    if (op == 10u || op == 11u) {
        av = round(dot(a.rg * 255.0, vec2(1.0, 256.0)));
        bv = round(dot(b.rg * 255.0, vec2(1.0, 256.0)));
    } else if (op == 12u || op == 13u) {
        av = round(dot(a.rgb * 255.0, vec3(1.0, 256.0, 65536.0)));
        bv = round(dot(b.rgb * 255.0, vec3(1.0, 256.0, 65536.0)));
    }
    return select(av == bv, av > bv, op % 2u == 0u);
}
fn tev_color(w: u32, a: vec3f, b: vec3f, c: vec3f, d: vec3f) -> vec3f {
    let op = w & 15u;
    var r: vec3f;
    if (op >= 8u && op <= 13u) {
        r = select(vec3(0.0), c, compare_hit(op, a, b)) + d;
    } else if (op == 14u) {
        r = select(vec3(0.0), c, round(a * 255.0) > round(b * 255.0)) + d;
    } else if (op == 15u) {
        r = select(vec3(0.0), c, round(a * 255.0) == round(b * 255.0)) + d;
    } else {
        r = bias_scale(select(mix(a, b, c), -mix(a, b, c), op == 1u) + d, w);
    }
    return select(clamp(r, vec3f(-4.0), vec3f(4.0)), clamp(r, vec3f(0.0), vec3f(1.0)), (w & 0x100u) != 0u);
}
fn tev_alpha(w: u32, a: f32, b: f32, c: f32, d: f32, ca: vec3f, cb: vec3f) -> f32 {
    let op = w & 15u;
    var r: f32;
    if (op >= 8u && op <= 13u) {
        r = select(0.0, c, compare_hit(op, ca, cb)) + d;
    } else if (op == 14u) {
        r = select(0.0, c, round(a * 255.0) > round(b * 255.0)) + d;
    } else if (op == 15u) {
        r = select(0.0, c, round(a * 255.0) == round(b * 255.0)) + d;
    } else {
        r = bias_scale(vec3f(select(mix(a, b, c), -mix(a, b, c), op == 1u) + d), w).x;
    }
    return select(clamp(r, -4.0, 4.0), clamp(r, 0.0, 1.0), (w & 0x100u) != 0u);
}
fn alpha_test(comp: u32, a: u32, ref_value: u32) -> bool {
    switch comp {
        case 0u: { return false; }
        case 1u: { return a < ref_value; }
        case 2u: { return a == ref_value; }
        case 3u: { return a <= ref_value; }
        case 4u: { return a > ref_value; }
        case 5u: { return a != ref_value; }
        case 6u: { return a >= ref_value; }
        default: { return true; }
    }
}

%FRAG_OUTPUT_STRUCT%@fragment
fn fs_main(in: VertexOutput) -> %FRAG_OUT_TYPE% {%FRAG_PRE%
    var regs = ubuf.tev_regs;
    var uv: array<vec2f, 8>;
    uv[0] = in.tex0.xy / in.tex0.z;
    uv[1] = in.tex1.xy / in.tex1.z;
    uv[2] = in.tex2.xy / in.tex2.z;
    uv[3] = in.tex3.xy / in.tex3.z;
    uv[4] = in.tex4.xy / in.tex4.z;
    uv[5] = in.tex5.xy / in.tex5.z;
    uv[6] = in.tex6.xy / in.tex6.z;
    uv[7] = in.tex7.xy / in.tex7.z;
    let fl = ubuf.flags.w;

    var ind: array<vec3f, 4>;
    let ind_count = min(ubuf.counts.z, 4u);
    for (var n = 0u; n < ind_count; n++) {
        let w = ubuf.ind_stages[n];
        if ((w & 0x10000u) == 0u) { continue; }
        let tc = w & 7u;
        let m = (w >> 4u) & 15u;
        let scale = vec2f(exp2(-f32((w >> 8u) & 15u)), exp2(-f32((w >> 12u) & 15u)));
        ind[n] = 255.0 * sample_map(m, uv[tc] * ubuf.texcoord_scale[tc].xy * scale / ubuf.tex_size_bias[m].xy).abg;
    }

    var t_TexCoord = vec2f(0.0);
    let stage_count = min(ubuf.counts.x, 16u);
    for (var s = 0u; s < stage_count; s++) {
        let st = ubuf.stages[s];
        let iw = st.w;
        let tc = (st.z >> 14u) & 7u;
        let m = (st.z >> 10u) & 15u;
        let n = iw & 3u;
        let format = (iw >> 2u) & 3u;
        // Texels by the coordinate's own scale, read by the map at its size.
        var coord = uv[tc] * ubuf.texcoord_scale[tc].xy / ubuf.tex_size_bias[m].xy;
        if ((iw & 0x100000u) != 0u) {
            let kind = (iw >> 9u) & 3u;
            let mtx = (iw >> 11u) & 3u;
            var offset = vec2f(0.0);
            if (kind != 0u) {
                var ic = ind[n];
                if (format != 0u) { ic = vec3f(vec3u(round(ic)) & vec3u(0xFFu >> (format + 2u))); }
                let bias = (iw >> 4u) & 7u;
                if (bias != 0u) {
                    ic = ic + vec3f(f32(bias & 1u), f32((bias >> 1u) & 1u), f32((bias >> 2u) & 1u)) *
                              select(1.0, -128.0, format == 0u);
                }
                if (kind == 1u) {
                    let c0 = ubuf.ind_mtx[mtx][0];
                    let c1 = ubuf.ind_mtx[mtx][1];
                    offset = vec2f(dot(vec3f(c0.xz, c1.x), ic), dot(vec3f(c0.yw, c1.y), ic)) * c1.z;
                } else {
                    let k = select(ic.y, ic.x, kind == 2u);
                    offset = uv[tc] * ubuf.texcoord_scale[tc].xy * k * ubuf.ind_mtx[mtx][1][2] / 256.0;
                }
            }
            let has_base = (iw & 0x400000u) != 0u;
            let normalised = (iw & 0x800000u) != 0u;
            var base = select(uv[tc] * ubuf.texcoord_scale[tc].xy, uv[tc], normalised);
            base = vec2f(ind_wrap(base.x, (iw >> 13u) & 7u), ind_wrap(base.y, (iw >> 16u) & 7u));
            if ((fl & 1u) != 0u && (has_base || kind != 0u)) {
                var combined = offset;
                if (has_base) { combined = base + offset; }
                if ((iw & 0x80000u) != 0u) { t_TexCoord += combined; } else { t_TexCoord = combined; }
                coord = select(t_TexCoord, t_TexCoord * ubuf.texcoord_scale[tc].xy, normalised) /
                        ubuf.tex_size_bias[m].xy;
            }
        }
        var sampled = vec4f(1.0);
        if ((st.z & 0x2000000u) != 0u) { sampled = swap(sample_map(m, coord), (st.z >> 18u) & 3u); }
        var bump = 0.0;
        if ((iw & 0x2000000u) != 0u) {
            let mask = select(select(0xF0u, 0xE0u, format == 1u), 0xF8u, format == 0u || format == 3u);
            bump = f32(u32(ind[n][(iw >> 26u) & 3u]) & mask) / 255.0;
        }
        var rast = vec4f(0.0);
        let rsrc = (st.z >> 22u) & 7u;
        let ras_swap = (st.z >> 20u) & 3u;
        if (rsrc == 0u) { rast = swap(in.cc0, ras_swap); }
        else if (rsrc == 1u) { rast = swap(in.cc1, ras_swap); }
        else if (rsrc == 3u) { rast = vec4f(bump); }
        else if (rsrc == 4u) { rast = vec4f(bump * (255.0 / 248.0)); }
        let kc = konst_color(st.z & 31u);
        let ka = konst_alpha((st.z >> 5u) & 31u);

        let cw = st.y & 0xffffu;
        let aw = st.y >> 16u;
        var cin: array<vec3f, 4>;
        var ain: array<f32, 4>;
        for (var k = 0u; k < 4u; k++) {
            let cv = (st.x >> (4u * k)) & 15u;
            cin[k] = color_in(cv, regs[min(cv / 2u, 3u)], sampled, rast, kc);
            if ((cw & (0x800u << k)) != 0u) { cin[k] = tev_overflow_vec3f(cin[k]); }
            let av = (st.x >> (16u + 3u * k)) & 7u;
            ain[k] = alpha_in(av, regs[min(av, 3u)], sampled, rast, ka);
            if ((aw & (0x800u << k)) != 0u) { ain[k] = tev_overflow_f32(ain[k]); }
        }
        let cr = (cw >> 9u) & 3u;
        regs[cr] = vec4f(tev_color(cw, cin[0], cin[1], cin[2], cin[3]), regs[cr].a);
        let ar = (aw >> 9u) & 3u;
        regs[ar].a = tev_alpha(aw, ain[0], ain[1], ain[2], ain[3], cin[0], cin[1]);
    }
    var prev = vec4f(regs[(fl >> 3u) & 3u].rgb, regs[0].a);
    prev.a = regs[(fl >> 5u) & 3u].a;

    if ((fl & 2u) != 0u) { prev = vec4f(tev_overflow_vec3f(prev.rgb), prev.a); }
    if ((fl & 4u) != 0u) { prev.a = tev_overflow_f32(prev.a); }

    let ac = ubuf.flags.x;
    let comp0 = ac & 7u;
    let comp1 = (ac >> 5u) & 7u;
    // The early depth pass writes depth for the pixels the test drops too.
    if ((comp0 != 7u || comp1 != 7u || ((ac >> 3u) & 3u) == 2u) && imm.depth_pass == 0u) {
        let alpha = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));
        let a0 = alpha_test(comp0, alpha, (ac >> 8u) & 0xffu);
        let a1 = alpha_test(comp1, alpha, (ac >> 16u) & 0xffu);
        var alpha_pass = a0 && a1;
        switch (ac >> 3u) & 3u {
            case 1u: { alpha_pass = a0 || a1; }
            case 2u: { alpha_pass = a0 != a1; }
            case 3u: { alpha_pass = a0 == a1; }
            default: {}
        }
        if (!alpha_pass) { discard; }
    }
    let fog_type = ubuf.flags.y & 15u;
    if (fog_type != 0u) {
        var fogBase = ubuf.fog.a / (ubuf.fog.b - %FOG_DEPTH%);
        if ((fog_type & 8u) != 0u) { fogBase = ubuf.fog.a * %FOG_DEPTH%; }
        if ((ubuf.flags.y & 16u) != 0u) {
            fogBase *= bitcast<f32>(abuf[imm.fog_range_base + u32(in.pos.x)]);
        }
        var fogF = clamp(fogBase - ubuf.fog.c, 0.0, 1.0);
        var fogZ = fogF;
        switch fog_type & 7u {
            case 4u: { fogZ = 1.0 - exp2(-8.0 * fogF); }
            case 5u: { fogZ = 1.0 - exp2(-8.0 * fogF * fogF); }
            case 6u: { fogZ = exp2(-8.0 * (1.0 - fogF)); }
            case 7u: {
                fogF = 1.0 - fogF;
                fogZ = exp2(-8.0 * fogF * fogF);
            }
            default: {}
        }
        prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);
    }%DST_ALPHA%%FRAG_RETURN%
}
)";

// Returns the WGSL that opens vs_main. Whatever the mode, it has to define in_vidx, in_pnmtxidx,
// in_pos and mv_pos and set out.pos, because the rest of the template reads these names for
// lighting, texture coordinates and the depth range. Mode 0 draws vertices as they come, mode 3
// widens each vertex into a square, and the other modes widen a pair of vertices into a strip of
// constant pixel width.
std::string vertex_prologue(uint32_t lineMode) {
  // Here the vertex index names the vertex directly. The products put the vector on the left, so
  // each WGSL matrix column acts as one row of the transform, and a vec4f times a mat3x4f gives
  // the three view-space components. load_pnmtxidx divides a per-vertex index by three, so a byte
  // of 6 selects matrix 2; without that attribute it takes the current matrix from the immediate
  // block, undivided.
  if (lineMode == 0)
    return "\n    let in_vidx = vidx;\n    let in_pnmtxidx = load_pnmtxidx(in_vidx);\n    let in_pos = "
           "load_pos(in_vidx);\n"
           "    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];\n    out.pos = vec4f(mv_pos, 1.0) * "
           "ubuf.proj;";
  // Shared by points and lines. The width in ubuf.line.x is in logical pixels and is scaled to the
  // render target: 1280x960 over a logical 640x480 gives a factor of 2, so a width of 6 becomes
  // 12. With uneven scales, such as 3 and 2, the smaller one is used, so the width is the same in
  // both directions. The max with 1.0 keeps a logical viewport of zero from causing a division by
  // zero.
  std::string out =
      "\n    let viewport_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));"
      "\n    let pixel_width = ubuf.line.x * min(viewport_scale.x, viewport_scale.y);";
  // One instance is one point: every corner loads the same vertex iidx, and vidx only picks the
  // corner, giving (-1,-1), (1,-1), (-1,1) and (1,1) for 0 to 3. Clip space spans two units across
  // the viewport, hence the factor 2 over the viewport size: a width of 12 on 1280 pixels moves
  // each side by 6 * 2 / 1280 = 0.009375. Multiplying by clip.w cancels the later perspective
  // divide, so the square keeps its pixel size at any distance, and z and w stay those of the
  // vertex.
  if (lineMode == 3)
    return out +
           "\n    let in_vidx = iidx;\n    let in_pos = load_pos(in_vidx);\n    let in_pnmtxidx = "
           "load_pnmtxidx(in_vidx);"
           "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];"
           "\n    let clip = vec4f(mv_pos, 1.0) * ubuf.proj;"
           "\n    let corner = vec2f(select(-1.0, 1.0, (vidx & 1u) != 0u), select(-1.0, 1.0, vidx >= 2u));"
           "\n    let corner_offset = corner * (pixel_width * 0.5) * 2.0 / ubuf.render_viewport_size;"
           "\n    out.pos = vec4f(clip.xy + corner_offset * clip.w, clip.zw);";
  // Each corner transforms both ends, since the line's direction on screen needs the two of them,
  // each with its own matrix. Mode 1 steps two vertices per instance, so instance 3 joins 6 and 7;
  // otherwise it steps one, and instance 3 joins 3 and 4. A line along x has direction (1,0) and
  // perpendicular (0,1), so its corners move half the width up or down. The length test keeps
  // coinciding ends from dividing by zero. Only the first literal goes through fmt::format; the
  // later one with WGSL braces would need them doubled there.
  return out +
         fmt::format(
             "\n    let use_b = vidx >= 2u;\n    let vidx_a = iidx * {}u;\n    let vidx_b = vidx_a + 1u;\n    let "
             "in_vidx = "
             "select(vidx_a, vidx_b, use_b);",
             lineMode == 1 ? 2 : 1) +
         "\n    let pos_a = load_pos(vidx_a);\n    let pos_b = load_pos(vidx_b);\n    let in_pos = select(pos_a, "
         "pos_b, use_b);"
         "\n    let pnmtxidx_a = load_pnmtxidx(vidx_a);\n    let pnmtxidx_b = load_pnmtxidx(vidx_b);"
         "\n    let in_pnmtxidx = select(pnmtxidx_a, pnmtxidx_b, use_b);"
         "\n    let mv_pos_a = vec4f(pos_a, 1.0) * ubuf.postex_mtx[pnmtxidx_a];"
         "\n    let mv_pos_b = vec4f(pos_b, 1.0) * ubuf.postex_mtx[pnmtxidx_b];"
         "\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);"
         "\n    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;"
         "\n    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;"
         "\n    let line_px = (clip_b.xy / clip_b.w - clip_a.xy / clip_a.w) / 2.0 * ubuf.render_viewport_size;"
         "\n    let line_len2 = dot(line_px, line_px);"
         "\n    var line_dir = vec2f(1.0, 0.0);"
         "\n    if (line_len2 > 1e-10) { line_dir = line_px / sqrt(line_len2); }"
         "\n    let line_perp = vec2f(-line_dir.y, line_dir.x);"
         "\n    let side = select(-1.0, 1.0, (vidx & 1u) != 0u);"
         "\n    let corner_offset = line_perp * (side * pixel_width * 0.5) * 2.0 / ubuf.render_viewport_size;"
         "\n    let clip = select(clip_a, clip_b, use_b);"
         "\n    out.pos = vec4f(clip.xy + corner_offset * clip.w, clip.zw);";
}

}  // namespace

// Joins the shared library, one set of fetch functions per buffer and the filled-in template into
// one WGSL module. The text depends on just four inputs: line mode, z freeze, the destination
// alpha mode and the normal location. Everything else in the configuration is read from the
// uniform block while drawing. A new input that changes the text must therefore also go into
// uber_shader_label, and if it comes from the shader configuration, uber_pipeline_config has to
// keep it.
std::string build_uber_shader_source(const PipelineConfig& config, DstAlphaMode mode, uint32_t normalLocation) {
  const ShaderConfig& c = config.shaderConfig;
  const uint32_t lineMode = c.line_mode();
  // kNoNormalTarget is the marker value for drawing without a normal output. This one flag decides
  // both the extra member of VertexOutput and the assignment to it, so the two cannot drift apart.
  const bool normal = normalLocation != kNoNormalTarget;
  std::string text;
  // WGSL requires enable directives ahead of all declarations, so this has to be in the text
  // before the library is appended. It is added in this mode alone, because a device without the
  // dual-source blending feature rejects a module that enables it.
  if (mode == DstAlphaMode::DualSource) text = "enable dual_source_blending;\n";
  // The helpers that kFetch and kTemplate call but do not define, such as load_u8, fetch_rgb565
  // and tev_overflow_vec3f, have to come from this text.
  text += shader_library();
  // WGSL code cannot choose between two storage buffers through a run-time value, so each buffer
  // gets its own functions: fetch_num_vbuf and fetch_clr_vbuf, then the same pair for abuf. The
  // template's fetch_num and load_clr branch between them: indexed attributes read abuf with the
  // byte order given by bit 9 of their word, the others read vbuf with that argument false. The
  // functions may name vbuf and abuf before the template declares them, since the order of
  // module-scope declarations does not matter in WGSL.
  for (const char* buffer : {"vbuf", "abuf"}) {
    // A new copy for each buffer is needed because replace_all edits in place: after the first
    // round no BUF would be left to replace.
    std::string fetch(kFetch);
    replace_all(fetch, "BUF", buffer);
    text += fetch;
  }
  // The template is a constant, so the markers are filled in a copy. Each marker needs its own
  // replace_all call below; one that is forgotten stays in the text with its percent signs and
  // breaks shader compilation. A marker used more than once, like %FOG_DEPTH%, is handled by a
  // single call.
  std::string main(kTemplate);
  // The instance index is declared exactly when vertex_prologue reads iidx, that is for every mode
  // but 0. The replacement starts with a comma because it continues the parameter list after vidx.
  replace_all(main, "%VTX_IN%", lineMode ? ",\n    @builtin(instance_index) iidx: u32" : "");
  replace_all(main, "%VTX_PRE%", vertex_prologue(lineMode));
  // Mode 0 leaves this empty, so its texture coordinates pass through unchanged. In the other
  // modes the inserted text runs inside the generator loop, after the matrix, normalize and
  // post-transform steps, so the offset is added to the finished coordinate. line_mask holds one
  // bit per generator: a mask of 5 shifts generators 0 and 2 only. Emboss generators skip this
  // loop body, but they start from the result of their source and so inherit its shift.
  const char* offset = "";
  // A point spreads the offset over both axes, using the same vidx tests as the corner positions:
  // corners 0 to 3 get (0,0), (z,0), (0,z) and (z,z), where z is ubuf.line.z. For lines just x
  // changes, and only at odd vidx, which is the side where the prologue sets side to 1. Changing
  // the corner order in vertex_prologue means changing these tests too.
  if (lineMode == 3)
    offset =
        "\n        if ((line_mask & (1u << i)) != 0u) {\n            if ((vidx & 1u) != 0u) { p.x += ubuf.line.z; }\n"
        "            if (vidx >= 2u) { p.y += ubuf.line.z; }\n        }";
  else if (lineMode != 0)
    offset =
        "\n        if ((line_mask & (1u << i)) != 0u && (vidx & 1u) != 0u) {\n            p.x += ubuf.line.z;\n        "
        "}";
  replace_all(main, "%TC_OFFSET%", offset);
  // Location 10 is the first one free after the eight texture coordinates, which end at 9. The
  // vertex and fragment stages share VertexOutput, so declaring the member here makes it available
  // to both.
  replace_all(main, "%NRM_OUT_DECL%", normal ? "\n    @location(10) mv_nrm: vec3f," : "");
  replace_all(main, "%NRM_OUT%", normal ? "\n    out.mv_nrm = mv_nrm;" : "");
  Slots s;
  // Whether a draw has a normal to write is known only at run time here, so both forms go into the
  // shader and bit 0x80 of the flags word picks one. The text uses fl, a local of fs_main, and so
  // works only where it lands after that declaration.
  const std::string runtimeNormal =
      std::string("\n    if ((fl & 0x80u) != 0u) {") + kPackedNormal + "\n    } else {" + kNoNormal + "\n    }";
  // Has to run before the replacements below, which take the output struct, the return type and
  // the closing statements from s. It is given the same z freeze state, alpha mode and location as
  // the rest of the text, so that the declared outputs fit the values the shader returns.
  fragment_outputs(c.z_freeze(), mode, normalLocation, runtimeNormal, s);
  replace_all(main, "%FRAG_OUTPUT_STRUCT%", s.fragmentStruct);
  replace_all(main, "%FRAG_OUT_TYPE%", s.fragmentReturn);
  // With z freeze, depth comes from a plane evaluated at the pixel position instead of from the
  // triangle: a plane of (0.001, 0, 0.25) at x = 100.5 gives 0.3505, and results outside 0 to 1
  // are clamped. The value is computed at the start of fs_main so that later text can name it. The
  // %FOG_DEPTH% replacement does so under the same z_freeze() test, and the two conditions must
  // stay equal or the name would be undefined.
  replace_all(main, "%FRAG_PRE%",
              c.z_freeze()
                  ? "\n    let zfreeze_depth = clamp(dot(ubuf.zfreeze_plane.xyz, vec3f(in.pos.xy, 1.0)), 0.0, 1.0);"
                  : "");
  replace_all(main, "%FRAG_RETURN%", s.epilogue);
  // This marker sits after the alpha test and the fog and just before the return, so the test
  // still sees the alpha the stages computed and only the output is forced to 1. The constant
  // itself is not in the text, which lets one shader serve different values.
  replace_all(main, "%DST_ALPHA%", mode == DstAlphaMode::Constant ? "\n    prev.a = 1.0;" : "");
  // Fog works on one minus the depth. The parentheses matter because one of the two uses subtracts
  // the marker from fog.b: with b = 1.5 and a depth of 0.25 the divisor is 1.5 - 0.75 = 0.75,
  // while without them it would be 1.5 - 1.0 - 0.25 = 0.25.
  replace_all(main, "%FOG_DEPTH%", c.z_freeze() ? "(1.0 - zfreeze_depth)" : "(1.0 - in.pos.z)");
  text += main;
  return text;
}

// Names the shader by the same four inputs that shape the text in build_uber_shader_source, so
// different variants get different labels. Line mode 2 with z freeze, an alpha mode of value 0 and
// normal location 1 gives "GX Ubershader 2 1 0 1". The signed cast prints a location with its top
// bit set as a negative number.
std::string uber_shader_label(const PipelineConfig& config, DstAlphaMode mode, uint32_t normalLocation) {
  return fmt::format("GX Ubershader {} {} {} {}", config.shaderConfig.line_mode(),
                     config.shaderConfig.z_freeze() ? 1 : 0, uint32_t(mode), int32_t(normalLocation));
}

// Maps a configuration to the one its uber pipeline is keyed by, so that many configurations share
// a pipeline. The argument is left unchanged. Members other than the kind, the shader
// configuration and the destination alpha are copied as they are, and a difference in one of them
// still leads to a separate pipeline.
PipelineConfig uber_pipeline_config(const PipelineConfig& config) {
  // A configuration that is already of the uber kind counts as reduced and comes back as it is, so
  // applying the function twice gives the same result as applying it once.
  if (config.kind == kPipelineKindUber) return config;
  PipelineConfig uber = config;
  uber.kind = kPipelineKindUber;
  // Overwrites the copied shader settings with the defaults, so that configurations which differ
  // only in what the uniform block supplies become equal. The flags are assigned afterwards and
  // read from config, not from uber, whose own settings have just been replaced.
  default_shader_config(uber.shaderConfig);
  // Line mode and z freeze must survive because they change the generated text; dropping them
  // would hand a draw a shader built for another mode. The early depth flag is kept as well,
  // although build_uber_shader_source does not ask for it, so draws with and without it stay on
  // separate pipelines. Every other flag is cleared.
  uber.shaderConfig.flags = config.shaderConfig.flags & (LineModeMask | ZFreezeFlag | EarlyDepthFlag);
  // Every active constant shares one pipeline; the draw sets the constant.
  if (uber.dstAlpha != kNoDstAlpha && uber.dstAlpha != 0) uber.dstAlpha = 1;
  // By now dstAlpha is kNoDstAlpha, 0 or 1. Constants of 64 and 200 both end up as 1 and share a
  // pipeline, while 0 keeps one of its own.
  return uber;
}

}  // namespace zezedo::gx
