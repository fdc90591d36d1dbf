// kind: compute
// Constant expressions: abstract numbers, hex floats, limits, const arrays
// indexed at run time, module-scope const and private initialisers.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
const K = 3;
const F = 1.0 / 3.0;
const SCALE = vec3(2, 4, 8);
const LUT = array(0.0, 0.25, 0.5, 1.0);
const IMIN = -2147483648;
var<private> pv: vec2f = vec2f(F, 2.0 * F);
alias Word = u32;
@compute @workgroup_size(1)
fn cs_main() {
  let i = u.w[1].x;  // 1
  out[0] = bitcast<u32>(F);
  out[1] = u32(K * K + 1);
  out[2] = bitcast<u32>(LUT[i + 2u]);
  out[3] = bitcast<u32>(vec3f(SCALE).z * F);
  out[4] = bitcast<u32>(i32(IMIN));
  out[5] = bitcast<u32>(0x1p-3f);
  out[6] = 0xFFFFFFFFu;
  out[7] = bitcast<u32>(pv.y);
  let w: Word = 12u;
  out[8] = w << u32(K);
  out[9] = bitcast<u32>(1e10 / 1e12);
  out[10] = u32(SCALE[i]);
  out[11] = bitcast<u32>(-(0.5 - 0.25));
  out[12] = bitcast<u32>(f32(4294967295));
  out[13] = bitcast<u32>(1.17549435e-38f);
  out[14] = bitcast<u32>(3.4028234e38);
  out[15] = u32(-K + 10);
}
