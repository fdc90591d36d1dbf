// kind: compute
// dispatch: 2
// words: 128
// Barriers, invocation ids, workgroup size across two workgroups.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
var<workgroup> shared_words: array<u32, 64>;
var<workgroup> total: u32;
@compute @workgroup_size(16, 2, 2)
fn cs_main(@builtin(local_invocation_index) li: u32, @builtin(global_invocation_id) gid: vec3u,
           @builtin(workgroup_id) wg: vec3u, @builtin(local_invocation_id) lid: vec3u,
           @builtin(num_workgroups) nwg: vec3u) {
  let before = 0u;
  workgroupBarrier();
  shared_words[63u - li] = li * 3u + u.w[1].x + before;
  if (li == 0u) { total = total + 5u; }
  workgroupBarrier();
  out[wg.x * 64u + li] = shared_words[li] + (gid.x << 16u) + (lid.y << 24u) + (lid.z << 28u) + total * nwg.x;
}
