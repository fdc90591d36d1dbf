// kind: compute
// continue in a loop with a continuing block, also from inside a switch and
// a nested switch; break from the body and from a switch; break if.
struct In { w: array<vec4u, 16> }
@group(0) @binding(0) var<uniform> u: In;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
fn word(i: u32) -> u32 { return u.w[i / 4u][i % 4u]; }
@compute @workgroup_size(1)
fn cs_main() {
  var i = 0u;
  var seen = 0u;
  var steps = 0u;
  loop {
    if (i % 3u == 0u) { continue; }
    switch i % 4u {
      case 1u: {
        if (i > 8u) { continue; }
        seen += 100u;
      }
      case 2u: {
        switch i {
          case 6u: { continue; }
          default: { seen += 1000u; }
        }
      }
      default: {
        if (i == word(4u) + 4u) { break; }  // 11: leaves the switch only
        seen += 10u;
      }
    }
    seen += i;
    if (i >= word(4u) * 2u) { break; }  // 14
    continuing {
      i++;
      steps++;
      break if steps > 40u;
    }
  }
  out[0] = i;
  out[1] = seen;
  out[2] = steps;
  var n = 0u;
  var k = 0u;
  loop {
    k++;
    if (k > 20u) { break; }
    if ((k & 1u) == 1u) { continue; }
    n += k;
    continuing { n += 1u; }
  }
  out[3] = n;
  out[4] = k;
}
