// kind: render
// run: no
// The ImGui renderer's shape: vertex attributes from vertex buffers, an
// orthographic matrix in a uniform block, a texture with its sampler, a
// gamma uniform; plus the other texture kinds read through combined samplers.
struct Uniforms { mvp: mat4x4f, gamma: f32 }
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var s: sampler;
@group(1) @binding(0) var t: texture_2d<f32>;
@group(1) @binding(1) var layers: texture_2d_array<f32>;
@group(1) @binding(2) var sky: texture_cube<f32>;
@group(1) @binding(3) var vol: texture_3d<f32>;
@group(1) @binding(4) var shadow: texture_depth_2d;
struct VertexInput {
  @location(0) position: vec2f,
  @location(1) uv: vec2f,
  @location(2) color: vec4f,
}
struct VertexOutput {
  @builtin(position) position: vec4f,
  @location(0) color: vec4f,
  @location(1) uv: vec2f,
}
@vertex fn main_vs(in: VertexInput) -> VertexOutput {
  var out: VertexOutput;
  out.position = uniforms.mvp * vec4f(in.position, 0.0, 1.0);
  out.color = in.color;
  out.uv = in.uv;
  return out;
}
@fragment fn main_fs(in: VertexOutput) -> @location(0) vec4f {
  let color = in.color * textureSample(t, s, in.uv);
  let corrected = pow(color.rgb, vec3f(uniforms.gamma));
  let extra = textureSample(layers, s, in.uv, 1) + textureSample(sky, s, vec3f(in.uv, 1.0)) +
              textureSampleLevel(vol, s, vec3f(in.uv, 0.5), 0.0) + vec4f(textureSample(shadow, s, in.uv)) +
              textureLoad(layers, vec2i(in.uv), 0, 0) + vec4f(f32(textureDimensions(layers).x));
  return vec4f(corrected, color.a) + extra * 0.0;
}
