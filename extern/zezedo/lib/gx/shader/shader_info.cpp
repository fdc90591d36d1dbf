/*
 * Works out from a shader configuration what its TEV stages read, and how large a uniform block
 * that takes. build_shader_info walks the stages in order and fills bit sets, widens them with
 * what indirect stages, texgens and lighting need, and only then measures the block. The shader
 * generator declares variables from these sets, so both must judge inputs alike. The remaining
 * functions compare a configuration with its sets and report coordinates or attributes that
 * nothing supplies. Two file-wide objects decide whether a warning is printed again.
 */
#include "zezedo/lib/gx/shader/shader_info.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/state/attr_fmt.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

RepeatLimit sReported{8};
OncePerKey sZeroCoordsSaid;

bool bump_type(uint32_t type) { return type >= 2 && type <= 9; }
// These are the channels raster_special answers without a rastN variable, so they must not mark a
// raster channel as used.
bool no_raster_channel(uint32_t ch) { return ch == 6 || ch == 7 || ch == 8 || ch == 255; }

template <typename T>
void add(T& set, uint32_t element, uint32_t limit) {
  // Checked before the shift, so a stray selector stops here instead of setting a wrong bit.
  // Adding 2 to the set 0b0001 gives 0b0101.
  if (element >= limit) Log.fatal("shader info: element {} outside a set of {}", element, limit);
  set = T(set | (1u << element));
}

void use_texture(const TevStage& s, ShaderInfo& info) {
  if (s.texMapId == 255) return;
  // A map sampled without a coordinate (the state's "none") still needs
  // its texture; there is just no coordinate to generate.
  if (s.texCoordId != 255) add(info.usedTexCoords, s.texCoordId, 8);
  add(info.usedTexMaps, s.texMapId, 8);
}

// Only a read before the first write needs the register's value from the uniform block. This makes
// the order of the stage walk matter.
void use_register(uint32_t reg, ShaderInfo& info) {
  if (!(info.writtenTevRegs & (1u << reg))) add(info.loadedTevRegs, reg, 4);
}

// Counterpart of color_arg_reg: whatever that function names in shader text must be marked here.
void color_arg_reg_info(uint32_t v, const TevStage& s, ShaderInfo& info) {
  if (v <= 7)
    use_register(v / 2, info);
  else if (v == 8 || v == 9)
    use_texture(s, info);
  else if (v == 10 || v == 11) {
    if (!no_raster_channel(s.channelId)) add(info.usedChannels, color_channel(s.channelId), 2);
  } else if (v == 14) {
    // Selectors below 12 are plain fractions and need no register. Selector 21 gives 9 % 4 = 1,
    // the same kcolor1 that konst_color prints.
    if (s.kcSel >= 12 && s.kcSel <= 31) add(info.usedKColors, (s.kcSel - 12) % 4, 4);
  }
}

void alpha_arg_reg_info(uint32_t v, const TevStage& s, ShaderInfo& info) {
  if (v <= 3)
    use_register(v, info);
  else if (v == 4)
    use_texture(s, info);
  else if (v == 5) {
    if (!no_raster_channel(s.channelId)) add(info.usedChannels, color_channel(s.channelId), 2);
  } else if (v == 6) {
    if (s.kaSel >= 16 && s.kaSel <= 31) add(info.usedKColors, (s.kaSel - 16) % 4, 4);
  }
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

// The block's unrounded size, member by member as the packer appends them.
uint32_t block_size(const ShaderConfig& c, const ShaderInfo& info) {
  // The 96, 1488 and 128 bytes are always present, so a configuration that uses nothing still
  // takes 1712. Any change to the packer's members has to be repeated here.
  uint32_t size = 96;
  if (info.zfreeze) size += 16;
  if (info.lineMode) size += 16;
  size += 1488;
  if (info.nbtFromCache) size += 32;
  size += 16 * popcount(info.loadedTevRegs);
  if (info.lights) size += 656;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(info.usedChannels & (1u << ch))) continue;
    // Each raster channel has two configs, ch and ch + 2. A source of 0 takes its colour from the
    // block, 16 bytes each, and the ambient one counts only with lighting on. Lit, with all
    // sources 0, one channel takes 64 bytes.
    for (uint32_t d : {ch, ch + 2}) {
      const ColorChannelConfig& cc = c.colorChannels[d];
      if (cc.lightingEnabled && cc.ambientSource == 0) size += 16;
      if (cc.materialSource == 0) size += 16;
    }
  }
  size += 16 * popcount(info.usedKColors);
  // One used matrix brings in the whole array of twenty, 48 bytes each.
  if (info.usedPostMtx) size += 960;
  if (info.fog) size += 80;
  size += 128;
  if (info.usedIndMtx) size += 96;
  size += 16 * popcount(info.usedTexMaps);
  return size;
}

}  // namespace

// The order of the passes matters: coordinates found late can add channels, channels can add
// lights, and the size depends on them all.
ShaderInfo build_shader_info(const ShaderConfig& c, uint32_t alignment) {
  ShaderInfo info;
  info.zfreeze = c.z_freeze();
  info.lineMode = c.line_mode();

  // Type 1 counts as used only for attributes 0 to 8; from 9 on, only types 2 and 3 do.
  for (uint32_t a = 0; a <= 8; ++a)
    if (c.attrs[a].type >= 1 && c.attrs[a].type <= 3) info.attrUse |= 1u << a;
  for (uint32_t a = 9; a < GX_VA_MAX_ATTR; ++a)
    if (c.attrs[a].type == 2 || c.attrs[a].type == 3) info.attrUse |= 1u << a;

  const uint32_t stages = c.numTevStages < 16 ? c.numTevStages : 16;
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& s = c.tevStages[i];
    // A stage reads all its inputs before it writes, so its alpha inputs see
    // the colour output register as it was before the stage.
    for (uint32_t v : s.colorIn) color_arg_reg_info(v, s, info);
    for (uint32_t v : s.alphaIn) alpha_arg_reg_info(v, s, info);
    // A write of one half keeps the other, which then comes from the block:
    // the console leaves that half as the register last held it.
    const uint32_t cr = s.colorOp.outReg, ar = s.alphaOp.outReg;
    // If both halves go to the same unwritten register, nothing has to be loaded. With colour to
    // register 0 and alpha to register 1, each keeps one old half and both are loaded.
    if (!(info.writtenTevRegs & (1u << cr))) {
      if (ar != cr) add(info.loadedTevRegs, cr, 4);
      add(info.writtenTevRegs, cr, 4);
    }
    if (!(info.writtenTevRegs & (1u << ar))) {
      add(info.loadedTevRegs, ar, 4);
      add(info.writtenTevRegs, ar, 4);
    }
  }

  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& s = c.tevStages[i];
    // A stage pointing at a disabled indirect stage adds nothing here, and the generator leaves
    // out its offset as well.
    if (s.indTexStage >= c.numIndStages) continue;
    const uint32_t m = s.indMtxId;
    // Channels 7 and 8 read the indirect sample as bump alpha, so they need it even without a
    // matrix.
    const bool usesStage = m != 0 || s.channelId == 7 || s.channelId == 8;
    if (s.texCoordId != 255 && (m != 0 || s.wrapS != 0 || s.wrapT != 0 || s.addPrev))
      add(info.usedTexCoords, s.texCoordId, 8);
    if (s.texMapId != 255 && (m != 0 || s.addPrev)) add(info.usedTexMaps, s.texMapId, 8);
    if (usesStage) {
      const uint32_t n = s.indTexStage;
      add(info.usedIndStages, n, 4);
      add(info.usedTexMaps, c.indStages[n].texMap, 8);
      add(info.indTexMaps, c.indStages[n].texMap, 8);
      add(info.usedTexCoords, c.indStages[n].texCoord, 8);
      // Three groups of ids share the same three matrices: 2, 6 and 10 all set bit 1.
      if (m >= 1 && m <= 3)
        add(info.usedIndMtx, m - 1, 3);
      else if (m >= 5 && m <= 7)
        add(info.usedIndMtx, m - 5, 3);
      else if (m >= 9 && m <= 11)
        add(info.usedIndMtx, m - 9, 3);
    }
  }

  // An emboss texgen builds on another coordinate, which must then be generated too. This runs
  // before the loops below, as they go through the enlarged set.
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(info.usedTexCoords & (1u << i)) || !bump_type(c.tcgs[i].type)) continue;
    add(info.usedTexCoords, c.tcgs[i].embossSrc, 8);
    info.lights = 1;
  }

  bool needsNbt = false;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(info.usedTexCoords & (1u << i))) continue;
    const TcgConfig& t = c.tcgs[i];
    if (bump_type(t.type) || t.src == 2 || t.src == 3) needsNbt = true;
  }
  const AttrConfig& nrm = c.attrs[GX_VA_NRM];
  // Nine components are a normal with its two tangent vectors. If the vertex has fewer, they have
  // to come from the cache, which costs 32 bytes in the block.
  if (needsNbt && (nrm.type == 0 || nrm.count != 9)) info.nbtFromCache = 1;

  // Texgen sources 19 and 20 read raster channels 0 and 1, so those count as used even if no stage
  // reads them. This must come before the lighting test, which looks at usedChannels.
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(info.usedTexCoords & (1u << i)) || bump_type(c.tcgs[i].type)) continue;
    if (c.tcgs[i].src == 19) info.usedChannels |= 1;
    if (c.tcgs[i].src == 20) info.usedChannels |= 2;
  }

  const auto& cc = c.colorChannels;
  if (((info.usedChannels & 1) && (cc[0].lightingEnabled || cc[2].lightingEnabled)) ||
      ((info.usedChannels & 2) && (cc[1].lightingEnabled || cc[3].lightingEnabled)))
    info.lights = 1;

  for (uint32_t i = 0; i < 8; ++i) {
    // Matrices are three rows apart: 64 is matrix 0, 67 is 1 and 121 is 19, while 124 wraps round
    // to 0.
    if (!(info.usedTexCoords & (1u << i)) || c.tcgs[i].postMtx == 125) continue;
    // The register's field also holds 124, 126 and 127, which name no
    // matrix; like the uber block, read them modulo the twenty.
    add(info.usedPostMtx, ((c.tcgs[i].postMtx - 64) / 3) % 20, 20);
  }
  info.fog = c.fogType != 0;

  const uint32_t size = block_size(c, info);
  const uint32_t align = alignment ? alignment : 1;
  // Rounds up to a multiple of the alignment, with 0 treated as 1: 1712 bytes at 256 become 1792.
  // The limit below is tested on the rounded size.
  info.uniformSize = (size + align - 1) / align * align;
  if (info.uniformSize > MaxUniformSize)
    Log.fatal("Uniform size exceeds maximum: {} > {}", info.uniformSize, MaxUniformSize);
  return info;
}

ShaderInfo build_shader_info(const ShaderConfig& config) { return build_shader_info(config, 1); }

std::string describe_texturing(const ShaderConfig& c, uint32_t numTexGens) {
  std::string out =
      fmt::format("numTexGens {} numTevStages {} numIndStages {}", numTexGens, c.numTevStages, c.numIndStages);
  const uint32_t stages = c.numTevStages < 16 ? c.numTevStages : 16;
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& s = c.tevStages[i];
    out += fmt::format(
        "\n  tev{}: texCoord {} texMap {} channel {} color {} {} {} {} alpha {} {} {} {} | indStage {} indMtx {} "
        "wrap {} {} addPrev {}",
        i, s.texCoordId, s.texMapId, s.channelId, s.colorIn[0], s.colorIn[1], s.colorIn[2], s.colorIn[3], s.alphaIn[0],
        s.alphaIn[1], s.alphaIn[2], s.alphaIn[3], s.indTexStage, s.indMtxId, s.wrapS, s.wrapT,
        s.addPrev ? "true" : "false");
  }
  for (uint32_t j = 0; j < c.numIndStages && j < 4; ++j)
    out += fmt::format("\n  ind{}: texCoord {} texMap {}", j, c.indStages[j].texCoord, c.indStages[j].texMap);
  return out;
}

// Only coordinates in usedTexCoords are checked, so leftover texgens that nothing reads do no
// harm. Missing inputs are fatal, while a disabled indirect stage only gives a warning.
void validate_shader_config(const ShaderConfig& c, const ShaderInfo& info, uint32_t numTexGens) {
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(info.usedTexCoords & (1u << i))) continue;
    const TcgConfig& t = c.tcgs[i];
    if (t.src == 21 && !bump_type(t.type))
      Log.fatal(
          "GX: a stage reads texcoord {}, but no texgen makes it (undefined on console). Usually a TEV or indirect "
          "stage is still set from an earlier draw.\n{}",
          i, describe_texturing(c, numTexGens));
    if (t.src >= 4 && t.src <= 11 && c.attrs[GX_VA_TEX0 + (t.src - 4)].type == 0)
      Log.fatal(
          "GX: texgen {} reads vertex attribute TEX{}, but the vertex descriptor does not have it (undefined on "
          "console). Usually the texgen or the TEV stage is still set from an earlier draw.\n{}",
          i, t.src - 4, describe_texturing(c, numTexGens));
  }
  const uint32_t stages = c.numTevStages < 16 ? c.numTevStages : 16;
  for (uint32_t s = 0; s < stages; ++s) {
    const TevStage& st = c.tevStages[s];
    const bool readsTexture = st.colorIn[0] == 8 || st.colorIn[1] == 8 || st.colorIn[2] == 8 || st.colorIn[3] == 8 ||
                              st.colorIn[0] == 9 || st.colorIn[1] == 9 || st.colorIn[2] == 9 || st.colorIn[3] == 9 ||
                              st.alphaIn[0] == 4 || st.alphaIn[1] == 4 || st.alphaIn[2] == 4 || st.alphaIn[3] == 4;
    // Warns only where the picture is affected: the stage must want a matrix, have a map and
    // really read it.
    if (st.indMtxId == 0 || st.indTexStage < c.numIndStages || st.texMapId == 255 || !readsTexture) continue;
    if (sReported.allow())
      Log.warn(
          "GX: TEV stage {} uses indirect stage {}, but only {} indirect stages are enabled (undefined on console, "
          "drawn without the indirect offset). Usually the TEV stage is still set from an earlier draw.\n{}",
          s, st.indTexStage, c.numIndStages, describe_texturing(c, numTexGens));
  }
}

// Returns one bit per coordinate, using the same condition validate_shader_config treats as fatal.
uint8_t undefined_texcoords(const ShaderConfig& c, const ShaderInfo& info) {
  uint8_t out = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if ((info.usedTexCoords & (1u << i)) && c.tcgs[i].src == 21 && !bump_type(c.tcgs[i].type)) out |= 1u << i;
  return out;
}

uint8_t check_draw_config(const ShaderConfig& c, const ShaderInfo& info, uint32_t numTexGens) {
  const uint8_t missing = undefined_texcoords(c, info);
  if (!missing) return 0;
  // The key is a hash of the config's raw bytes, so any differing byte counts as a new
  // configuration. The mask is returned whether or not a warning is printed.
  if (!sZeroCoordsSaid.first(XXH3_64bits(&c, sizeof c))) return missing;
  Log.warn(
      "GX: a stage reads texcoord {}, but no texgen makes it (undefined on console); it reads as zero. Usually a TEV "
      "or indirect stage is still set from an earlier draw.\n{}",
      __builtin_ctz(missing), describe_texturing(c, numTexGens));
  return missing;
}

}  // namespace zezedo::gx
