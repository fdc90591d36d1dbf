// The device thread, lazy realisation of objects, uploads, mapping and
// program building.
#include "gl_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>

namespace wgpu::detail {

std::unique_ptr<Backend> makeGLBackend(std::string& error, void* sdlWindow) { return gl::GLBackend::open(error, sdlWindow); }

namespace gl {

// Gives the sized internal format for storage, then the transfer format and type for uploads and
// clears, then whether texels are integers. Compressed formats fill in just the first, since their
// uploads pass the internal format instead. Formats without a case, such as Undefined and the ASTC
// pair, return an empty record; readFacts does not offer the ASTC feature.
GLFormat glFormat(TextureFormat f) {
  using TF = TextureFormat;
  switch (f) {
    case TF::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TF::R8Snorm: return {GL_R8_SNORM, GL_RED, GL_BYTE};
    case TF::R8Uint: return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, true};
    case TF::R8Sint: return {GL_R8I, GL_RED_INTEGER, GL_BYTE, true};
    case TF::R16Uint: return {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, true};
    case TF::R16Sint: return {GL_R16I, GL_RED_INTEGER, GL_SHORT, true};
    case TF::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TF::RG8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case TF::RG8Snorm: return {GL_RG8_SNORM, GL_RG, GL_BYTE};
    case TF::RG8Uint: return {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, true};
    case TF::RG8Sint: return {GL_RG8I, GL_RG_INTEGER, GL_BYTE, true};
    case TF::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case TF::R32Uint: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, true};
    case TF::R32Sint: return {GL_R32I, GL_RED_INTEGER, GL_INT, true};
    case TF::RG16Uint: return {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, true};
    case TF::RG16Sint: return {GL_RG16I, GL_RG_INTEGER, GL_SHORT, true};
    case TF::RG16Float: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case TF::RGBA8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TF::RGBA8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TF::RGBA8Snorm: return {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE};
    case TF::RGBA8Uint: return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, true};
    case TF::RGBA8Sint: return {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, true};
    // GL has no BGRA storage format in core, so the texture is stored as RGBA8 and the transfer
    // format makes the driver swap red and blue on upload. Shaders therefore see the channels in
    // their usual places.
    case TF::BGRA8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TF::BGRA8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    // The REV packed type puts the first component in the lowest bits: red in bits 0 to 9, green
    // in 10 to 19, blue in 20 to 29 and alpha in 30 and 31.
    case TF::RGB10A2Uint: return {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, true};
    case TF::RGB10A2Unorm: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
    case TF::RG11B10Ufloat: return {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV};
    case TF::RGB9E5Ufloat: return {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV};
    case TF::RG32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
    case TF::RG32Uint: return {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, true};
    case TF::RG32Sint: return {GL_RG32I, GL_RG_INTEGER, GL_INT, true};
    case TF::RGBA16Uint: return {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, true};
    case TF::RGBA16Sint: return {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, true};
    case TF::RGBA16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TF::RGBA32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TF::RGBA32Uint: return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, true};
    case TF::RGBA32Sint: return {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, true};
    case TF::Stencil8: return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE};
    case TF::Depth16Unorm: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case TF::Depth24Plus: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case TF::Depth24PlusStencil8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case TF::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TF::Depth32FloatStencil8: return {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV};
    // S3TC, RGTC and BPTC.
    case TF::BC1RGBAUnorm: return {0x83F1};
    case TF::BC1RGBAUnormSrgb: return {0x8C4D};
    case TF::BC2RGBAUnorm: return {0x83F2};
    case TF::BC2RGBAUnormSrgb: return {0x8C4E};
    case TF::BC3RGBAUnorm: return {0x83F3};
    case TF::BC3RGBAUnormSrgb: return {0x8C4F};
    case TF::BC4RUnorm: return {GL_COMPRESSED_RED_RGTC1};
    case TF::BC4RSnorm: return {GL_COMPRESSED_SIGNED_RED_RGTC1};
    case TF::BC5RGUnorm: return {GL_COMPRESSED_RG_RGTC2};
    case TF::BC5RGSnorm: return {GL_COMPRESSED_SIGNED_RG_RGTC2};
    case TF::BC6HRGBUfloat: return {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT};
    case TF::BC6HRGBFloat: return {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT};
    case TF::BC7RGBAUnorm: return {GL_COMPRESSED_RGBA_BPTC_UNORM};
    case TF::BC7RGBAUnormSrgb: return {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM};
    default: return {};
  }
}

// Thread and queue -------------------------------------------------------------

namespace {

// The last reference to a device can drop on its own thread (a task held
// it), even after the program has begun to exit; that thread then tears the
// context down and ends with nobody to join it. Exit waits until every
// device thread is idle or done and joins those that ended this way: the
// driver's exit handlers, the libraries' finalisers and our statics must not
// go while one of them still runs.
struct DeviceThreads {
  // Guards both lists. A device thread takes it while tearing itself down, so it must not be held
  // while waiting for such a thread.
  std::mutex m;
  // Weak, so this list does not keep the queue of a finished device alive.
  std::vector<std::weak_ptr<GLBackend::TaskQueue>> live;
  // Threads that destroyed their own backend and so could not join themselves; settleDeviceThreads
  // collects them at exit.
  std::vector<std::thread> orphans;
};

DeviceThreads& deviceThreads() {
  static DeviceThreads* d = new DeviceThreads;  // never destroyed: the exit handler uses it
  return *d;
}

void settleDeviceThreads() {
  DeviceThreads& d = deviceThreads();
  std::vector<std::shared_ptr<GLBackend::TaskQueue>> live;
  {
    // Take strong references under the lock and wait after releasing it. A thread that is ending
    // itself needs the same mutex in ~GLBackend to hand over its thread object, and would be stuck
    // for as long as we held it.
    std::lock_guard lock(d.m);
    for (auto& w : d.live)
      if (auto q = w.lock()) live.push_back(std::move(q));
  }
  const auto self = std::this_thread::get_id();
  for (auto& q : live) {
    std::unique_lock lock(q->m);
    // exit may be called from inside a task. Waiting for our own queue to go idle could then end
    // only by timing out, as the current task keeps it busy.
    if (q->thread == self) continue;
    // Bounded, so a task that hangs delays the exit by ten seconds for its queue but does not
    // block it for good. An ended queue counts as settled even if tasks are left in it.
    q->idle.wait_for(lock, std::chrono::seconds(10), [&] { return q->ended || (!q->busy && q->tasks.empty()); });
  }
  // Taken after the waits, because a thread may add itself to the list during its last task, while
  // we were still waiting for it.
  std::vector<std::thread> orphans;
  {
    std::lock_guard lock(d.m);
    orphans.swap(d.orphans);
  }
  // A thread cannot join itself, and destroying a std::thread that is still joinable terminates
  // the program, so our own entry is detached instead.
  for (std::thread& t : orphans)
    if (t.get_id() != self) t.join();
    else t.detach();
}

}  // namespace

// Starts the device thread and has it create the context, since a GL context is current on one
// thread and this one will run all the GL work. The caller blocks until the thread reports, so the
// facts read there are complete before anyone uses the backend.
std::unique_ptr<GLBackend> GLBackend::open(std::string& error, void* sdlWindow) {
  std::unique_ptr<GLBackend> b(new GLBackend);
  b->window_ = sdlWindow;
  std::promise<std::string> started;
  auto result = started.get_future();
  GLBackend* self = b.get();
  // The thread holds its own reference to the queue. A task can release the last reference to the
  // backend, and the loop must still be able to lock the queue and mark it ended afterwards.
  b->thread_ = std::thread([self, q = b->q_, &started, sdlWindow] {
    std::string err;
    self->ctx_ = createContext(sdlWindow, err);
    if (self->ctx_) {
      GLint ubo = 0, ssbo = 0;
      glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &ubo);
      glGetIntegerv(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, &ssbo);
      // The immediate block takes the uniform binding with the index kGLImmediateBinding, so there
      // must be at least one more uniform binding point than that number. Storage buffers do not
      // share that extra slot and need only as many points as the number itself.
      if (ubo <= GLint(kGLImmediateBinding) || ssbo < GLint(kGLImmediateBinding)) {
        err = "the GL context has too few buffer binding points for four bind groups";
        destroyContext(self->ctx_);
        self->ctx_ = nullptr;
      } else {
        self->readFacts();
      }
    }
    // Read before the promise is fulfilled. From then on the opening thread goes ahead, and what
    // is left of this one uses just its local flag and its own queue reference.
    bool ok = self->ctx_ != nullptr;
    started.set_value(err);
    if (ok) loop(*q);
  });
  error = result.get();
  if (!error.empty()) {
    b->thread_.join();
    return nullptr;
  }
  {
    // settleDeviceThreads reads the id under the same lock to recognise its own thread.
    std::lock_guard lock(b->q_->m);
    b->q_->thread = b->thread_.get_id();
  }
  DeviceThreads& d = deviceThreads();
  {
    std::lock_guard lock(d.m);
    // Entries of devices that are gone are swept whenever a new one opens, so the list does not
    // grow with every device ever made.
    std::erase_if(d.live, [](const auto& w) { return w.expired(); });
    d.live.push_back(b->q_);
  }
  // Registered once a context exists, so it runs ahead of the exit
  // handlers the driver registered when it loaded.
  static std::once_flag atExit;
  // Once per process, however many devices are opened: the handler walks the shared list and so
  // covers them all.
  std::call_once(atExit, [] { std::atexit(settleDeviceThreads); });
  return b;
}

// Has two ways out, depending on the thread that drops the last reference. From another thread the
// teardown is queued behind all pending work and the thread is joined; from the device thread it
// happens in place, and tasks still queued are not run.
GLBackend::~GLBackend() {
  // The context has to be destroyed on the thread where it is current, so both ways run this
  // there. It copes with an earlier destroy(), which leaves ctx_ null; the stop flag is set in
  // either case, or the loop would wait for tasks forever.
  auto finish = [this] {
    if (ctx_) {
      if (immBuffer_) glDeleteBuffers(1, &immBuffer_);
      glFinish();
      destroyContext(ctx_);
      ctx_ = nullptr;
    }
    std::lock_guard lock(q_->m);
    q_->stop = true;
  };
  if (std::this_thread::get_id() == thread_.get_id()) {
    // Released from one of our own tasks: finish here, the loop ends after it.
    finish();
    // We are running on this very thread, so it cannot be joined here, and letting the member be
    // destroyed while joinable would terminate the program. The thread object is handed to the
    // exit handler instead.
    std::lock_guard lock(deviceThreads().m);
    deviceThreads().orphans.push_back(std::move(thread_));
    return;
  }
  run(finish);
  thread_.join();
}

// Static and given just the queue, because the backend may be destroyed by the task it is running.
// Nothing here may touch a member of GLBackend.
void GLBackend::loop(TaskQueue& q) {
  std::unique_lock lock(q.m);
  for (;;) {
    q.cv.wait(lock, [&] { return q.stop || !q.tasks.empty(); });
    if (q.tasks.empty()) break;
    std::function<void()> task = std::move(q.tasks.front());
    q.tasks.pop_front();
    q.busy = true;
    // Tasks run without the lock, so they can queue further work and other threads can go on
    // adding to the queue.
    lock.unlock();
    task();
    // Drops what the task captured while the lock is still released. Those references may be the
    // last ones to the device, and ~GLBackend then locks the same mutex; doing this after lock()
    // would deadlock.
    task = nullptr;
    lock.lock();
    q.busy = false;
    // Checked before idle is signalled: after a teardown the loop leaves at once, and the end of
    // the function does the signalling.
    if (q.stop) break;
    if (q.tasks.empty()) q.idle.notify_all();
  }
  // Lets a waiting exit handler proceed even when tasks were left in the queue.
  q.ended = true;
  q.idle.notify_all();
}

// Tasks run one at a time in the order they were queued. The rest of the backend builds on that: a
// buffer write queued before a submit is seen by it, and a deletion queued after a submit comes
// after its commands.
void GLBackend::run(std::function<void()> task) {
  {
    std::lock_guard lock(q_->m);
    q_->tasks.push_back(std::move(task));
  }
  q_->cv.notify_one();
}

void GLBackend::runSync(std::function<void()> task) {
  // Queueing from the device thread and then waiting would block the one thread able to run the
  // task. Run in place, the task goes ahead of whatever is still queued.
  if (std::this_thread::get_id() == thread_.get_id()) {
    task();
    return;
  }
  std::promise<void> done;
  auto f = done.get_future();
  // Capturing by reference is fine here, since the caller's frame stays put until the promise is
  // fulfilled. A std::function must also be copyable, which a captured std::promise would prevent.
  run([&] {
    task();
    done.set_value();
  });
  f.wait();
}

// An empty task that is waited for returns once all tasks queued earlier have run. It waits for
// the thread, not for the GPU; afterWork does the latter. Called on the device thread, it returns
// at once.
void GLBackend::drain() { runSync([] {}); }

// Ends the context but leaves the thread and its queue running. Later GL tasks are skipped by
// runGL, while the callbacks of mapForRead, afterWork and compileAsync are still answered. A
// second call finds ctx_ null and does nothing.
void GLBackend::destroy() {
  // A window's context must go before the window and its display connection
  // do: after that the driver may be unloaded under any GL call.
  runSync([this] {
    if (!ctx_) return;
    if (immBuffer_) glDeleteBuffers(1, &immBuffer_);
    immBuffer_ = 0;
    glFinish();
    destroyContext(ctx_);
    ctx_ = nullptr;
  });
}

// The context is tested when the task runs, not when it is queued, so work already waiting when
// destroy() takes effect is dropped as well. Work that owes somebody a callback must go through
// run instead, or the callback would be lost with it.
void GLBackend::runGL(std::function<void()> task) {
  run([this, task = std::move(task)] {
    if (ctx_) task();
  });
}

// Facts ---------------------------------------------------------------------------

void GLBackend::readFacts() {
  // Runs on the device thread with the context current, before the first task. Besides filling in
  // the facts it sets up context state that the rest of the backend counts on.
  AdapterFacts& f = facts_;
  f.backend = BackendType::OpenGL;
  std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  f.vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  f.device = renderer;
  f.description = std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION));
  f.architecture = "";
  GLint binaryFormats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  // Some drivers offer no program binary format at all. The cache is then skipped in
  // compileOnThread and programs are built from source.
  binariesSupported_ = binaryFormats > 0;
  // A binary is only good for the driver build that made it.
  driverId_ = f.vendor + "\n" + renderer + "\n" + f.description + "\n" +
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  bool software = renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
                  renderer.find("swrast") != std::string::npos;
  // GL does not say whether a GPU is integrated or discrete, so only the known software
  // rasterisers get a definite type.
  f.type = software ? AdapterType::CPU : AdapterType::Unknown;
  // Negative answers become 0 and a failed query leaves the initial 0, so neither wraps round to a
  // huge unsigned limit.
  auto geti = [](GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    return uint32_t(std::max(v, 0));
  };
  auto geti64 = [](GLenum e) {
    GLint64 v = 0;
    glGetInteger64v(e, &v);
    return uint64_t(std::max<GLint64>(v, 0));
  };
  // Most limits are the smaller of a fixed ceiling and what the driver reports: 32 texture units
  // are offered as 16, and 8 would stay 8. Texture sizes are passed on as the driver gives them.
  Limits& L = f.limits;
  L.maxTextureDimension1D = L.maxTextureDimension2D = geti(GL_MAX_TEXTURE_SIZE);
  L.maxTextureDimension3D = geti(GL_MAX_3D_TEXTURE_SIZE);
  L.maxTextureArrayLayers = geti(GL_MAX_ARRAY_TEXTURE_LAYERS);
  L.maxBindGroups = kGLGroups;
  L.maxBindGroupsPlusVertexBuffers = 24;
  L.maxBindingsPerBindGroup = 1000;
  L.maxDynamicUniformBuffersPerPipelineLayout = 8;
  L.maxDynamicStorageBuffersPerPipelineLayout = 4;
  L.maxSampledTexturesPerShaderStage = std::min(16u, geti(GL_MAX_TEXTURE_IMAGE_UNITS));
  L.maxSamplersPerShaderStage = L.maxSampledTexturesPerShaderStage;
  L.maxStorageBuffersPerShaderStage = std::min(8u, geti(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS));
  L.maxStorageTexturesPerShaderStage = std::min(4u, geti(GL_MAX_FRAGMENT_IMAGE_UNIFORMS));
  // One uniform block of each stage is the immediate block.
  L.maxUniformBuffersPerShaderStage = std::min(12u, geti(GL_MAX_FRAGMENT_UNIFORM_BLOCKS) - 1);
  L.maxUniformBufferBindingSize = std::min<uint64_t>(65536, geti(GL_MAX_UNIFORM_BLOCK_SIZE));
  L.maxStorageBufferBindingSize = std::min<uint64_t>(128u << 20, geti64(GL_MAX_SHADER_STORAGE_BLOCK_SIZE));
  uboAlign_ = GLint(geti(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  // For alignments the larger value is the stricter one, hence max: a driver that needs 16 is
  // reported as 64, one that needs 256 as 256. uboAlign_ keeps the driver's own number.
  L.minUniformBufferOffsetAlignment = std::max(uint32_t(uboAlign_), 64u);
  L.minStorageBufferOffsetAlignment = std::max(geti(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT), 16u);
  L.maxVertexBuffers = std::min(8u, geti(GL_MAX_VERTEX_ATTRIB_BINDINGS));
  L.maxBufferSize = 256u << 20;
  L.maxVertexAttributes = std::min(16u, geti(GL_MAX_VERTEX_ATTRIBS));
  L.maxVertexBufferArrayStride = std::min(2048u, geti(GL_MAX_VERTEX_ATTRIB_STRIDE));
  L.maxInterStageShaderVariables = 16;
  L.maxColorAttachments = std::min(8u, geti(GL_MAX_DRAW_BUFFERS));
  L.maxColorAttachmentBytesPerSample = 32;
  L.maxComputeWorkgroupStorageSize = std::min(16384u, geti(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE));
  L.maxComputeInvocationsPerWorkgroup = std::min(256u, geti(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS));
  GLint wg[3] = {};
  // The work group size is an indexed query, one axis at a time.
  for (int i = 0; i < 3; i++) glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &wg[i]);
  L.maxComputeWorkgroupSizeX = std::min(256, wg[0]);
  L.maxComputeWorkgroupSizeY = std::min(256, wg[1]);
  L.maxComputeWorkgroupSizeZ = std::min(64, wg[2]);
  GLint wc = 0;
  glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &wc);
  L.maxComputeWorkgroupsPerDimension = std::min(65535, wc);
  L.maxImmediateSize = 64;
  // The per-stage limits above come from the fragment stage. The vertex stage is reported apart,
  // as GL allows a driver to offer no storage blocks or images there.
  f.compat.maxStorageBuffersInVertexStage = std::min(8u, geti(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS));
  f.compat.maxStorageBuffersInFragmentStage = L.maxStorageBuffersPerShaderStage;
  f.compat.maxStorageTexturesInVertexStage = std::min(4u, geti(GL_MAX_VERTEX_IMAGE_UNIFORMS));
  f.compat.maxStorageTexturesInFragmentStage = L.maxStorageTexturesPerShaderStage;

  std::vector<std::string> ext;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  // Core profiles have no single extension string, so the names are fetched one by one. Comparing
  // whole names also avoids matching one that is merely the beginning of another.
  for (GLint i = 0; i < n; i++) ext.push_back(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i)));
  auto has = [&](const char* e) { return std::find(ext.begin(), ext.end(), e) != ext.end(); };
  anisotropy_ = has("GL_ARB_texture_filter_anisotropic") || has("GL_EXT_texture_filter_anisotropic");
  f.features.push_back(FeatureName::CoreFeaturesAndLimits);
  // RGTC and BPTC are core in 4.5; S3TC is an extension.
  if (has("GL_EXT_texture_compression_s3tc")) f.features.push_back(FeatureName::TextureCompressionBC);
  f.features.push_back(FeatureName::DualSourceBlending);  // ARB_blend_func_extended is core since 3.3
  f.features.push_back(FeatureName::TextureComponentSwizzle);  // texture swizzle is core since 3.3
  f.features.push_back(FeatureName::Float32Filterable);

  // Makes clip depth run from 0 to 1, as in WebGPU, and puts the origin at the upper left, so
  // rendered textures keep their first row at the top. present() depends on that when it flips the
  // image for the window.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // WebGPU's flat inputs take the first vertex's value; GL's default is the last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  // This and the scissor test stay on from here. Code that needs either of them off has to turn it
  // back on, as present() does.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  // GL assumes rows aligned to 4 bytes by default. uploadTexture passes rows without padding, so a
  // 3-texel R8Unorm row of 3 bytes would be read wrongly without this.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint vao;
  glGenVertexArrays(1, &vao);  // core profiles draw nothing without one
  glBindVertexArray(vao);
}

// Objects ---------------------------------------------------------------------------

GLuint GLBackend::buffer(BufferObj* b) {
  checkThread();
  if (!b->gl) {
    glCreateBuffers(1, &b->gl);
    // GL refuses storage of size zero, so an empty buffer gets 4 bytes. The dynamic flag is needed
    // because the storage is immutable, and glNamedBufferSubData fails on it otherwise.
    glNamedBufferStorage(b->gl, GLsizeiptr(std::max<uint64_t>(b->size, 4)), nullptr, GL_DYNAMIC_STORAGE_BIT);
    // Buffers start zeroed, as the standard asks.
    glClearNamedBufferData(b->gl, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
  }
  return b->gl;
}

// Multisampling is tested first and wins over the layer count. The result must stay the same for
// the life of the texture: storage, uploads and views all choose their calls by it.
GLenum GLBackend::target(const TextureObj* t) const {
  if (t->desc.sampleCount > 1) return GL_TEXTURE_2D_MULTISAMPLE;
  return t->desc.size.depthOrArrayLayers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

// Creates storage on first use, like buffer(). The storage is immutable, with all mip levels
// allocated at once, which glTextureView in sampledView requires of its source.
GLuint GLBackend::texture(TextureObj* t) {
  checkThread();
  if (!t->gl) {
    GLenum tgt = target(t);
    GLFormat f = glFormat(t->desc.format);
    const auto& s = t->desc.size;
    glCreateTextures(tgt, 1, &t->gl);
    if (tgt == GL_TEXTURE_2D_MULTISAMPLE) {
      glTextureStorage2DMultisample(t->gl, GLsizei(t->desc.sampleCount), f.internal, GLsizei(s.width), GLsizei(s.height), GL_TRUE);
    } else if (tgt == GL_TEXTURE_2D_ARRAY) {
      glTextureStorage3D(t->gl, GLsizei(t->desc.mipLevelCount), f.internal, GLsizei(s.width), GLsizei(s.height), GLsizei(s.depthOrArrayLayers));
    } else {
      glTextureStorage2D(t->gl, GLsizei(t->desc.mipLevelCount), f.internal, GLsizei(s.width), GLsizei(s.height));
    }
    // Textures start zeroed.
    if (tgt != GL_TEXTURE_2D_MULTISAMPLE && !formatInfo(t->desc.format).compressed) {
      // A null pointer clears to zero, and one call covers all layers of a level, so looping over
      // the mips is enough.
      for (uint32_t m = 0; m < t->desc.mipLevelCount; m++) glClearTexImage(t->gl, GLint(m), f.format, f.type, nullptr);
    }
  }
  return t->gl;
}

// An unset component falls back to own, the channel at that position, so a view may override just
// some of the four.
static GLenum swizzleOf(ComponentSwizzle s, GLenum own) {
  switch (s) {
    case ComponentSwizzle::Zero: return GL_ZERO;
    case ComponentSwizzle::One: return GL_ONE;
    case ComponentSwizzle::R: return GL_RED;
    case ComponentSwizzle::G: return GL_GREEN;
    case ComponentSwizzle::B: return GL_BLUE;
    case ComponentSwizzle::A: return GL_ALPHA;
    default: return own;
  }
}

// Returns a texture name to bind for this view and caches it in the view. A view that shows the
// whole texture unchanged borrows the texture's name; any other gets a GL texture view over the
// same storage.
GLuint GLBackend::sampledView(TextureViewObj* v) {
  checkThread();
  if (v->gl) return v->gl;
  TextureObj* t = v->texture.get();
  GLuint tex = texture(t);
  GLenum tt = target(t);
  // A 2D view of one layer in an array texture differs in target from its texture, so it cannot
  // borrow the name even when the format and mips agree.
  GLenum vt = t->desc.sampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE
              : v->dimension == TextureViewDimension::e2DArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  const FormatInfo& fi = formatInfo(t->desc.format);
  bool swizzled = v->swizzled();
  bool stencilOnly = fi.depth && fi.stencil && v->aspect == TextureAspect::StencilOnly;
  // Swizzle and stencil mode are parameters of the GL texture. Setting them on a borrowed name
  // would change every other use of the texture, so such views need a name of their own.
  bool whole = vt == tt && v->format == t->desc.format && v->baseMip == 0 && v->mipCount == t->desc.mipLevelCount &&
               v->baseLayer == 0 && v->layerCount == t->desc.size.depthOrArrayLayers && !swizzled && !stencilOnly;
  // An integer texture read without a sampler object (textureLoad) is
  // incomplete under GL's default filters, and reads zero.
  const bool integer = glFormat(v->format).integer;
  auto nearest = [](GLuint g) {
    glTextureParameteri(g, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(g, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  };
  if (whole) {
    v->gl = tex;
    // Marks the name as borrowed: it belongs to the texture and must not be deleted along with the
    // view.
    v->glOwn = false;
    if (integer) nearest(tex);
    return tex;
  }
  // glTextureView needs a name that has no target yet. glGenTextures gives one; glCreateTextures
  // would fix the target and make the call fail.
  glGenTextures(1, &v->gl);
  glTextureView(v->gl, vt, tex, glFormat(v->format).internal, v->baseMip, v->mipCount, v->baseLayer, v->layerCount);
  v->glOwn = true;
  if (swizzled) {
    GLint sw[4] = {GLint(swizzleOf(v->swizzle.r, GL_RED)), GLint(swizzleOf(v->swizzle.g, GL_GREEN)),
                   GLint(swizzleOf(v->swizzle.b, GL_BLUE)), GLint(swizzleOf(v->swizzle.a, GL_ALPHA))};
    glTextureParameteriv(v->gl, GL_TEXTURE_SWIZZLE_RGBA, sw);
  }
  // A combined format samples its depth unless told otherwise. The mode is set on the view's own
  // name, so the texture can still be sampled as depth elsewhere.
  if (stencilOnly) glTextureParameteri(v->gl, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
  if (integer) nearest(v->gl);
  return v->gl;
}

// Any other value, an unset mode included, clamps to the edge.
static GLenum wrapOf(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Undefined shares the fallback with Always. sampler() therefore tests for Undefined first, or it
// would turn comparison on for an ordinary sampler.
GLenum compareOf(CompareFunction c) {
  switch (c) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLuint GLBackend::sampler(SamplerObj* s) {
  checkThread();
  if (s->gl) return s->gl;
  const SamplerDescriptor& d = s->desc;
  glCreateSamplers(1, &s->gl);
  GLuint g = s->gl;
  glSamplerParameteri(g, GL_TEXTURE_WRAP_S, GLint(wrapOf(d.addressModeU)));
  glSamplerParameteri(g, GL_TEXTURE_WRAP_T, GLint(wrapOf(d.addressModeV)));
  glSamplerParameteri(g, GL_TEXTURE_WRAP_R, GLint(wrapOf(d.addressModeW)));
  glSamplerParameteri(g, GL_TEXTURE_MAG_FILTER, d.magFilter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  bool minLinear = d.minFilter == FilterMode::Linear, mipLinear = d.mipmapFilter == MipmapFilterMode::Linear;
  // GL folds the two WebGPU settings into one value: the first word is the filter within a level,
  // the last the filter between levels. Linear min with nearest mip gives
  // GL_LINEAR_MIPMAP_NEAREST.
  GLint min = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                        : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(g, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(g, GL_TEXTURE_MIN_LOD, d.lodMinClamp);
  glSamplerParameterf(g, GL_TEXTURE_MAX_LOD, d.lodMaxClamp);
  // Comparison stays off by default; with it on, a lookup returns the result of the test instead
  // of the texel.
  if (d.compare != CompareFunction::Undefined) {
    glSamplerParameteri(g, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(g, GL_TEXTURE_COMPARE_FUNC, GLint(compareOf(d.compare)));
  }
  // Without the extension this parameter is a GL error, so the request is quietly ignored there.
  if (anisotropy_ && d.maxAnisotropy > 1) glSamplerParameterf(g, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, float(d.maxAnisotropy));
  return g;
}

// Queue work --------------------------------------------------------------------------

void GLBackend::writeBuffer(BufferObj* b, uint64_t offset, std::vector<uint8_t> data) {
  // The reference keeps the buffer alive until the task has run, even if the caller lets go of it
  // right after this returns. The bytes are moved into the task for the same reason.
  Ref<BufferObj> keep(b);
  runGL([this, keep, offset, data = std::move(data)] {
    glNamedBufferSubData(buffer(keep.get()), GLintptr(offset), GLsizeiptr(data.size()), data.data());
  });
}

// Must run on the device thread, as texture() checks. It copies each layer into a tight staging
// block and uploads that, so GL does not need to know the caller's pitch.
void GLBackend::uploadTexture(const TextureRegion& dst, const uint8_t* data, const TexelCopyBufferLayout& layout, Extent3D size) {
  TextureObj* t = dst.texture;
  GLuint tex = texture(t);
  const FormatInfo& fi = formatInfo(t->desc.format);
  GLFormat f = glFormat(t->desc.format);
  // Rounds up to whole blocks. For a BC7 image 5 texels wide and 9 high, rows is (9 + 3) / 4 = 3
  // and rowBytes is (5 + 3) / 4 * 16 = 32. With a block extent of 1 these are just the height and
  // the width in bytes.
  uint32_t rows = (size.height + fi.blockH - 1) / fi.blockH;
  uint32_t rowBytes = (size.width + fi.blockW - 1) / fi.blockW * fi.blockBytes;
  uint32_t bpr = layout.bytesPerRow == kCopyStrideUndefined ? rowBytes : layout.bytesPerRow;
  // Counted in block rows, not texel rows, so it can be multiplied by the pitch directly.
  uint32_t rpi = layout.rowsPerImage == kCopyStrideUndefined ? rows : layout.rowsPerImage;
  bool array = target(t) == GL_TEXTURE_2D_ARRAY;
  // Rows are packed tight first: GL's row length counts texels, and a
  // pitch need not be a whole number of them.
  std::vector<uint8_t> tight(size_t(rowBytes) * rows);
  for (uint32_t z = 0; z < size.depthOrArrayLayers; z++) {
    // Widened to 64 bits before multiplying, since pitch times rows times layer can exceed 32 bits
    // in a large array.
    const uint8_t* img = data + layout.offset + uint64_t(bpr) * rpi * z;
    for (uint32_t y = 0; y < rows; y++) std::memcpy(tight.data() + size_t(y) * rowBytes, img + uint64_t(y) * bpr, rowBytes);
    GLint layer = GLint(dst.origin.z + z);
    // Zero means rows and images follow each other without gaps, which matches the staging block.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    if (fi.compressed) {
      if (array)
        glCompressedTextureSubImage3D(tex, GLint(dst.mip), GLint(dst.origin.x), GLint(dst.origin.y), layer, GLsizei(size.width),
                                      GLsizei(size.height), 1, f.internal, GLsizei(tight.size()), tight.data());
      else
        glCompressedTextureSubImage2D(tex, GLint(dst.mip), GLint(dst.origin.x), GLint(dst.origin.y), GLsizei(size.width),
                                      GLsizei(size.height), f.internal, GLsizei(tight.size()), tight.data());
    } else if (array) {
      glTextureSubImage3D(tex, GLint(dst.mip), GLint(dst.origin.x), GLint(dst.origin.y), layer, GLsizei(size.width),
                          GLsizei(size.height), 1, f.format, f.type, tight.data());
    } else {
      glTextureSubImage2D(tex, GLint(dst.mip), GLint(dst.origin.x), GLint(dst.origin.y), GLsizei(size.width), GLsizei(size.height),
                          f.format, f.type, tight.data());
    }
  }
}

void GLBackend::writeTexture(const TextureRegion& dst, std::vector<uint8_t> data, TexelCopyBufferLayout layout, Extent3D size) {
  Ref<TextureObj> keep(dst.texture);
  // Queued like any other work, so the write takes its place in order among the submits around it.
  runGL([this, keep, dst, data = std::move(data), layout, size] { uploadTexture(dst, data.data(), layout, size); });
}

// Replays the lists in the order given. The task holds the references, so the command buffers live
// until they have been replayed; the caller does not wait.
void GLBackend::submit(std::vector<Ref<CommandBufferObj>> buffers) {
  runGL([this, buffers = std::move(buffers)] {
    for (auto& cb : buffers) replay(cb->list);
    // Pushes the commands to the GPU without waiting for them. Otherwise they could sit in the
    // driver's buffer until a later call happens to send them.
    glFlush();
  });
}

// Copies the range into the same place in the buffer's shadow memory, then calls done on the
// device thread. The shadow must reach at least offset + size.
void GLBackend::mapForRead(BufferObj* b, uint64_t offset, uint64_t size, std::function<void()> done) {
  Ref<BufferObj> keep(b);
  // Uses run, not runGL, so that done is called after the context is gone too; the shadow is then
  // left as it was.
  run([this, keep, offset, size, done = std::move(done)] {
    BufferObj* bb = keep.get();
    // Writes made by shaders to storage buffers are not ordered with buffer reads by default.
    // Without the barrier the copy could return the old contents.
    if (ctx_) glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
    if (ctx_ && size) glGetNamedBufferSubData(buffer(bb), GLintptr(offset), GLsizeiptr(size), bb->shadow.data() + offset);
    done();
  });
}

void GLBackend::afterWork(std::function<void()> done) {
  run([this, done = std::move(done)] {
    // Blocks the device thread until the GPU has finished everything submitted before, so tasks
    // queued later are held up as well. Without a context nothing is outstanding and done follows
    // at once.
    if (ctx_) glFinish();
    done();
  });
}

void GLBackend::flushWrite(BufferObj* b, uint64_t offset, uint64_t size) {
  Ref<BufferObj> keep(b);
  // The range is copied out on the calling thread, so changes to the shadow after this call do not
  // reach the queued write.
  std::vector<uint8_t> data(b->shadow.begin() + ptrdiff_t(offset), b->shadow.begin() + ptrdiff_t(offset + size));
  runGL([this, keep, offset, data = std::move(data)] {
    if (!data.empty()) glNamedBufferSubData(buffer(keep.get()), GLintptr(offset), GLsizeiptr(data.size()), data.data());
  });
}

// Takes the GL name by value, so the object that owned it can be gone when the task runs. Queue
// order puts the deletion after work queued earlier that still uses the name; if the context has
// been destroyed, its names went with it.
void GLBackend::dispose(Kind kind, uint32_t name) {
  runGL([kind, name] {
    GLuint n = name;
    switch (kind) {
      case Kind::Buffer: glDeleteBuffers(1, &n); break;
      case Kind::Texture: glDeleteTextures(1, &n); break;
      case Kind::Sampler: glDeleteSamplers(1, &n); break;
      case Kind::Program: glDeleteProgram(n); break;
      case Kind::VertexArray: glDeleteVertexArrays(1, &n); break;
    }
  });
}

// Windows ---------------------------------------------------------------------------

void GLBackend::configure(SurfaceObj* s) {
  // Read on the calling thread, so the task does not need the surface to stay alive.
  PresentMode mode = s->config.presentMode;
  runGL([this, mode] {
    // Fifo waits for the vertical blank; Immediate and Mailbox do not (GL
    // has no mailbox); FifoRelaxed is adaptive vsync where the driver has it.
    int interval = mode == PresentMode::Immediate || mode == PresentMode::Mailbox ? 0 : mode == PresentMode::FifoRelaxed ? -1 : 1;
    // Drivers without adaptive vsync refuse -1; FifoRelaxed then falls back to plain vsync.
    if (!setSwapInterval(ctx_, interval) && interval == -1) setSwapInterval(ctx_, 1);
  });
}

void GLBackend::present(SurfaceObj*, TextureObj* t) {
  Ref<TextureObj> keep(t);
  runGL([this, keep] {
    TextureObj* tex = keep.get();
    GLuint fbo;
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture(tex), 0);
    glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    GLint w = GLint(tex->desc.size.width), h = GLint(tex->desc.size.height);
    // A blit obeys the scissor rectangle of the last pass, which could cut the picture. With sRGB
    // conversion off, the stored bytes reach the window unchanged instead of being converted once
    // more.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Texture rows run top-down, the window's bottom-up: flip while copying.
    glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    glDeleteFramebuffers(1, &fbo);
    swapWindow(ctx_);
  });
}

// Programs -----------------------------------------------------------------------------

static GLenum stageOf(ShaderStage s) {
  return s == ShaderStage::Vertex ? GL_VERTEX_SHADER : s == ShaderStage::Fragment ? GL_FRAGMENT_SHADER : GL_COMPUTE_SHADER;
}

struct VertexFormatGL {
  GLint size;
  GLenum type;
  bool normalized, integer;
};
static VertexFormatGL vertexFormat(VertexFormat f) {
  switch (f) {
    case VertexFormat::Uint8x2: return {2, GL_UNSIGNED_BYTE, false, true};
    case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, false, true};
    case VertexFormat::Sint8x2: return {2, GL_BYTE, false, true};
    case VertexFormat::Sint8x4: return {4, GL_BYTE, false, true};
    case VertexFormat::Unorm8x2: return {2, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::Snorm8x2: return {2, GL_BYTE, true, false};
    case VertexFormat::Snorm8x4: return {4, GL_BYTE, true, false};
    case VertexFormat::Uint16x2: return {2, GL_UNSIGNED_SHORT, false, true};
    case VertexFormat::Uint16x4: return {4, GL_UNSIGNED_SHORT, false, true};
    case VertexFormat::Sint16x2: return {2, GL_SHORT, false, true};
    case VertexFormat::Sint16x4: return {4, GL_SHORT, false, true};
    case VertexFormat::Unorm16x2: return {2, GL_UNSIGNED_SHORT, true, false};
    case VertexFormat::Unorm16x4: return {4, GL_UNSIGNED_SHORT, true, false};
    case VertexFormat::Snorm16x2: return {2, GL_SHORT, true, false};
    case VertexFormat::Snorm16x4: return {4, GL_SHORT, true, false};
    case VertexFormat::Float16x2: return {2, GL_HALF_FLOAT, false, false};
    case VertexFormat::Float16x4: return {4, GL_HALF_FLOAT, false, false};
    case VertexFormat::Float32: return {1, GL_FLOAT, false, false};
    case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false};
    case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false};
    case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false};
    case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, false, true};
    case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, false, true};
    case VertexFormat::Uint32x3: return {3, GL_UNSIGNED_INT, false, true};
    case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, false, true};
    case VertexFormat::Sint32: return {1, GL_INT, false, true};
    case VertexFormat::Sint32x2: return {2, GL_INT, false, true};
    case VertexFormat::Sint32x3: return {3, GL_INT, false, true};
    case VertexFormat::Sint32x4: return {4, GL_INT, false, true};
    default: return {4, GL_FLOAT, false, false};
  }
}

// Kept without a lock and read on the device thread by compileOnThread, so set it before compiles
// are queued.
bool GLBackend::setBlobCache(BlobCache cache) {
  blobCache_ = std::move(cache);
  return true;
}

// Everything a linked program depends on: the driver and each stage's source.
std::string GLBackend::programCacheKey(const PipelineBase* p) {
  // The first line names the layout of the stored blob. Change it together with loadProgramBinary
  // and storeProgramBinary, so entries in the old layout are no longer found.
  std::string key = "gl-program-binary/1\n" + driverId_;
  for (auto* st : p->stages) {
    // The zero bytes keep neighbouring parts apart, so different splits of the same text cannot
    // give one key. Binding numbers are left out because compileOnThread sets them after either
    // way of getting the program.
    key += '\0';
    key += std::to_string(int(st->stage));
    key += '\0';
    key += st->code;
  }
  return key;
}

// The blob is the binary's 32-bit format, little-endian, then the binary.
bool GLBackend::loadProgramBinary(GLuint prog, const std::string& key) {
  // With no buffer, the cache just reports the size. An entry of 4 bytes or fewer has no binary
  // behind its format, and one above INT32_MAX does not fit GLsizei; both count as a miss.
  size_t size = blobCache_.load(key.data(), key.size(), nullptr, 0);
  if (size <= 4 || size > size_t(INT32_MAX)) return false;
  std::vector<uint8_t> blob(size);
  // The entry may have changed between the two calls; a different size now is also a miss.
  if (blobCache_.load(key.data(), key.size(), blob.data(), blob.size()) != size) return false;
  // The top byte is cast before shifting, as a byte of 128 or more shifted by 24 would overflow a
  // signed int. The bytes 34 12 00 00 in hex give 0x1234.
  GLenum format = GLenum(blob[0] | blob[1] << 8 | blob[2] << 16 | uint32_t(blob[3]) << 24);
  glProgramBinary(prog, format, blob.data() + 4, GLsizei(size - 4));
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  return ok != 0;  // a refused binary (another driver build) is compiled again
}

// Call after a successful link. Nothing depends on the entry being stored: if it is missing next
// time, the program is compiled from source.
void GLBackend::storeProgramBinary(GLuint prog, const std::string& key) {
  GLint length = 0;
  glGetProgramiv(prog, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  std::vector<uint8_t> blob(size_t(length) + 4);
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(prog, length, &written, &format, blob.data() + 4);
  if (written <= 0) return;
  for (int i = 0; i < 4; i++) blob[size_t(i)] = uint8_t(format >> (8 * i));
  // Stores what the driver actually wrote, which may be less than the length it announced, plus
  // the 4 format bytes.
  blobCache_.store(key.data(), key.size(), blob.data(), size_t(written) + 4);
}

// Returns an empty string on success. The caller owns prog in both cases and deletes it on
// failure. All stages are compiled even after an error, and the message is that of the last one
// that failed.
std::string GLBackend::linkProgram(PipelineBase* p, GLuint prog) {
  std::vector<GLuint> shaders;
  std::string err;
  for (auto* st : p->stages) {
    GLuint sh = glCreateShader(stageOf(st->stage));
    const char* src = st->code.c_str();
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetShaderInfoLog(sh, sizeof log, nullptr, log);
      err = "entry point \"" + st->name + "\" does not compile: " + log;
    }
    glAttachShader(prog, sh);
    shaders.push_back(sh);
  }
  if (err.empty()) {
    glLinkProgram(prog);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetProgramInfoLog(prog, sizeof log, nullptr, log);
      err = std::string("the stages do not link: ") + log;
    }
  }
  // Once linked, the program no longer needs its shaders. A shader still attached would merely be
  // marked for deletion and live as long as the program, hence the detach.
  for (GLuint sh : shaders) {
    glDetachShader(prog, sh);
    glDeleteShader(sh);
  }
  return err;
}

// Builds the pipeline once; later calls return at once. An empty result means success. On failure
// nothing is written to the pipeline, so another call starts over.
std::string GLBackend::compileOnThread(PipelineBase* p) {
  checkThread();
  if (p->compiled) return "";
  if (!ctx_) return "the device was destroyed";
  const bool cached = blobCache_.load && binariesSupported_;
  const std::string key = cached ? programCacheKey(p) : std::string();
  GLuint prog = glCreateProgram();
  if (!cached || !loadProgramBinary(prog, key)) {
    if (cached) {
      glDeleteProgram(prog);  // start from a clean object after a refused binary
      prog = glCreateProgram();
      // Has to be set before linking; it asks the driver to keep the binary available for
      // storeProgramBinary.
      glProgramParameteri(prog, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    }
    std::string err = linkProgram(p, prog);
    if (!err.empty()) {
      glDeleteProgram(prog);
      return err;
    }
    if (cached) storeProgramBinary(prog, key);
  }
  // Bindings are set after both the cached and the compiled path, since a loaded binary does not
  // bring them along reliably.
  const GLBindingMap& map = p->bindings;
  for (auto& [name, index] : map.uniformBlocks) {
    GLuint bi = glGetUniformBlockIndex(prog, name.c_str());
    // The compiler drops blocks and uniforms that no stage uses, so a name that is not found is
    // normal and is skipped.
    if (bi != GL_INVALID_INDEX) glUniformBlockBinding(prog, bi, index);
  }
  for (auto& [name, index] : map.storageBlocks) {
    GLuint bi = glGetProgramResourceIndex(prog, GL_SHADER_STORAGE_BLOCK, name.c_str());
    if (bi != GL_INVALID_INDEX) glShaderStorageBlockBinding(prog, bi, index);
  }
  for (auto& [name, unit] : map.samplerUniforms) {
    GLint loc = glGetUniformLocation(prog, name.c_str());
    if (loc >= 0) glProgramUniform1i(prog, loc, GLint(unit));
  }
  if (!map.immediateBlock.empty()) {
    GLuint bi = glGetUniformBlockIndex(prog, map.immediateBlock.c_str());
    if (bi != GL_INVALID_INDEX) glUniformBlockBinding(prog, bi, kGLImmediateBinding);
  }
  p->program = prog;
  // Compute pipelines have no vertex input and skip this part.
  if (auto* rp = dynamic_cast<RenderPipelineObj*>(p)) {
    glCreateVertexArrays(1, &rp->vao);
    for (size_t i = 0; i < rp->vertexBuffers.size(); i++) {
      auto& vb = rp->vertexBuffers[i];
      for (auto& a : vb.attributes) {
        VertexFormatGL f = vertexFormat(a.format);
        glEnableVertexArrayAttrib(rp->vao, a.shaderLocation);
        if (f.integer)
          glVertexArrayAttribIFormat(rp->vao, a.shaderLocation, f.size, f.type, GLuint(a.offset));
        else
          glVertexArrayAttribFormat(rp->vao, a.shaderLocation, f.size, f.type, f.normalized, GLuint(a.offset));
        // Ties the attribute to slot i, not to a buffer. The vertex array thus holds the layout
        // alone, and buffers can be attached to the slots later without rebuilding it.
        glVertexArrayAttribBinding(rp->vao, a.shaderLocation, GLuint(i));
      }
      // A divisor of 1 moves on once per instance, 0 once per vertex.
      glVertexArrayBindingDivisor(rp->vao, GLuint(i), vb.step == VertexStepMode::Instance ? 1 : 0);
    }
  }
  // Set last, so the flag is true only when the program, its bindings and any vertex array are in
  // place.
  p->compiled = true;
  return "";
}

// Blocks until all work queued earlier and this build are done; on the device thread it builds in
// place.
std::string GLBackend::compile(PipelineBase* p) {
  std::string err;
  runSync([&] { err = compileOnThread(p); });
  return err;
}

void GLBackend::compileAsync(Ref<PipelineBase> p, std::function<void(std::string)> done) {
  // The callback runs on the device thread, with the error text or an empty string, and holds up
  // the queue while it runs. It is called after destroy() too, since run does not test the
  // context; compileOnThread then reports the loss.
  run([this, p, done = std::move(done)] { done(compileOnThread(p.get())); });
}

}  // namespace gl
}  // namespace wgpu::detail
