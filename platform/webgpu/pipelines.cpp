// Shader modules and pipelines: the shader's resources checked against the
// layout, and the GL binding points chosen from the layout.
#include <algorithm>
#include <cstdio>
#include <set>

#include "internal.h"
#include "shader_source.h"

namespace wgpu {
using namespace detail;

namespace detail {

// Turns shader source and pipeline descriptors into pipeline objects that are either ready to
// compile or marked invalid. Both pipeline kinds go through prepare, which resolves entry points,
// takes the given layout or derives one, checks the stages against it and fills the GL binding
// map; render pipelines then pass validateRender. The first failed check leaves its message in a
// shared err string, and the builder clears valid. The finish helpers read that pair: they compile
// only while valid holds, and report a refusal as a device validation error for sync creation or
// through the callback for async.
const ShaderModuleObj::Entry* ShaderModuleObj::find(std::string_view name, ShaderStage stage, std::string& err) const {
  const Entry* found = nullptr;
  int count = 0;
  for (auto& e : entryPoints) {
    if (e.stage != stage) continue;
    // An empty name matches every entry point of the stage. A module with one vertex and one
    // fragment entry thus resolves both without names, while two vertex entries give count 2 and
    // the error below.
    if (!name.empty() && e.name != name) continue;
    found = &e;
    count++;
  }
  if (count == 0) err = "entry point \"" + std::string(name) + "\" of that stage is not in " + describe(this);
  if (count > 1) err = "entry point must be named: " + describe(this) + " has several of that stage";
  // The pointer aims into entryPoints, so it holds only as long as the module does; prepare keeps
  // a Ref to the module beside it.
  return count == 1 ? found : nullptr;
}

}  // namespace detail

ShaderModule Device::CreateShaderModule(const ShaderModuleDescriptor* desc) const {
  DeviceObj* d = obj_;
  auto* m = new ShaderModuleObj;
  m->device = Ref<DeviceObj>(d);
  m->label = labelOf(desc->label);
  std::string err;
  // A failed load still yields a handle. The module is marked invalid, and prepare later refuses
  // any pipeline that names it.
  if (!loadShaderSource(desc->nextInChain, *m, err)) {
    m->valid = false;
    d->validation(describe(m) + ": " + err);
  }
  return adopt<ShaderModule>(m);
}

// Whether the entry point uses the resource.
static bool usedBy(const GLSLResource& r, const ShaderModuleObj::Entry& ep) {
  // Three sources, tried in this order: the entry point's recorded group and binding pairs, the
  // resource's stage mask, and last a plain substring search for its name in the entry point's
  // code.
  if (ep.usesKnown) return std::find(ep.uses.begin(), ep.uses.end(), std::pair{r.group, r.binding}) != ep.uses.end();
  if (r.stages != ShaderStage::None) return HasFlag(r.stages, ep.stage);
  return ep.code.find(r.name) != std::string::npos;
}

static BindingKind kindOf(GLSLResourceKind k) {
  switch (k) {
    case GLSLResourceKind::UniformBuffer: return BindingKind::UniformBuffer;
    case GLSLResourceKind::StorageBuffer: return BindingKind::StorageBuffer;
    case GLSLResourceKind::ReadOnlyStorageBuffer: return BindingKind::ReadOnlyStorageBuffer;
    case GLSLResourceKind::StorageTexture: return BindingKind::StorageTexture;
    // Texture and CombinedSampler both land here. The sampler half of a combined sampler is
    // handled apart, by checkStage and autoLayout.
    default: return BindingKind::Texture;
  }
}

// A read-only storage variable also takes a writable storage binding.
static bool kindFits(BindingKind shader, BindingKind layout) {
  return shader == layout || (shader == BindingKind::ReadOnlyStorageBuffer && layout == BindingKind::StorageBuffer);
}

static const LayoutEntry* lookup(PipelineLayoutObj* l, uint32_t group, uint32_t binding) {
  // A group past the end, an empty group slot and a binding the group lacks all come back as null,
  // and callers treat them alike as missing from the layout.
  if (group >= l->groups.size() || !l->groups[group]) return nullptr;
  return l->groups[group]->find(binding);
}

static std::string where(uint32_t g, uint32_t b) {
  return "group " + std::to_string(g) + " binding " + std::to_string(b);
}

// Every resource the stage reads must be in the layout with a matching type
// and visible to that stage.
static bool checkStage(PipelineLayoutObj* layout, const ShaderModuleObj& m, const ShaderModuleObj::Entry& ep,
                       std::string& err) {
  // Stops at the first mismatch, so err describes one resource. Resources this entry point does
  // not use are skipped, which lets a module declare more than the layout holds.
  for (auto& r : m.resources) {
    if (!usedBy(r, ep)) continue;
    const LayoutEntry* le = lookup(layout, r.group, r.binding);
    BindingKind want = kindOf(r.kind);
    std::string name = "\"" + std::string(r.name) + "\" (" + where(r.group, r.binding) + ") of entry point \"" + ep.name + "\"";
    if (!le) {
      err = name + " is not in the pipeline layout";
      return false;
    }
    // le is non-null from here on, so the group exists and the messages may describe
    // layout->groups[r.group].
    if (!kindFits(want, le->kind)) {
      err = name + " is " + bindingKindName(want) + " in the shader but " + bindingKindName(le->kind) + " in " +
            describe(layout->groups[r.group].get());
      return false;
    }
    if (!HasFlag(le->visibility, ep.stage)) {
      err = name + " is not visible to its stage in " + describe(layout->groups[r.group].get());
      return false;
    }
    if (want == BindingKind::Texture) {
      // A depth texture in the shader needs a Depth entry. Otherwise the types must be equal,
      // except that Float in the shader also takes UnfilterableFloat or Depth; Sint against Uint
      // is refused.
      bool depthShader = r.sampleType == TextureSampleType::Depth;
      bool ok = depthShader ? le->sampleType == TextureSampleType::Depth
                            : (r.sampleType == le->sampleType ||
                               (r.sampleType == TextureSampleType::Float &&
                                (le->sampleType == TextureSampleType::UnfilterableFloat || le->sampleType == TextureSampleType::Depth)));
      if (!ok) {
        err = name + " has a sample type the layout's texture entry does not give";
        return false;
      }
    }
    // A combined sampler needs two layout entries: the texture, checked above, and a sampler at
    // its own group and binding, checked here.
    if (r.kind == GLSLResourceKind::CombinedSampler) {
      const LayoutEntry* se = lookup(layout, r.samplerGroup, r.samplerBinding);
      if (!se || se->kind != BindingKind::Sampler) {
        err = "sampler of " + name + " (" + where(r.samplerGroup, r.samplerBinding) + ") is not a sampler in the pipeline layout";
        return false;
      }
      // Only comparing or not comparing matters here, so Filtering and NonFiltering samplers both
      // pass for a shader variable that does not compare.
      if ((se->samplerType == SamplerBindingType::Comparison) != r.comparison) {
        err = "sampler of " + name + (r.comparison ? " compares but the layout's is not a comparison sampler"
                                                    : " does not compare but the layout's is a comparison sampler");
        return false;
      }
      // The sample type check let Float pass against UnfilterableFloat, so the pair can be judged
      // only now that the sampler entry is known: Filtering is refused, NonFiltering passes.
      if (se->samplerType == SamplerBindingType::Filtering && le->sampleType == TextureSampleType::UnfilterableFloat) {
        err = name + " filters an unfilterable texture";
        return false;
      }
    }
  }
  // immediateSize is kept per module, so each entry point of a module is held to the same size.
  if (m.immediateSize > layout->immediateSize) {
    err = "entry point \"" + ep.name + "\" reads " + std::to_string(m.immediateSize) +
          " bytes of immediates but the layout has " + std::to_string(layout->immediateSize);
    return false;
  }
  return true;
}

// The layout a pipeline gets when none is given: what its shaders use.
static Ref<PipelineLayoutObj> autoLayout(DeviceObj* d, const std::vector<std::pair<const ShaderModuleObj*, const ShaderModuleObj::Entry*>>& stages) {
  auto* p = new PipelineLayoutObj;
  p->device = Ref<DeviceObj>(d);
  std::vector<std::vector<LayoutEntry>> groups;
  // Merges by binding within a group: a texture used by the vertex and the fragment stage becomes
  // one entry with both visibility bits. The first use fixes the kind and sample type.
  auto add = [&](uint32_t g, LayoutEntry e, ShaderStage stage) {
    // Growing to g + 1 fills gaps with empty lists. A shader that uses only group 2 gets groups 0
    // and 1 without entries, so the index still equals the group number.
    if (groups.size() <= g) groups.resize(g + 1);
    for (auto& x : groups[g])
      if (x.binding == e.binding) {
        x.visibility |= stage;
        return;
      }
    e.visibility = stage;
    groups[g].push_back(e);
  };
  for (auto& [m, ep] : stages) {
    // The layout must satisfy the neediest stage, so the largest size wins: modules with 16 and 64
    // bytes give 64.
    p->immediateSize = std::max(p->immediateSize, m->immediateSize);
    for (auto& r : m->resources) {
      if (!usedBy(r, *ep)) continue;
      LayoutEntry e;
      e.binding = r.binding;
      e.kind = kindOf(r.kind);
      e.sampleType = r.sampleType;
      add(r.group, e, ep->stage);
      if (r.kind == GLSLResourceKind::CombinedSampler) {
        LayoutEntry s;
        s.binding = r.samplerBinding;
        s.kind = BindingKind::Sampler;
        // Filtering is the only type derived for a sampler that does not compare; a pipeline that
        // wants NonFiltering has to bring its own layout.
        s.samplerType = r.comparison ? SamplerBindingType::Comparison : SamplerBindingType::Filtering;
        add(r.samplerGroup, s, ep->stage);
      }
    }
  }
  for (auto& g : groups) {
    auto* l = new BindGroupLayoutObj;
    l->device = Ref<DeviceObj>(d);
    // Entries were added in order of use; sorting makes their order depend on the binding numbers
    // alone.
    std::sort(g.begin(), g.end(), [](auto& a, auto& b) { return a.binding < b.binding; });
    l->entries = g;
    p->groups.push_back(Ref<BindGroupLayoutObj>(l, true));
  }
  return Ref<PipelineLayoutObj>(p, true);
}

// GL binding points: buffers at group * 16 + binding in their namespace
// (the WGSL translator's scheme, so a group's slots stay put across
// pipelines), one texture unit per texture+sampler pair the shaders use.
static bool assignBindings(PipelineBase* p, std::string& err) {
  GLBindingMap& map = p->bindings;
  PipelineLayoutObj* l = p->layout.get();
  for (uint32_t g = 0; g < l->groups.size(); g++) {
    if (!l->groups[g]) continue;
    // Slots come from the layout, not from what the shaders use, so a buffer entry that no stage
    // reads still gets one.
    for (auto& e : l->groups[g]->entries) {
      bool storage = e.kind == BindingKind::StorageBuffer || e.kind == BindingKind::ReadOnlyStorageBuffer;
      if (e.kind != BindingKind::UniformBuffer && !storage) continue;
      // With a stride of 16, binding 16 of group 0 would land on slot 16, which belongs to binding
      // 0 of group 1. Bindings at or past the stride are therefore refused.
      if (e.binding >= kGLGroupStride) {
        err = "buffer binding " + std::to_string(e.binding) + " of group " + std::to_string(g) + " is past the " +
              std::to_string(kGLGroupStride) + " buffer slots a group has";
        return false;
      }
      // With a stride of 16, binding 3 of group 2 gets slot 2 * 16 + 3 = 35.
      map.buffers.push_back({g, e.binding, g * kGLGroupStride + e.binding, storage});
    }
  }
  // Searches the slots listed above. checkStage must have run first: it makes sure that a used
  // buffer is in the layout with a fitting buffer kind, and so has a slot here.
  auto indexOf = [&](uint32_t g, uint32_t b) -> uint32_t {
    for (auto& x : map.buffers)
      if (x.group == g && x.binding == b) return x.glIndex;
    return 0;
  };
  std::set<std::string> seen;
  for (size_t s = 0; s < p->modules.size(); s++) {
    const ShaderModuleObj* m = p->modules[s].get();
    for (auto& r : m->resources) {
      // A name is mapped once per pipeline, because stages linked into one GL program share a
      // uniform of the same name. usedBy is tested before the insert, so a stage that does not use
      // the resource cannot claim its name.
      if (!usedBy(r, *p->stages[s]) || !seen.insert(r.name).second) continue;
      switch (r.kind) {
        case GLSLResourceKind::UniformBuffer: map.uniformBlocks.push_back({r.name, indexOf(r.group, r.binding)}); break;
        case GLSLResourceKind::StorageBuffer:
        case GLSLResourceKind::ReadOnlyStorageBuffer: map.storageBlocks.push_back({r.name, indexOf(r.group, r.binding)}); break;
        case GLSLResourceKind::Texture:
        case GLSLResourceKind::CombinedSampler:
        case GLSLResourceKind::StorageTexture: {
          bool hasSampler = r.kind == GLSLResourceKind::CombinedSampler;
          GLBindingMap::Unit u{r.group, r.binding, r.samplerGroup, r.samplerBinding, hasSampler};
          // Starts one past the last unit, meaning not found. The loop replaces it with a matching
          // index, and the size test afterwards appends only when nothing matched.
          uint32_t unit = uint32_t(map.units.size());
          for (uint32_t i = 0; i < map.units.size(); i++) {
            auto& x = map.units[i];
            // A GL texture unit holds one texture and one sampler, so one texture read through two
            // samplers takes two units, while two names for the same pair share one. Without a
            // sampler the texture alone decides.
            if (x.texGroup == u.texGroup && x.texBinding == u.texBinding && x.hasSampler == hasSampler &&
                (!hasSampler || (x.sampGroup == u.sampGroup && x.sampBinding == u.sampBinding)))
              unit = i;
          }
          if (unit == map.units.size()) map.units.push_back(u);
          map.samplerUniforms.push_back({r.name, unit});
          break;
        }
      }
    }
    if (!m->immediateBlock.empty()) map.immediateBlock = m->immediateBlock;
  }
  return true;
}

// One requested stage, borrowed from the caller's descriptor and read only during prepare. An
// empty entry name is allowed if the module has exactly one entry point of that stage.
struct StageRef {
  ShaderModule* module;
  StringView entry;
  ShaderStage stage;
};

// Shared by render and compute pipelines: modules, entry points, layout.
static bool prepare(DeviceObj* d, PipelineBase* p, PipelineLayout* layout, std::initializer_list<StageRef> stages,
                    std::string& err) {
  // On failure p may be left partly filled, with some modules, stages or a layout; the builders
  // mark it invalid and do not roll it back.
  std::vector<std::pair<const ShaderModuleObj*, const ShaderModuleObj::Entry*>> found;
  for (auto& s : stages) {
    ShaderModuleObj* m = s.module ? s.module->Get() : nullptr;
    if (!m) {
      err = "a stage has no shader module";
      return false;
    }
    if (!m->valid) {
      err = describe(m) + " is invalid";
      return false;
    }
    const ShaderModuleObj::Entry* ep = m->find(s.entry.view(), s.stage, err);
    if (!ep) return false;
    // modules and stages grow together, so one index means the same stage in both, as
    // assignBindings relies on. The Ref also keeps ep alive, since ep points into the module.
    p->modules.push_back(Ref<ShaderModuleObj>(m));
    p->stages.push_back(ep);
    found.push_back({m, ep});
    // Reads the recorded uses directly, without the fallbacks of usedBy. A buffer used by two
    // stages of one module is added once for each.
    for (const ShaderModuleObj::BufferMin& b : m->bufferMins)
      if (std::find(ep->uses.begin(), ep->uses.end(), std::pair{b.group, b.binding}) != ep->uses.end())
        p->bufferMins.push_back(b);
  }
  PipelineLayoutObj* l = layout ? layout->Get() : nullptr;
  if (l && !l->valid) {
    err = describe(l) + " is invalid";
    return false;
  }
  // Without a layout from the caller, one is derived from the stages found above, so all entry
  // points must be resolved by now.
  p->layout = l ? Ref<PipelineLayoutObj>(l) : autoLayout(d, found);
  // This counts group slots, empty ones included: a shader that uses only group 5 has a derived
  // layout of 6 groups.
  if (p->layout->groups.size() > kGLGroups) {
    err = "more than " + std::to_string(kGLGroups) + " bind groups";
    return false;
  }
  // A derived layout is checked too. autoLayout keeps the first kind it saw for a binding, so a
  // binding that is a uniform buffer in one stage and a texture in the other is refused here.
  // assignBindings relies on this check having passed.
  for (auto& [m, ep] : found)
    if (!checkStage(p->layout.get(), *m, *ep, err)) return false;
  return assignBindings(p, err);
}

// Gives the bytes one attribute takes in the buffer, such as 12 for Float32x3. A format outside
// the list gives 0, which validateRender takes as a bad format.
static uint32_t vertexFormatSize(VertexFormat f) {
  switch (f) {
    case VertexFormat::Uint8x2: case VertexFormat::Sint8x2: case VertexFormat::Unorm8x2: case VertexFormat::Snorm8x2: return 2;
    case VertexFormat::Uint8x4: case VertexFormat::Sint8x4: case VertexFormat::Unorm8x4: case VertexFormat::Snorm8x4:
    case VertexFormat::Uint16x2: case VertexFormat::Sint16x2: case VertexFormat::Unorm16x2: case VertexFormat::Snorm16x2:
    case VertexFormat::Float16x2: case VertexFormat::Float32: case VertexFormat::Uint32: case VertexFormat::Sint32: return 4;
    case VertexFormat::Uint16x4: case VertexFormat::Sint16x4: case VertexFormat::Unorm16x4: case VertexFormat::Snorm16x4:
    case VertexFormat::Float16x4: case VertexFormat::Float32x2: case VertexFormat::Uint32x2: case VertexFormat::Sint32x2: return 8;
    case VertexFormat::Float32x3: case VertexFormat::Uint32x3: case VertexFormat::Sint32x3: return 12;
    case VertexFormat::Float32x4: case VertexFormat::Uint32x4: case VertexFormat::Sint32x4: return 16;
    default: return 0;
  }
}

static bool usesSrc1(BlendFactor f) {
  return f == BlendFactor::Src1 || f == BlendFactor::OneMinusSrc1 || f == BlendFactor::Src1Alpha ||
         f == BlendFactor::OneMinusSrc1Alpha;
}

// Copies the descriptor into p while checking it, putting defaults in place of several Undefined
// values. Needs the stages that prepare stored, and may leave p partly filled when it returns
// false.
static bool validateRender(DeviceObj* d, RenderPipelineObj* p, const RenderPipelineDescriptor* desc, std::string& err) {
  const VertexState& vs = desc->vertex;
  if (vs.bufferCount > d->limits.maxVertexBuffers) {
    err = "too many vertex buffers";
    return false;
  }
  // Shared by all vertex buffers, so a shader location may appear only once in the whole pipeline.
  std::set<uint32_t> locations;
  for (size_t i = 0; i < vs.bufferCount; i++) {
    const VertexBufferLayout& b = vs.buffers[i];
    VertexBufferInfo info;
    info.stride = b.arrayStride;
    info.step = b.stepMode == VertexStepMode::Undefined ? VertexStepMode::Vertex : b.stepMode;
    info.used = b.attributeCount > 0;
    // A stride of 0 passes, and also turns off the test below that an attribute ends within the
    // stride.
    if (b.arrayStride % 4 || b.arrayStride > d->limits.maxVertexBufferArrayStride) {
      err = "vertex buffer " + std::to_string(i) + ": arrayStride " + std::to_string(b.arrayStride) + " is not a multiple of 4 or too large";
      return false;
    }
    for (size_t a = 0; a < b.attributeCount; a++) {
      const VertexAttribute& at = b.attributes[a];
      uint32_t size = vertexFormatSize(at.format);
      // Offsets align to the smaller of 4 and the attribute size: Unorm8x2 may sit at offset 2,
      // Float32x3 only at multiples of 4. Testing size == 0 first keeps the modulo from dividing
      // by zero. The insert comes last, so only an attribute that passed the other tests claims
      // its location.
      if (size == 0 || at.offset % std::min(4u, size) ||
          (b.arrayStride && at.offset + size > b.arrayStride) || at.shaderLocation >= d->limits.maxVertexAttributes ||
          !locations.insert(at.shaderLocation).second) {
        err = "vertex buffer " + std::to_string(i) + " attribute " + std::to_string(a) +
              ": bad format, offset or location (or a location used twice)";
        return false;
      }
      info.attributes.push_back(at);
      // Tracks the furthest end, as attributes may come in any order: Float32x3 at 0 and Float32x2
      // at 12 give 12, then 20.
      info.lastEnd = std::max<uint64_t>(info.lastEnd, at.offset + size);
    }
    // Buffers without attributes are stored too, with used false, so the index here stays equal to
    // the vertex buffer slot.
    p->vertexBuffers.push_back(std::move(info));
  }
  p->primitive = desc->primitive;
  if (p->primitive.topology == PrimitiveTopology::Undefined) p->primitive.topology = PrimitiveTopology::TriangleList;
  if (p->primitive.frontFace == FrontFace::Undefined) p->primitive.frontFace = FrontFace::CCW;
  if (p->primitive.cullMode == CullMode::Undefined) p->primitive.cullMode = CullMode::None;
  bool strip = p->primitive.topology == PrimitiveTopology::LineStrip || p->primitive.topology == PrimitiveTopology::TriangleStrip;
  // Runs after the default is filled in, so an Undefined topology counts as TriangleList and may
  // not carry a stripIndexFormat.
  if (p->primitive.stripIndexFormat != IndexFormat::Undefined && !strip) {
    err = "stripIndexFormat is set for a topology that is not a strip";
    return false;
  }
  if (desc->depthStencil) {
    const DepthStencilState& ds = *desc->depthStencil;
    const FormatInfo& fi = formatInfo(ds.format);
    if (!fi.depth && !fi.stencil) {
      err = "depth-stencil format " + std::string(ToString(ds.format)) + " is not a depth or stencil format";
      return false;
    }
    // A stencil-only format may leave both fields Undefined; they are required only when the
    // format has a depth part.
    if (fi.depth && (ds.depthCompare == CompareFunction::Undefined || ds.depthWriteEnabled == OptionalBool::Undefined)) {
      err = "depthCompare and depthWriteEnabled must be given for a depth format";
      return false;
    }
    p->hasDepth = true;
    p->depth = ds;
    p->writesDepthOrStencil = ds.depthWriteEnabled == OptionalBool::True;
  }
  p->multisample = desc->multisample;
  if (p->multisample.count == 0) p->multisample.count = 1;
  if (p->multisample.count != 1 && p->multisample.count != 4) {
    err = "multisample count must be 1 or 4";
    return false;
  }
  // A count of 0 has become 1 by now, so a descriptor that leaves the count at 0 cannot ask for
  // alphaToCoverage.
  if (p->multisample.alphaToCoverageEnabled && p->multisample.count == 1) {
    err = "alphaToCoverage needs multisampling";
    return false;
  }
  if (desc->fragment) {
    const FragmentState& fs = *desc->fragment;
    if (fs.targetCount > d->limits.maxColorAttachments) {
      err = "too many colour targets";
      return false;
    }
    for (size_t i = 0; i < fs.targetCount; i++) {
      const ColorTargetState& t = fs.targets[i];
      RenderPipelineObj::Target tg;
      tg.format = t.format;
      tg.mask = t.writeMask;
      // A target with an Undefined format skips the checks but is still stored below, so later
      // targets keep their index.
      if (t.format != TextureFormat::Undefined) {
        const FormatInfo& fi = formatInfo(t.format);
        if (!fi.renderable || fi.depth || fi.stencil) {
          err = "colour target " + std::to_string(i) + ": format " + std::string(ToString(t.format)) + " is not a renderable colour format";
          return false;
        }
        // The mask has four bits, one for each colour channel, so 0xF is the largest value that
        // passes.
        if (uint64_t(t.writeMask) > 0xF) {
          err = "colour target " + std::to_string(i) + ": writeMask has unknown bits";
          return false;
        }
        if (t.blend) {
          if (!fi.blendable) {
            err = "colour target " + std::to_string(i) + ": format " + std::string(ToString(t.format)) + " cannot blend";
            return false;
          }
          tg.blend = true;
          tg.blendState = *t.blend;
          for (const BlendComponent* c : {&t.blend->color, &t.blend->alpha}) {
            if (usesSrc1(c->srcFactor) || usesSrc1(c->dstFactor)) {
              if (!d->has(FeatureName::DualSourceBlending)) {
                err = "blend factors on the second source need feature DualSourceBlending";
                return false;
              }
              if (fs.targetCount != 1) {
                err = "dual-source blending allows only one colour target";
                return false;
              }
              // prepare stores stages in the order given, and buildRender puts the fragment stage
              // last, so back() is the one that must write the second source.
              const ShaderModuleObj::Entry* frag = p->stages.empty() ? nullptr : p->stages.back();
              if (!frag || frag->stage != ShaderStage::Fragment || !frag->secondSource) {
                err = "colour target " + std::to_string(i) +
                      ": a blend factor reads the second source, which the fragment stage does not write "
                      "(no @blend_src(1) output)";
                return false;
              }
            }
            // GL ignores the blend factors for min and max, so anything but One is refused instead
            // of having no effect. The factors must be spelled out, as Undefined is not One.
            if ((c->operation == BlendOperation::Min || c->operation == BlendOperation::Max) &&
                (c->srcFactor != BlendFactor::One || c->dstFactor != BlendFactor::One)) {
              err = "min and max blending need factors One";
              return false;
            }
          }
        }
      }
      p->targets.push_back(tg);
    }
  }
  if (p->targets.empty() && !p->hasDepth) {
    err = "a render pipeline needs a colour target or a depth-stencil state";
    return false;
  }
  return true;
}

// Returns an object whether or not the checks pass; valid and err tell the finish helper which it
// was, and that helper takes over the new object.
static RenderPipelineObj* buildRender(DeviceObj* d, const RenderPipelineDescriptor* desc, std::string& err) {
  auto* p = new RenderPipelineObj;
  p->device = Ref<DeviceObj>(d);
  p->label = labelOf(desc->label);
  bool ok;
  if (desc->fragment)
    ok = prepare(d, p, desc->layout, {{desc->vertex.module, desc->vertex.entryPoint, ShaderStage::Vertex},
                                     {desc->fragment->module, desc->fragment->entryPoint, ShaderStage::Fragment}}, err);
  else
    ok = prepare(d, p, desc->layout, {{desc->vertex.module, desc->vertex.entryPoint, ShaderStage::Vertex}}, err);
  // Order matters: validateRender looks into p->stages, which is complete only after prepare has
  // succeeded.
  if (ok) ok = validateRender(d, p, desc, err);
  if (!ok) p->valid = false;
  return p;
}

// Sync creation compiles at once; a refusal is a validation error and the
// handle an error object.
template <typename H, typename T>
static H finishSync(DeviceObj* d, T* p, std::string err) {
  // A pipeline refused earlier is not compiled and keeps the builder's message; for a valid one
  // the result of compile replaces err.
  if (p->valid) err = d->backend->compile(p);
  if (!err.empty()) {
    p->valid = false;
    d->validation(describe(p) + ": " + err);
  }
  return adopt<H>(p);
}

// Async creation answers through the callback only, refusals included.
template <typename H, typename T, typename Cb>
static Future finishAsync(DeviceObj* d, T* p, const std::string& err, CallbackMode mode, Cb cb) {
  InstanceObj* inst = d->instance.get();
  // No handle will be made for a refused pipeline, so it is released here. The message is built
  // first because describe still reads p.
  if (!p->valid) {
    std::string msg = describe(p) + ": " + err;
    release(p);
    // The closure owns a copy of msg, since a StringView only points at characters and the
    // callback may run after this function has returned.
    return inst->completed(mode, [cb, msg] { cb(CreatePipelineAsyncStatus::ValidationError, H(), StringView(msg)); });
  }
  // The event must exist before compileAsync starts, because a back end may call the lambda before
  // compileAsync returns, as the Null one does.
  Future f = inst->newEvent(mode);
  Ref<InstanceObj> keepInst(inst);
  // The lambda holds p as a bare pointer; the reference goes to the back end, which must keep it
  // until the lambda has run.
  d->backend->compileAsync(Ref<PipelineBase>(p, true), [keepInst, f, cb, p](std::string e) {
    if (!e.empty()) {
      std::string msg = describe(p) + ": " + e;
      keepInst->complete(f, [cb, msg] { cb(CreatePipelineAsyncStatus::ValidationError, H(), StringView(msg)); });
    } else {
      // The handle is made while the back end still holds p, then travels in the closure, so the
      // pipeline lives on until the callback receives it.
      H handle = wrap<H>(p);
      keepInst->complete(f, [cb, handle] { cb(CreatePipelineAsyncStatus::Success, handle, StringView("")); });
    }
  });
  return f;
}

RenderPipeline Device::CreateRenderPipeline(const RenderPipelineDescriptor* desc) const {
  std::string err;
  RenderPipelineObj* p = buildRender(obj_, desc, err);
  return finishSync<RenderPipeline>(obj_, p, err);
}

Future Device::CreateRenderPipelineAsync(const RenderPipelineDescriptor* desc, CallbackMode mode,
                                         CreateRenderPipelineAsyncCallback cb) const {
  std::string err;
  RenderPipelineObj* p = buildRender(obj_, desc, err);
  return finishAsync<RenderPipeline>(obj_, p, err, mode, cb);
}

static ComputePipelineObj* buildCompute(DeviceObj* d, const ComputePipelineDescriptor* desc, std::string& err) {
  auto* p = new ComputePipelineObj;
  p->device = Ref<DeviceObj>(d);
  p->label = labelOf(desc->label);
  if (!prepare(d, p, desc->layout, {{desc->compute.module, desc->compute.entryPoint, ShaderStage::Compute}}, err)) {
    p->valid = false;
  } else {
    // A successful prepare with one requested stage leaves exactly one in stages, so index 0 is
    // the compute entry point; its three workgroup sizes are copied.
    std::copy(p->stages[0]->workgroup, p->stages[0]->workgroup + 3, p->workgroup);
  }
  return p;
}

ComputePipeline Device::CreateComputePipeline(const ComputePipelineDescriptor* desc) const {
  std::string err;
  ComputePipelineObj* p = buildCompute(obj_, desc, err);
  return finishSync<ComputePipeline>(obj_, p, err);
}

Future Device::CreateComputePipelineAsync(const ComputePipelineDescriptor* desc, CallbackMode mode,
                                          CreateComputePipelineAsyncCallback cb) const {
  std::string err;
  ComputePipelineObj* p = buildCompute(obj_, desc, err);
  return finishAsync<ComputePipeline>(obj_, p, err, mode, cb);
}

static BindGroupLayout groupLayout(PipelineBase* p, uint32_t index) {
  DeviceObj* d = p->device.get();
  // valid comes first in the test, since a pipeline refused early in prepare has no layout to look
  // into.
  if (!p->valid || index >= p->layout->groups.size() || !p->layout->groups[index]) {
    d->validation(describe(p) + ": GetBindGroupLayout(" + std::to_string(index) + ") is outside its layout");
    // The caller gets an invalid layout object, not an empty handle, alongside the validation
    // error.
    auto* l = new BindGroupLayoutObj;
    l->device = Ref<DeviceObj>(d);
    l->valid = false;
    return adopt<BindGroupLayout>(l);
  }
  // The handle refers to the layout's own group object. This is how a caller reaches the groups
  // autoLayout derived, to build bind groups that match them.
  return wrap<BindGroupLayout>(p->layout->groups[index].get());
}

BindGroupLayout RenderPipeline::GetBindGroupLayout(uint32_t index) const { return groupLayout(obj_, index); }
BindGroupLayout ComputePipeline::GetBindGroupLayout(uint32_t index) const { return groupLayout(obj_, index); }

}  // namespace wgpu
