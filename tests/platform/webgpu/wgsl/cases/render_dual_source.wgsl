// kind: render
// blend: dual
// backend: opengles
// tolerance: 1
// @blend_src outputs: the target gets src0 * src1 (factors src1, zero).
enable dual_source_blending;
struct FsOut {
  @location(0) @blend_src(0) color: vec4f,
  @location(0) @blend_src(1) factor: vec4f,
}
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> @builtin(position) vec4f {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(p[vi], 0.0, 1.0);
}
@fragment fn fs_main(@builtin(position) pos: vec4f) -> FsOut {
  var o: FsOut;
  o.color = vec4f(1.0, 0.5, 0.25, 1.0);
  o.factor = vec4f(pos.x / 8.0, pos.y / 8.0, 1.0, 0.5);
  return o;
}
