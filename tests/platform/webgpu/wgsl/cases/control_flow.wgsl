// kind: compute
// switch with shared selectors and default among cases, loop with continuing
// and break if, for with continue, while, function and private pointers.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
var<private> acc: u32;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
fn bump(p: ptr<function, u32>, by: u32) { *p = *p + by; }
fn bumpPrivate(p: ptr<private, u32>) { *p += 10u; }
fn pick(x: u32) -> u32 {
  switch x {
    case 0u, 1u: { return 100u; }
    case 2u, default: { return 200u; }
    case 7u: { return 700u; }
  }
}
@compute @workgroup_size(1)
fn cs_main() {
  out[0] = pick(word(0u)); out[1] = pick(word(1u)); out[2] = pick(word(4u)); out[3] = pick(word(5u));
  var i = 0u;
  var sum = 0u;
  loop {
    sum += i;
    i++;
    continuing {
      break if i >= word(4u);
    }
  }
  out[4] = sum;
  var odd = 0u;
  for (var k = 0u; k < 10u; k++) {
    if (k % 2u == 0u) { continue; }
    if (k > word(4u)) { break; }
    odd += k;
  }
  out[5] = odd;
  var n = word(7u);
  var steps = 0u;
  while n != 1u && steps < 1000u {
    if (n & 1u) == 1u { n = 3u * n + 1u; } else { n = n / 2u; }
    steps++;
  }
  out[6] = steps;
  var x = 5u;
  bump(&x, word(4u));
  out[7] = x;
  var arr = array<u32, 2>(1u, 2u);
  bump(&arr[1], 40u);
  out[8] = arr[1];
  bumpPrivate(&acc);
  bumpPrivate(&acc);
  out[9] = acc;
  var s: u32;
  switch bitcast<i32>(word(2u)) {
    case -1: { s = 1u; }
    default: { s = 2u; }
  }
  out[10] = s;
  var nested = 0u;
  for (var a = 0u; a < 3u; a++) {
    for (var b = 0u; b < 3u; b++) {
      if (b == a) { break; }
      nested += 1u;
    }
  }
  out[11] = nested;
  loop {
    if (nested > 100u) { break; }
    nested *= 3u;
  }
  out[12] = nested;
}
