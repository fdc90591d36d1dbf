// kind: render
// run: no
// The EFB depth copy and resolve shapes: depth textures read with
// textureLoad (single and multisampled), the 24-bit depth conversion, the
// fragment depth output. Compiled and linked only: the harness binds no
// depth texture.
struct UVTransform { offset: vec2f, scale: vec2f }
@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(1) var<uniform> uv_xf: UVTransform;
@group(0) @binding(2) var msrc: texture_depth_multisampled_2d;
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var t = array(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var o: VsOut;
  o.pos = vec4f(p[vi], 0.0, 1.0);
  o.uv = t[vi] * uv_xf.scale + uv_xf.offset;
  return o;
}
fn gx_z24_from_depth(depth: f32) -> u32 {
  return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0x00ffffffu);
}
fn gx_z24(uv: vec2f) -> u32 {
  let texSize = vec2i(textureDimensions(src));
  let coord = clamp(vec2i(floor(uv * vec2f(texSize))), vec2i(0), texSize - vec2i(1));
  return gx_z24_from_depth(textureLoad(src, coord, 0));
}
@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {
  let z = gx_z24(in.uv);
  return vec4f(f32(z >> 16u) / 255.0, f32((z >> 8u) & 0xffu) / 255.0, f32(z & 0xffu) / 255.0, 1.0);
}
@fragment fn fs_resolve(@builtin(position) pos: vec4f) -> @builtin(frag_depth) f32 {
  return textureLoad(msrc, vec2i(pos.xy), 0);
}
@fragment fn fs_snapshot(@builtin(position) pos: vec4f, @builtin(sample_index) si: u32) -> @location(0) vec4f {
  let depth = textureLoad(src, vec2i(pos.xy), 0);
  return vec4f(depth, f32(si), 0.0, 1.0);
}
