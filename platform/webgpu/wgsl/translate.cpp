#include "glsl_writer.h"
#include "parser.h"
#include "resolver.h"
#include "wgsl.h"

namespace wgsl {

Result translate(std::string_view source, const Options& options) {
  Result result;
  Module module;
  ParseResult parsed = parse(source, module);
  if (!parsed.ok) {
    result.error = parsed.error;
    return result;
  }
  ResolveResult resolved = resolve(module);
  if (!resolved.ok) {
    result.error = resolved.error;
    return result;
  }
  writeGlsl(module, options, result);
  if (!result.ok) {
    result.entryPoints.clear();
    result.resources.clear();
    result.combinedSamplers.clear();
    result.immediate = {};
  }
  return result;
}

}  // namespace wgsl
