// kind: compute
// Column-major matrices: construction, m * v, v * m, m * m, transpose,
// determinant, column access, and matrices read from a storage buffer.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
fn fw(i: u32) -> f32 { return f32(word(i)); }
fn put(i: u32, v: vec4f) {
  out[i] = bitcast<u32>(v.x); out[i + 1u] = bitcast<u32>(v.y); out[i + 2u] = bitcast<u32>(v.z); out[i + 3u] = bitcast<u32>(v.w);
}
@compute @workgroup_size(1)
fn cs_main() {
  let m = mat4x4f(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, fw(4u));
  let v = vec4f(fw(1u), fw(5u), fw(4u), fw(22u));
  put(0u, m * v);
  put(4u, v * m);
  put(8u, m[1]);
  put(12u, (m * transpose(m))[2]);
  let m34 = mat3x4f(vec4f(1.0, 0.0, 0.0, 2.0), vec4f(0.0, 1.0, 0.0, 3.0), vec4f(0.0, 0.0, 1.0, fw(4u)));
  let p = vec4f(v.xyz, 1.0) * m34;
  put(16u, vec4f(p, 0.0));
  let m2 = mat2x2f(fw(4u), 2.0, 3.0, fw(5u));
  out[20] = bitcast<u32>(determinant(m2));
  out[21] = bitcast<u32>(determinant(mat3x3f(2.0, 0.0, 0.0, 0.0, 3.0, 0.0, 1.0, 1.0, fw(4u))));
  let m23 = mat2x3f(vec3f(1.0, 2.0, 3.0), vec3f(4.0, 5.0, 6.0));
  let r = m23 * vec2f(1.0, fw(1u));
  put(22u, vec4f(r, 0.0));
  var mm = m;
  mm[2] = vec4f(fw(7u));
  mm[3].y = 0.5;
  put(26u, mm * v);
  put(30u, (m * 2.0)[3] + (m - m)[0]);
}
