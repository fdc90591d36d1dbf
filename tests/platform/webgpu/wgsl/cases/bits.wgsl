// kind: compute
// countOneBits, firstLeadingBit, firstTrailingBit, countLeading/TrailingZeros,
// reverseBits, extractBits and insertBits, with counts and offsets past 32.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
@compute @workgroup_size(1)
fn cs_main() {
  let o28 = word(4u) * 4u;
  let o40 = word(4u) * 5u + word(22u);
  let c8 = word(4u) + 1u;
  let c40 = o40;
  let zero = word(0u);
  let x = word(7u);
  let m1 = bitcast<i32>(word(2u));
  let imin = bitcast<i32>(word(3u));
  out[0] = countOneBits(x);
  out[1] = bitcast<u32>(countOneBits(m1));
  out[2] = firstLeadingBit(zero);
  out[3] = firstLeadingBit(x);
  out[4] = bitcast<u32>(firstLeadingBit(m1));
  out[5] = bitcast<u32>(firstLeadingBit(i32(zero)));
  out[6] = bitcast<u32>(firstLeadingBit(imin));
  out[7] = bitcast<u32>(firstLeadingBit(bitcast<i32>(word(23u))));
  out[8] = firstTrailingBit(zero);
  out[9] = firstTrailingBit(word(3u));
  out[10] = countLeadingZeros(zero);
  out[11] = countLeadingZeros(word(4u));
  out[12] = bitcast<u32>(countLeadingZeros(m1));
  out[13] = countTrailingZeros(zero);
  out[14] = countTrailingZeros(word(3u));
  out[15] = reverseBits(x);
  out[16] = extractBits(x, 4u, 8u);
  out[17] = extractBits(x, o28, c8);
  out[18] = extractBits(x, o40, c8);
  out[19] = extractBits(x, word(6u), word(5u));
  out[20] = extractBits(x, 0u, 32u);
  out[21] = extractBits(x, 0u, zero);
  out[22] = bitcast<u32>(extractBits(bitcast<i32>(x), 4u, 8u));
  out[23] = bitcast<u32>(extractBits(bitcast<i32>(x), o28, c40));
  out[24] = insertBits(x, 0x5u, 4u, 4u);
  out[25] = insertBits(x, 0xFFu, o28, c8);
  out[26] = insertBits(x, 0xFFu, o40, c8);
  out[27] = insertBits(x, word(2u), 0u, 32u);
  out[28] = bitcast<u32>(insertBits(m1, 0, 8u, word(5u)));
  let v = countOneBits(vec4u(x, zero, word(2u), word(3u)));
  out[29] = v.x; out[30] = v.y; out[31] = v.z; out[32] = v.w;
  let fl = firstLeadingBit(vec2i(m1, imin));
  out[33] = bitcast<u32>(fl.x); out[34] = bitcast<u32>(fl.y);
  let e = extractBits(vec2u(x, word(2u)), 8u, 12u);
  out[35] = e.x; out[36] = e.y;
  let ct = countTrailingZeros(vec2u(zero, word(4u)));
  out[37] = ct.x; out[38] = ct.y;
}
