// kind: render
// vertices: 6
// front_facing: a counter-clockwise triangle (WebGPU's default front face)
// over the left half, a clockwise one over the right half.
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> @builtin(position) vec4f {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -1.0), vec2f(0.0, 1.0),
                vec2f(0.0, 1.0), vec2f(1.0, 1.0), vec2f(1.0, -1.0));
  return vec4f(p[vi], 0.0, 1.0);
}
@fragment fn fs_main(@builtin(front_facing) ff: bool) -> @location(0) vec4f {
  return select(vec4f(0.0, 0.0, 1.0, 1.0), vec4f(1.0, 0.0, 0.0, 1.0), ff);
}
