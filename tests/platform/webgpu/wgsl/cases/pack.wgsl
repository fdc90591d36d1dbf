// kind: compute
// pack/unpack builtins, with values that land exactly on .5 after scaling.
// WGSL packs with floor(0.5 + scaled value); Dawn's GL back end calls GLSL's
// pack functions, which llvmpipe rounds half to even, so words 0-5 are
// checked against WGSL's formula (computed in f32) instead:
// expect: 0=0xff020180 1=0x40ff8100 2=0x0081c140 3=0x8120ff02 4=0x00018000 5=0x8001c001
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
fn f(i: u32) -> f32 { return bitcast<f32>(word(i)); }
@compute @workgroup_size(1)
fn cs_main() {
  let h = f(10u);  // 0.5
  out[0] = pack4x8unorm(vec4f(h, 0.5 / 255.0 + f(17u), 1.5 / 255.0, f(11u)));
  out[1] = pack4x8unorm(vec4f(-h, 128.5 / 255.0, 2.0, f(20u)));
  out[2] = pack4x8snorm(vec4f(h, -h, f(9u), -0.5 / 127.0));
  out[3] = pack4x8snorm(vec4f(1.5 / 127.0, -1.5 / 127.0, f(20u), -1.0));
  out[4] = pack2x16unorm(vec2f(h, 0.5 / 65535.0));
  out[5] = pack2x16snorm(vec2f(-h, f(9u)));
  out[6] = pack2x16float(vec2f(f(8u), f(13u)));
  let a = unpack4x8unorm(word(7u));
  out[7] = bitcast<u32>(a.x); out[8] = bitcast<u32>(a.y); out[9] = bitcast<u32>(a.z); out[10] = bitcast<u32>(a.w);
  let b = unpack4x8snorm(word(7u) ^ word(3u));
  out[11] = bitcast<u32>(b.x); out[12] = bitcast<u32>(b.y); out[13] = bitcast<u32>(b.z); out[14] = bitcast<u32>(b.w);
  let c = unpack2x16unorm(word(7u));
  out[15] = bitcast<u32>(c.x); out[16] = bitcast<u32>(c.y);
  let d = unpack2x16snorm(0x80008001u | word(0u));
  out[17] = bitcast<u32>(d.x); out[18] = bitcast<u32>(d.y);
  let e = unpack2x16float(out[6]);
  out[19] = bitcast<u32>(e.x); out[20] = bitcast<u32>(e.y);
  out[21] = pack4x8unorm(unpack4x8unorm(word(30u)));
  out[22] = bitcast<u32>(unpack4x8snorm(0x80u).x);
}
