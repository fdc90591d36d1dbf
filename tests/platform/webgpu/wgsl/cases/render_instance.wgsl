// kind: render
// vertices: 3
// instances: 2
// first_instance: 3
// instance_index counts from the draw's first instance; vertex_index;
// a flat varying, the same on every vertex (compatibility mode's "either").
struct VsOut { @builtin(position) pos: vec4f, @location(0) @interpolate(flat, either) ids: vec2u }
@vertex fn vs_main(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -1.0), vec2f(1.0, 1.0));
  var o: VsOut;
  let flip = select(1.0, -1.0, ii == 4u);
  o.pos = vec4f(p[vi] * flip, 0.0, 1.0);
  o.ids = vec2u(vi / 3u, ii);
  return o;
}
@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {
  return vec4f(f32(in.ids.y) / 8.0, f32(in.ids.x) / 4.0, 0.0, 1.0);
}
