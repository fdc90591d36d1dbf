// kind: compute
// Vertex pulling as the GX shaders do it: loaders taking a pointer to a
// storage array, byte and half-word reads across word boundaries, bswaps.
@group(0) @binding(1) var<storage, read> vbuf: array<u32>;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn bswap32(v: u32, le: bool) -> u32 {
  if (le) { return v; }
  return ((v & 0xffu) << 24u) | ((v & 0xff00u) << 8u) | ((v >> 8u) & 0xff00u) | (v >> 24u);
}
fn bswap16(v: u32, le: bool) -> u32 { return select(((v & 0xffu) << 8u) | ((v >> 8u) & 0xffu), v, le); }
fn load_word(p: ptr<storage, array<u32>, read>, word_idx: u32) -> u32 {
  if (word_idx >= arrayLength(p)) { return 0u; }
  return p[word_idx];
}
fn load_u8(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
  return (load_word(p, byte_off >> 2u) >> ((byte_off & 3u) * 8u)) & 0xffu;
}
fn load_u32_raw(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
  let shift = (byte_off & 3u) * 8u;
  let lo = load_word(p, byte_off >> 2u);
  if (shift == 0u) { return lo; }
  let hi = load_word(p, (byte_off >> 2u) + 1u);
  return (lo >> shift) | (hi << (32u - shift));
}
fn load_u16(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
  return bswap16(load_u32_raw(p, byte_off) & 0xffffu, le);
}
fn load_f32(p: ptr<storage, array<u32>, read>, byte_off: u32) -> f32 {
  return bitcast<f32>(bswap32(load_u32_raw(p, byte_off), false));
}
@compute @workgroup_size(8)
fn cs_main(@builtin(local_invocation_index) i: u32) {
  let p = &vbuf;
  out[i * 8u] = load_u8(&vbuf, i * 5u);
  out[i * 8u + 1u] = load_u16(&vbuf, i * 7u + 1u, false);
  out[i * 8u + 2u] = load_u16(p, i * 7u + 1u, true);
  out[i * 8u + 3u] = load_u32_raw(p, i * 9u + 3u);
  out[i * 8u + 4u] = bitcast<u32>(load_f32(&vbuf, i * 4u + 32u));
  out[i * 8u + 5u] = load_word(&vbuf, 60u + i);
  out[i * 8u + 6u] = (*p)[i + 3u];
  out[i * 8u + 7u] = arrayLength(p);
}
