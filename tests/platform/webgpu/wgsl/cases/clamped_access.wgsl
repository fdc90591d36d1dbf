// kind: compute
// Out-of-range indices are clamped: fixed arrays, run-time-sized storage
// arrays, vector components and matrix columns.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(1) var<storage, read> sbuf: array<u32>;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
var<private> table: array<u32, 4> = array<u32, 4>(10u, 20u, 30u, 40u);
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
@compute @workgroup_size(1)
fn cs_main() {
  let big = word(7u);
  let neg = bitcast<i32>(word(2u));
  out[0] = table[big];
  out[1] = table[neg];
  out[2] = table[word(1u)];
  var local = array<vec2u, 3>(vec2u(1u, 2u), vec2u(3u, 4u), vec2u(5u, 6u));
  out[3] = local[big].y;
  out[4] = local[neg].x;
  out[5] = sbuf[big];
  out[6] = sbuf[word(4u)];
  out[7] = sbuf[arrayLength(&sbuf)];
  out[8] = arrayLength(&sbuf);
  let v = vec4u(100u, 200u, 300u, 400u);
  out[9] = v[big];
  out[10] = v[neg];
  let m = mat2x2f(1.0, 2.0, 3.0, 4.0);
  out[11] = bitcast<u32>(m[big].y);
  out[12] = u.w[big].x;
  local[big] = vec2u(77u, 78u);
  out[13] = local[2].x;
  table[neg] = 99u;
  out[14] = table[0];
  out[15] = word(64u + word(4u));
  const ct = array<u32, 3>(7u, 8u, 9u);
  out[16] = ct[word(1u)];
  out[17] = ct[big];
}
