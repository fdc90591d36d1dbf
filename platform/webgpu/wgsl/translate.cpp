/*
 * Runs parse, resolve and write in turn over one shared Module, stopping at the first stage that
 * fails and returning its error.
 */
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
  // Success and error are read back from result here, whereas the two earlier stages return their
  // own status.
  writeGlsl(module, options, result);
  if (!result.ok) {
    // A refused module reports its error and nothing half-written.
    Result refused;
    refused.error = std::move(result.error);
    return refused;
  }
  return result;
}

}  // namespace wgsl
