// kind: compute
// Shift counts are masked to the low five bits; >> on i32 is arithmetic.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
@compute @workgroup_size(1)
fn cs_main() {
  let n33 = word(6u);
  let one = word(1u);
  let x = word(7u);
  out[0] = one << n33;
  out[1] = x >> n33;
  out[2] = bitcast<u32>(bitcast<i32>(x) >> n33);
  out[3] = bitcast<u32>(bitcast<i32>(word(3u)) >> 31u);
  out[4] = bitcast<u32>(bitcast<i32>(word(3u)) >> (n33 + 30u));
  out[5] = x << (n33 + 31u);
  let v = vec4u(x, x, one, word(3u)) >> vec4u(n33, 4u, 0u, 63u);
  out[6] = v.x; out[7] = v.y; out[8] = v.z; out[9] = v.w;
  var c = x;
  c <<= n33 + 3u;
  out[10] = c;
  c >>= 36u + one;
  out[11] = c;
  let iv = vec2i(-8, bitcast<i32>(x)) << vec2u(n33, 32u + one);
  out[12] = bitcast<u32>(iv.x); out[13] = bitcast<u32>(iv.y);
  out[14] = 1u << 31u;
  out[15] = bitcast<u32>(-1 >> 1u);
}
