// kind: render
// position: the upper-left origin of the framebuffer and [0, 1] depth in
// the fragment stage, and clip-space y up in the vertex stage.
struct VsOut { @builtin(position) pos: vec4f, @location(0) ndc: vec2f }
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var o: VsOut;
  o.pos = vec4f(p[vi], 0.25, 1.0);
  o.ndc = p[vi];
  return o;
}
@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {
  return vec4f(in.pos.x / 8.0, in.pos.y / 8.0, in.pos.z, select(0.0, 1.0, in.ndc.y > 0.0));
}
