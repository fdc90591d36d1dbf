#pragma once

#include <string_view>

namespace zezedo::webgpu {

// The vertex side every pass over a whole target shares: one triangle that
// covers it, with texture coordinates running 0..1 across the target.
inline constexpr std::string_view FullScreenTriangleWGSL = R"(struct VertexOutput {
    @builtin(position) position: vec4f,
    @location(0) uv: vec2f,
};

fn full_screen_triangle(index: u32) -> VertexOutput {
    var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
    var uvs = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
    var out: VertexOutput;
    out.position = vec4f(positions[index], 0.0, 1.0);
    out.uv = uvs[index];
    return out;
}
)";

}  // namespace zezedo::webgpu
