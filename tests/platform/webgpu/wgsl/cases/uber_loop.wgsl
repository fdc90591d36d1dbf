// kind: render
// tolerance: 1
// The uber shader's habits: a loop over stage words from the uniform
// block, switches on bit fields, a private register file indexed at run
// time, nested selects, integer colour arithmetic with wrap and clamp.
struct U { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> ubuf: U;
var<private> regs: array<vec4f, 4>;
fn word(i: u32) -> u32 { return ubuf.w[i / 4u][i % 4u]; }
fn tev_input(sel: u32, tex: vec4f) -> vec3f {
  switch sel & 7u {
    case 0u: { return regs[0].rgb; }
    case 1u: { return vec3f(regs[1].a); }
    case 2u, 3u: { return regs[sel & 3u].rgb; }
    case 4u: { return tex.rgb; }
    case 5u: { return vec3f(tex.a); }
    default: { return vec3f(select(0.0, 1.0, sel == 6u), 0.5, 0.0); }
  }
}
@vertex fn vs_main(@builtin(vertex_index) vi: u32) -> @builtin(position) vec4f {
  var p = array(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(p[vi], 0.0, 1.0);
}
@fragment fn fs_main(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let tex = vec4f(pos.x / 8.0, pos.y / 8.0, 0.25, 0.75);
  regs[0] = vec4f(0.1, 0.2, 0.3, 0.4);
  regs[1] = vec4f(unpack4x8unorm(word(7u)));
  regs[2] = vec4f(tex.yxz, 1.0);
  regs[3] = vec4f(0.0);
  let count = word(4u);  // 7 stages
  for (var s = 0u; s < count; s++) {
    let st = word(24u + s);
    let a = tev_input(st, tex);
    let b = tev_input(st >> 3u, tex);
    let c = tev_input(st >> 6u, tex);
    let op = (st >> 9u) & 3u;
    var r: vec3f;
    switch op {
      case 0u: { r = mix(a, b, c); }
      case 1u: { r = a - b; }
      case 2u: { r = select(b, a, a > b); }
      default: { r = a * 2.0; }
    }
    let ci = vec3i(r * 255.0) & vec3i(select(0x1ff, 0xff, ((st >> 12u) & 1u) == 1u));
    let dest = (st >> 13u) & 3u;
    regs[dest] = vec4f(vec3f(clamp(ci, vec3i(0), vec3i(255))) / 255.0, regs[dest].a);
  }
  return vec4f(regs[0].rgb, 1.0);
}
