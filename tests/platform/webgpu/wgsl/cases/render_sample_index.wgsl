// kind: render
// samples: 4
// tolerance: 1
// sample_index runs the fragment stage per sample; the resolved target is
// the mean over samples 0-3 of (i / 3, i == 2, fract(x), 1): red 0.5, green
// 0.25, blue the mean of the standard 4x pattern's x offsets (0.5). Dawn's
// compatibility mode has no sample_index, so the pixels are expected ones.
// expect_pixel: 128 64 128 255
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> @builtin(position) vec4f {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(p[vi], 0.0, 1.0);
}
@fragment fn fs_main(@builtin(sample_index) si: u32, @builtin(position) pos: vec4f) -> @location(0) vec4f {
  return vec4f(f32(si) / 3.0, select(0.0, 1.0, si == 2u), fract(pos.x), 1.0);
}
