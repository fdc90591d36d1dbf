// kind: render
// run: no
// The palette conversion shape: an integer index texture and a one-row
// palette, both read with textureLoad; the sampler is declared but unused.
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<i32>;
@group(0) @binding(2) var tlut: texture_2d<f32>;
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var t = array(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var o: VsOut;
  o.pos = vec4f(p[vi], 0.0, 1.0);
  o.uv = t[vi];
  return o;
}
@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {
  let size = vec2f(textureDimensions(src));
  let coord = vec2i(in.uv * size);
  let idx = textureLoad(src, coord, 0).r;
  return textureLoad(tlut, vec2i(idx, 0), 0);
}
