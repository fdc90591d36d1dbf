// kind: compute
// dispatch: 4
// words: 64
// var<workgroup> starts zeroed in every workgroup, arrays, scalars and
// structs alike, even when an earlier workgroup left values behind.
struct Pair { a: u32, b: vec2u }
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
var<workgroup> words: array<u32, 16>;
var<workgroup> count: u32;
var<workgroup> pair: Pair;
@compute @workgroup_size(16)
fn cs_main(@builtin(local_invocation_index) li: u32, @builtin(workgroup_id) wg: vec3u) {
  let seen = words[li] + count + pair.a + pair.b.y;
  workgroupBarrier();
  words[li] = 0xAB00u + li;
  if (li == 0u) { count = 0x1000u; pair.a = 0x20000u; pair.b = vec2u(1u, 0x300000u); }
  workgroupBarrier();
  out[wg.x * 16u + li] = seen;
}
