// The texture format table: sizes, aspects and what each format may do.
#include "internal.h"

namespace wgpu::detail {

namespace {
using TF = TextureFormat;
using ST = TextureSampleType;

// Bytes are per texel here, because the block extent stays at its FormatInfo default: RG16Float
// has two channels of two bytes, so it passes 4. The feature requirement also stays at its
// default. Blendable is a separate argument because integer formats and the 32-bit floats can be
// rendered to but not blended.
FormatInfo color(uint32_t bytes, ST sample, bool renderable, bool blendable) {
  FormatInfo f;
  f.blockBytes = bytes;
  f.sample = sample;
  f.renderable = renderable;
  f.blendable = blendable;
  return f;
}
// A format with both aspects reports Depth as its sample type, so the Uint answer is left for the
// stencil-only format. Callers that want the stencil of a combined format have to test the stencil
// flag, as sampledView does in the GL backend.
FormatInfo depthFmt(uint32_t bytes, bool depth, bool stencil) {
  FormatInfo f;
  f.blockBytes = bytes;
  f.depth = depth;
  f.stencil = stencil;
  f.renderable = true;
  f.sample = depth ? ST::Depth : ST::Uint;
  return f;
}
// Bytes are per 4x4 block, not per texel. A 10x6 BC1 image covers 3x2 blocks, so it takes 6 * 8 =
// 48 bytes. The feature in needs says what a device must offer before the format may be used;
// renderable and blendable are left at their defaults.
FormatInfo block(uint32_t bytes, FeatureName needs, ST sample = ST::Float) {
  FormatInfo f;
  f.blockBytes = bytes;
  f.blockW = f.blockH = 4;
  f.compressed = true;
  f.sample = sample;
  f.needs = needs;
  return f;
}
}  // namespace

// Looks the format up by its numeric value, so the rows must stand in exactly the order of the
// TextureFormat enumerators. The table is static and built on the first call; the returned
// reference stays valid afterwards and callers may keep it.
const FormatInfo& formatInfo(TextureFormat f) {
  // Serves both as the row for Undefined and as the answer for values past the end, so callers get
  // a valid reference for every input.
  static const FormatInfo none{};
  static const FormatInfo table[] = {
      none,                                      // Undefined
      color(1, ST::Float, true, true),           // R8Unorm
      color(1, ST::Float, false, false),         // R8Snorm
      color(1, ST::Uint, true, false),           // R8Uint
      color(1, ST::Sint, true, false),           // R8Sint
      color(2, ST::Uint, true, false),           // R16Uint
      color(2, ST::Sint, true, false),           // R16Sint
      color(2, ST::Float, true, true),           // R16Float
      color(2, ST::Float, true, true),           // RG8Unorm
      color(2, ST::Float, false, false),         // RG8Snorm
      color(2, ST::Uint, true, false),           // RG8Uint
      color(2, ST::Sint, true, false),           // RG8Sint
      color(4, ST::UnfilterableFloat, true, false),  // R32Float
      color(4, ST::Uint, true, false),           // R32Uint
      color(4, ST::Sint, true, false),           // R32Sint
      color(4, ST::Uint, true, false),           // RG16Uint
      color(4, ST::Sint, true, false),           // RG16Sint
      color(4, ST::Float, true, true),           // RG16Float
      color(4, ST::Float, true, true),           // RGBA8Unorm
      color(4, ST::Float, true, true),           // RGBA8UnormSrgb
      color(4, ST::Float, false, false),         // RGBA8Snorm
      color(4, ST::Uint, true, false),           // RGBA8Uint
      color(4, ST::Sint, true, false),           // RGBA8Sint
      color(4, ST::Float, true, true),           // BGRA8Unorm
      color(4, ST::Float, true, true),           // BGRA8UnormSrgb
      color(4, ST::Uint, true, false),           // RGB10A2Uint
      color(4, ST::Float, true, true),           // RGB10A2Unorm
      color(4, ST::Float, false, false),         // RG11B10Ufloat
      color(4, ST::Float, false, false),         // RGB9E5Ufloat
      color(8, ST::UnfilterableFloat, true, false),  // RG32Float
      color(8, ST::Uint, true, false),           // RG32Uint
      color(8, ST::Sint, true, false),           // RG32Sint
      color(8, ST::Uint, true, false),           // RGBA16Uint
      color(8, ST::Sint, true, false),           // RGBA16Sint
      color(8, ST::Float, true, true),           // RGBA16Float
      color(16, ST::UnfilterableFloat, true, false),  // RGBA32Float
      color(16, ST::Uint, true, false),          // RGBA32Uint
      color(16, ST::Sint, true, false),          // RGBA32Sint
      depthFmt(1, false, true),                  // Stencil8
      depthFmt(2, true, false),                  // Depth16Unorm
      depthFmt(4, true, false),                  // Depth24Plus
      depthFmt(4, true, true),                   // Depth24PlusStencil8
      depthFmt(4, true, false),                  // Depth32Float
      depthFmt(8, true, true),                   // Depth32FloatStencil8
      block(8, FeatureName::TextureCompressionBC),   // BC1RGBAUnorm
      block(8, FeatureName::TextureCompressionBC),   // BC1RGBAUnormSrgb
      block(16, FeatureName::TextureCompressionBC),  // BC2RGBAUnorm
      block(16, FeatureName::TextureCompressionBC),  // BC2RGBAUnormSrgb
      block(16, FeatureName::TextureCompressionBC),  // BC3RGBAUnorm
      block(16, FeatureName::TextureCompressionBC),  // BC3RGBAUnormSrgb
      block(8, FeatureName::TextureCompressionBC),   // BC4RUnorm
      block(8, FeatureName::TextureCompressionBC),   // BC4RSnorm
      block(16, FeatureName::TextureCompressionBC),  // BC5RGUnorm
      block(16, FeatureName::TextureCompressionBC),  // BC5RGSnorm
      block(16, FeatureName::TextureCompressionBC),  // BC6HRGBUfloat
      block(16, FeatureName::TextureCompressionBC),  // BC6HRGBFloat
      block(16, FeatureName::TextureCompressionBC),  // BC7RGBAUnorm
      block(16, FeatureName::TextureCompressionBC),  // BC7RGBAUnormSrgb
      block(16, FeatureName::TextureCompressionASTC),  // ASTC4x4Unorm
      block(16, FeatureName::TextureCompressionASTC),  // ASTC4x4UnormSrgb
  };
  // Catches a row added or dropped without the enum changing too. It compares counts, so two rows
  // in the wrong order still compile; check the trailing names when editing.
  static_assert(sizeof(table) / sizeof(table[0]) == size_t(TF::ASTC4x4UnormSrgb) + 1);
  size_t i = size_t(f);
  // The cast to an unsigned size makes one upper bound enough: a negative value would turn into a
  // huge index and also yield none.
  return i < sizeof(table) / sizeof(table[0]) ? table[i] : none;
}

// The order of the arguments does not matter, but the two formats must differ: RGBA8UnormSrgb with
// RGBA8Unorm is a pair, RGBA8Unorm with itself is not. Callers that accept equal formats have to
// test for that themselves.
bool isSrgbPair(TextureFormat a, TextureFormat b) {
  auto pair = [&](TF x, TF y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(TF::RGBA8Unorm, TF::RGBA8UnormSrgb) || pair(TF::BGRA8Unorm, TF::BGRA8UnormSrgb) ||
         pair(TF::BC1RGBAUnorm, TF::BC1RGBAUnormSrgb) || pair(TF::BC2RGBAUnorm, TF::BC2RGBAUnormSrgb) ||
         pair(TF::BC3RGBAUnorm, TF::BC3RGBAUnormSrgb) || pair(TF::BC7RGBAUnorm, TF::BC7RGBAUnormSrgb);
}

}  // namespace wgpu::detail

namespace wgpu {
// Indexed by enumerator value like the table in formatInfo, so a new format needs its name at the
// same position in this list. The names are string literals, which keeps the returned view valid
// for the whole run.
std::string_view ToString(TextureFormat v) {
  static const char* names[] = {
      "Undefined", "R8Unorm", "R8Snorm", "R8Uint", "R8Sint", "R16Uint", "R16Sint", "R16Float", "RG8Unorm",
      "RG8Snorm", "RG8Uint", "RG8Sint", "R32Float", "R32Uint", "R32Sint", "RG16Uint", "RG16Sint", "RG16Float",
      "RGBA8Unorm", "RGBA8UnormSrgb", "RGBA8Snorm", "RGBA8Uint", "RGBA8Sint", "BGRA8Unorm", "BGRA8UnormSrgb",
      "RGB10A2Uint", "RGB10A2Unorm", "RG11B10Ufloat", "RGB9E5Ufloat", "RG32Float", "RG32Uint", "RG32Sint",
      "RGBA16Uint", "RGBA16Sint", "RGBA16Float", "RGBA32Float", "RGBA32Uint", "RGBA32Sint", "Stencil8",
      "Depth16Unorm", "Depth24Plus", "Depth24PlusStencil8", "Depth32Float", "Depth32FloatStencil8",
      "BC1RGBAUnorm", "BC1RGBAUnormSrgb", "BC2RGBAUnorm", "BC2RGBAUnormSrgb", "BC3RGBAUnorm", "BC3RGBAUnormSrgb",
      "BC4RUnorm", "BC4RSnorm", "BC5RGUnorm", "BC5RGSnorm", "BC6HRGBUfloat", "BC6HRGBFloat", "BC7RGBAUnorm",
      "BC7RGBAUnormSrgb", "ASTC4x4Unorm", "ASTC4x4UnormSrgb"};
  size_t i = size_t(v);
  // A value beyond the list gets a printable word instead of an out-of-bounds read, which suits a
  // function used to build messages.
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}
}  // namespace wgpu
