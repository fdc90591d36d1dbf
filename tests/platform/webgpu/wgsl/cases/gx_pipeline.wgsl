// kind: render
// immediates: 64
// tolerance: 1
// The shape of a generated GX shader: an immediate block read with
// constant offsets, a uniform block with matrices, vertex data pulled from
// a storage buffer with pointer-taking loaders, colour channels from
// unpacked vertex colours, a texture at an even binding with its sampler,
// TEV-like integer arithmetic and an alpha test with discard.
struct Immediate {
    vtx_start: u32,
    current_pnmtx: u32,
    fog_range_base: u32,
    _pad: u32,
    array_start0: vec4u,
    array_start1: vec4u,
    array_start2: vec4u,
}
var<immediate> imm: Immediate;
struct Uniform {
    w: array<vec4u, 16>,
}
@group(0) @binding(0) var<uniform> ubuf: Uniform;
@group(0) @binding(1) var<storage, read> vbuf: array<u32>;
@group(0) @binding(2) var tex0: texture_2d<f32>;
@group(0) @binding(3) var tex0_samp: sampler;

fn load_word(p: ptr<storage, array<u32>, read>, word_idx: u32) -> u32 {
    if (word_idx >= arrayLength(p)) {
        return 0u;
    }
    return p[word_idx];
}
fn load_u8(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return (load_word(p, byte_off >> 2u) >> ((byte_off & 3u) << 3u)) & 0xffu;
}
fn array_start(a: u32) -> u32 {
    let i = a - 9u;
    let v = select(select(imm.array_start2, imm.array_start1, i < 8u), imm.array_start0, i < 4u);
    let c = i % 4u;
    return select(select(select(v.w, v.z, c == 2u), v.y, c == 1u), v.x, c == 0u);
}

struct VertexOutput {
    @builtin(position) pos: vec4f,
    @location(0) cc0: vec4f,
    @location(1) tex0_uv: vec2f,
}

@vertex
fn vs_main(
    @builtin(vertex_index) vidx: u32
) -> VertexOutput {
    var out: VertexOutput;
    var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
    let proj = mat4x4f(vec4f(1.0, 0.0, 0.0, 0.0), vec4f(0.0, 1.0, 0.0, 0.0), vec4f(0.0, 0.0, 0.5, 0.0),
                       vec4f(0.0, 0.0, 0.25, 1.0));
    out.pos = vec4f(p[vidx], 0.0, 1.0) * proj;
    let base = imm.vtx_start + vidx * 4u + array_start(10u) % 8u;
    out.cc0 = unpack4x8unorm(load_word(&vbuf, 24u + vidx)) * vec4f(1.0, 1.0, 1.0, 0.0) +
              vec4f(0.0, 0.0, 0.0, f32(load_u8(&vbuf, base)) / 255.0);
    out.tex0_uv = (p[vidx] + 1.0) * 0.5;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {
    var prev = in.cc0;
    let tex = textureSample(tex0, tex0_samp, in.tex0_uv);
    let a = vec3i(tex.rgb * 255.0);
    let b = vec3i(prev.rgb * 255.0);
    let tevin_c = vec3i(i32(ubuf.w[1].x) * 16);
    let mixed = (a * (vec3i(256) - tevin_c) + b * tevin_c) >> vec3u(8u);
    prev = vec4f(vec3f(clamp(mixed, vec3i(0), vec3i(255))) / 255.0, prev.a);
    let alpha = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));
    if (!(alpha > 3u || imm.current_pnmtx == 3u)) {
        discard;
    }
    return prev;
}
