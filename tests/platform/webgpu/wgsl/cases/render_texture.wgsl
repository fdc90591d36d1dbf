// kind: render
// A full-screen triangle from the vertex index; textureSample with a
// nearest sampler (plain, at a level, with a bias), textureLoad with coordinates clamped to the texture,
// textureDimensions, a texture and sampler passed to a function; the texture's first row is the top of the target.
@group(0) @binding(2) var tex: texture_2d<f32>;
@group(0) @binding(3) var samp: sampler;
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var t = array(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var o: VsOut;
  o.pos = vec4f(p[vi], 0.0, 1.0);
  o.uv = t[vi];
  return o;
}
fn sample_with(t: texture_2d<f32>, s: sampler, uv: vec2f) -> vec4f { return textureSample(t, s, uv); }
@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {
  let s = sample_with(tex, samp, in.uv);
  let c = vec2i(in.pos.xy) + vec2i(1, 0);
  let l = textureLoad(tex, c, 0);
  let d = textureDimensions(tex);
  let lv = textureSampleLevel(tex, samp, in.uv, 0.0);
  let bs = textureSampleBias(tex, samp, in.uv, 0.5);
  if (in.pos.x < 2.0) { return s; }
  if (in.pos.x < 3.0) { return lv.bgra; }
  if (in.pos.x < 4.0) { return bs.gbra; }
  return vec4f(l.rg, f32(d.x) / 8.0, f32(textureNumLevels(tex)) / 4.0);
}
