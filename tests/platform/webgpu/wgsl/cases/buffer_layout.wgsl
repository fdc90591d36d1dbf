// kind: compute
// WGSL's offsets in uniform (std140) and storage (std430) blocks: vec3 then
// scalar, @align and @size gaps, nested structs, arrays of structs, matrices.
struct Inner { a: vec3f, b: u32 }
struct U {
  x: u32,
  @align(16) y: vec3u,
  z: u32,
  @size(20) w: u32,
  inner: Inner,
  arr: array<vec4u, 2>,
  m: mat3x4f,
  last: vec2u,
}
struct S { a: vec2u, b: vec3u, c: u32, d: array<vec2u, 3>, e: mat2x2f, f: u32, g: array<Inner, 2> }
@group(0) @binding(0) var<uniform> ub: U;
@group(0) @binding(1) var<storage, read> sb: S;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(1)
fn cs_main() {
  out[0] = ub.x; out[1] = ub.y.x; out[2] = ub.y.z; out[3] = ub.z; out[4] = ub.w;
  out[5] = bitcast<u32>(ub.inner.a.y); out[6] = ub.inner.b; out[7] = ub.arr[1].w;
  out[8] = bitcast<u32>(ub.m[2].w); out[9] = ub.last.y;
  out[10] = sb.a.y; out[11] = sb.b.z; out[12] = sb.c; out[13] = sb.d[2].x; out[14] = bitcast<u32>(sb.e[1].y);
  out[15] = sb.f; out[16] = bitcast<u32>(sb.g[1].a.z); out[17] = sb.g[1].b;
  let whole = ub.inner;
  out[18] = whole.b + bitcast<u32>(whole.a.x);
  let all = ub;
  out[19] = all.last.x;
}
