/*
 * Creates texture objects, fills them with converted or raw data and derives the sampler settings
 * for a bound texture. Creation first records size, format and label, then adds the GPU texture
 * and view if there is a device that can hold the format; without them the object remains usable
 * as a record. Uploads convert GX data where needed and then write mip levels in order. A switch
 * installs these functions, along with the replacement lookups and uploader, as hooks for the rest
 * of the graphics code.
 */
#include "zezedo/lib/gfx/texture/texture.hpp"

#include <algorithm>
#include <mutex>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/replacement_upload.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement.hpp"
#include "zezedo/lib/gfx/texture/tex_copy_conv.hpp"
#include "zezedo/lib/gx/pipeline/texture_bind_groups.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/gx/texture/texture_resolve.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gfx {

namespace {

constexpr Module Log{"zezedo::gfx"};

// Each flag limits its message to once in the life of the process, even if the device is created
// again.
std::once_flag s_noDevice, s_wrap3, s_noFormat;

bool have_device() {
  if (webgpu::g_device) return true;
  std::call_once(s_noDevice, [] { Log.info("no GPU device: textures are recorded without GPU memory"); });
  return false;
}

// Any format other than BGRA8Unorm is taken as RGBA8Unorm, so this suits the EFB format and not
// textures in general.
TextureFormat from_wgpu(wgpu::TextureFormat f) {
  return f == wgpu::TextureFormat::BGRA8Unorm ? TextureFormat::BGRA8Unorm : TextureFormat::RGBA8Unorm;
}

// Sets the descriptive fields alone; create adds the GPU objects afterwards from what is recorded
// here.
TextureRef record(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat, TextureFormat format,
                  const std::string& label) {
  auto ref = std::make_shared<TextureObject>();
  ref->width = width;
  ref->height = height;
  ref->mipCount = mips;
  ref->gxFormat = gxFormat;
  ref->format = format;
  ref->label = label;
  return ref;
}

// With target set the view doubles as the attachment view, so the usage must include
// RenderAttachment and the texture must have one mip level, as an attachment covers a single
// level.
void create(TextureObject& t, wgpu::TextureUsage usage, bool target) {
  if (!have_device()) return;
  wgpu::TextureDescriptor d;
  d.label = t.label.c_str();
  d.usage = usage;
  d.size = {t.width, t.height, 1};
  d.format = to_wgpu(t.format);
  d.mipLevelCount = t.mipCount;
  if (d.format == wgpu::TextureFormat::Undefined) {
    // A texture the device cannot hold stays a record; its binding reads empty.
    std::call_once(s_noFormat, [&t] {
      Log.warn("texture \"{}\": the device has no {} textures; it is not uploaded", t.label,
               texture_format_name(t.format));
    });
    return;
  }
  t.texture = webgpu::g_device.CreateTexture(&d);
  const std::string viewLabel = t.label + " view";
  wgpu::TextureViewDescriptor v;
  v.label = viewLabel.c_str();
  v.format = d.format;
  v.dimension = wgpu::TextureViewDimension::e2D;
  v.mipLevelCount = t.mipCount;
  // The swizzle makes GX_TF_R8_PC read red in all four channels, and GX_TF_RG8_PC read red as rgb
  // and green as alpha. Without device support the view returns the channels as stored.
  if (webgpu::g_textureComponentSwizzleSupported) {
    using S = wgpu::ComponentSwizzle;
    if (t.gxFormat == GX_TF_R8_PC) v.swizzle = {S::R, S::R, S::R, S::R};
    if (t.gxFormat == GX_TF_RG8_PC) v.swizzle = {S::R, S::R, S::R, S::G};
  }
  t.view = t.texture.CreateView(&v);
  if (target) t.attachmentView = t.view;
  t.onGpu = bool(t.texture);
}

// Common path of new static textures and later writes. The GX format and the palette flag choose
// the converter; when conversion yields no data, the given bytes are uploaded as they are.
void upload(TextureObject& t, std::span<const uint8_t> data, bool palette, uint64_t givenLength, bool fromWrite) {
  ConvertedTexture conv;
  if (t.gxFormat != kNoGxFormat)
    conv = palette ? convert_tlut(t.gxFormat, t.width, data) : convert_texture(t.gxFormat, t.width, t.height, t.mipCount, data);
  // A write refreshes the flag even when nothing was converted, while a new texture keeps its
  // initial value in that case.
  if (fromWrite || !conv.data.empty()) t.hasArbitraryMips = conv.hasArbitraryMips;
  // The span may point into conv, which therefore has to outlive the upload below.
  std::span<const uint8_t> bytes = conv.data.empty() ? data : std::span<const uint8_t>(conv.data);
  // After a conversion the length to compare is that of the converted data, since the levels are
  // counted in the GPU format's bytes.
  uint64_t given = conv.data.empty() ? givenLength : conv.data.size();
  const uint64_t used = upload_levels(t, bytes);
  // Warns about surplus bytes only: 1000 used of 1024 given is reported, while data too short for
  // its levels passes without a message. kUnknownLength turns the check off.
  if (given != kUnknownLength && given > used) {
    if (fromWrite)
      Log.warn("write_texture: texture used {} bytes, but given {} bytes", used, given);
    else
      Log.warn("new_static_texture_2d[{}]: texture used {} bytes, but given {} bytes", t.label, used, given);
  }
}

// Replacement pictures become textures in their own GPU format.
class DeviceUploader final : public TextureUploader {
 public:
  // The bytes are already in the GPU format, so they go to upload_levels directly and the GX
  // format is recorded as none. The replacement mark changes the LOD range that get_descriptor
  // chooses.
  TextureRef create_converted(const std::string& label, const ConvertedTexture& c) override {
    TextureRef t = record(c.width, c.height, c.mips, kNoGxFormat, c.format, label);
    create(*t, wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding, false);
    t->isReplacement = true;
    t->hasArbitraryMips = c.hasArbitraryMips;
    upload_levels(*t, c.data);
    return t;
  }
  // The unnamed format argument is ignored; the GPU format follows from the GX format, as for the
  // game's own textures.
  TextureRef create_static(const std::string& label, uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                           TextureFormat, std::span<const uint8_t> bytes) override {
    TextureRef t = new_static_texture_2d(width, height, mips, gxFormat, bytes, false, label);
    t->isReplacement = true;
    return t;
  }
};
DeviceUploader s_deviceUploader;

// Stands in for new_static_texture_2d in the factory, because a function pointer cannot carry the
// default for its last argument.
TextureRef device_static_texture(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                                  std::span<const uint8_t> data, bool palette, const std::string& label) {
  return new_static_texture_2d(width, height, mips, gxFormat, data, palette, label);
}

const gx::TextureFactory kDeviceTextures{tex_copy_conv::needs_conversion, new_conv_texture, new_render_texture,
                                         device_static_texture, gx::build_bind_groups};

// An empty optional becomes a default answer; otherwise the leading true marks a hit, followed by
// the texture and its id.
gx::ReplacementAnswer answer(const std::optional<texture_replacement::ReplacementTexture>& r) {
  if (!r) return {};
  return {true, r->texture, r->id};
}
gx::ReplacementAnswer pack_by_pointer(const gx::GXTexObj_& t) { return answer(texture_replacement::find_pointer_replacement(t)); }
gx::ReplacementAnswer pack_by_source(const gx::GXTexObj_& t, const zezedo::texture::TextureSourceKey& key) {
  return answer(texture_replacement::find_source_replacement(t, key));
}
// Calls process_streaming each time and passes on its figures, so asking for the statistics also
// runs that step.
gx::TextureStats::Streaming pack_streaming() {
  const texture_replacement::StreamingStats s = texture_replacement::process_streaming();
  return {s.pendingLoads, s.publishedTextures, s.publishedBytes};
}
const gx::ReplacementLookups kPackLookups{pack_by_pointer, pack_by_source,
                                          texture_replacement::should_build_source_key, pack_streaming};

}  // namespace

// Installs or removes the hooks together. The pointers refer to file-level objects, so they stay
// valid while installed. Bind group objects are released last, after the factory that offers to
// build them has been taken out.
void use_device_textures(bool on) {
  gx::set_texture_factory(on ? &kDeviceTextures : nullptr);
  gx::set_replacement_lookups(on ? &kPackLookups : nullptr);
  set_texture_uploader(on ? &s_deviceUploader : nullptr);
  if (!on) gx::release_bind_group_objects();
}

// Undefined marks a format that cannot be created; create then leaves the texture as a record
// without GPU memory.
wgpu::TextureFormat to_wgpu(TextureFormat format) {
  using W = wgpu::TextureFormat;
  switch (format) {
    case TextureFormat::R8Unorm: return W::R8Unorm;
    case TextureFormat::RG8Unorm: return W::RG8Unorm;
    case TextureFormat::RGBA8Unorm: return W::RGBA8Unorm;
    case TextureFormat::R16Sint: return W::R16Sint;
    case TextureFormat::BC1RGBAUnorm: return W::BC1RGBAUnorm;
    case TextureFormat::BGRA8Unorm: return W::BGRA8Unorm;
    case TextureFormat::BC3RGBAUnorm: return W::BC3RGBAUnorm;
    case TextureFormat::BC5RGUnorm: return W::BC5RGUnorm;
    case TextureFormat::BC7RGBAUnorm: return W::BC7RGBAUnorm;
    case TextureFormat::ASTC4x4Unorm: return W::ASTC4x4Unorm;
    case TextureFormat::ASTC4x4UnormSrgb: return W::ASTC4x4UnormSrgb;
    default: return W::Undefined;  // the WebGPU layer has no other ASTC sizes
  }
}

// Writes tightly packed levels, largest first, and returns the bytes of the whole levels it found.
// The count is the same without a GPU texture, so the length check in upload still works. The
// bytes must already be in the texture's GPU format.
uint64_t upload_levels(const TextureObject& t, std::span<const uint8_t> bytes) {
  const FormatInfo info = format_info(t.format);
  uint64_t offset = 0;
  for (uint32_t i = 0; i < t.mipCount; ++i) {
    const uint32_t w = std::max(t.width >> i, 1u), h = std::max(t.height >> i, 1u);
    // Sizes round up to whole blocks. A 10x10 BC1 level has 4x4 blocks of 8 bytes, so it is 3
    // blocks across and 3 down: 24 bytes a row and 72 in total. The next level, 5x5, takes 2 by 2
    // blocks, or 32 bytes.
    const uint32_t across = (w + info.blockWidth - 1) / info.blockWidth;
    const uint32_t down = (h + info.blockHeight - 1) / info.blockHeight;
    const uint64_t rowBytes = uint64_t(across) * info.blockBytes, levelBytes = rowBytes * down;
    // Short data uploads only the levels it holds whole.
    if (offset + levelBytes > bytes.size()) break;
    if (t.texture) {
      wgpu::TexelCopyTextureInfo dst;
      wgpu::Texture tex = t.texture;
      dst.texture = &tex;
      dst.mipLevel = i;
      wgpu::TexelCopyBufferLayout layout;
      // WriteTexture accepts rows without the 256-byte padding that buffer copies need, so packed
      // data can go in directly.
      layout.bytesPerRow = uint32_t(rowBytes);
      layout.rowsPerImage = down;
      // A block-compressed copy has to span whole blocks, so the 10x10 level is written as 12x12.
      const wgpu::Extent3D size{across * info.blockWidth, down * info.blockHeight, 1};
      webgpu::g_queue.WriteTexture(&dst, bytes.data() + offset, size_t(levelBytes), &layout, &size);
    }
    offset += levelBytes;
  }
  return offset;
}

// The texture starts without data; its CopyDst usage lets write_texture fill it later.
TextureRef new_dynamic_texture_2d(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                                  const std::string& label) {
  TextureRef t = record(width, height, mips, gxFormat, texture_format_for(gxFormat), label);
  create(*t, wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding, false);
  return t;
}

TextureRef new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                                 std::span<const uint8_t> data, bool palette, const std::string& label,
                                 uint64_t givenLength) {
  TextureRef t = new_dynamic_texture_2d(width, height, mips, gxFormat, label);
  // A givenLength of 0 stands for the size of the data itself.
  upload(*t, data, palette, givenLength ? givenLength : data.size(), false);
  return t;
}

// The pixels take the EFB's format while the GX format is kept as a record, which makes this a
// fitting target for tex_copy_conv::blit.
TextureRef new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const std::string& label) {
  TextureRef t = record(width, height, 1, gxFormat, from_wgpu(webgpu::g_efbFormat), label);
  // Copy source too: readbacks of EFB copies read these textures back.
  create(*t,
         wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment |
             wgpu::TextureUsage::CopySrc,
         true);
  return t;
}

// Uses the format that the conversion pipelines write. There is no CopyDst usage, so the contents
// must come from a render pass and not from write_texture.
TextureRef new_conv_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const std::string& label) {
  TextureRef t = record(width, height, 1, gxFormat, texture_format_for(gxFormat), label);
  create(*t, wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
         true);
  return t;
}

// Size, format and mip count stay as they were created, so the data must be laid out for them. It
// is converted as a texture, not as a palette.
void write_texture(TextureObject& texture, std::span<const uint8_t> data) {
  upload(texture, data, false, data.size(), true);
}

// Decodes the GX mode words into a sampler. In mode0, bits 0-1 and 2-3 are the wrap modes, bit 4
// the magnifying filter, bits 5-7 the minifying filter and bits 19-20 the anisotropy; mode1 holds
// the LOD limits. The bound texture can then override the LOD range, the mip filter and the
// anisotropy.
wgpu::SamplerDescriptor TextureBind::get_descriptor(const SamplerLimits& limits) const {
  struct Filter {
    wgpu::FilterMode min;
    wgpu::MipmapFilterMode mip;
    bool mips, linear;
  };
  using F = wgpu::FilterMode;
  using M = wgpu::MipmapFilterMode;
  // Turns the three filter bits into an index of kFilters: 4 becomes 1, linear without mips, and 6
  // becomes 5, linear within and between mips. Codes 3 and 7 fall back to plain nearest.
  static constexpr uint32_t kHwToGx[8] = {0, 2, 4, 0, 1, 3, 5, 0};
  static constexpr Filter kFilters[6] = {{F::Nearest, M::Undefined, false, false}, {F::Linear, M::Undefined, false, true},
                                         {F::Nearest, M::Nearest, true, false},    {F::Linear, M::Nearest, true, true},
                                         {F::Nearest, M::Linear, true, false},     {F::Linear, M::Linear, true, true}};
  const uint32_t mode0 = texObj.mode0, mode1 = texObj.mode1;
  Filter f = kFilters[kHwToGx[(mode0 >> 5) & 7]];
  wgpu::SamplerDescriptor d;
  d.label = "Generated Filtering Sampler";
  d.minFilter = f.min;
  d.mipmapFilter = f.mip;
  d.magFilter = (mode0 >> 4) & 1 ? F::Linear : F::Nearest;
  const bool linear = f.linear || d.magFilter == F::Linear;
  // The limits are stored in sixteenths of a level, minimum in the low byte: a mode1 of 0x2810
  // gives 1.0 to 2.5.
  float lodMin = float(mode1 & 0xFF) / 16.0f, lodMax = float((mode1 >> 8) & 0xFF) / 16.0f;

  const uint32_t m = limits.maxAnisotropy;
  uint32_t aniso = 1;
  switch ((mode0 >> 19) & 3) {
    // Half the device's limit: 16 gives 8. Raising the limit to at least 2 first keeps the result
    // from dropping to 0.
    case 1: aniso = std::max(m, 2u) / 2; break;
    case 2: aniso = std::max(m, 1u); break;
    default: break;
  }
  // The forced level can raise the game's choice but not lower it, and it applies only if the
  // minifying or magnifying filter is linear.
  if (linear) aniso = std::max<uint32_t>(aniso, limits.forcedAnisotropy);

  if (!texture) {
    if (!f.mips) d.mipmapFilter = M::Undefined, aniso = 1, lodMin = lodMax = 0;
  } else if (texture->isReplacement) {
    // A replacement may have more levels than the game's texture, so the game's LOD limits are
    // dropped and its whole chain can be used.
    lodMin = 0, lodMax = 1000;
    // Even where the game asked for no mips, the replacement's levels are used, one at a time
    // without blending.
    if (!f.mips) d.mipmapFilter = M::Nearest, aniso = 1;
  } else if (!f.mips) {
    // Pins sampling to the base level, whatever limits mode1 holds.
    lodMin = lodMax = 0, aniso = 1;
  }
  if (f.mips) {
    if (texture && texture->hasArbitraryMips) {
      // Levels with pictures of their own keep the filters the game set; anisotropy would force
      // linear filtering below.
      aniso = 1;
    } else if (aniso >= 2) {
      // WebGPU accepts an anisotropy above 1 only if all three filters are linear, so nearest
      // choices are overridden here.
      d.minFilter = d.magFilter = F::Linear;
      d.mipmapFilter = M::Linear;
    } else {
      aniso = 1;
    }
  }

  auto address = [](uint32_t wrap) {
    switch (wrap) {
      case 0: return wgpu::AddressMode::ClampToEdge;
      case 2: return wgpu::AddressMode::MirrorRepeat;
      case 1: return wgpu::AddressMode::Repeat;
      default:
        // The console has no fourth wrap mode; games that set it get repeat.
        std::call_once(s_wrap3, [wrap] { Log.warn("invalid wrap mode {}: sampled as repeat", wrap); });
        return wgpu::AddressMode::Repeat;
    }
  };
  d.addressModeU = address(mode0 & 3);
  d.addressModeV = address((mode0 >> 2) & 3);
  d.addressModeW = wgpu::AddressMode::Repeat;
  d.lodMinClamp = lodMin;
  d.lodMaxClamp = lodMax;
  // WebGPU stores this value in 16 bits; the steps above keep it at 1 or more.
  d.maxAnisotropy = uint16_t(aniso);
  return d;
}

}  // namespace zezedo::gfx
