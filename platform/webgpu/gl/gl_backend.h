#pragma once
// The OpenGL 4.5 core back end. One device thread owns the context and makes
// every GL call; everything else hands it work through its queue.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cassert>

#include "../internal.h"

namespace wgpu::detail::gl {

struct GLFormat {
  GLenum internal = 0, format = 0, type = 0;
  bool integer = false;
};
GLFormat glFormat(TextureFormat f);

// The EGL side: a surfaceless display and a 4.5 core context, current on
// the calling thread.
// With an SDL window: that window's own context instead.
struct Context;
Context* createContext(void* sdlWindow, std::string& error);
void destroyContext(Context* c);
void swapWindow(Context* c);
bool setSwapInterval(Context* c, int interval);

class GLBackend final : public Backend {
 public:
  static std::unique_ptr<GLBackend> open(std::string& error, void* sdlWindow = nullptr);
  ~GLBackend() override;

  AdapterFacts facts() override { return facts_; }
  void writeBuffer(BufferObj* b, uint64_t offset, std::vector<uint8_t> data) override;
  void writeTexture(const TextureRegion& dst, std::vector<uint8_t> data, TexelCopyBufferLayout layout, Extent3D size) override;
  void submit(std::vector<Ref<CommandBufferObj>> buffers) override;
  void mapForRead(BufferObj* b, uint64_t offset, uint64_t size, std::function<void()> done) override;
  void afterWork(std::function<void()> done) override;
  void flushWrite(BufferObj* b, uint64_t offset, uint64_t size) override;
  std::string compile(PipelineBase* p) override;
  void compileAsync(Ref<PipelineBase> p, std::function<void(std::string)> done) override;
  void dispose(Kind kind, uint32_t name) override;
  void drain() override;
  void destroy() override;
  bool setBlobCache(BlobCache cache) override;
  bool surfaceSupported(SurfaceObj* s) override { return s->sdlWindow && s->sdlWindow == window_; }
  void configure(SurfaceObj* s) override;
  void present(SurfaceObj* s, TextureObj* t) override;

  // Device thread only ------------------------------------------------------
  void checkThread() const {
#ifndef NDEBUG
    assert(std::this_thread::get_id() == thread_.get_id() && "GL call off the device thread");
#endif
  }
  GLuint buffer(BufferObj* b);
  GLuint texture(TextureObj* t);
  GLenum target(const TextureObj* t) const;
  GLuint sampledView(TextureViewObj* v);
  GLuint sampler(SamplerObj* s);
  void replay(CommandList& list);
  void uploadTexture(const TextureRegion& dst, const uint8_t* data, const TexelCopyBufferLayout& layout, Extent3D size);

  // The device thread's work; shared with the thread and with exit.
  struct TaskQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
    // For exit, which waits for the thread to be idle or done.
    std::condition_variable idle;
    bool busy = false, ended = false;
    std::thread::id thread;
  };

 private:
  GLBackend() = default;
  void run(std::function<void()> task);
  // GL work that is dropped once the context is gone.
  void runGL(std::function<void()> task);
  void runSync(std::function<void()> task);
  static void loop(TaskQueue& q);
  std::string compileOnThread(PipelineBase* p);
  std::string linkProgram(PipelineBase* p, GLuint prog);
  std::string programCacheKey(const PipelineBase* p);
  bool loadProgramBinary(GLuint prog, const std::string& key);
  void storeProgramBinary(GLuint prog, const std::string& key);
  void readFacts();

  std::thread thread_;
  // Shared with the thread: the last reference to a device may drop inside
  // one of its own tasks, and the loop must outlive the back end then.
  std::shared_ptr<TaskQueue> q_ = std::make_shared<TaskQueue>();
  Context* ctx_ = nullptr;
  void* window_ = nullptr;
  AdapterFacts facts_;
  // Set before the device is handed out, read on the device thread.
  BlobCache blobCache_;
  bool binariesSupported_ = false;
  std::string driverId_;

 public:
  // Device-thread state.
  GLint uboAlign_ = 256;
  GLuint immBuffer_ = 0;
  size_t immCapacity_ = 0;
  bool anisotropy_ = false;
};

}  // namespace wgpu::detail::gl
