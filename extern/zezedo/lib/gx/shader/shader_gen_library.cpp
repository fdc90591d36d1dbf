/*
 * Holds the WGSL helpers that generated shaders call, as one string built in layers: word reads,
 * then byte-addressed loads, then fetches that convert to float. An unaligned load joins two
 * words: byte 6 takes the top half of word 1 and the low half of word 2, while a zero shift
 * returns early because shifting by 32 is not allowed. Signed values are shifted up and back down
 * to spread the sign, so byte 0xC0 with frac 6 becomes -64 / 64 = -1. The tev_overflow functions
 * wrap at 256 steps: 1.5 is 382.5 steps, leaving 126.5, about 0.496.
 */
#include "zezedo/lib/gx/shader/shader_gen.hpp"

namespace zezedo::gx {

namespace {

// Words in the buffers are little-endian; GX data is big-endian unless the
// array says otherwise. load_word's length check yields 0 past the end and
// keeps every storage read guarded.
constexpr std::string_view kLibrary = R"wgsl(
fn bswap32(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return (v >> 24u) | ((v >> 8u) & 0xff00u) | ((v << 8u) & 0xff0000u) | (v << 24u);
}
fn bswap16(v: u32, le: bool) -> u32 {
    if (le) { return v & 0xffffu; }
    return ((v >> 8u) & 0xffu) | ((v & 0xffu) << 8u);
}
fn load_word(p: ptr<storage, array<u32>, read>, word_idx: u32) -> u32 {
    if (word_idx >= arrayLength(p)) { return 0u; }
    return p[word_idx];
}
fn load_u8(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return (load_word(p, byte_off >> 2u) >> ((byte_off & 3u) * 8u)) & 0xffu;
}
fn load_u32_raw(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    let word = byte_off >> 2u;
    let shift = (byte_off & 3u) * 8u;
    let lo = load_word(p, word);
    if (shift == 0u) { return lo; }
    return (lo >> shift) | (load_word(p, word + 1u) << (32u - shift));
}
fn load_u16(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return bswap16(load_u32_raw(p, byte_off) & 0xffffu, le);
}
fn load_u24(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    let v = load_u32_raw(p, byte_off) & 0xffffffu;
    if (le) { return v; }
    return ((v & 0xffu) << 16u) | (v & 0xff00u) | (v >> 16u);
}
fn load_u32(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return bswap32(load_u32_raw(p, byte_off), le);
}
fn load_f32(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return bitcast<f32>(load_u32(p, byte_off, le));
}
fn raw_fetch_u8_1(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return load_u8(p, byte_off);
}
fn raw_fetch_u8_2(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec2u {
    return vec2u(load_u8(p, byte_off), load_u8(p, byte_off + 1u));
}
fn raw_fetch_u8_3(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec3u {
    return vec3u(load_u8(p, byte_off), load_u8(p, byte_off + 1u), load_u8(p, byte_off + 2u));
}
fn raw_fetch_u8_4(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec4u {
    return vec4u(load_u8(p, byte_off), load_u8(p, byte_off + 1u), load_u8(p, byte_off + 2u), load_u8(p, byte_off + 3u));
}
fn raw_fetch_u16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return load_u16(p, byte_off, le);
}
fn raw_fetch_u16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2u {
    return vec2u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le));
}
fn raw_fetch_u16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3u {
    return vec3u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le), load_u16(p, byte_off + 4u, le));
}
fn raw_fetch_u16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4u {
    return vec4u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le), load_u16(p, byte_off + 4u, le), load_u16(p, byte_off + 6u, le));
}
fn raw_fetch_f32_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return load_f32(p, byte_off, le);
}
fn raw_fetch_f32_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2f {
    return vec2f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le));
}
fn raw_fetch_f32_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3f {
    return vec3f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le), load_f32(p, byte_off + 8u, le));
}
fn raw_fetch_f32_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le), load_f32(p, byte_off + 8u, le), load_f32(p, byte_off + 12u, le));
}
fn fetch_u8_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(raw_fetch_u8_1(p, byte_off)) / f32(1u << frac);
}
fn fetch_u8_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(raw_fetch_u8_2(p, byte_off)) / f32(1u << frac);
}
fn fetch_u8_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(raw_fetch_u8_3(p, byte_off)) / f32(1u << frac);
}
fn fetch_u8_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, byte_off)) / f32(1u << frac);
}
fn fetch_s8_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(bitcast<i32>(raw_fetch_u8_1(p, byte_off) << 24u) >> 24u) / f32(1u << frac);
}
fn fetch_s8_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(bitcast<vec2i>(raw_fetch_u8_2(p, byte_off) << vec2u(24u)) >> vec2u(24u)) / f32(1u << frac);
}
fn fetch_s8_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(bitcast<vec3i>(raw_fetch_u8_3(p, byte_off) << vec3u(24u)) >> vec3u(24u)) / f32(1u << frac);
}
fn fetch_s8_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(bitcast<vec4i>(raw_fetch_u8_4(p, byte_off) << vec4u(24u)) >> vec4u(24u)) / f32(1u << frac);
}
fn fetch_u16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(raw_fetch_u16_1(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_u16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(raw_fetch_u16_2(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_u16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(raw_fetch_u16_3(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_u16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u16_4(p, byte_off, le)) / f32(1u << frac);
}
fn fetch_s16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(bitcast<i32>(raw_fetch_u16_1(p, byte_off, le) << 16u) >> 16u) / f32(1u << frac);
}
fn fetch_s16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(bitcast<vec2i>(raw_fetch_u16_2(p, byte_off, le) << vec2u(16u)) >> vec2u(16u)) / f32(1u << frac);
}
fn fetch_s16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(bitcast<vec3i>(raw_fetch_u16_3(p, byte_off, le) << vec3u(16u)) >> vec3u(16u)) / f32(1u << frac);
}
fn fetch_s16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(bitcast<vec4i>(raw_fetch_u16_4(p, byte_off, le) << vec4u(16u)) >> vec4u(16u)) / f32(1u << frac);
}
fn fetch_f32_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return raw_fetch_f32_1(p, byte_off, le);
}
fn fetch_f32_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2f {
    return raw_fetch_f32_2(p, byte_off, le);
}
fn fetch_f32_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3f {
    return raw_fetch_f32_3(p, byte_off, le);
}
fn fetch_f32_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return raw_fetch_f32_4(p, byte_off, le);
}
fn fetch_rgb565(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u16(p, byte_off, le);
    return vec4f(f32(v >> 11u) / 31.0, f32((v >> 5u) & 63u) / 63.0, f32(v & 31u) / 31.0, 1.0);
}
fn fetch_rgb8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);
}
fn fetch_rgbx8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);
}
fn fetch_rgba4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u16(p, byte_off, le);
    return vec4f(f32((v >> 12u) & 15u), f32((v >> 8u) & 15u), f32((v >> 4u) & 15u), f32(v & 15u)) / 15.0;
}
fn fetch_rgba6(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u24(p, byte_off, le);
    return vec4f(f32((v >> 18u) & 63u), f32((v >> 12u) & 63u), f32((v >> 6u) & 63u), f32(v & 63u)) / 63.0;
}
fn fetch_rgba8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, byte_off)) / 255.0;
}
fn tev_overflow_f32(x: f32) -> f32 {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec3f(x: vec3f) -> vec3f {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec4f(x: vec4f) -> vec4f {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}
)wgsl";

}  // namespace

// Skips the line break that follows the raw string's opening. The view points at constant data, so
// it stays valid for the whole run and costs no copy. The generator passes the text as a format
// argument, which is why its braces are single. Function names and parameter order are a contract
// with the calls fetch_attr and attr_load write out, such as fetch_s16_1(&vbuf, offset, 8u,
// false); a mismatch still builds as C++ and fails only when the WGSL is compiled. The 8-bit
// fetches take le without using it, so callers can pass the same arguments for either sign.
std::string_view shader_library() { return kLibrary.substr(1); }

}  // namespace zezedo::gx
