// Replaying a recorded command list on the device thread.
#include <algorithm>
#include <cstring>

#include "gl_backend.h"

namespace wgpu::detail::gl {

// Turns a recorded CommandList into OpenGL calls in list order. GLBackend::replay builds one
// Replayer per list, and run first gathers the immediate data of the draws and dispatches, then
// visits the commands one by one. Commands that set buffers, groups or pipelines record them or
// write them into GL state, and a draw or dispatch settles resource bindings and immediates just
// before its GL call. GL state outlives commands and passes, so beginRender resets what a pass
// must not inherit. The list must stay unchanged during the run, because the Replayer keeps
// pointers into it.
GLenum compareOf(CompareFunction c);

namespace {

// The Src1 factors read the fragment shader's second colour output, used for dual-source blending.
// A value with no case of its own becomes GL_ONE.
GLenum blendFactor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
    case BlendFactor::Src1: return GL_SRC1_COLOR;
    case BlendFactor::OneMinusSrc1: return GL_ONE_MINUS_SRC1_COLOR;
    case BlendFactor::Src1Alpha: return GL_SRC1_ALPHA;
    case BlendFactor::OneMinusSrc1Alpha: return GL_ONE_MINUS_SRC1_ALPHA;
    default: return GL_ONE;
  }
}

// GL ignores the blend factors for GL_MIN and GL_MAX. A value with no case of its own becomes
// GL_FUNC_ADD.
GLenum blendOp(BlendOperation o) {
  switch (o) {
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// GL_INCR and GL_DECR stop at the ends of the range, while the wrap forms go round: with 8 stencil
// bits, 255 plus one stays 255 or becomes 0. Values not listed keep the stencil as it is.
GLenum stencilOp(StencilOperation o) {
  switch (o) {
    case StencilOperation::Zero: return GL_ZERO;
    case StencilOperation::Replace: return GL_REPLACE;
    case StencilOperation::Invert: return GL_INVERT;
    case StencilOperation::IncrementClamp: return GL_INCR;
    case StencilOperation::DecrementClamp: return GL_DECR;
    case StencilOperation::IncrementWrap: return GL_INCR_WRAP;
    case StencilOperation::DecrementWrap: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum topology(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
  }
}

// Holds the state of one replay and is thrown away after it. It remembers on the CPU what GL takes
// only together with other state, such as the index offset and stencil reference, and what has to
// be applied again when the pipeline changes.
struct Replayer {
  Replayer(GLBackend& b, CommandList& l) : be(b), list(l) {}
  GLBackend& be;
  CommandList& list;
  // Render pass.
  GLuint fbo = 0;
  // Points at the command inside the list, and is non-null only between beginRender and endRender.
  const CmdBeginRender* pass = nullptr;
  RenderPipelineObj* rp = nullptr;
  ComputePipelineObj* cp = nullptr;
  PipelineBase* bound = nullptr;  // the pipeline whose bindings were applied
  BindGroupObj* groups[kGLGroups] = {};
  // Each pointer leads into list.offsets, at the first dynamic offset of the group with the same
  // index.
  const uint32_t* offsets[kGLGroups] = {};
  // Set when a group or a pipeline is set, and cleared once applyBindings has bound the resources.
  bool groupsDirty = true;
  GLenum indexType = GL_UNSIGNED_SHORT;
  // In bytes. A vertex array stores the index buffer without an offset, so each indexed draw adds
  // this one itself.
  uint64_t indexOffset = 0;
  uint32_t stencilRef = 0;
  // Immediates: every draw's block, uploaded once per command list.
  std::vector<uint32_t> immOffsets;
  // Position in immOffsets of the next draw or dispatch. It must advance for each of them, or
  // later draws would read another draw's block.
  size_t immDraw = 0;
  // The start value matches no slot in use, so the first block needed is bound.
  uint32_t lastImm = UINT32_MAX;

  // An array texture needs one layer picked out; without it GL would attach the whole array as a
  // layered attachment. baseMip picks the level in both cases.
  void attach(GLuint fb, GLenum point, TextureViewObj* v) {
    TextureObj* t = v->texture.get();
    GLuint tex = be.texture(t);
    if (be.target(t) == GL_TEXTURE_2D_ARRAY)
      glNamedFramebufferTextureLayer(fb, point, tex, GLint(v->baseMip), GLint(v->baseLayer));
    else
      glNamedFramebufferTexture(fb, point, tex, GLint(v->baseMip));
  }

  // The attachment point has to match the aspects of the format: both, depth alone, or stencil for
  // whatever has no depth.
  static GLenum depthPoint(TextureFormat f) {
    const FormatInfo& fi = formatInfo(f);
    return fi.depth && fi.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : fi.depth ? GL_DEPTH_ATTACHMENT : GL_STENCIL_ATTACHMENT;
  }

  // Builds a framebuffer for the pass, performs the load clears and then sets the dynamic state to
  // its defaults. The clears come first because they need the scissor test off and the write masks
  // fully open, and both are set again afterwards for drawing.
  void beginRender(const CmdBeginRender& c) {
    pass = &c;
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> draws;
    for (size_t i = 0; i < c.colors.size(); i++) {
      if (c.colors[i].view) {
        attach(fbo, GLenum(GL_COLOR_ATTACHMENT0 + i), c.colors[i].view);
        draws.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
      } else {
        // An empty slot keeps its place. Colours {A, none, B} give {COLOR0, NONE, COLOR2}, so
        // shader output 2 still reaches B.
        draws.push_back(GL_NONE);
      }
    }
    glNamedFramebufferDrawBuffers(fbo, GLsizei(draws.size()), draws.data());
    if (c.depth.view) attach(fbo, depthPoint(c.depth.view->format), c.depth.view);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // Scissoring clips clears as well, so a rectangle left from earlier work would leave part of
    // the attachment uncleared.
    glDisable(GL_SCISSOR_TEST);
    for (size_t i = 0; i < c.colors.size(); i++) {
      const AttachmentInfo& a = c.colors[i];
      if (!a.view || a.load != LoadOp::Clear) continue;
      // Clears obey the colour write mask, which an earlier pipeline may have narrowed.
      // setRenderPipeline sets the mask again for drawing.
      glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      GLFormat f = glFormat(a.view->format);
      // GL wants the clear call to match the component type: unsigned, signed, or float for
      // everything else, normalised formats included. In the integer cases the conversion drops a
      // fraction, so 3.7 clears to 3.
      if (f.integer && formatInfo(a.view->format).sample == TextureSampleType::Uint) {
        GLuint v[4] = {GLuint(a.clear.r), GLuint(a.clear.g), GLuint(a.clear.b), GLuint(a.clear.a)};
        glClearNamedFramebufferuiv(fbo, GL_COLOR, GLint(i), v);
      } else if (f.integer) {
        GLint v[4] = {GLint(a.clear.r), GLint(a.clear.g), GLint(a.clear.b), GLint(a.clear.a)};
        glClearNamedFramebufferiv(fbo, GL_COLOR, GLint(i), v);
      } else {
        GLfloat v[4] = {float(a.clear.r), float(a.clear.g), float(a.clear.b), float(a.clear.a)};
        glClearNamedFramebufferfv(fbo, GL_COLOR, GLint(i), v);
      }
    }
    if (c.depth.view) {
      const FormatInfo& fi = formatInfo(c.depth.view->format);
      // An aspect is cleared only if the format has it, its load operation is Clear and the pass
      // may write to it.
      bool clearDepth = fi.depth && c.depth.depthLoad == LoadOp::Clear && !c.depth.depthReadOnly;
      bool clearStencil = fi.stencil && c.depth.stencilLoad == LoadOp::Clear && !c.depth.stencilReadOnly;
      // Depth and stencil clears also obey their write masks, so both are opened whatever the last
      // pipeline left.
      glDepthMask(GL_TRUE);
      glStencilMask(0xFF);
      // When both aspects are cleared, one call handles the packed buffer. Otherwise only the
      // requested aspect is touched and the other keeps its contents.
      if (clearDepth && clearStencil) glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, c.depth.depthClear, GLint(c.depth.stencilClear));
      else if (clearDepth) glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &c.depth.depthClear);
      else if (clearStencil) {
        GLint s = GLint(c.depth.stencilClear);
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
      }
    }
    glEnable(GL_SCISSOR_TEST);
    // The scissor test stays on for the whole pass, so "no scissor" is a rectangle the size of the
    // pass, in force until a CmdScissor narrows it.
    glScissor(0, 0, GLsizei(c.width), GLsizei(c.height));
    glViewport(0, 0, GLsizei(c.width), GLsizei(c.height));
    glDepthRangef(0, 1);
    glBlendColor(0, 0, 0, 0);
    stencilRef = 0;
    // Until a pipeline is set in this pass, vertex and index buffers are only remembered, and
    // applyStencilRef returns early.
    rp = nullptr;
    vbFor = nullptr;  // vertex buffers are the pass's: set them again on the next draw
    std::fill(std::begin(pendingVB), std::end(pendingVB), CmdSetVertexBuffer{});
    pendingIndex = {};
    bound = nullptr;
    std::fill(std::begin(groups), std::end(groups), nullptr);
  }

  // Resolves multisampled colours, then discards what need not be stored, then deletes the
  // framebuffer. The textures themselves are untouched by that delete.
  void endRender() {
    const CmdBeginRender& c = *pass;
    // A blit is clipped by the scissor test too, so a leftover rectangle would resolve only part
    // of the image.
    glDisable(GL_SCISSOR_TEST);
    for (size_t i = 0; i < c.colors.size(); i++) {
      const AttachmentInfo& a = c.colors[i];
      if (!a.view || !a.resolve) continue;
      GLuint dst;
      glCreateFramebuffers(1, &dst);
      attach(dst, GL_COLOR_ATTACHMENT0, a.resolve);
      glNamedFramebufferDrawBuffer(dst, GL_COLOR_ATTACHMENT0);
      glNamedFramebufferReadBuffer(fbo, GLenum(GL_COLOR_ATTACHMENT0 + i));
      // A blit from a multisampled to a single-sampled framebuffer averages the samples. GL
      // demands equal source and destination sizes for it, hence the same rectangle twice.
      glBlitNamedFramebuffer(fbo, dst, 0, 0, GLint(c.width), GLint(c.height), 0, 0, GLint(c.width), GLint(c.height),
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glDeleteFramebuffers(1, &dst);
    }
    std::vector<GLenum> discard;
    for (size_t i = 0; i < c.colors.size(); i++)
      if (c.colors[i].view && c.colors[i].store == StoreOp::Discard) discard.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    if (c.depth.view && c.depth.depthStore == StoreOp::Discard && !c.depth.depthReadOnly) discard.push_back(depthPoint(c.depth.view->format));
    // This must follow the resolves: after it the discarded attachments have undefined contents
    // and could no longer be read.
    if (!discard.empty()) glInvalidateNamedFramebufferData(fbo, GLsizei(discard.size()), discard.data());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    fbo = 0;
    glEnable(GL_SCISSOR_TEST);
    pass = nullptr;
  }

  // GL keeps the stencil reference in the stencil function, so it is set
  // with the pipeline's compare functions.
  void applyStencilRef() {
    // Without a pipeline that uses stencil there is nothing to set yet. stencilRef is kept, and
    // setRenderPipeline calls this again, so the reference may be recorded before the pipeline.
    if (!rp || !rp->hasDepth || !formatInfo(rp->depth.format).stencil) return;
    const DepthStencilState& ds = rp->depth;
    glStencilFuncSeparate(GL_FRONT, compareOf(ds.stencilFront.compare), GLint(stencilRef), ds.stencilReadMask);
    glStencilFuncSeparate(GL_BACK, compareOf(ds.stencilBack.compare), GLint(stencilRef), ds.stencilReadMask);
  }

  // Writes the pipeline's fixed-function state into the context. The branches that disable
  // something matter as much as the others, since GL keeps whatever the previous pipeline turned
  // on.
  void setRenderPipeline(RenderPipelineObj* p) {
    rp = p;
    glUseProgram(p->program);
    glBindVertexArray(p->vao);
    const PrimitiveState& pr = p->primitive;
    if (pr.cullMode == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(pr.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(pr.frontFace == FrontFace::CW ? GL_CW : GL_CCW);
    // Depth clamping switches off clipping at the near and far planes and limits the depth value
    // instead.
    if (pr.unclippedDepth) glEnable(GL_DEPTH_CLAMP);
    else glDisable(GL_DEPTH_CLAMP);
    if (p->hasDepth) {
      const DepthStencilState& ds = p->depth;
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(compareOf(ds.depthCompare));
      // Only an explicit True enables depth writes; an undefined value counts as false.
      glDepthMask(ds.depthWriteEnabled == OptionalBool::True ? GL_TRUE : GL_FALSE);
      bool stencil = formatInfo(ds.format).stencil;
      if (stencil) {
        glEnable(GL_STENCIL_TEST);
        applyStencilRef();
        glStencilOpSeparate(GL_FRONT, stencilOp(ds.stencilFront.failOp), stencilOp(ds.stencilFront.depthFailOp), stencilOp(ds.stencilFront.passOp));
        glStencilOpSeparate(GL_BACK, stencilOp(ds.stencilBack.failOp), stencilOp(ds.stencilBack.depthFailOp), stencilOp(ds.stencilBack.passOp));
        glStencilMask(ds.stencilWriteMask);
      } else {
        glDisable(GL_STENCIL_TEST);
      }
      // Either part alone is enough to need the offset. GL multiplies the first argument by the
      // polygon's slope and the second by the smallest depth step.
      if (ds.depthBias || ds.depthBiasSlopeScale) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(ds.depthBiasSlopeScale, float(ds.depthBias));  // the clamp needs GL 4.6
      } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
      }
    } else {
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_STENCIL_TEST);
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    for (size_t i = 0; i < p->targets.size(); i++) {
      auto& t = p->targets[i];
      GLuint idx = GLuint(i);
      if (t.blend) {
        glEnablei(GL_BLEND, idx);
        glBlendEquationSeparatei(idx, blendOp(t.blendState.color.operation), blendOp(t.blendState.alpha.operation));
        glBlendFuncSeparatei(idx, blendFactor(t.blendState.color.srcFactor), blendFactor(t.blendState.color.dstFactor),
                             blendFactor(t.blendState.alpha.srcFactor), blendFactor(t.blendState.alpha.dstFactor));
      } else {
        glDisablei(GL_BLEND, idx);
      }
      // Bits 0 to 3 stand for red, green, blue and alpha. A mask of 5 lets only red and blue
      // through.
      uint64_t m = uint64_t(t.mask);
      glColorMaski(idx, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    }
    // Alpha to coverage and the sample mask matter only with several samples, so they are turned
    // off for single-sampled pipelines.
    if (p->multisample.count > 1) {
      glEnable(GL_MULTISAMPLE);
      glEnable(GL_SAMPLE_MASK);
      glSampleMaski(0, p->multisample.mask);
      if (p->multisample.alphaToCoverageEnabled) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
      else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
      glDisable(GL_SAMPLE_MASK);
      glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    // Another pipeline may map the same groups to different GL binding points, so they must be
    // bound again even if no group changed.
    groupsDirty = true;
  }

  // Binds every resource the pipeline's layout names, from the groups set.
  void applyBindings(PipelineBase* p) {
    // Consecutive draws with the same pipeline and groups skip all the binding work below.
    if (!groupsDirty && bound == p) return;
    const GLBindingMap& map = p->bindings;
    for (auto& b : map.buffers) {
      BindGroupObj* g = b.group < kGLGroups ? groups[b.group] : nullptr;
      // A group that is not set is skipped, and so is a binding it lacks. The GL binding point
      // then keeps what it had.
      if (!g) continue;
      const BindGroupObj::Entry* e = g->find(b.binding);
      const LayoutEntry* le = g->layout->find(b.binding);
      if (!e || !le || !e->buffer) continue;
      // A dynamic buffer adds the offset given with the group to the one stored in the entry. An
      // entry offset of 256 and a dynamic offset of 512 bind from byte 768.
      uint64_t off = e->offset + (le->dynamic ? offsets[b.group][le->dynamicIndex] : 0);
      glBindBufferRange(b.storage ? GL_SHADER_STORAGE_BUFFER : GL_UNIFORM_BUFFER, b.glIndex, be.buffer(e->buffer.get()),
                        GLintptr(off), GLsizeiptr(e->size));
    }
    for (size_t u = 0; u < map.units.size(); u++) {
      // The shader sees combined texture units, so each unit joins a texture and a sampler that
      // may come from different groups.
      auto& unit = map.units[u];
      BindGroupObj* g = unit.texGroup < kGLGroups ? groups[unit.texGroup] : nullptr;
      const BindGroupObj::Entry* te = g ? g->find(unit.texBinding) : nullptr;
      if (te && te->view) glBindTextureUnit(GLuint(u), be.sampledView(te->view.get()));
      SamplerObj* s = nullptr;
      if (unit.hasSampler) {
        BindGroupObj* sg = unit.sampGroup < kGLGroups ? groups[unit.sampGroup] : nullptr;
        const BindGroupObj::Entry* se = sg ? sg->find(unit.sampBinding) : nullptr;
        if (se) s = se->sampler.get();
      }
      // Binding 0 removes a sampler left by an earlier pipeline, which would otherwise override
      // the texture's own parameters.
      glBindSampler(GLuint(u), s ? be.sampler(s) : 0);
    }
    bound = p;
    groupsDirty = false;
  }

  // Consumes one entry of immOffsets per draw or dispatch, in the order gatherImmediates wrote
  // them. A pipeline that has no immediate block still uses up its entry.
  void applyImmediates(PipelineBase* p) {
    if (p->bindings.immediateBlock.empty() || immDraw >= immOffsets.size()) {
      immDraw++;
      return;
    }
    uint32_t off = immOffsets[immDraw++];
    // Draws whose immediates did not change share a slot, so the buffer range is bound only when
    // the offset moves.
    if (off != lastImm) {
      glBindBufferRange(GL_UNIFORM_BUFFER, kGLImmediateBinding, be.immBuffer_, GLintptr(off), 64);
      lastImm = off;
    }
  }

  // Gathers each draw's immediate block (only changed ones get a new
  // slot) and uploads them all before the list runs.
  void gatherImmediates() {
    uint8_t current[64] = {};
    bool dirty = true;
    std::vector<uint8_t> blob;
    // Rounds the 64-byte block up to the uniform buffer offset alignment, because GL rejects a
    // binding at an unaligned offset. An alignment of 256 gives a stride of 256, and one of 16
    // gives 64.
    uint32_t stride = uint32_t((64 + be.uboAlign_ - 1) / be.uboAlign_ * be.uboAlign_);
    for (auto& c : list.commands) {
      if (auto* im = std::get_if<CmdImmediates>(&c)) {
        // Overwrites only the range the command names; the other bytes keep their earlier values
        // within the pass.
        std::memcpy(current + im->offset, list.bytes.data() + im->first, im->size);
        dirty = true;
      } else if (std::holds_alternative<CmdBeginRender>(c) || std::holds_alternative<CmdBeginCompute>(c)) {
        // Each pass starts from zeroed immediates, so values set in the pass before do not leak
        // into it.
        std::memset(current, 0, sizeof current);
        dirty = true;
      } else if (std::holds_alternative<CmdDraw>(c) || std::holds_alternative<CmdDrawIndexed>(c) ||
                 std::holds_alternative<CmdDispatch>(c)) {
        if (dirty) {
          blob.resize(blob.size() + stride);
          std::memcpy(blob.data() + blob.size() - stride, current, 64);
          dirty = false;
        }
        // The last slot in the blob is the current one. With a stride of 256, the commands set,
        // draw, draw, set, draw record offsets 0, 0 and 256.
        immOffsets.push_back(uint32_t(blob.size() - stride));
      }
    }
    // An empty blob means the list has no draw or dispatch, so nothing will look for an offset.
    if (blob.empty()) return;
    if (!be.immBuffer_ || be.immCapacity_ < blob.size()) {
      if (be.immBuffer_) glDeleteBuffers(1, &be.immBuffer_);
      // Starting at 64 KiB or more lets most short lists reuse the buffer without allocating a
      // larger one.
      be.immCapacity_ = std::max(blob.size(), size_t(1) << 16);
      glCreateBuffers(1, &be.immBuffer_);
      glNamedBufferData(be.immBuffer_, GLsizeiptr(be.immCapacity_), nullptr, GL_STREAM_DRAW);
    } else {
      // Orphan: draws of the previous list may still read the old store.
      glNamedBufferData(be.immBuffer_, GLsizeiptr(be.immCapacity_), nullptr, GL_STREAM_DRAW);
    }
    glNamedBufferSubData(be.immBuffer_, 0, GLsizeiptr(blob.size()), blob.data());
  }

  void copyBufferToTexture(const CmdCopyBufferToTexture& c) {
    const FormatInfo& fi = formatInfo(c.dst.texture->desc.format);
    GLuint buf = be.buffer(c.buffer);
    if (fi.compressed) {
      // Compressed uploads from a buffer go through the CPU, so the same
      // repacking as WriteTexture applies.
      std::vector<uint8_t> data(size_t(c.buffer->size));
      // Reads the buffer from its start, since c.layout still carries the copy's offset and is
      // passed on with the data.
      glGetNamedBufferSubData(buf, 0, GLsizeiptr(data.size()), data.data());
      be.uploadTexture(c.dst, data.data(), c.layout, c.size);
      return;
    }
    GLuint tex = be.texture(c.dst.texture);
    GLFormat f = glFormat(c.dst.texture->desc.format);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buf);
    // GL counts the row length in texels, not bytes: 256 bytes per row at 4 bytes per texel give
    // 64. Zero tells GL to take the width of the copy.
    uint32_t bpr = c.layout.bytesPerRow == kCopyStrideUndefined ? 0 : c.layout.bytesPerRow / fi.blockBytes;
    uint32_t rpi = c.layout.rowsPerImage == kCopyStrideUndefined ? 0 : c.layout.rowsPerImage;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bpr));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(rpi));
    // While an unpack buffer is bound, GL reads the pointer argument as a byte offset into that
    // buffer.
    auto* ptr = reinterpret_cast<const void*>(uintptr_t(c.layout.offset));
    if (be.target(c.dst.texture) == GL_TEXTURE_2D_ARRAY)
      glTextureSubImage3D(tex, GLint(c.dst.mip), GLint(c.dst.origin.x), GLint(c.dst.origin.y), GLint(c.dst.origin.z), GLsizei(c.size.width),
                          GLsizei(c.size.height), GLsizei(c.size.depthOrArrayLayers), f.format, f.type, ptr);
    else
      glTextureSubImage2D(tex, GLint(c.dst.mip), GLint(c.dst.origin.x), GLint(c.dst.origin.y), GLsizei(c.size.width),
                          GLsizei(c.size.height), f.format, f.type, ptr);
    // The binding and the pixel store values belong to the whole context. Left set, they would
    // make a later upload from CPU memory read from this buffer with the wrong pitch.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  }

  void copyTextureToBuffer(const CmdCopyTextureToBuffer& c) {
    TextureObj* t = c.src.texture;
    const FormatInfo& fi = formatInfo(t->desc.format);
    GLFormat f = glFormat(t->desc.format);
    GLenum format = f.format, type = f.type;
    uint32_t texel = fi.blockBytes;
    // A packed format is read one aspect at a time: stencil as one byte per texel, and for any
    // other aspect value depth as a 4-byte float. texel must follow, because the row length is
    // computed from it.
    if (fi.depth && fi.stencil) {
      if (c.src.aspect == TextureAspect::StencilOnly) {
        format = GL_STENCIL_INDEX;
        type = GL_UNSIGNED_BYTE;
        texel = 1;
      } else {
        format = GL_DEPTH_COMPONENT;
        type = GL_FLOAT;
        texel = 4;
      }
    }
    GLuint buf = be.buffer(c.buffer);
    // Makes earlier shader writes to the texture and the buffer visible to the transfers below.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT);
    if (fi.compressed) {
      // Blocks come back tight through the CPU, then go row by row into the
      // buffer at the copy's pitch.
      uint32_t rows = (c.size.height + 3) / 4, rowBytes = (c.size.width + 3) / 4 * fi.blockBytes;
      // Without an explicit pitch the buffer rows and layers are as tight as the blocks read back.
      uint32_t bpr = c.layout.bytesPerRow == kCopyStrideUndefined ? rowBytes : c.layout.bytesPerRow;
      uint32_t rpi = c.layout.rowsPerImage == kCopyStrideUndefined ? rows : c.layout.rowsPerImage;
      std::vector<uint8_t> tight(size_t(rowBytes) * rows * c.size.depthOrArrayLayers);
      glGetCompressedTextureSubImage(be.texture(t), GLint(c.src.mip), GLint(c.src.origin.x), GLint(c.src.origin.y), GLint(c.src.origin.z),
                                     GLsizei(c.size.width), GLsizei(c.size.height), GLsizei(c.size.depthOrArrayLayers),
                                     GLsizei(tight.size()), tight.data());
      // For a 10x10 copy with 16-byte blocks there are 3 block rows of 48 bytes. At a pitch of 256
      // and 3 rows per image, layer 1, row 2 is read from byte 240 of tight and written 1280 bytes
      // past the layout offset.
      for (uint32_t z = 0; z < c.size.depthOrArrayLayers; z++)
        for (uint32_t y = 0; y < rows; y++)
          glNamedBufferSubData(buf, GLintptr(c.layout.offset + (uint64_t(z) * rpi + y) * bpr), rowBytes,
                               tight.data() + (size_t(z) * rows + y) * rowBytes);
      return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buf);
    uint32_t bpr = c.layout.bytesPerRow == kCopyStrideUndefined ? 0 : c.layout.bytesPerRow / texel;
    uint32_t rpi = c.layout.rowsPerImage == kCopyStrideUndefined ? 0 : c.layout.rowsPerImage;
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(bpr));
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, GLint(rpi));
    // The size argument is the room left in the buffer after the offset, which lets GL refuse a
    // read that would not fit.
    glGetTextureSubImage(be.texture(t), GLint(c.src.mip), GLint(c.src.origin.x), GLint(c.src.origin.y), GLint(c.src.origin.z),
                         GLsizei(c.size.width), GLsizei(c.size.height), GLsizei(c.size.depthOrArrayLayers), format, type,
                         GLsizei(c.buffer->size - c.layout.offset), reinterpret_cast<void*>(uintptr_t(c.layout.offset)));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
  }

  void run() {
    // Has to run before the first command: it replaces the buffer's storage and fills the offsets
    // that the draws consume.
    gatherImmediates();
    for (auto& cmd : list.commands) {
      // The branch is chosen at compile time for each command type. CmdImmediates has an empty one
      // because gatherImmediates has already handled it.
      std::visit(
          [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, CmdBeginRender>) {
              beginRender(c);
            } else if constexpr (std::is_same_v<T, CmdEndRender>) {
              endRender();
            } else if constexpr (std::is_same_v<T, CmdBeginCompute>) {
              // A compute pass inherits neither pipeline nor groups from the pass before it.
              cp = nullptr;
              bound = nullptr;
              std::fill(std::begin(groups), std::end(groups), nullptr);
            } else if constexpr (std::is_same_v<T, CmdEndCompute>) {
            } else if constexpr (std::is_same_v<T, CmdSetRenderPipeline>) {
              setRenderPipeline(c.pipeline);
            } else if constexpr (std::is_same_v<T, CmdSetComputePipeline>) {
              cp = c.pipeline;
              glUseProgram(cp->program);
              groupsDirty = true;
            } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
              if (c.index < kGLGroups) {
                groups[c.index] = c.group;
                // Keeps a pointer rather than a copy, valid as long as list.offsets does not grow.
                offsets[c.index] = list.offsets.data() + c.firstOffset;
                groupsDirty = true;
              }
            } else if constexpr (std::is_same_v<T, CmdSetVertexBuffer>) {
              // Written straight into the current pipeline's vertex array. The copy in pendingVB
              // serves a pipeline set later, including the first one of the pass.
              if (rp && c.slot < rp->vertexBuffers.size())
                glVertexArrayVertexBuffer(rp->vao, c.slot, be.buffer(c.buffer), GLintptr(c.offset), GLsizei(rp->vertexBuffers[c.slot].stride));
              pendingVB[c.slot] = c;
            } else if constexpr (std::is_same_v<T, CmdSetIndexBuffer>) {
              if (rp) glVertexArrayElementBuffer(rp->vao, be.buffer(c.buffer));
              pendingIndex = c;
              indexType = c.format == IndexFormat::Uint32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
              indexOffset = c.offset;
            } else if constexpr (std::is_same_v<T, CmdViewport>) {
              // The indexed call takes floats, so a fractional viewport is kept, which glViewport
              // would not allow.
              glViewportIndexedf(0, c.x, c.y, c.w, c.h);
              glDepthRangef(c.minDepth, c.maxDepth);
            } else if constexpr (std::is_same_v<T, CmdScissor>) {
              glScissor(GLint(c.x), GLint(c.y), GLsizei(c.w), GLsizei(c.h));
            } else if constexpr (std::is_same_v<T, CmdBlendConstant>) {
              glBlendColor(float(c.color.r), float(c.color.g), float(c.color.b), float(c.color.a));
            } else if constexpr (std::is_same_v<T, CmdStencilRef>) {
              stencilRef = c.ref;
              applyStencilRef();
            } else if constexpr (std::is_same_v<T, CmdImmediates>) {
            } else if constexpr (std::is_same_v<T, CmdDraw>) {
              prepareDraw();
              glDrawArraysInstancedBaseInstance(topology(rp->primitive.topology), GLint(c.firstVertex), GLsizei(c.vertexCount),
                                                GLsizei(c.instanceCount), c.firstInstance);
            } else if constexpr (std::is_same_v<T, CmdDrawIndexed>) {
              prepareDraw();
              // firstIndex counts indices and GL wants bytes. With a buffer offset of 128, 16-bit
              // indices and firstIndex 6, the draw starts at byte 140.
              uint32_t isz = indexType == GL_UNSIGNED_INT ? 4 : 2;
              glDrawElementsInstancedBaseVertexBaseInstance(
                  topology(rp->primitive.topology), GLsizei(c.indexCount), indexType,
                  reinterpret_cast<const void*>(uintptr_t(indexOffset + uint64_t(c.firstIndex) * isz)), GLsizei(c.instanceCount),
                  c.baseVertex, c.firstInstance);
            } else if constexpr (std::is_same_v<T, CmdDispatch>) {
              applyBindings(cp);
              applyImmediates(cp);
              glDispatchCompute(c.x, c.y, c.z);
              // GL does not order shader storage writes against later commands by itself, so
              // whatever reads the results next needs this barrier.
              glMemoryBarrier(GL_ALL_BARRIER_BITS);
            } else if constexpr (std::is_same_v<T, CmdCopyBufferToBuffer>) {
              glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
              glCopyNamedBufferSubData(be.buffer(c.src), be.buffer(c.dst), GLintptr(c.srcOffset), GLintptr(c.dstOffset), GLsizeiptr(c.size));
            } else if constexpr (std::is_same_v<T, CmdCopyBufferToTexture>) {
              copyBufferToTexture(c);
            } else if constexpr (std::is_same_v<T, CmdCopyTextureToBuffer>) {
              copyTextureToBuffer(c);
            } else if constexpr (std::is_same_v<T, CmdCopyTextureToTexture>) {
              // Copies the raw texel or block data between the images without converting it.
              glCopyImageSubData(be.texture(c.src.texture), be.target(c.src.texture), GLint(c.src.mip), GLint(c.src.origin.x),
                                 GLint(c.src.origin.y), GLint(c.src.origin.z), be.texture(c.dst.texture), be.target(c.dst.texture),
                                 GLint(c.dst.mip), GLint(c.dst.origin.x), GLint(c.dst.origin.y), GLint(c.dst.origin.z),
                                 GLsizei(c.size.width), GLsizei(c.size.height), GLsizei(c.size.depthOrArrayLayers));
            }
          },
          cmd);
    }
    glUseProgram(0);
  }

  // Vertex and index buffers live in the pipeline's vertex array: set into
  // the current one as they come, re-applied on a pipeline change.
  CmdSetVertexBuffer pendingVB[8] = {};
  CmdSetIndexBuffer pendingIndex = {};
  // The pipeline whose vertex array last received the pending buffers in prepareDraw. Null makes
  // the next draw apply them.
  RenderPipelineObj* vbFor = nullptr;
  // The last step before a draw. Buffers go into the vertex array first, then resources and
  // immediates are bound for the same pipeline.
  void prepareDraw() {
    if (vbFor != rp) {
      // The stride belongs to the pipeline and not to the buffer command, so the same buffer may
      // need a different stride here. Slots the pipeline does not declare are left out.
      for (uint32_t s = 0; s < 8 && s < rp->vertexBuffers.size(); s++)
        if (pendingVB[s].buffer)
          glVertexArrayVertexBuffer(rp->vao, s, be.buffer(pendingVB[s].buffer), GLintptr(pendingVB[s].offset),
                                    GLsizei(rp->vertexBuffers[s].stride));
      if (pendingIndex.buffer) glVertexArrayElementBuffer(rp->vao, be.buffer(pendingIndex.buffer));
      vbFor = rp;
    }
    applyBindings(rp);
    applyImmediates(rp);
  }
};

}  // namespace

void GLBackend::replay(CommandList& list) {
  // GL calls act on the context current on the calling thread, so a replay from another thread
  // would not reach this device's context.
  checkThread();
  Replayer r(*this, list);
  r.run();
}

}  // namespace wgpu::detail::gl
