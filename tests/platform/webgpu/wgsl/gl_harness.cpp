/*
 * Runs translated GLSL on a real GL context and hands back pixels or buffer words for tests to
 * compare. init has to succeed first, since the other calls issue GL commands on the thread's
 * current context. link then turns stage sources into a program, and render or dispatch binds the
 * fixed test inputs where the translation result places them, runs the program and reads the
 * output back. Input buffers, textures and samplers live for one run, while the context and its
 * clip settings last for the process.
 */
#include "gl_harness.h"

#include "inputs.h"
#include "webgpu/gl/gl_backend.h"

namespace glh {
namespace {

// Remembers the single attempt to make a context, so a failure is reported again with its first
// reason and not retried.
struct Egl {
  bool tried = false;
  bool ok = false;
  std::string error;
};
Egl g_egl;

// The context has to come first, because both settings below are state of the current context. No
// draw sets them again, so later renders rely on them.
bool setUp(std::string& error) {
  // The WebGPU layer's own surfaceless context; kept for the process.
  if (!wgpu::detail::gl::createContext(nullptr, error)) return false;
  // WebGPU's conventions: upper-left origin, depth in [0, 1].
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Flat inputs take the first vertex's value, as WebGPU's default "first".
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  return true;
}

// The length GL reports includes the terminating null, so a non-empty log ends in a null
// character; a length of zero gives an empty string.
std::string shaderLog(GLuint s) {
  GLint len = 0;
  glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
  std::string log(static_cast<size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) glGetShaderInfoLog(s, len, nullptr, log.data());
  return log;
}

GLuint buffer(const void* data, size_t size) {
  GLuint b;
  glCreateBuffers(1, &b);
  glNamedBufferData(b, static_cast<GLsizeiptr>(size), data, GL_STATIC_DRAW);
  return b;
}

// Inputs and output of group 0 at the binding points the translator chose.
struct Bound {
  std::vector<GLuint> buffers, textures, samplers;
  // Also held in buffers, so the destructor frees it once through that list. Zero means the
  // program reported no output binding.
  GLuint out = 0;
  ~Bound() {
    if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    if (!samplers.empty()) glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
  }
};

// Follows the translator's glBinding, not the WGSL binding number, which only selects what to
// bind. outWords sizes the zeroed output: render passes 64, dispatch its caller's count.
void bindInputs(const wgsl::Result& r, size_t outWords, Bound& b) {
  auto words = wgsl_test::patternWords();
  for (const wgsl::Resource& res : r.resources) {
    if (res.group != 0) continue;
    if (res.binding == 0 || res.binding == 1) {
      GLuint buf = buffer(words.data(), sizeof words);
      b.buffers.push_back(buf);
      glBindBufferBase(res.binding == 0 ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER, res.glBinding, buf);
    } else if (res.binding == 4) {
      std::vector<uint32_t> zero(outWords, 0);
      b.out = buffer(zero.data(), zero.size() * 4);
      b.buffers.push_back(b.out);
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, res.glBinding, b.out);
    }
  }
  // The block is filled from the start of the 256-byte pattern, so its size must not exceed 256.
  if (r.immediate.size) {
    GLuint buf = buffer(words.data(), r.immediate.size);
    b.buffers.push_back(buf);
    glBindBufferBase(GL_UNIFORM_BUFFER, r.immediate.glBinding, buf);
  }
  GLuint tex = 0, samp = 0;
  for (const wgsl::CombinedSampler& c : r.combinedSamplers) {
    if (c.textureGroup != 0 || c.textureBinding != 2) continue;
    // Made for the first matching pair and shared by the rest, so a texture used with two samplers
    // is bound to two units but created once.
    if (!tex) {
      auto texels = wgsl_test::textureBytes();
      glCreateTextures(GL_TEXTURE_2D, 1, &tex);
      glTextureStorage2D(tex, 1, GL_RGBA8, 4, 4);
      glTextureSubImage2D(tex, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      b.textures.push_back(tex);
      glCreateSamplers(1, &samp);
      glSamplerParameteri(samp, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glSamplerParameteri(samp, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glSamplerParameteri(samp, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(samp, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      b.samplers.push_back(samp);
    }
    glBindTextureUnit(c.glUnit, tex);
    // A pair without a sampler binds 0, which clears a sampler object that an earlier run left on
    // this unit.
    glBindSampler(c.glUnit, c.samplerBinding ? samp : 0);
  }
}

// Leaves error untouched on success, so a caller that passes an empty string can take a non-empty
// one as failure.
bool glOk(std::string& error, const char* what) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return true;
  error = std::string(what) + ": GL error " + std::to_string(e);
  return false;
}

}  // namespace

bool init(std::string& error) {
  if (!g_egl.tried) {
    g_egl.tried = true;
    g_egl.ok = setUp(g_egl.error);
  }
  error = g_egl.error;
  return g_egl.ok;
}

// Compiles each stage even after one has failed, so the log gathers the errors of them all, and
// links only when all compiled. After a failure id still names a program, which destroy has to
// free.
Program link(const std::vector<std::pair<unsigned, std::string>>& stages) {
  Program p;
  p.id = glCreateProgram();
  std::vector<GLuint> shaders;
  bool compiled = true;
  for (auto& [type, src] : stages) {
    GLuint s = glCreateShader(type);
    const char* text = src.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      compiled = false;
      p.log += shaderLog(s);
    }
    glAttachShader(p.id, s);
    shaders.push_back(s);
  }
  if (compiled) {
    glLinkProgram(p.id);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
      GLint len = 0;
      glGetProgramiv(p.id, GL_INFO_LOG_LENGTH, &len);
      std::string log(static_cast<size_t>(len > 0 ? len : 0), '\0');
      if (len > 0) glGetProgramInfoLog(p.id, len, nullptr, log.data());
      p.log += log;
    }
    p.ok = ok != 0;
  }
  // Deleting an attached shader only marks it; GL frees it once the program that holds it is gone.
  for (GLuint s : shaders) glDeleteShader(s);
  return p;
}

void destroy(Program& p) {
  if (p.id) glDeleteProgram(p.id);
  p.id = 0;
}

std::vector<uint8_t> render(const Program& p, const wgsl::Result& r, const Draw& d, std::string& error) {
  GLuint fbo, color, depth = 0, vao;
  bool ms = d.samples > 1;
  GLenum target = ms ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  glCreateFramebuffers(1, &fbo);
  glCreateTextures(target, 1, &color);
  if (ms)
    glTextureStorage2DMultisample(color, d.samples, GL_RGBA8, d.size, d.size, GL_TRUE);
  else
    glTextureStorage2D(color, 1, GL_RGBA8, d.size, d.size);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
  if (d.depthLess) {
    glCreateTextures(target, 1, &depth);
    if (ms)
      glTextureStorage2DMultisample(depth, d.samples, GL_DEPTH_COMPONENT32F, d.size, d.size, GL_TRUE);
    else
      glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, d.size, d.size);
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, depth, 0);
  }
  glCreateVertexArrays(1, &vao);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, d.size, d.size);
  const float clear[4] = {0, 0, 0, 0};
  glClearNamedFramebufferfv(fbo, GL_COLOR, 0, clear);
  if (d.depthLess) {
    float half = 0.5f;
    // The depth mask also governs clears, so it must be on before the clear below. With 0.5 stored
    // and GL_LESS, a fragment at 0.25 passes and one at 0.5 or 0.75 does not.
    glDepthMask(GL_TRUE);
    glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &half);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  if (d.dualSource) {
    glEnable(GL_BLEND);
    // Gives src0 * src1 + dst * 0, so the second output scales the first and the background drops
    // out where a fragment lands.
    glBlendFuncSeparate(GL_SRC1_COLOR, GL_ZERO, GL_SRC1_ALPHA, GL_ZERO);
  } else {
    glDisable(GL_BLEND);
  }
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  Bound b;
  bindInputs(r, 64, b);
  glUseProgram(p.id);
  glBindVertexArray(vao);
  glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, d.vertices, d.instances, static_cast<GLuint>(d.firstInstance));
  std::vector<uint8_t> px(static_cast<size_t>(d.size * d.size * 4));
  GLuint resolveFbo = 0, resolved = 0;
  // glReadPixels cannot read a multisampled framebuffer, so the samples are first resolved into a
  // single-sample texture of the same size, which is then bound for reading.
  if (ms) {
    glCreateFramebuffers(1, &resolveFbo);
    glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
    glTextureStorage2D(resolved, 1, GL_RGBA8, d.size, d.size);
    glNamedFramebufferTexture(resolveFbo, GL_COLOR_ATTACHMENT0, resolved, 0);
    glBlitNamedFramebuffer(fbo, resolveFbo, 0, 0, d.size, d.size, 0, 0, d.size, d.size, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, d.size, d.size, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  if (ms) {
    glDeleteFramebuffers(1, &resolveFbo);
    glDeleteTextures(1, &resolved);
  }
  glOk(error, "draw");
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteTextures(1, &color);
  if (depth) glDeleteTextures(1, &depth);
  glDeleteFramebuffers(1, &fbo);
  return px;
}

std::vector<uint32_t> dispatch(const Program& p, const wgsl::Result& r, int groups, size_t words, std::string& error) {
  Bound b;
  bindInputs(r, words, b);
  glUseProgram(p.id);
  glDispatchCompute(static_cast<GLuint>(groups), 1, 1);
  // Shader writes to a storage buffer are not ordered before a later read without a barrier, so
  // this stays between the dispatch and the readback.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  std::vector<uint32_t> out(words, 0);
  if (b.out) glGetNamedBufferSubData(b.out, 0, static_cast<GLsizeiptr>(words * 4), out.data());
  glOk(error, "dispatch");
  return out;
}

}  // namespace glh
