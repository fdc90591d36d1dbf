// Creation and validation of buffers, textures, views, samplers, layouts
// and bind groups.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace wgpu {
using namespace detail;

namespace detail {

// Each phrase carries its own article because CreateBindGroup puts it straight after "is", giving
// text such as "binding 3 is a uniform buffer in ... but a sampler was given". A new kind needs a
// phrase that fits that sentence.
const char* bindingKindName(BindingKind k) {
  switch (k) {
    case BindingKind::UniformBuffer: return "a uniform buffer";
    case BindingKind::StorageBuffer: return "a storage buffer";
    case BindingKind::ReadOnlyStorageBuffer: return "a read-only storage buffer";
    case BindingKind::Sampler: return "a sampler";
    case BindingKind::Texture: return "a sampled texture";
    case BindingKind::StorageTexture: return "a storage texture";
  }
  // The switch has no default, so a value outside the listed kinds ends up here instead of running
  // off the end of a non-void function.
  return "?";
}

// A linear scan that does not rely on the entries being sorted. CreateBindGroupLayout calls it
// while the list is still in descriptor order, to catch repeated bindings, and CreateBindGroup
// calls it later on the finished list. The pointer goes into the entries vector, so adding an
// entry can leave it dangling.
const LayoutEntry* BindGroupLayoutObj::find(uint32_t binding) const {
  for (auto& e : entries)
    if (e.binding == binding) return &e;
  return nullptr;
}

// Also works on a half-built group: CreateBindGroup uses it to see whether a binding was already
// given before it appends the next entry. Returns null when the binding is absent.
const BindGroupObj::Entry* BindGroupObj::find(uint32_t binding) const {
  for (auto& e : entries)
    if (e.binding == binding) return &e;
  return nullptr;
}

// The create functions below leave gl alone, so an object can die without ever having had a GL
// name, for instance after it was refused. A zero name is skipped. The release goes through the
// device's backend, so the device has to outlive the object.
BufferObj::~BufferObj() {
  if (gl) device->backend->dispose(Backend::Kind::Buffer, gl);
}
TextureObj::~TextureObj() {
  if (gl) device->backend->dispose(Backend::Kind::Texture, gl);
}
// A view can hold a GL name without owning it. Disposing only when glOwn is set keeps the view's
// death from deleting a texture that something else still uses.
TextureViewObj::~TextureViewObj() {
  if (gl && glOwn) device->backend->dispose(Backend::Kind::Texture, gl);
}
SamplerObj::~SamplerObj() {
  if (gl) device->backend->dispose(Backend::Kind::Sampler, gl);
}
// The program and the vertex array are tested separately, so a pipeline that got only one of them
// still releases that one.
RenderPipelineObj::~RenderPipelineObj() {
  if (program) device->backend->dispose(Backend::Kind::Program, program);
  if (vao) device->backend->dispose(Backend::Kind::VertexArray, vao);
}
ComputePipelineObj::~ComputePipelineObj() {
  if (program) device->backend->dispose(Backend::Kind::Program, program);
}

}  // namespace detail

template <typename T>
static T* child(DeviceObj* d, StringView label) {
  // Common start of the objects made below. The device is set first because validation and the
  // destructors go through it. The caller gets a raw pointer and has to pass it to adopt on each
  // return path, or the object leaks.
  auto* o = new T;
  o->device = Ref<DeviceObj>(d);
  o->label = labelOf(label);
  return o;
}

// Marks the object invalid and reports why, naming it.
static void refuse(Object* o, DeviceObj* d, const std::string& why) {
  // The object is only marked, not destroyed: the create functions still return it, and later uses
  // test valid and report it by name. There is no guard against a second call, so each call
  // produces one more validation message. Callers use else-if chains or test valid first to report
  // just the first problem.
  o->valid = false;
  d->validation(describe(o) + ": " + why);
}

// Each call makes a new queue object that refers to the same device, so two calls give two
// different objects.
Queue Device::GetQueue() const {
  auto* q = new QueueObj;
  q->device = Ref<DeviceObj>(obj_);
  return adopt<Queue>(q);
}

// Buffers -----------------------------------------------------------------------

Buffer Device::CreateBuffer(const BufferDescriptor* desc) const {
  // The checks run from broadest to narrowest and stop at the first failure. Whatever the outcome,
  // the function returns a buffer object; a refused one has valid set to false.
  DeviceObj* d = obj_;
  auto* b = child<BufferObj>(d, desc->label);
  b->usage = desc->usage;
  b->size = desc->size;
  const BufferUsage mapRead = BufferUsage::MapRead, mapWrite = BufferUsage::MapWrite;
  // The usage is widened to a plain integer so that the checks can mask out the permitted bits and
  // see whether something is left over.
  uint64_t u = uint64_t(desc->usage);
  if (u == 0) {
    refuse(b, d, "usage is empty");
  } else if (u & ~uint64_t(0x3FF)) {
    // The mask 0x3FF accepts bits 0 to 9. A usage of 0x400 leaves a bit standing and is refused,
    // so adding a usage flag above bit 9 means widening the mask.
    refuse(b, d, "usage has unknown bits");
  } else if (HasFlag(desc->usage, mapRead) && (u & ~uint64_t(BufferUsage::MapRead | BufferUsage::CopyDst))) {
    // The test clears MapRead and CopyDst and refuses if a bit remains. MapRead with CopyDst
    // leaves zero and passes; MapRead with MapWrite leaves the MapWrite bit and is refused here,
    // before the MapWrite test is reached.
    refuse(b, d, "MapRead may only be combined with CopyDst");
  } else if (HasFlag(desc->usage, mapWrite) && (u & ~uint64_t(BufferUsage::MapWrite | BufferUsage::CopySrc))) {
    refuse(b, d, "MapWrite may only be combined with CopySrc");
  } else if (desc->size > d->limits.maxBufferSize) {
    refuse(b, d, "size " + std::to_string(desc->size) + " is beyond maxBufferSize");
  } else if (desc->mappedAtCreation && desc->size % 4 != 0) {
    refuse(b, d, "mappedAtCreation needs a size that is a multiple of 4");
  }
  // The shadow is a zero-filled copy in CPU memory. It is made for buffers that keep one
  // permanently and for those mapped at creation, which need memory to write into before anything
  // is uploaded. This comes after validation so that a size beyond the limit is not allocated
  // here.
  if (b->valid && (b->keepsShadow() || desc->mappedAtCreation)) b->shadow.assign(size_t(desc->size), 0);
  // A buffer asked to be mapped at creation starts out Mapped for writing over its whole range,
  // even when it was refused.
  if (desc->mappedAtCreation) {
    // A refused buffer missed the allocation above, yet its caller may still write to the mapped
    // range. It gets zeroed memory too, but only up to 1 GiB (1u << 30), so that an absurd size
    // does not bring the process down.
    if (!b->valid && b->shadow.size() < desc->size && desc->size <= (1u << 30)) b->shadow.assign(size_t(desc->size), 0);
    b->state = BufferMapState::Mapped;
    b->mappedAtCreation = true;
    b->mapMode = MapMode::Write;
    b->mapOffset = 0;
    b->mapSize = size_t(desc->size);
  }
  return adopt<Buffer>(b);
}

uint64_t Buffer::GetSize() const { return obj_->size; }
BufferUsage Buffer::GetUsage() const { return obj_->usage; }
BufferMapState Buffer::GetMapState() const {
  // The map state changes during the buffer's life, so it is read under the buffer's mutex, unlike
  // the size and usage above, which are read without it.
  std::lock_guard lock(obj_->m);
  return obj_->state;
}

// Textures ------------------------------------------------------------------------

static uint32_t maxMips(const Extent3D& s, TextureDimension dim) {
  // The longest side decides the count, and depth takes part only for 3D textures because array
  // layers do not shrink from mip to mip. For 256x64 in 2D, m starts at 256 and is halved eight
  // times to reach 1, so n ends at 9.
  uint32_t m = std::max(s.width, dim == TextureDimension::e3D ? std::max(s.height, s.depthOrArrayLayers) : s.height);
  uint32_t n = 1;
  while (m > 1) {
    m >>= 1;
    n++;
  }
  return n;
}

Texture Device::CreateTexture(const TextureDescriptor* desc) const {
  DeviceObj* d = obj_;
  auto* t = child<TextureObj>(d, desc->label);
  // The descriptor is copied for the getters and later checks, but its label and view-format
  // pointers refer to the caller's memory. The formats are copied into the object's own vector and
  // the borrowed pointers cleared, so nothing dangles once the caller's data is gone.
  t->desc = *desc;
  t->desc.label = StringView();
  if (t->desc.dimension == TextureDimension::Undefined) t->desc.dimension = TextureDimension::e2D;
  t->viewFormats.assign(desc->viewFormats, desc->viewFormats + desc->viewFormatCount);
  t->desc.viewFormats = nullptr;
  t->desc.viewFormatCount = 0;
  const FormatInfo& fi = formatInfo(desc->format);
  const Extent3D& s = desc->size;
  const Limits& L = d->limits;
  auto fail = [&](const std::string& why) { refuse(t, d, why); };
  if (uint64_t(desc->usage) == 0) {
    fail("usage is empty");
  } else if (fi.blockBytes == 0) {
    // A blockBytes of zero in the format table marks a format this layer does not handle. Testing
    // it early keeps the later checks from relying on an empty table row.
    fail("format " + std::string(ToString(desc->format)) + " is not supported");
  } else if (fi.needs != FeatureName(0) && !d->has(fi.needs)) {
    fail("format " + std::string(ToString(desc->format)) + " needs feature " + std::string(ToString(fi.needs)));
  } else if (s.width == 0 || s.height == 0 || s.depthOrArrayLayers == 0) {
    fail("size " + std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.depthOrArrayLayers) + " is empty");
  } else if (desc->dimension != TextureDimension::e2D && desc->dimension != TextureDimension::Undefined) {
    // The caller's own value is tested here, so Undefined has to be let through explicitly; the
    // stored copy has already turned it into e2D.
    fail("only two-dimensional textures are supported");
  } else if (s.width > L.maxTextureDimension2D || s.height > L.maxTextureDimension2D ||
             s.depthOrArrayLayers > L.maxTextureArrayLayers) {
    fail("size is beyond the device's limits");
  } else if (desc->mipLevelCount == 0 || desc->mipLevelCount > maxMips(s, t->desc.dimension)) {
    // Zero mips and more than the size allows are both refused. A 256x64 texture may have 1 to 9
    // mips.
    fail("mipLevelCount " + std::to_string(desc->mipLevelCount) + " is not possible for its size");
  } else if (desc->sampleCount != 1 && desc->sampleCount != 4) {
    fail("sampleCount must be 1 or 4");
  } else if (desc->sampleCount == 4 && (desc->mipLevelCount != 1 || s.depthOrArrayLayers != 1 || !fi.renderable ||
                                        HasFlag(desc->usage, TextureUsage::StorageBinding) ||
                                        !HasFlag(desc->usage, TextureUsage::RenderAttachment))) {
    // These conditions apply to a sample count of 4 only. StorageBinding usage is refused by the
    // same test, although the message does not list it.
    fail("a multisampled texture needs one mip, one layer, a renderable format and RenderAttachment usage");
  } else if (fi.compressed && (s.width % fi.blockW || s.height % fi.blockH)) {
    // Compressed data is stored in whole blocks, so both sides have to divide evenly. With 4x4
    // blocks, 64x32 passes and 66x32 does not, since 66 % 4 is 2.
    fail("size is not a multiple of the format's block size");
  } else if (HasFlag(desc->usage, TextureUsage::RenderAttachment) && !fi.renderable) {
    fail("format " + std::string(ToString(desc->format)) + " cannot be a render attachment");
  } else {
    // A view format may equal the texture's own or be its sRGB counterpart. The loop stops at the
    // first bad one so that only one error is reported. CreateView relies on this check and merely
    // looks the format up in the list.
    for (TextureFormat vf : t->viewFormats)
      if (vf != desc->format && !isSrgbPair(vf, desc->format)) {
        fail("view format " + std::string(ToString(vf)) + " is not compatible with " + std::string(ToString(desc->format)));
        break;
      }
  }
  return adopt<Texture>(t);
}

uint32_t Texture::GetWidth() const { return obj_->desc.size.width; }
uint32_t Texture::GetHeight() const { return obj_->desc.size.height; }
uint32_t Texture::GetDepthOrArrayLayers() const { return obj_->desc.size.depthOrArrayLayers; }
uint32_t Texture::GetMipLevelCount() const { return obj_->desc.mipLevelCount; }
uint32_t Texture::GetSampleCount() const { return obj_->desc.sampleCount; }
TextureFormat Texture::GetFormat() const { return obj_->desc.format; }
TextureUsage Texture::GetUsage() const { return obj_->desc.usage; }
TextureDimension Texture::GetDimension() const { return obj_->desc.dimension; }
// Only sets a flag, and calling it again changes nothing. The GL texture is released when the
// object itself goes away; until then the getters keep answering and CreateView refuses new views.
void Texture::Destroy() const { obj_->destroyed = true; }

TextureView Texture::CreateView(const TextureViewDescriptor* descIn) const {
  TextureObj* t = obj_;
  DeviceObj* d = t->device.get();
  // A null descriptor means a default one. The defaults are resolved into the view's own fields
  // first, and the checks then run on the resolved values.
  TextureViewDescriptor desc = descIn ? *descIn : TextureViewDescriptor{};
  auto* v = child<TextureViewObj>(d, desc.label);
  v->texture = Ref<TextureObj>(t);
  const auto& td = t->desc;
  v->format = desc.format == TextureFormat::Undefined ? td.format : desc.format;
  v->baseMip = desc.baseMipLevel;
  // An undefined count means the mips from the base to the end. With 5 mips and base 2 that gives
  // 3. A base at or past the end gives 0 instead of wrapping around, and the range check below
  // refuses it.
  v->mipCount = desc.mipLevelCount == kMipLevelCountUndefined ? (td.mipLevelCount > desc.baseMipLevel ? td.mipLevelCount - desc.baseMipLevel : 0)
                                                              : desc.mipLevelCount;
  v->dimension = desc.dimension;
  // The dimension has to be settled before the layer count, because an undefined count is read
  // differently for a 2D view. Without a stated dimension, one requested layer, or a whole texture
  // of one layer, gives e2D; anything else gives e2DArray.
  if (v->dimension == TextureViewDimension::Undefined) {
    bool oneLayer = desc.arrayLayerCount == 1 ||
                    (desc.arrayLayerCount == kArrayLayerCountUndefined && td.size.depthOrArrayLayers == 1);
    v->dimension = oneLayer ? TextureViewDimension::e2D : TextureViewDimension::e2DArray;
  }
  v->baseLayer = desc.baseArrayLayer;
  if (desc.arrayLayerCount != kArrayLayerCountUndefined) {
    v->layerCount = desc.arrayLayerCount;
  } else if (v->dimension == TextureViewDimension::e2D) {
    v->layerCount = 1;
  } else {
    // An array view takes the remaining layers. A 6-layer texture with base layer 2 gives 4
    // layers; a base of 6 or more gives 0, which is refused below.
    v->layerCount = td.size.depthOrArrayLayers > desc.baseArrayLayer ? td.size.depthOrArrayLayers - desc.baseArrayLayer : 0;
  }
  v->aspect = desc.aspect == TextureAspect::Undefined ? TextureAspect::All : desc.aspect;
  v->swizzle = desc.swizzle;
  const FormatInfo& fi = formatInfo(td.format);
  // Adds the texture's description to each message, since the view itself may have no telling
  // label.
  auto fail = [&](const std::string& why) { refuse(v, d, why + " (texture " + describe(t) + ")"); };
  if (!t->valid) {
    fail("its texture is invalid");
  } else if (t->destroyed) {
    fail("its texture was destroyed");
  } else if (v->format != td.format &&
             std::find(t->viewFormats.begin(), t->viewFormats.end(), v->format) == t->viewFormats.end()) {
    fail("format " + std::string(ToString(v->format)) + " is not among the texture's view formats");
  } else if (v->mipCount == 0 || uint64_t(v->baseMip) + v->mipCount > td.mipLevelCount) {
    // The sum is done in 64 bits because the base and count come from the caller: two large 32-bit
    // values could wrap around to a small sum and pass.
    fail("mip range is outside the texture");
  } else if (v->layerCount == 0 || uint64_t(v->baseLayer) + v->layerCount > td.size.depthOrArrayLayers) {
    fail("array layer range is outside the texture");
  } else if (v->dimension == TextureViewDimension::e2D && v->layerCount != 1) {
    fail("a 2D view has exactly one layer");
  } else if (v->dimension != TextureViewDimension::e2D && v->dimension != TextureViewDimension::e2DArray) {
    fail("only 2D and 2D-array views are supported");
  } else if ((v->aspect == TextureAspect::DepthOnly && !fi.depth) || (v->aspect == TextureAspect::StencilOnly && !fi.stencil)) {
    // The aspect is judged by the texture's format, not the view's: DepthOnly needs a depth part
    // and StencilOnly a stencil part. All passes for any format.
    fail("aspect is not part of the format");
  } else if (v->swizzled() && !d->has(FeatureName::TextureComponentSwizzle)) {
    fail("component swizzles need feature TextureComponentSwizzle");
  }
  return adopt<TextureView>(v);
}

// Samplers ------------------------------------------------------------------------

Sampler Device::CreateSampler(const SamplerDescriptor* descIn) const {
  DeviceObj* d = obj_;
  SamplerDescriptor desc = descIn ? *descIn : SamplerDescriptor{};
  auto* s = child<SamplerObj>(d, desc.label);
  s->desc = desc;
  s->desc.label = StringView();
  // The NaN tests are needed because comparisons with NaN are false, so a NaN clamp would slip
  // through the two range tests. Equal minimum and maximum are allowed.
  if (desc.lodMinClamp < 0 || desc.lodMaxClamp < desc.lodMinClamp || std::isnan(desc.lodMinClamp) || std::isnan(desc.lodMaxClamp)) {
    refuse(s, d, "LOD clamp range is invalid");
  } else if (desc.maxAnisotropy == 0) {
    refuse(s, d, "maxAnisotropy must be at least 1");
  } else if (desc.maxAnisotropy > 1 && (desc.magFilter != FilterMode::Linear || desc.minFilter != FilterMode::Linear ||
                                        desc.mipmapFilter != MipmapFilterMode::Linear)) {
    refuse(s, d, "anisotropic filtering needs linear mag, min and mipmap filters");
  }
  return adopt<Sampler>(s);
}

// Bind-group layouts ---------------------------------------------------------------

BindGroupLayout Device::CreateBindGroupLayout(const BindGroupLayoutDescriptor* desc) const {
  DeviceObj* d = obj_;
  auto* l = child<BindGroupLayoutObj>(d, desc->label);
  uint32_t dynUniform = 0, dynStorage = 0;
  // Stops at the first refused entry, so one bad layout gives one message. Its entries then hold
  // only what came before the bad one.
  for (size_t i = 0; i < desc->entryCount && l->valid; i++) {
    const BindGroupLayoutEntry& e = desc->entries[i];
    LayoutEntry le;
    le.binding = e.binding;
    le.visibility = e.visibility;
    // Counts how many resource kinds the entry names. Each block below overwrites le.kind, so the
    // result means something only if the count ends at exactly 1, which is checked before the
    // entry is stored.
    int kinds = 0;
    if (e.buffer.type != BufferBindingType::BindingNotUsed) {
      kinds++;
      switch (e.buffer.type) {
        case BufferBindingType::Undefined:
        // Undefined differs from BindingNotUsed: it means the entry is a buffer with the default
        // type, which is uniform. The sampler and texture blocks below treat their own Undefined
        // values in the same way.
        case BufferBindingType::Uniform: le.kind = BindingKind::UniformBuffer; break;
        case BufferBindingType::Storage: le.kind = BindingKind::StorageBuffer; break;
        default: le.kind = BindingKind::ReadOnlyStorageBuffer; break;
      }
      le.dynamic = e.buffer.hasDynamicOffset;
      le.minSize = e.buffer.minBindingSize;
      if (le.dynamic) le.kind == BindingKind::UniformBuffer ? dynUniform++ : dynStorage++;
    }
    if (e.sampler.type != SamplerBindingType::BindingNotUsed) {
      kinds++;
      le.kind = BindingKind::Sampler;
      le.samplerType = e.sampler.type == SamplerBindingType::Undefined ? SamplerBindingType::Filtering : e.sampler.type;
    }
    if (e.texture.sampleType != TextureSampleType::BindingNotUsed) {
      kinds++;
      le.kind = BindingKind::Texture;
      le.sampleType = e.texture.sampleType == TextureSampleType::Undefined ? TextureSampleType::Float : e.texture.sampleType;
      le.viewDim = e.texture.viewDimension == TextureViewDimension::Undefined ? TextureViewDimension::e2D : e.texture.viewDimension;
      le.multisampled = e.texture.multisampled;
    }
    if (e.storageTexture.access != StorageTextureAccess::BindingNotUsed) {
      kinds++;
      le.kind = BindingKind::StorageTexture;
      le.storageFormat = e.storageTexture.format;
      le.viewDim = e.storageTexture.viewDimension == TextureViewDimension::Undefined ? TextureViewDimension::e2D : e.storageTexture.viewDimension;
    }
    std::string at = "entry for binding " + std::to_string(e.binding);
    if (kinds != 1) {
      refuse(l, d, at + " must name exactly one kind of resource");
    } else if (l->find(e.binding)) {
      // The search covers only entries already accepted, so the first use of a binding number
      // stands and the second one is refused.
      refuse(l, d, at + " repeats an earlier binding");
    } else if (le.kind == BindingKind::StorageBuffer && HasFlag(e.visibility, ShaderStage::Vertex)) {
      refuse(l, d, at + " is a writable storage buffer visible to the vertex stage");
    } else if (le.kind == BindingKind::Texture && le.multisampled && le.sampleType == TextureSampleType::Float) {
      // Since an undefined sample type has become Float above, a multisampled entry has to name
      // another type, such as UnfilterableFloat, to pass.
      refuse(l, d, at + " is a multisampled texture with a filterable sample type");
    } else {
      l->entries.push_back(le);
    }
  }
  // Counted over the whole layout, so these limits can be tested only after the loop. Testing
  // valid first avoids a second message for a layout already refused.
  if (l->valid && dynUniform > d->limits.maxDynamicUniformBuffersPerPipelineLayout)
    refuse(l, d, "too many dynamic uniform buffers");
  if (l->valid && dynStorage > d->limits.maxDynamicStorageBuffersPerPipelineLayout)
    refuse(l, d, "too many dynamic storage buffers");
  // Sorting has to come before the dynamic indices are handed out. If bindings 5 and 2 are both
  // dynamic and listed in that order, binding 2 gets index 0 and binding 5 gets index 1. Uniform
  // and storage buffers share the one numbering.
  std::sort(l->entries.begin(), l->entries.end(), [](auto& a, auto& b) { return a.binding < b.binding; });
  // Dynamic offsets are given in binding order.
  for (auto& e : l->entries)
    if (e.dynamic) e.dynamicIndex = l->dynamicCount++;
  return adopt<BindGroupLayout>(l);
}

// Bind groups -----------------------------------------------------------------------

static bool sampleTypeFits(TextureSampleType layout, TextureFormat format, TextureAspect aspect, DeviceObj* d) {
  const FormatInfo& fi = formatInfo(format);
  TextureSampleType have = fi.sample;
  // A combined depth-stencil format viewed with aspect All counts as depth; only StencilOnly goes
  // on to the integer case below.
  if (fi.depth && aspect != TextureAspect::StencilOnly) {
    // Depth may be read as depth or as unfilterable float.
    return layout == TextureSampleType::Depth || layout == TextureSampleType::UnfilterableFloat;
  }
  if (fi.stencil && !fi.depth) have = TextureSampleType::Uint;
  if (fi.stencil && aspect == TextureAspect::StencilOnly) have = TextureSampleType::Uint;
  if (have == TextureSampleType::Float) return layout == TextureSampleType::Float || layout == TextureSampleType::UnfilterableFloat;
  // 32-bit float formats of this kind can satisfy a filterable layout only when the device has the
  // Float32Filterable feature. An UnfilterableFloat layout accepts them regardless.
  if (have == TextureSampleType::UnfilterableFloat)
    return layout == TextureSampleType::UnfilterableFloat ||
           (layout == TextureSampleType::Float && d->has(FeatureName::Float32Filterable));
  return layout == have;
}

BindGroup Device::CreateBindGroup(const BindGroupDescriptor* desc) const {
  DeviceObj* d = obj_;
  auto* g = child<BindGroupObj>(d, desc->label);
  BindGroupLayoutObj* layout = desc->layout ? desc->layout->Get() : nullptr;
  // Reports only while the group is still valid. Several checks below can fail one after another,
  // and the first reason is the one that gets reported.
  auto fail = [&](const std::string& why) {
    if (g->valid) refuse(g, d, why);
  };
  // Nothing further can be checked without a layout, so the group is returned early, already
  // refused.
  if (!layout) {
    fail("has no layout");
    return adopt<BindGroup>(g);
  }
  g->layout = Ref<BindGroupLayoutObj>(layout);
  if (!layout->valid) fail(describe(layout) + " is invalid");
  // Together with the two tests at the top of the loop this proves completeness: equal counts, no
  // binding given twice and none unknown to the layout mean that no layout entry is left without a
  // resource.
  if (desc->entryCount != layout->entries.size())
    fail("has " + std::to_string(desc->entryCount) + " entries but " + describe(layout) + " has " +
         std::to_string(layout->entries.size()));
  for (size_t i = 0; i < desc->entryCount && g->valid; i++) {
    const BindGroupEntry& e = desc->entries[i];
    std::string at = "binding " + std::to_string(e.binding);
    const LayoutEntry* le = layout->find(e.binding);
    if (!le) {
      fail(at + " is not in " + describe(layout));
      break;
    }
    if (g->find(e.binding)) {
      fail(at + " is given twice");
      break;
    }
    BufferObj* buf = e.buffer ? e.buffer->Get() : nullptr;
    SamplerObj* smp = e.sampler ? e.sampler->Get() : nullptr;
    TextureViewObj* view = e.textureView ? e.textureView->Get() : nullptr;
    const char* given = buf ? "a buffer" : smp ? "a sampler" : view ? "a texture view" : "nothing";
    // Counts the non-null handles, so an entry with both a buffer and a sampler is refused even if
    // one of them would fit the layout.
    if (int(buf != nullptr) + int(smp != nullptr) + int(view != nullptr) != 1) {
      fail(at + " must be given exactly one resource");
      break;
    }
    BindGroupObj::Entry ent;
    ent.binding = e.binding;
    bool isBuffer = le->kind == BindingKind::UniformBuffer || le->kind == BindingKind::StorageBuffer ||
                    le->kind == BindingKind::ReadOnlyStorageBuffer;
    if (isBuffer) {
      if (!buf) {
        fail(at + " is " + bindingKindName(le->kind) + " in " + describe(layout) + " but " + given + " was given");
        break;
      }
      if (!buf->valid) {
        fail(at + ": " + describe(buf) + " is invalid");
        break;
      }
      BufferUsage need = le->kind == BindingKind::UniformBuffer ? BufferUsage::Uniform : BufferUsage::Storage;
      // A whole-size binding runs from the offset to the buffer's end: offset 64 in a 256-byte
      // buffer gives 192. An offset past the end gives 0 instead of a wrapped subtraction, and the
      // range check below refuses it.
      uint64_t size = e.size == kWholeSize ? (e.offset <= buf->size ? buf->size - e.offset : 0) : e.size;
      uint32_t align = le->kind == BindingKind::UniformBuffer ? d->limits.minUniformBufferOffsetAlignment
                                                              : d->limits.minStorageBufferOffsetAlignment;
      uint64_t maxSize = le->kind == BindingKind::UniformBuffer ? d->limits.maxUniformBufferBindingSize
                                                                : d->limits.maxStorageBufferBindingSize;
      if (!HasFlag(buf->usage, need)) {
        fail(at + ": " + describe(buf) + " lacks the " + (need == BufferUsage::Uniform ? "Uniform" : "Storage") + " usage");
      } else if (e.offset % align) {
        fail(at + ": offset " + std::to_string(e.offset) + " is not a multiple of " + std::to_string(align));
      } else if (e.offset > buf->size || size > buf->size - e.offset || size == 0) {
        // The offset is compared with the buffer size before the subtraction, so the unsigned
        // difference cannot wrap. Comparing the size with what remains also avoids an overflow in
        // offset + size. Empty ranges are refused as well.
        fail(at + ": range [" + std::to_string(e.offset) + ", +" + std::to_string(size) + ") is outside " + describe(buf) +
             " of size " + std::to_string(buf->size));
      } else if (size > maxSize) {
        fail(at + ": binding size " + std::to_string(size) + " is beyond the limit " + std::to_string(maxSize));
      } else if (size < le->minSize) {
        fail(at + ": binding size " + std::to_string(size) + " is below the layout's minBindingSize");
      } else if (le->kind != BindingKind::UniformBuffer && size % 4) {
        fail(at + ": a storage binding's size must be a multiple of 4");
      }
      // The entry is filled in even if a check above failed; the loop then ends because the group
      // is no longer valid. The references tie the resources' lifetime to the group's.
      ent.buffer = Ref<BufferObj>(buf);
      ent.offset = e.offset;
      ent.size = size;
    } else if (le->kind == BindingKind::Sampler) {
      if (!smp) {
        fail(at + " is a sampler in " + describe(layout) + " but " + given + " was given");
        break;
      }
      // A sampler counts as a comparison sampler when its compare function is set. The layout has
      // to agree in both directions. A layout of type Filtering also accepts a sampler that does
      // not filter.
      bool compare = smp->desc.compare != CompareFunction::Undefined;
      bool filtering = smp->desc.magFilter == FilterMode::Linear || smp->desc.minFilter == FilterMode::Linear ||
                       smp->desc.mipmapFilter == MipmapFilterMode::Linear;
      if (!smp->valid) {
        fail(at + ": " + describe(smp) + " is invalid");
      } else if ((le->samplerType == SamplerBindingType::Comparison) != compare) {
        fail(at + ": " + describe(smp) + (compare ? " is a comparison sampler" : " is not a comparison sampler") +
             " but the layout wants " + (compare ? "a non-comparison one" : "a comparison one"));
      } else if (le->samplerType == SamplerBindingType::NonFiltering && filtering) {
        fail(at + ": " + describe(smp) + " filters but the layout wants a non-filtering sampler");
      }
      ent.sampler = Ref<SamplerObj>(smp);
    } else {
      if (!view) {
        fail(at + " is " + bindingKindName(le->kind) + " in " + describe(layout) + " but " + given + " was given");
        break;
      }
      TextureObj* t = view->texture.get();
      // A sampled texture and a storage texture need different usages, and the usage belongs to
      // the texture, whereas dimension, format and aspect are taken from the view.
      TextureUsage need = le->kind == BindingKind::Texture ? TextureUsage::TextureBinding : TextureUsage::StorageBinding;
      if (!view->valid) {
        fail(at + ": " + describe(view) + " is invalid");
      } else if (!HasFlag(t->desc.usage, need)) {
        fail(at + ": " + describe(t) + " lacks the " + (need == TextureUsage::TextureBinding ? "TextureBinding" : "StorageBinding") + " usage");
      } else if (view->dimension != le->viewDim) {
        fail(at + ": " + describe(view) + " has a different view dimension from the layout's");
      } else if (le->kind == BindingKind::Texture && (t->desc.sampleCount > 1) != le->multisampled) {
        fail(at + ": " + describe(view) + (le->multisampled ? " is not multisampled" : " is multisampled"));
      } else if (le->kind == BindingKind::Texture && !sampleTypeFits(le->sampleType, view->format, view->aspect, d)) {
        fail(at + ": format " + std::string(ToString(view->format)) + " of " + describe(view) +
             " does not give the layout's sample type");
      } else if (le->kind == BindingKind::StorageTexture && view->format != le->storageFormat) {
        fail(at + ": " + describe(view) + " has a different format from the layout's storage format");
      }
      ent.view = Ref<TextureViewObj>(view);
    }
    g->entries.push_back(std::move(ent));
  }
  // Layout entries are sorted the same way, so in a valid group the entry at position i belongs to
  // the layout entry at position i.
  std::sort(g->entries.begin(), g->entries.end(), [](auto& a, auto& b) { return a.binding < b.binding; });
  return adopt<BindGroup>(g);
}

// Pipeline layouts ---------------------------------------------------------------------

PipelineLayout Device::CreatePipelineLayout(const PipelineLayoutDescriptor* desc) const {
  DeviceObj* d = obj_;
  auto* p = child<PipelineLayoutObj>(d, desc->label);
  p->immediateSize = desc->immediateSize;
  if (desc->bindGroupLayoutCount > d->limits.maxBindGroups) refuse(p, d, "too many bind-group layouts");
  // Null layouts are allowed and still take a slot, so the position in groups remains the
  // bind-group number. With layouts A, null and B, B stays at group 2.
  for (size_t i = 0; i < desc->bindGroupLayoutCount; i++) {
    BindGroupLayoutObj* l = desc->bindGroupLayouts[i].Get();
    if (l && !l->valid && p->valid) refuse(p, d, "bind-group layout " + std::to_string(i) + " " + describe(l) + " is invalid");
    p->groups.push_back(Ref<BindGroupLayoutObj>(l));
  }
  // Zero passes both tests and means no immediate data. The valid test keeps an earlier refusal
  // from being followed by a second message.
  if (p->valid && (desc->immediateSize > d->limits.maxImmediateSize || desc->immediateSize % 4))
    refuse(p, d, "immediateSize " + std::to_string(desc->immediateSize) + " is beyond maxImmediateSize or not a multiple of 4");
  return adopt<PipelineLayout>(p);
}

}  // namespace wgpu
