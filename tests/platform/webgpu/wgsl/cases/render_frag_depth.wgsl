// kind: render
// depth: less
// frag_depth replaces the fragment's depth; the target's depth is cleared
// to 0.5 and the test is "less", so only fragments written below pass.
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var o: VsOut;
  o.pos = vec4f(p[vi], 0.9, 1.0);
  o.uv = (p[vi] + 1.0) * 0.5;
  return o;
}
struct FsOut { @location(0) color: vec4f, @builtin(frag_depth) depth: f32 }
@fragment fn fs_main(in: VsOut) -> FsOut {
  var o: FsOut;
  o.color = vec4f(in.uv, 1.0, 1.0);
  o.depth = in.uv.x;
  return o;
}
