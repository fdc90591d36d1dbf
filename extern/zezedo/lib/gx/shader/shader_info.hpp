#pragma once
// What a shader configuration really uses, decided once: the shader
// generator declares exactly these uniform members and textures, and the
// uniform packer writes exactly these, so the two always agree.

#include <cstdint>
#include <string>

#include "zezedo/lib/gx/shader/pipeline_config.hpp"

namespace zezedo::gx {

constexpr uint32_t MaxUniformSize = 4096;

// Every set is a bit set: bit n stands for element n.
struct ShaderInfo {
  uint8_t usedTexCoords = 0;
  uint8_t usedTexMaps = 0;
  uint8_t usedKColors = 0;
  uint8_t usedChannels = 0;
  uint8_t loadedTevRegs = 0;
  uint8_t writtenTevRegs = 0;
  uint32_t usedPostMtx = 0;
  uint32_t attrUse = 0;
  uint8_t usedIndStages = 0;
  uint8_t indTexMaps = 0;
  uint8_t usedIndMtx = 0;
  uint32_t uniformSize = 0;
  uint8_t fog : 1 = 0;
  uint8_t lights : 1 = 0;
  uint8_t lineMode : 2 = 0;
  uint8_t zfreeze : 1 = 0;
  uint8_t nbtFromCache : 1 = 0;
};

// `alignment` is the device's minimum uniform-buffer offset alignment.
ShaderInfo build_shader_info(const ShaderConfig& config, uint32_t alignment);
ShaderInfo build_shader_info(const ShaderConfig& config);

// Stops the program on texture coordinates the console would leave
// undefined; warns (at most eight times per process) about stages naming
// an indirect stage that is not enabled.
void validate_shader_config(const ShaderConfig& config, const ShaderInfo& info, uint32_t numTexGens);
std::string describe_texturing(const ShaderConfig& config, uint32_t numTexGens);

// The draw path's form of the check: coordinates a stage reads with no
// generator behind them are read as zero. Returns their set and warns once
// per distinct configuration.
uint8_t undefined_texcoords(const ShaderConfig& config, const ShaderInfo& info);
uint8_t check_draw_config(const ShaderConfig& config, const ShaderInfo& info, uint32_t numTexGens);

}  // namespace zezedo::gx
