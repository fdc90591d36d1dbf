// kind: render
// discard in a called function, uniform input in both stages.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> @builtin(position) vec4f {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(p[vi] * f32(u.w[0].y), 0.0, 1.0);
}
fn cut(pos: vec4f) {
  if ((u32(pos.x) + u32(pos.y)) % u.w[1].y == 0u) { discard; }
}
@fragment fn fs_main(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  cut(pos);
  return vec4f(0.0, 1.0, f32(u.w[1].x) / 8.0, 1.0);
}
