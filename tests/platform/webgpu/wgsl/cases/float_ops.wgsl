// kind: compute
// Float remainder truncates; round is round-half-to-even; trunc, fract, floor.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
fn f(i: u32) -> f32 { return bitcast<f32>(word(i)); }
@compute @workgroup_size(1)
fn cs_main() {
  let a = f(13u);  // -7.25
  let b = f(8u);   // 2.5
  out[0] = bitcast<u32>(a % b);
  out[1] = bitcast<u32>(-a % b);
  out[2] = bitcast<u32>(a % -b);
  out[3] = bitcast<u32>(f(12u) % f(10u));
  let v = vec4f(a, -a, f(12u), f(19u)) % vec4f(b, b, f(11u), f(10u));
  out[4] = bitcast<u32>(v.x); out[5] = bitcast<u32>(v.y); out[6] = bitcast<u32>(v.z); out[7] = bitcast<u32>(v.w);
  let s = vec3f(a, f(12u), f(19u)) % b;
  out[8] = bitcast<u32>(s.x); out[9] = bitcast<u32>(s.y); out[10] = bitcast<u32>(s.z);
  out[11] = bitcast<u32>(round(f(8u)));    // 2.5 -> 2
  out[12] = bitcast<u32>(round(f(9u)));    // -2.5 -> -2
  out[13] = bitcast<u32>(round(f(11u)));   // 1.5 -> 2
  out[14] = bitcast<u32>(round(f(10u)));   // 0.5 -> 0
  out[15] = bitcast<u32>(round(f(19u)));   // 255.5 -> 256
  let r = round(vec4f(f(12u), f(18u), f(20u), f(13u)));
  out[16] = bitcast<u32>(r.x); out[17] = bitcast<u32>(r.y); out[18] = bitcast<u32>(r.z); out[19] = bitcast<u32>(r.w);
  out[20] = bitcast<u32>(trunc(a)); out[21] = bitcast<u32>(fract(a)); out[22] = bitcast<u32>(floor(a));
  out[23] = bitcast<u32>(ceil(a));
  var m = a;
  m %= b;
  out[24] = bitcast<u32>(m);
  out[25] = bitcast<u32>(saturate(f(11u))); out[26] = bitcast<u32>(clamp(a, -1.0, 1.0));
  out[27] = bitcast<u32>(min(a, b)); out[28] = bitcast<u32>(max(a, b)); out[29] = bitcast<u32>(abs(a));
  out[30] = bitcast<u32>(sign(a)); out[31] = bitcast<u32>(step(b, a));
  out[32] = bitcast<u32>(sqrt(f(20u))); out[33] = bitcast<u32>(fma(a, b, f(10u)));
  out[34] = bitcast<u32>(7.5 % 2.0);
  out[35] = bitcast<u32>(-7.5 % 2.0);
  out[36] = bitcast<u32>(mix(a, b, f(20u)));
  out[37] = bitcast<u32>(ldexp(b, 3));
}
