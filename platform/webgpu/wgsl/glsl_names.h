#pragma once
// GLSL spellings for WGSL names: WGSL allows names that GLSL reserves
// (keywords, built-in functions, "gl_" and "__"), and our own helpers use
// the "_qv" prefix.

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace wgsl {

bool glslReserved(std::string_view name);

// `name`, or a variant of it that is neither reserved nor in `taken`.
std::string safeName(std::string_view name, const std::set<std::string>& taken);
std::string safeName(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace wgsl
