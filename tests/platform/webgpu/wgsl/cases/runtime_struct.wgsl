// kind: compute
// words: 32
// A storage buffer whose struct ends in a run-time-sized array: its length,
// clamped reads and writes, a whole-struct value read from a uniform block.
struct Header { a: u32, b: u32, c: vec2u }
struct In { head: Header, rest: array<vec4u, 15> }
struct Out { count: u32, pad: u32, data: array<u32> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: Out;
fn store(p: ptr<storage, Out, read_write>, i: u32, v: u32) { (*p).data[i] = v; }
@compute @workgroup_size(1)
fn cs_main() {
  out.count = arrayLength(&out.data);
  let h = u.head;
  out.data[0] = h.a + h.b + h.c.y;
  out.data[u.rest[1].w] = 5u;          // 0xDEADBEEF: clamped to the last element
  out.data[1] = out.data[u.rest[1].w];
  store(&out, 2u, u.rest[0].x);
  out.pad = arrayLength(&out.data) - 1u;
}
