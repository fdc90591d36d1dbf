// kind: compute
// run: no
// The readback pack shape: 64-wide workgroups, a word index from the
// global id and the number of workgroups, texel loads from an unfilterable
// float texture, a 64-byte parameter block, words out.
struct Params {
  width: u32, height: u32, format: u32, words: u32,
  src_x: u32, src_y: u32, stride: u32, flags: u32,
  r0: u32, r1: u32, r2: u32, r3: u32, r4: u32, r5: u32, r6: u32, r7: u32,
}
@group(0) @binding(0) var copy_tex: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: Params;
@group(0) @binding(2) var<storage, read_write> out_words: array<u32>;
fn texel_byte(x: u32, y: u32, c: u32) -> u32 {
  let t = textureLoad(copy_tex, vec2i(i32(params.src_x + x), i32(params.src_y + y)), 0);
  return u32(round(clamp(t[c], 0.0, 1.0) * 255.0));
}
@compute @workgroup_size(64, 1, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u, @builtin(num_workgroups) groups: vec3u) {
  let word = id.y * groups.x * 64u + id.x;
  if (word >= params.words) { return; }
  var packed = 0u;
  for (var b = 0u; b < 4u; b++) {
    let o = word * 4u + b;
    let x = o % params.width;
    let y = o / params.width;
    packed |= texel_byte(x, y, params.format & 3u) << (b * 8u);
  }
  out_words[word] = packed;
}
