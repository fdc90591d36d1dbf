// kind: compute
// select with scalar and vector conditions, & and | on bools (both sides
// evaluated), vector comparisons, all and any, integer dot and abs.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
var<private> calls: u32;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
fn touch(v: bool) -> bool { calls += 1u; return v; }
@compute @workgroup_size(1)
fn cs_main() {
  let t = word(1u) == 1u;
  let f = !t;
  out[0] = select(10u, 20u, t);
  out[1] = select(10u, 20u, f);
  let v = select(vec3u(1u, 2u, 3u), vec3u(4u, 5u, 6u), vec3<bool>(t, f, t));
  out[2] = v.x; out[3] = v.y; out[4] = v.z;
  let w = select(vec2f(1.0), vec2f(2.0), t);
  out[5] = bitcast<u32>(w.y);
  let both = f & touch(true);
  let either = t | touch(false);
  let sc = f && touch(true);
  out[6] = u32(both) + u32(either) * 2u + u32(sc) * 4u;
  out[7] = calls;
  let a = vec4i(1, -2, 3, -4);
  let b = vec4i(bitcast<i32>(word(2u)));
  let lt = a < b;
  out[8] = u32(lt.x) | (u32(lt.y) << 1u) | (u32(lt.z) << 2u) | (u32(lt.w) << 3u);
  out[9] = u32(all(a == a)) + u32(any(a == b)) * 2u + u32(all(t)) * 4u;
  out[10] = bitcast<u32>(dot(a, vec4i(1, 2, 3, 4)));
  out[11] = dot(vec3u(1u, 2u, 3u), vec3u(word(4u)));
  out[12] = bitcast<u32>(abs(bitcast<i32>(word(3u))));
  let bv = !vec2<bool>(t, f);
  out[13] = u32(bv.x) + u32(bv.y) * 2u;
  let ne = vec2u(1u, 2u) != vec2u(1u, word(5u));
  out[14] = u32(ne.x) + u32(ne.y) * 2u;
  out[15] = u32(t != f) + u32(t == t) * 2u;
  out[16] = bitcast<u32>(max(bitcast<i32>(word(2u)), -5)) + min(word(4u), 3u) + clamp(word(7u), 5u, 9u);
  out[17] = bitcast<u32>(sign(bitcast<i32>(word(23u))));
  let bm = vec2<bool>(t, f) & vec2<bool>(t, t);
  out[18] = u32(bm.x) + u32(bm.y) * 2u;
}
