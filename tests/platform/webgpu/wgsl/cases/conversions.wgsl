// kind: compute
// Conversions: float to integer saturates, integers reinterpret, bools,
// abstract numbers take their context's type.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
fn f(i: u32) -> f32 { return bitcast<f32>(word(i)); }
@compute @workgroup_size(1)
fn cs_main() {
  out[0] = bitcast<u32>(i32(f(14u)));   // 3e9 -> INT_MAX
  out[1] = bitcast<u32>(i32(f(15u)));   // -3e9 -> INT_MIN
  out[2] = u32(f(9u));                  // -2.5 -> 0
  out[3] = u32(f(14u));                 // 3e9
  out[4] = bitcast<u32>(i32(f(13u)));   // -7.25 -> -7
  out[5] = bitcast<u32>(f32(word(3u))); // 2147483648.0
  out[6] = bitcast<u32>(f32(bitcast<i32>(word(3u))));
  out[7] = bitcast<u32>(i32(word(2u)));
  out[8] = u32(bitcast<i32>(word(23u)));
  out[9] = u32(f(12u) > f(8u));
  out[10] = u32(bool(word(7u))) + u32(bool(f(17u)));
  out[11] = bitcast<u32>(f32(true));
  let v = vec4i(vec4f(f(14u), f(15u), f(13u), f(19u)));
  out[12] = bitcast<u32>(v.x); out[13] = bitcast<u32>(v.y); out[14] = bitcast<u32>(v.z); out[15] = bitcast<u32>(v.w);
  let w = vec2u(vec2f(f(9u), f(19u)));
  out[16] = w.x; out[17] = w.y;
  const big = 4000000000;  // abstract, here u32
  out[18] = u32(big);
  let x: f32 = 1 + 2;
  out[19] = bitcast<u32>(x);
  out[20] = bitcast<u32>(0x1.8p1);
  out[21] = bitcast<u32>(i32(-2147483648));
  out[22] = bitcast<u32>(1e-3f / 3.0);
  out[23] = bitcast<u32>(vec3f(1, 2, 3).y);
  out[24] = bitcast<u32>(f32(1.0 / 3.0));
  out[25] = bitcast<u32>(vec2<f32>(vec2i(-3, 4)).x);
  out[26] = bitcast<u32>(bitcast<vec2f>(vec2u(word(1u), word(8u))).y);
  out[27] = bitcast<u32>(-bitcast<i32>(word(3u)));
  out[28] = bitcast<u32>(bitcast<i32>(word(21u)) + 1);
  out[29] = word(0u) - 1u;
  out[30] = bitcast<u32>(bitcast<i32>(word(3u)) * -1);
}
