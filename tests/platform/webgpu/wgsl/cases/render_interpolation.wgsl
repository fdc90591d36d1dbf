// kind: render
// tolerance: 1
// @interpolate: perspective (default and centroid) with w varying across
// the triangle, flat. Dawn's compatibility mode has neither linear nor
// flat-first nor sample sampling, so flat uses "either" with one value per triangle, and
// linear is checked by the unit tests only.
struct VsOut {
  @builtin(position) pos: vec4f,
  @location(0) persp: f32,
  @location(1) @interpolate(perspective, center) smp: f32,
  @location(2) @interpolate(flat, either) flat_id: u32,
  @location(3) @interpolate(perspective, centroid) cen: f32,
}
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> VsOut {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var w = array(1.0, 2.0, 4.0);
  var v = array(0.0, 1.0, 0.5);
  var o: VsOut;
  o.pos = vec4f(p[vi] * w[vi], 0.0, w[vi]);
  o.persp = v[vi];
  o.smp = v[vi];
  o.flat_id = 10u;
  o.cen = v[vi];
  return o;
}
@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {
  return vec4f(in.persp, in.smp, f32(in.flat_id) / 20.0, in.cen);
}
