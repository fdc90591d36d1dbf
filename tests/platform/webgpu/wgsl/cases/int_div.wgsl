// kind: compute
// words: 64
// Integer division and remainder by zero and INT_MIN / -1, scalar and vector.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
@compute @workgroup_size(1)
fn cs_main() {
  let zero = word(0u);
  let minus1 = bitcast<i32>(word(2u));
  let imin = bitcast<i32>(word(3u));
  let seven = i32(word(4u));
  out[0] = bitcast<u32>(seven / i32(zero));
  out[1] = bitcast<u32>(seven % i32(zero));
  out[2] = bitcast<u32>(imin / minus1);
  out[3] = bitcast<u32>(imin % minus1);
  out[4] = bitcast<u32>(-seven / 2);
  out[5] = bitcast<u32>(-seven % 2);
  out[6] = bitcast<u32>(seven % -3);
  out[7] = word(4u) / zero;
  out[8] = word(4u) % zero;
  out[9] = word(7u) / word(5u);
  out[10] = word(7u) % word(5u);
  let v = vec4i(seven, imin, -seven, seven) / vec4i(i32(zero), minus1, 2, -2);
  let r = vec4i(seven, imin, -seven, seven) % vec4i(i32(zero), minus1, 2, -2);
  out[11] = bitcast<u32>(v.x); out[12] = bitcast<u32>(v.y); out[13] = bitcast<u32>(v.z); out[14] = bitcast<u32>(v.w);
  out[15] = bitcast<u32>(r.x); out[16] = bitcast<u32>(r.y); out[17] = bitcast<u32>(r.z); out[18] = bitcast<u32>(r.w);
  var x = seven;
  x /= i32(zero);
  out[19] = bitcast<u32>(x);
  x %= i32(zero);
  out[20] = bitcast<u32>(x);
  let uv = vec2u(word(4u), word(7u)) / vec2u(zero, 3u);
  out[21] = uv.x; out[22] = uv.y;
  out[23] = bitcast<vec3u>(vec3i(seven) / i32(zero)).y;
}
