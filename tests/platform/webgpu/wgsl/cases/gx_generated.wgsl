// kind: render
// run: no
// A generated GX shader (dual-source output, line expansion, lighting,
// emboss, indirect stages, fog, alpha compare), kept as the generator
// wrote it: vertex pulling through pointer-taking loaders, immediates, a
// large uniform block.
enable dual_source_blending;

fn bswap32(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return (v >> 24u) | ((v >> 8u) & 0xff00u) | ((v << 8u) & 0xff0000u) | (v << 24u);
}
fn bswap16(v: u32, le: bool) -> u32 {
    if (le) { return v & 0xffffu; }
    return ((v >> 8u) & 0xffu) | ((v & 0xffu) << 8u);
}
fn load_word(p: ptr<storage, array<u32>, read>, word_idx: u32) -> u32 {
    if (word_idx >= arrayLength(p)) { return 0u; }
    return p[word_idx];
}
fn load_u8(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return (load_word(p, byte_off >> 2u) >> ((byte_off & 3u) * 8u)) & 0xffu;
}
fn load_u32_raw(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    let word = byte_off >> 2u;
    let shift = (byte_off & 3u) * 8u;
    let lo = load_word(p, word);
    if (shift == 0u) { return lo; }
    return (lo >> shift) | (load_word(p, word + 1u) << (32u - shift));
}
fn load_u16(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return bswap16(load_u32_raw(p, byte_off) & 0xffffu, le);
}
fn load_u24(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    let v = load_u32_raw(p, byte_off) & 0xffffffu;
    if (le) { return v; }
    return ((v & 0xffu) << 16u) | (v & 0xff00u) | (v >> 16u);
}
fn load_u32(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return bswap32(load_u32_raw(p, byte_off), le);
}
fn load_f32(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return bitcast<f32>(load_u32(p, byte_off, le));
}
fn raw_fetch_u8_1(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return load_u8(p, byte_off);
}
fn raw_fetch_u8_2(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec2u {
    return vec2u(load_u8(p, byte_off), load_u8(p, byte_off + 1u));
}
fn raw_fetch_u8_3(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec3u {
    return vec3u(load_u8(p, byte_off), load_u8(p, byte_off + 1u), load_u8(p, byte_off + 2u));
}
fn raw_fetch_u8_4(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec4u {
    return vec4u(load_u8(p, byte_off), load_u8(p, byte_off + 1u), load_u8(p, byte_off + 2u), load_u8(p, byte_off + 3u));
}
fn raw_fetch_u16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return load_u16(p, byte_off, le);
}
fn raw_fetch_u16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2u {
    return vec2u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le));
}
fn raw_fetch_u16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3u {
    return vec3u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le), load_u16(p, byte_off + 4u, le));
}
fn raw_fetch_u16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4u {
    return vec4u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le), load_u16(p, byte_off + 4u, le), load_u16(p, byte_off + 6u, le));
}
fn raw_fetch_f32_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return load_f32(p, byte_off, le);
}
fn raw_fetch_f32_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2f {
    return vec2f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le));
}
fn raw_fetch_f32_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3f {
    return vec3f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le), load_f32(p, byte_off + 8u, le));
}
fn raw_fetch_f32_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le), load_f32(p, byte_off + 8u, le), load_f32(p, byte_off + 12u, le));
}
fn fetch_u8_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(raw_fetch_u8_1(p, byte_off)) / f32(1u << frac);
}
fn fetch_u8_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(raw_fetch_u8_2(p, byte_off)) / f32(1u << frac);
}
fn fetch_u8_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(raw_fetch_u8_3(p, byte_off)) / f32(1u << frac);
}
fn fetch_u8_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, byte_off)) / f32(1u << frac);
}
fn fetch_s8_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(bitcast<i32>(raw_fetch_u8_1(p, byte_off) << 24u) >> 24u) / f32(1u << frac);
}
fn fetch_s8_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(bitcast<vec2i>(raw_fetch_u8_2(p, byte_off) << vec2u(24u)) >> vec2u(24u)) / f32(1u << frac);
}
fn fetch_s8_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(bitcast<vec3i>(raw_fetch_u8_3(p, byte_off) << vec3u(24u)) >> vec3u(24u)) / f32(1u << frac);
}
fn fetch_s8_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(bitcast<vec4i>(raw_fetch_u8_4(p, byte_off) << vec4u(24u)) >> vec4u(24u)) / f32(1u << frac);
}
fn fetch_u16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(raw_fetch_u16_1(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_u16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(raw_fetch_u16_2(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_u16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(raw_fetch_u16_3(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_u16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u16_4(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_s16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(bitcast<i32>(raw_fetch_u16_1(p, byte_off, le) << 16u) >> 16u) / f32(1u << frac);
}
fn fetch_s16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(bitcast<vec2i>(raw_fetch_u16_2(p, byte_off, le) << vec2u(16u)) >> vec2u(16u)) / f32(1u << frac);
}
fn fetch_s16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(bitcast<vec3i>(raw_fetch_u16_3(p, byte_off, le) << vec3u(16u)) >> vec3u(16u)) / f32(1u << frac);
}
fn fetch_s16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(bitcast<vec4i>(raw_fetch_u16_4(p, byte_off, le) << vec4u(16u)) >> vec4u(16u)) / f32(1u << frac);
}
fn fetch_f32_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return raw_fetch_f32_1(p, byte_off, le);
}
fn fetch_f32_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2f {
    return raw_fetch_f32_2(p, byte_off, le);
}
fn fetch_f32_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3f {
    return raw_fetch_f32_3(p, byte_off, le);
}
fn fetch_f32_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return raw_fetch_f32_4(p, byte_off, le);
}
fn fetch_rgb565(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u16(p, byte_off, le);
    return vec4f(f32(v >> 11u) / 31.0, f32((v >> 5u) & 63u) / 63.0, f32(v & 31u) / 31.0, 1.0);
}
fn fetch_rgb8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);
}
fn fetch_rgbx8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);
}
fn fetch_rgba4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u16(p, byte_off, le);
    return vec4f(f32((v >> 12u) & 15u), f32((v >> 8u) & 15u), f32((v >> 4u) & 15u), f32(v & 15u)) / 15.0;
}
fn fetch_rgba6(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u24(p, byte_off, le);
    return vec4f(f32((v >> 18u) & 63u), f32((v >> 12u) & 63u), f32((v >> 6u) & 63u), f32(v & 63u)) / 63.0;
}
fn fetch_rgba8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, byte_off)) / 255.0;
}
fn tev_overflow_f32(x: f32) -> f32 {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec3f(x: vec3f) -> vec3f {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec4f(x: vec4f) -> vec4f {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}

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
    _pad: u32,
    array_start0: vec4u,
    array_start1: vec4u,
    array_start2: vec4u,
};
var<immediate> imm: Immediate;

struct Uniform {
    render_viewport_size: vec2f,
    logical_viewport_size: vec2f,
    line_width: f32,
    line_aspect_y: f32,
    line_tex_offset: f32,
    line_texcoord_mask: u32,
    proj: mat4x4f,
    depth_range: vec4f,
    nbt_cache: array<vec4f, 2>,
    postex_mtx: array<mat3x4f, 21>,
    nrm_mtx: array<mat3x4f, 10>,
    tevprev: vec4f,
    tevreg0: vec4f,
    tevreg1: vec4f,
    lights: array<Light, 8>,
    lightState0: u32,
    lightState1: u32,
    lightState0a: u32,
    lightState1a: u32,
    cc0_mat: vec4f,
    cc1_mat: vec4f,
    cc1a_mat: vec4f,
    kcolor0: vec4f,
    kcolor2: vec4f,
    postmtx: array<mat3x4f, 20>,
    fog: Fog,
    texcoord_scale: array<vec4f, 8>,
    ind_mtx: array<mat2x4f, 3>,
    tex0_size_bias: vec4f,
    tex2_size_bias: vec4f,
    tex3_size_bias: vec4f,
    tex4_size_bias: vec4f,
    tex5_size_bias: vec4f,
    tex7_size_bias: vec4f,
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
@group(2) @binding(14)
var tex7: texture_2d<f32>;
@group(2) @binding(15)
var tex7_samp: sampler;

struct VertexOutput {
    @builtin(position) pos: vec4f,
    @location(0) cc0: vec4f,
    @location(1) cc1: vec4f,
    @location(2) tex1_uv: vec2f,
    @location(3) tex3_uvw: vec3f,
    @location(4) tex4_uv: vec2f,
    @location(5) tex5_uv: vec2f,
    @location(6) tex6_uvw: vec3f,
    @location(7) tex7_uv: vec2f,
};

@vertex
fn vs_main(
    @builtin(vertex_index) vidx: u32,
    @builtin(instance_index) iidx: u32
) -> VertexOutput {
    var out: VertexOutput;
    let use_b = vidx >= 2u;
    let vidx_a = iidx * 2u;
    let vidx_b = vidx_a + 1u;
    let in_vidx = select(vidx_a, vidx_b, use_b);
    let pos_a = vec3f(fetch_s8_2(&abuf, imm.array_start0.x + raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx_a * 15u + 4u) * 4u + 0u, 7, true), 0.0);
    let pos_b = vec3f(fetch_s8_2(&abuf, imm.array_start0.x + raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx_b * 15u + 4u) * 4u + 0u, 7, true), 0.0);
    let in_pos = select(pos_a, pos_b, use_b);
    let pnmtxidx_a = (raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx_a * 15u + 0u) / 3u);
    let pnmtxidx_b = (raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx_b * 15u + 0u) / 3u);
    let in_pnmtxidx = select(pnmtxidx_a, pnmtxidx_b, use_b);
    let mv_pos_a = vec4f(pos_a, 1.0) * ubuf.postex_mtx[pnmtxidx_a];
    let mv_pos_b = vec4f(pos_b, 1.0) * ubuf.postex_mtx[pnmtxidx_b];
    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);
    let in_texmtxidx2 = raw_fetch_u8_1(&vbuf, imm.vtx_start + in_vidx * 15u + 1u);
    let in_texmtxidx3 = raw_fetch_u8_1(&vbuf, imm.vtx_start + in_vidx * 15u + 2u);
    let in_texmtxidx6 = raw_fetch_u8_1(&vbuf, imm.vtx_start + in_vidx * 15u + 3u);
    let in_clr0 = fetch_rgba8(&vbuf, imm.vtx_start + in_vidx * 15u + 5u, false);
    let in_tex1_uv = fetch_f32_2(&abuf, imm.array_start1.y + raw_fetch_u8_1(&vbuf, imm.vtx_start + in_vidx * 15u + 9u) * 28u + 0u, false);
    let in_tex3_uv = vec2f(fetch_u8_1(&abuf, imm.array_start1.w + raw_fetch_u16_1(&vbuf, imm.vtx_start + in_vidx * 15u + 10u, false) * 28u + 0u, 10, true), 0.0);
    let in_tex4_uv = fetch_s8_2(&abuf, imm.array_start2.x + raw_fetch_u16_1(&vbuf, imm.vtx_start + in_vidx * 15u + 12u, false) * 28u + 0u, 5, false);
    let in_tex5_uv = fetch_s8_2(&abuf, imm.array_start2.y + raw_fetch_u8_1(&vbuf, imm.vtx_start + in_vidx * 15u + 14u) * 4u + 0u, 12, false);
    let in_binrm = ubuf.nbt_cache[0].xyz;
    let in_tangent = ubuf.nbt_cache[1].xyz;
    let viewport_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));
    let pixel_width = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);
    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;
    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;
    let ndc_a = clip_a.xy / clip_a.w;
    let ndc_b = clip_b.xy / clip_b.w;
    let line_px = (ndc_b - ndc_a) / 2.0 * ubuf.render_viewport_size;
    let line_len2 = dot(line_px, line_px);
    var line_dir = vec2f(1.0, 0.0);
    if (line_len2 > 1e-10) { line_dir = line_px / sqrt(line_len2); }
    let line_perp = vec2f(-line_dir.y, line_dir.x);
    let side = select(-1.0, 1.0, (vidx & 1u) != 0u);
    let corner_offset = line_perp * (side * pixel_width * 0.5) * 2.0 / ubuf.render_viewport_size;
    let clip = select(clip_a, clip_b, use_b);
    out.pos = vec4f(clip.xy + corner_offset * clip.w, clip.zw);
    if (out.pos.z >= 0.0 && out.pos.z <= out.pos.w) {
        out.pos.z = clamp(out.pos.w * ubuf.depth_range.x + out.pos.z * ubuf.depth_range.y, 0.0, out.pos.w);
    }
    let nrm_tmp = vec4f(vec3f(1.0, 0.0, 0.0), 0.0) * ubuf.nrm_mtx[in_pnmtxidx];
    let mv_nrm = select(nrm_tmp, normalize(nrm_tmp), dot(nrm_tmp, nrm_tmp) > 1e-10);
    out.cc0 = ubuf.cc0_mat;
    {
        var lighting = in_clr0;
        for (var i = 0u; i < 8u; i++) {
            if ((ubuf.lightState0a & (1u << i)) == 0u) { continue; }
            var light = ubuf.lights[i];
            var ldir = light.pos - mv_pos;
            var dist2 = dot(ldir, ldir);
            var dist = sqrt(dist2);
            ldir = ldir / dist;
            var attn: f32;
            var cosine = max(0.0, dot(ldir, light.dir));
            var cos_attn = dot(light.cos_att, vec3f(1.0, cosine, cosine * cosine));
            var dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));
            attn = max(0.0, cos_attn / dist_attn);
            var diff = max(0.0, dot(ldir, mv_nrm));
            lighting = lighting + (attn * diff * light.color);
        }
        out.cc0.a = (in_clr0 * clamp(lighting, vec4f(0.0), vec4f(1.0))).a;
    }
    out.cc1 = ubuf.cc1_mat;
    out.cc1.a = ubuf.cc1a_mat.a;
    var tc1 = vec4f(in_tex4_uv, 1.0, 1.0);
    var tc1_tmp = tc1.xyz;
    tc1_tmp.z = 1.0f;
    var tc1_proj = tc1_tmp;
    if ((ubuf.line_texcoord_mask & (1u << 1)) != 0u && (vidx & 1u) != 0u) {
        tc1_proj.x += ubuf.line_tex_offset;
    }
    out.tex1_uv = tc1_proj.xy;
    var tc3 = vec4f(in_tex3_uv, 1.0, 1.0);
    var tc3_tmp = tc3 * ubuf.postex_mtx[in_texmtxidx3 / 3u];
    tc3_tmp = normalize(tc3_tmp);
    var tc3_proj = vec4f(tc3_tmp.xyz, 1.0) * ubuf.postmtx[6];
    if ((ubuf.line_texcoord_mask & (1u << 3)) != 0u && (vidx & 1u) != 0u) {
        tc3_proj.x += ubuf.line_tex_offset;
    }
    out.tex3_uvw = tc3_proj.xyz;
    let bump_ldir4 = normalize(ubuf.lights[1].pos - mv_pos);
    let bump_tan4 = vec4f(in_tangent, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];
    let bump_bin4 = vec4f(in_binrm, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];
    out.tex4_uv = tc3_proj.xy + vec2f(dot(bump_ldir4, bump_tan4), dot(bump_ldir4, bump_bin4));
    var tc5 = vec4f(in_binrm, 1.0);
    var tc5_tmp = tc5 * ubuf.postex_mtx[7];
    tc5_tmp.z = 1.0f;
    var tc5_proj = vec4f(tc5_tmp.xyz, 1.0) * ubuf.postmtx[8];
    if ((ubuf.line_texcoord_mask & (1u << 5)) != 0u && (vidx & 1u) != 0u) {
        tc5_proj.x += ubuf.line_tex_offset;
    }
    out.tex5_uv = tc5_proj.xy;
    var tc6 = tc3;
    var tc6_tmp = tc6 * ubuf.postex_mtx[in_texmtxidx6 / 3u];
    tc6_tmp = normalize(tc6_tmp);
    var tc6_proj = vec4f(tc6_tmp.xyz, 1.0) * ubuf.postmtx[5];
    if ((ubuf.line_texcoord_mask & (1u << 6)) != 0u && (vidx & 1u) != 0u) {
        tc6_proj.x += ubuf.line_tex_offset;
    }
    out.tex6_uvw = tc6_proj.xyz;
    var tc7 = vec4f(0.0);
    var tc7_tmp = tc7.xyz;
    tc7_tmp.z = 1.0f;
    var tc7_proj = tc7_tmp;
    if ((ubuf.line_texcoord_mask & (1u << 7)) != 0u && (vidx & 1u) != 0u) {
        tc7_proj.x += ubuf.line_tex_offset;
    }
    out.tex7_uv = tc7_proj.xy;
    return out;
}


struct FragmentOutput {
    @location(0) @blend_src(0) color: vec4f,
    @location(0) @blend_src(1) blend: vec4f,
};
@fragment
fn fs_main(in: VertexOutput) -> FragmentOutput {
    var prev = ubuf.tevprev;
    var tevreg0 = ubuf.tevreg0;
    var tevreg1 = ubuf.tevreg1;
    var tevreg2: vec4f;
    var rast0 = in.cc0;
    var rast1 = in.cc1;
    var tex1_uv = in.tex1_uv.xy;
    var tex3_uv = in.tex3_uvw.xy / in.tex3_uvw.z;
    var tex4_uv = in.tex4_uv.xy;
    var tex5_uv = in.tex5_uv.xy;
    var tex6_uv = in.tex6_uvw.xy / in.tex6_uvw.z;
    var tex7_uv = in.tex7_uv.xy;
    // Indirect stage 0
    var t_IndTexCoord0 = 255.0 * textureSampleBias(tex2, tex2_samp, tex1_uv * ubuf.texcoord_scale[1].xy * vec2f((1.0 / 32.0), 1.0) / ubuf.tex2_size_bias.xy, ubuf.tex2_size_bias.z).abg;
    // Indirect stage 1
    var t_IndTexCoord1 = 255.0 * textureSampleBias(tex4, tex4_samp, tex5_uv * ubuf.texcoord_scale[5].xy * vec2f((1.0 / 8.0), (1.0 / 4.0)) / ubuf.tex4_size_bias.xy, ubuf.tex4_size_bias.z).abg;
    // Indirect stage 2
    var t_IndTexCoord2 = 255.0 * textureSampleBias(tex0, tex0_samp, tex1_uv * ubuf.texcoord_scale[1].xy * vec2f((1.0 / 32.0), (1.0 / 2.0)) / ubuf.tex0_size_bias.xy, ubuf.tex0_size_bias.z).abg;
    var t_TexCoord = vec2f(0.0);
    // TEV stage 0 indirect
    var ind0_coord = floor(t_IndTexCoord1 / 8.0);
    ind0_coord = ind0_coord + vec3f(1.0, 1.0, 0.0) * 1.0;
    var ind0_texel = tex3_uv * ubuf.texcoord_scale[3].xy;
    t_TexCoord = ind0_texel + (tex3_uv * ubuf.texcoord_scale[3].xy * ind0_coord.x * ubuf.ind_mtx[0][1][2] / 256.0);
    // TEV stage 1 indirect
    t_TexCoord = vec2f((tex5_uv.x % 128.0), (tex5_uv.y % 32.0));
    var ind1_uv = t_TexCoord;
    var sampled1 = textureSampleBias(tex5, tex5_samp, ind1_uv, ubuf.tex5_size_bias.z);
    // TEV stage 2 indirect
    var ind2_coord = floor(t_IndTexCoord2 / 32.0);
    ind2_coord = ind2_coord + vec3f(1.0, 0.0, 0.0) * 1.0;
    var ind2_texel = tex3_uv * ubuf.texcoord_scale[3].xy;
    t_TexCoord += vec2f((ind2_texel.x % 128.0), (ind2_texel.y % 256.0)) + (tex3_uv * ubuf.texcoord_scale[3].xy * ind2_coord.x * ubuf.ind_mtx[0][1][2] / 256.0);
    var ind2_uv = t_TexCoord / ubuf.tex4_size_bias.xy;
    var sampled2 = textureSampleBias(tex4, tex4_samp, ind2_uv, ubuf.tex4_size_bias.z);
    // TEV stage 3 indirect
    var ind3_coord = floor(t_IndTexCoord1 / 8.0);
    ind3_coord = ind3_coord + vec3f(1.0, 1.0, 1.0) * 1.0;
    var ind3_texel = tex3_uv * ubuf.texcoord_scale[3].xy;
    t_TexCoord = vec2f((ind3_texel.x % 64.0), (ind3_texel.y % 16.0)) + (tex3_uv * ubuf.texcoord_scale[3].xy * ind3_coord.y * ubuf.ind_mtx[0][1][2] / 256.0);
    var ind3_uv = t_TexCoord / ubuf.tex3_size_bias.xy;
    var sampled3 = textureSampleBias(tex3, tex3_samp, ind3_uv, ubuf.tex3_size_bias.z);
    // TEV stage 4 indirect
    var ind4_coord = floor(t_IndTexCoord2 / 32.0);
    ind4_coord = ind4_coord + vec3f(1.0, 1.0, 1.0) * 1.0;
    let ind4_c0 = ubuf.ind_mtx[1][0];
    let ind4_c1 = ubuf.ind_mtx[1][1];
    var ind4_texel = tex5_uv * ubuf.texcoord_scale[5].xy;
    t_TexCoord = ind4_texel + (vec2f(dot(vec3f(ind4_c0.xz, ind4_c1.x), ind4_coord), dot(vec3f(ind4_c0.yw, ind4_c1.y), ind4_coord)) * ind4_c1.z);
    var ind4_uv = t_TexCoord / ubuf.tex7_size_bias.xy;
    var sampled4 = textureSampleBias(tex7, tex7_samp, ind4_uv, ubuf.tex7_size_bias.z);
    // TEV stage 5 indirect
    var ind5_coord = floor(t_IndTexCoord0 / 32.0);
    var ind5_texel = tex1_uv * ubuf.texcoord_scale[1].xy;
    t_TexCoord = vec2f((ind5_texel.x % 128.0), (ind5_texel.y % 16.0)) + (tex1_uv * ubuf.texcoord_scale[1].xy * ind5_coord.y * ubuf.ind_mtx[0][1][2] / 256.0);
    var ind5_uv = t_TexCoord / ubuf.tex5_size_bias.xy;
    var sampled5 = textureSampleBias(tex5, tex5_samp, ind5_uv, ubuf.tex5_size_bias.z);
    // TEV stage 6 indirect
    var ind6_coord = floor(t_IndTexCoord2 / 32.0);
    ind6_coord = ind6_coord + vec3f(0.0, 1.0, 1.0) * 1.0;
    var ind6_texel = tex4_uv * ubuf.texcoord_scale[4].xy;
    t_TexCoord = vec2f((ind6_texel.x % 64.0), (ind6_texel.y % 64.0)) + (tex4_uv * ubuf.texcoord_scale[4].xy * ind6_coord.x * ubuf.ind_mtx[0][1][2] / 256.0);
    // TEV stage 7 indirect
    var ind7_coord = floor(t_IndTexCoord2 / 16.0);
    ind7_coord = ind7_coord + vec3f(1.0, 1.0, 1.0) * 1.0;
    let ind7_c0 = ubuf.ind_mtx[1][0];
    let ind7_c1 = ubuf.ind_mtx[1][1];
    var ind7_texel = tex6_uv * ubuf.texcoord_scale[6].xy;
    t_TexCoord += vec2f((ind7_texel.x % 64.0), ind7_texel.y) + (vec2f(dot(vec3f(ind7_c0.xz, ind7_c1.x), ind7_coord), dot(vec3f(ind7_c0.yw, ind7_c1.y), ind7_coord)) * ind7_c1.z);
    var ind7_uv = t_TexCoord / ubuf.tex2_size_bias.xy;
    var sampled7 = textureSampleBias(tex2, tex2_samp, ind7_uv, ubuf.tex2_size_bias.z);
    // TEV stage 8 indirect
    var ind8_coord = floor(t_IndTexCoord1 / 16.0);
    ind8_coord = ind8_coord + vec3f(1.0, 0.0, 0.0) * 1.0;
    let ind8_c0 = ubuf.ind_mtx[0][0];
    let ind8_c1 = ubuf.ind_mtx[0][1];
    var ind8_texel = tex4_uv * ubuf.texcoord_scale[4].xy;
    t_TexCoord = vec2f((ind8_texel.x % 128.0), ind8_texel.y) + (vec2f(dot(vec3f(ind8_c0.xz, ind8_c1.x), ind8_coord), dot(vec3f(ind8_c0.yw, ind8_c1.y), ind8_coord)) * ind8_c1.z);
    var ind8_uv = t_TexCoord / ubuf.tex0_size_bias.xy;
    var sampled8 = textureSampleBias(tex0, tex0_samp, ind8_uv, ubuf.tex0_size_bias.z);
    // TEV stage 9 indirect
    var ind9_coord = floor(t_IndTexCoord0 / 32.0);
    ind9_coord = ind9_coord + vec3f(1.0, 0.0, 1.0) * 1.0;
    let ind9_c0 = ubuf.ind_mtx[0][0];
    let ind9_c1 = ubuf.ind_mtx[0][1];
    var ind9_texel = tex7_uv * ubuf.texcoord_scale[7].xy;
    t_TexCoord += vec2f((ind9_texel.x % 128.0), ind9_texel.y) + (vec2f(dot(vec3f(ind9_c0.xz, ind9_c1.x), ind9_coord), dot(vec3f(ind9_c0.yw, ind9_c1.y), ind9_coord)) * ind9_c1.z);
    // TEV stage 10 indirect
    var ind10_coord = floor(t_IndTexCoord0 / 32.0);
    ind10_coord = ind10_coord + vec3f(0.0, 0.0, 1.0) * 1.0;
    var ind10_texel = tex3_uv * ubuf.texcoord_scale[3].xy;
    t_TexCoord = vec2f(ind10_texel.x, (ind10_texel.y % 64.0)) + (tex3_uv * ubuf.texcoord_scale[3].xy * ind10_coord.x * ubuf.ind_mtx[0][1][2] / 256.0);
    // TEV stage 11 indirect
    var ind11_coord = floor(t_IndTexCoord1 / 8.0);
    ind11_coord = ind11_coord + vec3f(1.0, 0.0, 1.0) * 1.0;
    var ind11_texel = tex6_uv * ubuf.texcoord_scale[6].xy;
    t_TexCoord = vec2f(ind11_texel.x, 0.0) + (tex6_uv * ubuf.texcoord_scale[6].xy * ind11_coord.y * ubuf.ind_mtx[0][1][2] / 256.0);
    // TEV stage 12 indirect
    var ind12_coord = floor(t_IndTexCoord2 / 32.0);
    ind12_coord = ind12_coord + vec3f(0.0, 0.0, 1.0) * 1.0;
    var ind12_texel = tex4_uv * ubuf.texcoord_scale[4].xy;
    t_TexCoord = vec2f(0.0, (ind12_texel.y % 128.0)) + (tex4_uv * ubuf.texcoord_scale[4].xy * ind12_coord.x * ubuf.ind_mtx[2][1][2] / 256.0);
    var ind12_uv = t_TexCoord / ubuf.tex5_size_bias.xy;
    var sampled12 = textureSampleBias(tex5, tex5_samp, ind12_uv, ubuf.tex5_size_bias.z);
    let tev_cmp_a0 = tev_overflow_vec3f(vec3f(prev.a));
    let tev_cmp_b0 = tev_overflow_vec3f(vec3f(tevreg0.a));
    // TEV stage 0
    tevreg2 = vec4f(clamp(select(vec3(0), tev_overflow_vec3f(prev.rgb), round(tev_overflow_vec3f(vec3f(prev.a)).r * 255.0) == round(tev_overflow_vec3f(vec3f(tevreg0.a)).r * 255.0)) + tevreg0.rgb, vec3f(0.0), vec3f(1.0)), tevreg2.a);
    prev.a = clamp(select(0.0, 0.0, round(tev_cmp_a0.r * 255.0) > round(tev_cmp_b0.r * 255.0)) + tevreg0.a, -4.0, 4.0);
    // TEV stage 1
    prev = vec4f(clamp(select(vec3(0), vec3f(vec3f(1.0)), round(vec3f(rast0.agr) * 255.0) > round(vec3f(rast0.agr) * 255.0)) + prev.rgb, vec3f(-4.0), vec3f(4.0)), prev.a);
    tevreg2.a = clamp(((mix(tev_overflow_f32(tevreg2.a), sampled1.a, rast0.b) + rast0.b) - 0.5) * 2.0, 0.0, 1.0);
    // TEV stage 2
    tevreg0 = vec4f(clamp(select(vec3(0), vec3f(rast1.grr), round(dot(vec3f(vec3f(1.0)).rgb * 255.0, vec3(1.0, 256.0, 65536.0))) > round(dot(vec3f(vec3f(1.0)).rgb * 255.0, vec3(1.0, 256.0, 65536.0)))) + vec3f(rast1.g), vec3f(-4.0), vec3f(4.0)), tevreg0.a);
    tevreg2.a = clamp(select(0.0, tev_overflow_f32(tevreg0.a), round(tev_overflow_f32(tevreg1.a) * 255.0) == round((5.0/8.0) * 255.0)) + sampled2.g, 0.0, 1.0);
    // TEV stage 3
    prev = vec4f(clamp(select(vec3(0), tev_overflow_vec3f(vec3f(prev.a)), round(tev_overflow_vec3f(vec3f(tevreg1.a)) * 255.0) > round(tev_overflow_vec3f(tevreg0.rgb) * 255.0)) + vec3f(sampled3.a), vec3f(0.0), vec3f(1.0)), prev.a);
    tevreg0.a = clamp(((-mix(tev_overflow_f32(prev.a), tevreg2.a, sampled3.a) + tevreg1.a) + 0.5) / 2.0, 0.0, 1.0);
    // TEV stage 4
    tevreg0 = vec4f(clamp(select(vec3(0), vec3f(vec3f(sampled4.b)), round(vec3f(tevreg2.rgb).r * 255.0) > round(vec3f(vec3f(rast0.a)).r * 255.0)) + tevreg0.rgb, vec3f(0.0), vec3f(1.0)), tevreg0.a);
    tevreg1.a = clamp(((mix(tev_overflow_f32(prev.a), 0.0, ubuf.kcolor0.b) + tevreg2.a) + 0.5) * 2.0, 0.0, 1.0);
    let tev_cmp_a5 = vec3f(vec3f(tevreg1.a));
    let tev_cmp_b5 = vec3f(vec3f(sampled5.b));
    // TEV stage 5
    prev = vec4f(clamp(select(vec3(0), vec3f(sampled5.agr), round(dot(vec3f(vec3f(tevreg1.a)).rgb * 255.0, vec3(1.0, 256.0, 65536.0))) == round(dot(vec3f(vec3f(sampled5.b)).rgb * 255.0, vec3(1.0, 256.0, 65536.0)))) + vec3f(tevreg1.a), vec3f(0.0), vec3f(1.0)), prev.a);
    tevreg0.a = clamp(select(0.0, (3.0/8.0), round(dot(tev_cmp_a5.rgb * 255.0, vec3(1.0, 256.0, 65536.0))) == round(dot(tev_cmp_b5.rgb * 255.0, vec3(1.0, 256.0, 65536.0)))) + tevreg2.a, 0.0, 1.0);
    // TEV stage 6
    tevreg2 = vec4f(clamp(select(vec3(0), vec3f(vec3f(0.5)), round(vec3f(tevreg2.rgb).r * 255.0) > round(vec3f(tevreg2.rgb).r * 255.0)) + vec3f(prev.a), vec3f(-4.0), vec3f(4.0)), tevreg2.a);
    tevreg1.a = clamp(((-mix(0.0, rast0.g, tev_overflow_f32(prev.a)) + tevreg2.a) + 0.5) / 2.0, 0.0, 1.0);
    // TEV stage 7
    tevreg0 = vec4f(clamp(((mix(tev_overflow_vec3f(tevreg1.rgb), vec3f(vec3f(tevreg1.a)), vec3f(vec3f(tevreg1.a))) + vec3f(prev.a)) - 0.5) * 4.0, vec3f(0.0), vec3f(1.0)), tevreg0.a);
    tevreg2.a = clamp(select(0.0, tevreg0.a, round(tevreg1.a * 255.0) == round(sampled7.b * 255.0)) + tevreg1.a, -4.0, 4.0);
    let tev_cmp_a8 = vec3f(vec3f(tevreg1.a));
    let tev_cmp_b8 = vec3f(sampled8.rrr);
    // TEV stage 8
    tevreg0 = vec4f(clamp(select(vec3(0), vec3f(vec3f(sampled8.a)), round(vec3f(vec3f(tevreg1.a)) * 255.0) > round(vec3f(sampled8.rrr) * 255.0)) + vec3f(tevreg1.a), vec3f(0.0), vec3f(1.0)), tevreg0.a);
    tevreg2.a = clamp(select(0.0, tev_overflow_f32(tevreg2.a), round(tev_cmp_a8.r * 255.0) > round(tev_cmp_b8.r * 255.0)) + tevreg1.a, 0.0, 1.0);
    let tev_cmp_a9 = vec3f(vec3f(rast1.a));
    let tev_cmp_b9 = vec3f(vec3f(0.0));
    // TEV stage 9
    prev = vec4f(clamp(select(vec3(0), vec3f(vec3f(tevreg2.a)), round(vec3f(vec3f(rast1.a)) * 255.0) > round(vec3f(vec3f(0.0)) * 255.0)) + tevreg1.rgb, vec3f(0.0), vec3f(1.0)), prev.a);
    tevreg0.a = clamp(select(0.0, ubuf.kcolor2.g, round(tev_cmp_a9.r * 255.0) == round(tev_cmp_b9.r * 255.0)) + tevreg1.a, 0.0, 1.0);
    let tev_cmp_a10 = vec3f(vec3f(ubuf.kcolor0.b));
    let tev_cmp_b10 = vec3f(rast0.grr);
    // TEV stage 10
    prev = vec4f(clamp(select(vec3(0), tev_overflow_vec3f(tevreg2.rgb), round(vec3f(vec3f(ubuf.kcolor0.b)).r * 255.0) == round(vec3f(rast0.grr).r * 255.0)) + vec3f(rast0.g), vec3f(0.0), vec3f(1.0)), prev.a);
    tevreg2.a = clamp(select(0.0, tevreg0.a, round(tev_cmp_a10.r * 255.0) == round(tev_cmp_b10.r * 255.0)) + prev.a, 0.0, 1.0);
    let tev_cmp_a11 = vec3f(prev.rgb);
    let tev_cmp_b11 = vec3f(vec3f(tevreg0.a));
    // TEV stage 11
    tevreg0 = vec4f(clamp(select(vec3(0), vec3f(vec3f(0.5)), round(dot(vec3f(prev.rgb).rg * 255.0, vec2(1.0, 256.0))) == round(dot(vec3f(vec3f(tevreg0.a)).rg * 255.0, vec2(1.0, 256.0)))) + vec3f((f32(u32(t_IndTexCoord1.z) & 0xE0u) / 255.0)), vec3f(0.0), vec3f(1.0)), tevreg0.a);
    tevreg0.a = clamp(select(0.0, 0.0, round(dot(tev_cmp_a11.rg * 255.0, vec2(1.0, 256.0))) > round(dot(tev_cmp_b11.rg * 255.0, vec2(1.0, 256.0)))) + (1.0/8.0), 0.0, 1.0);
    // TEV stage 12
    prev = vec4f(clamp(((-mix(tev_overflow_vec3f(tevreg2.rgb), vec3f(sampled12.brb), vec3f(rast0.agr)) + vec3f(0.0))) * 4.0, vec3f(0.0), vec3f(1.0)), prev.a);
    prev.a = clamp(((mix(tevreg1.a, tevreg0.a, tevreg0.a) + sampled12.a) + 0.5) / 2.0, -4.0, 4.0);
    // Perspective fog
    var fogBase = ubuf.fog.a / (ubuf.fog.b - (1.0 - in.pos.z));
    var fogF = clamp(fogBase - ubuf.fog.c, 0.0, 1.0);
    var fogZ = 1.0 - exp2(-8.0 * fogF);
    prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);
    prev.a = tev_overflow_f32(prev.a);
    // Alpha compare
    let alphaCompare = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));
    if (!((alphaCompare >= 128u) || (alphaCompare < 239u))) { discard; }
    return FragmentOutput(vec4f(prev.rgb, 1.0), prev);
}
