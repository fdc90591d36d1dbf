#pragma once
// The objects behind the handles, the recorded commands and the back-end
// interface. Validation lives here in the front end, so both back ends
// refuse the same things with the same messages.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "webgpu.h"

namespace wgpu::detail {

struct Object {
  std::atomic<int> refs{1};
  std::string label;
  bool valid = true;  // false: an error object, made from a refused descriptor
  virtual ~Object() = default;
  virtual const char* typeName() const = 0;
};

// "[Buffer "label"]": how messages name an object.
std::string describe(const Object* o);

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p, bool adopt = false) : p_(p) { if (p_ && !adopt) addRef(p_); }
  Ref(const Ref& r) : p_(r.p_) { if (p_) addRef(p_); }
  Ref(Ref&& r) noexcept : p_(r.p_) { r.p_ = nullptr; }
  Ref& operator=(Ref r) noexcept { std::swap(p_, r.p_); return *this; }
  ~Ref() { if (p_) release(p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* detach() { T* p = p_; p_ = nullptr; return p; }

 private:
  T* p_ = nullptr;
};

// Handle of the public API from an object (adds a reference).
template <typename H, typename T>
H wrap(T* o) {
  if (o) addRef(o);
  return H(o);
}
// A fresh object (count 1) given away as a handle.
template <typename H, typename T>
H adopt(T* o) { return H(o); }

struct Backend;

// Futures ---------------------------------------------------------------------

struct InstanceObj : Object {
  const char* typeName() const override { return "Instance"; }
  bool timedWaitAny = false;
  LoggingCallback onLog;
  // To the instance's logging callback, else standard error.
  void log(LoggingType type, const std::string& message);
  std::mutex m;
  std::condition_variable cv;
  uint64_t nextFuture = 1;
  struct Event {
    CallbackMode mode;
    bool ready = false;
    std::function<void()> fire;
  };
  std::unordered_map<uint64_t, Event> events;

  // A future whose completion comes later through complete().
  Future newEvent(CallbackMode mode);
  // Marks it ready with the callback to run; spontaneous ones run now.
  void complete(Future f, std::function<void()> fire);
  // Both at once: a future that is already done.
  Future completed(CallbackMode mode, std::function<void()> fire);
  WaitStatus waitAny(size_t count, FutureWaitInfo* infos, uint64_t timeoutNS);
  void processEvents();
};

// Adapter and device ----------------------------------------------------------

// What a back end can do, filled once when the adapter is found.
struct AdapterFacts {
  BackendType backend = BackendType::Null;
  AdapterType type = AdapterType::CPU;
  std::string vendor, architecture, device, description;
  Limits limits;
  CompatibilityModeLimits compat;
  std::vector<FeatureName> features;
};

struct AdapterObj : Object {
  const char* typeName() const override { return "Adapter"; }
  Ref<InstanceObj> instance;
  AdapterFacts facts;
  FeatureLevel level = FeatureLevel::Core;
  // Made by the adapter request; handed to the first device.
  std::function<std::unique_ptr<Backend>(std::string& error)> makeBackend;
  void* window = nullptr;  // the SDL window the adapter was found for
  std::unique_ptr<Backend> probed;  // the back end opened to read the facts
};

struct ErrorScope {
  ErrorFilter filter;
  bool hasError = false;
  ErrorType type = ErrorType::NoError;
  std::string message;
};

struct QueueObj;
struct DeviceObj : Object {
  const char* typeName() const override { return "Device"; }
  ~DeviceObj() override;
  Ref<InstanceObj> instance;
  Ref<AdapterObj> adapter;
  Limits limits;
  CompatibilityModeLimits compat;
  std::vector<FeatureName> features;
  std::unique_ptr<Backend> backend;

  std::mutex errMutex;
  std::vector<ErrorScope> scopes;
  UncapturedErrorCallback onError;
  DeviceLostCallback onLost;
  CallbackMode lostMode = CallbackMode::AllowSpontaneous;
  LoggingCallback onLog;
  std::vector<std::pair<LoggingType, std::string>> pendingLog;  // told before a callback was set
  std::atomic<bool> lost{false};

  bool has(FeatureName f) const;
  // Reports a validation (or other) error to the innermost matching scope,
  // else to the uncaptured-error callback.
  void error(ErrorType type, std::string message);
  void validation(std::string message) { error(ErrorType::Validation, std::move(message)); }
  void log(LoggingType type, const std::string& message);
  void loseDevice(DeviceLostReason reason, const std::string& message);
};

// Resources --------------------------------------------------------------------

struct FormatInfo {
  uint32_t blockBytes = 0;  // bytes of one texel, or of one 4x4 block
  uint32_t blockW = 1, blockH = 1;
  bool depth = false, stencil = false;
  bool renderable = false, blendable = false;
  bool compressed = false;
  TextureSampleType sample = TextureSampleType::Float;
  FeatureName needs = FeatureName(0);  // 0: always available
};
const FormatInfo& formatInfo(TextureFormat f);
bool isSrgbPair(TextureFormat a, TextureFormat b);

struct ChildObj : Object {
  Ref<DeviceObj> device;
};

struct BufferObj : ChildObj {
  const char* typeName() const override { return "Buffer"; }
  ~BufferObj() override;
  BufferUsage usage = BufferUsage::None;
  uint64_t size = 0;
  std::mutex m;
  BufferMapState state = BufferMapState::Unmapped;
  bool destroyed = false;
  MapMode mapMode = MapMode::None;
  size_t mapOffset = 0, mapSize = 0;
  Future mapFuture;
  std::function<void(MapAsyncStatus, StringView)> mapCallback;
  // Bytes the CPU sees: every buffer on Null, mappable ones on GL.
  std::vector<uint8_t> shadow;
  bool mappedAtCreation = false;
  uint32_t gl = 0;
  // Whether the shadow lasts the buffer's life (others have one only while
  // mapped at creation).
  bool keepsShadow() const {
    return device->adapter->facts.backend == BackendType::Null ||
           (uint64_t(usage) & uint64_t(BufferUsage::MapRead | BufferUsage::MapWrite));
  }
};

struct TextureObj : ChildObj {
  const char* typeName() const override { return "Texture"; }
  ~TextureObj() override;
  TextureDescriptor desc;  // label and view formats dropped
  std::vector<TextureFormat> viewFormats;
  bool destroyed = false;
  uint32_t gl = 0;
};

struct TextureViewObj : ChildObj {
  const char* typeName() const override { return "TextureView"; }
  ~TextureViewObj() override;
  Ref<TextureObj> texture;
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension dimension = TextureViewDimension::e2D;
  uint32_t baseMip = 0, mipCount = 1, baseLayer = 0, layerCount = 1;
  TextureAspect aspect = TextureAspect::All;
  TextureComponentSwizzle swizzle;
  uint32_t gl = 0;  // a GL texture view, when the texture itself will not do
  bool swizzled() const {
    return swizzle.r != ComponentSwizzle::Undefined || swizzle.g != ComponentSwizzle::Undefined ||
           swizzle.b != ComponentSwizzle::Undefined || swizzle.a != ComponentSwizzle::Undefined;
  }
  bool glOwn = false;
};

struct SamplerObj : ChildObj {
  const char* typeName() const override { return "Sampler"; }
  ~SamplerObj() override;
  SamplerDescriptor desc;
  uint32_t gl = 0;
};

enum class BindingKind { UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer, Sampler, Texture, StorageTexture };
const char* bindingKindName(BindingKind k);

struct LayoutEntry {
  uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BindingKind kind = BindingKind::UniformBuffer;
  bool dynamic = false;
  uint64_t minSize = 0;
  SamplerBindingType samplerType = SamplerBindingType::Filtering;
  TextureSampleType sampleType = TextureSampleType::Float;
  TextureViewDimension viewDim = TextureViewDimension::e2D;
  bool multisampled = false;
  TextureFormat storageFormat = TextureFormat::Undefined;
  uint32_t dynamicIndex = 0;  // order among the dynamic entries
  bool operator==(const LayoutEntry&) const = default;
};

struct BindGroupLayoutObj : ChildObj {
  const char* typeName() const override { return "BindGroupLayout"; }
  std::vector<LayoutEntry> entries;  // sorted by binding
  uint32_t dynamicCount = 0;
  const LayoutEntry* find(uint32_t binding) const;
  bool sameAs(const BindGroupLayoutObj& o) const { return entries == o.entries; }
};

struct BindGroupObj : ChildObj {
  const char* typeName() const override { return "BindGroup"; }
  Ref<BindGroupLayoutObj> layout;
  struct Entry {
    uint32_t binding = 0;
    Ref<BufferObj> buffer;
    uint64_t offset = 0, size = 0;
    Ref<SamplerObj> sampler;
    Ref<TextureViewObj> view;
  };
  std::vector<Entry> entries;  // in the layout's order
  const Entry* find(uint32_t binding) const;
};

struct PipelineLayoutObj : ChildObj {
  const char* typeName() const override { return "PipelineLayout"; }
  std::vector<Ref<BindGroupLayoutObj>> groups;
  uint32_t immediateSize = 0;
};

struct ShaderModuleObj : ChildObj {
  const char* typeName() const override { return "ShaderModule"; }
  bool glsl = false;
  std::string wgsl;
  struct Entry {
    std::string name, code;
    ShaderStage stage;
    uint32_t workgroup[3];
    bool secondSource = false;  // a fragment output at @blend_src(1) (GLSL: index = 1)
    // From WGSL: the group and binding of every resource this entry point
    // uses (GLSL modules go by stage and name instead).
    bool usesKnown = false;
    std::vector<std::pair<uint32_t, uint32_t>> uses;
  };
  // Buffers: the smallest binding the shader's type fits in (WGSL only).
  struct BufferMin {
    uint32_t group, binding;
    uint64_t size;
  };
  std::vector<BufferMin> bufferMins;
  std::vector<Entry> entryPoints;
  std::vector<GLSLResource> resources;
  std::vector<std::string> resourceNames;  // owns the names of `resources`
  std::string immediateBlock;
  uint32_t immediateSize = 0;
  const Entry* find(std::string_view name, ShaderStage stage, std::string& err) const;
};

// The GL binding scheme: buffers at group * kGLGroupStride + binding, the
// immediate block at uniform binding kGLImmediateBinding.
inline constexpr uint32_t kGLGroups = 4;
inline constexpr uint32_t kGLGroupStride = 16;
inline constexpr uint32_t kGLImmediateBinding = kGLGroups * kGLGroupStride;

// Where the GL back end puts each binding of a pipeline's layout.
struct GLBindingMap {
  struct Buffer {
    uint32_t group, binding, glIndex;
    bool storage;
  };
  struct Unit {
    uint32_t texGroup, texBinding, sampGroup, sampBinding;
    bool hasSampler;
  };
  std::vector<Buffer> buffers;
  std::vector<Unit> units;
  std::vector<std::pair<std::string, uint32_t>> uniformBlocks, storageBlocks, samplerUniforms;
  std::string immediateBlock;
};

struct PipelineBase : ChildObj {
  Ref<PipelineLayoutObj> layout;
  std::vector<ShaderModuleObj::BufferMin> bufferMins;  // of the resources its stages use
  GLBindingMap bindings;
  std::vector<Ref<ShaderModuleObj>> modules;
  std::vector<const ShaderModuleObj::Entry*> stages;
  uint32_t program = 0;
  bool compiled = false;
};

struct VertexBufferInfo {
  uint64_t stride = 0;
  VertexStepMode step = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
  uint64_t lastEnd = 0;  // where the last attribute of an element ends
  bool used = false;
};

struct RenderPipelineObj : PipelineBase {
  const char* typeName() const override { return "RenderPipeline"; }
  ~RenderPipelineObj() override;
  std::vector<VertexBufferInfo> vertexBuffers;
  PrimitiveState primitive;
  bool hasDepth = false;
  DepthStencilState depth;
  MultisampleState multisample;
  struct Target {
    TextureFormat format = TextureFormat::Undefined;
    bool blend = false;
    BlendState blendState;
    ColorWriteMask mask = ColorWriteMask::All;
  };
  std::vector<Target> targets;
  bool writesDepthOrStencil = false;
  uint32_t vao = 0;
};

struct ComputePipelineObj : PipelineBase {
  const char* typeName() const override { return "ComputePipeline"; }
  ~ComputePipelineObj() override;
  uint32_t workgroup[3] = {1, 1, 1};
};

// Recorded commands -----------------------------------------------------------

struct AttachmentInfo {
  TextureViewObj* view = nullptr;
  TextureViewObj* resolve = nullptr;
  LoadOp load = LoadOp::Load;
  StoreOp store = StoreOp::Store;
  Color clear;
};
struct DepthAttachmentInfo {
  TextureViewObj* view = nullptr;
  LoadOp depthLoad = LoadOp::Load, stencilLoad = LoadOp::Load;
  StoreOp depthStore = StoreOp::Store, stencilStore = StoreOp::Store;
  float depthClear = 0;
  uint32_t stencilClear = 0;
  bool depthReadOnly = false, stencilReadOnly = false;
};
struct CmdBeginRender {
  std::vector<AttachmentInfo> colors;
  DepthAttachmentInfo depth;
  uint32_t width = 0, height = 0;
};
struct CmdEndRender {};
struct CmdBeginCompute {};
struct CmdEndCompute {};
struct CmdSetRenderPipeline { RenderPipelineObj* pipeline; };
struct CmdSetComputePipeline { ComputePipelineObj* pipeline; };
struct CmdSetBindGroup {
  uint32_t index;
  BindGroupObj* group;
  uint32_t firstOffset, offsetCount;  // into CommandList::offsets
};
struct CmdSetVertexBuffer { uint32_t slot; BufferObj* buffer; uint64_t offset, size; };
struct CmdSetIndexBuffer { BufferObj* buffer; IndexFormat format; uint64_t offset, size; };
struct CmdViewport { float x, y, w, h, minDepth, maxDepth; };
struct CmdScissor { uint32_t x, y, w, h; };
struct CmdBlendConstant { Color color; };
struct CmdStencilRef { uint32_t ref; };
struct CmdImmediates { uint32_t offset, size, first; };  // bytes at CommandList::bytes[first]
struct CmdDraw { uint32_t vertexCount, instanceCount, firstVertex, firstInstance; };
struct CmdDrawIndexed { uint32_t indexCount, instanceCount, firstIndex; int32_t baseVertex; uint32_t firstInstance; };
struct CmdDispatch { uint32_t x, y, z; };
struct CmdCopyBufferToBuffer { BufferObj* src; uint64_t srcOffset; BufferObj* dst; uint64_t dstOffset, size; };
struct TextureRegion {
  TextureObj* texture;
  uint32_t mip;
  Origin3D origin;
  TextureAspect aspect;
};
struct CmdCopyBufferToTexture { BufferObj* buffer; TexelCopyBufferLayout layout; TextureRegion dst; Extent3D size; };
struct CmdCopyTextureToBuffer { TextureRegion src; BufferObj* buffer; TexelCopyBufferLayout layout; Extent3D size; };
struct CmdCopyTextureToTexture { TextureRegion src, dst; Extent3D size; };

using Command = std::variant<CmdBeginRender, CmdEndRender, CmdBeginCompute, CmdEndCompute, CmdSetRenderPipeline,
                             CmdSetComputePipeline, CmdSetBindGroup, CmdSetVertexBuffer, CmdSetIndexBuffer,
                             CmdViewport, CmdScissor, CmdBlendConstant, CmdStencilRef, CmdImmediates, CmdDraw,
                             CmdDrawIndexed, CmdDispatch, CmdCopyBufferToBuffer, CmdCopyBufferToTexture,
                             CmdCopyTextureToBuffer, CmdCopyTextureToTexture>;

struct CommandList {
  std::vector<Command> commands;
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> bytes;
  std::vector<Ref<Object>> keep;  // everything the commands point at
  std::vector<BufferObj*> buffersUsed;
  std::vector<TextureObj*> texturesUsed;
};

struct CommandBufferObj : ChildObj {
  const char* typeName() const override { return "CommandBuffer"; }
  CommandList list;
  bool submitted = false;
};

struct RenderPassEncoderObj;
struct ComputePassEncoderObj;
struct CommandEncoderObj : ChildObj {
  const char* typeName() const override { return "CommandEncoder"; }
  CommandList list;
  std::string firstError;  // the encoder's first validation error, reported at Finish
  bool finished = false;
  Object* openPass = nullptr;  // the pass being recorded, if any
  void fail(std::string message) {
    if (firstError.empty()) firstError = std::move(message);
  }
  void keep(Object* o);
  void useBuffer(BufferObj* b);
  void useTexture(TextureObj* t);
};

struct PassState {
  Ref<CommandEncoderObj> encoder;
  bool ended = false;
  std::vector<BindGroupObj*> groups;
};
// A pass let go of before End: its encoder forgets it and fails at Finish.
void abandonPass(PassState& s, Object* pass);

struct RenderPassEncoderObj : ChildObj {
  ~RenderPassEncoderObj() override { abandonPass(pass, this); }
  const char* typeName() const override { return "RenderPassEncoder"; }
  PassState pass;
  CmdBeginRender info;  // attachment formats and size, for validation
  RenderPipelineObj* pipeline = nullptr;
  struct VB { BufferObj* buffer = nullptr; uint64_t size = 0; };
  std::vector<VB> vertex;
  BufferObj* index = nullptr;
  IndexFormat indexFormat = IndexFormat::Undefined;
  uint64_t indexSize = 0;
};

struct ComputePassEncoderObj : ChildObj {
  ~ComputePassEncoderObj() override { abandonPass(pass, this); }
  const char* typeName() const override { return "ComputePassEncoder"; }
  PassState pass;
  ComputePipelineObj* pipeline = nullptr;
};

// Stateless: each GetQueue makes one that keeps the device alive.
struct QueueObj : ChildObj {
  const char* typeName() const override { return "Queue"; }
};

struct SurfaceObj : Object {
  const char* typeName() const override { return "Surface"; }
  ~SurfaceObj() override;
  Ref<InstanceObj> instance;
  void* sdlWindow = nullptr;
  bool configured = false;
  SurfaceConfiguration config;
  Ref<DeviceObj> device;
  Ref<TextureObj> current;
};

// Back ends -------------------------------------------------------------------

struct Backend {
  virtual ~Backend() = default;
  virtual AdapterFacts facts() = 0;
  virtual void writeBuffer(BufferObj* b, uint64_t offset, std::vector<uint8_t> data) = 0;
  virtual void writeTexture(const TextureRegion& dst, std::vector<uint8_t> data, TexelCopyBufferLayout layout,
                            Extent3D size) = 0;
  virtual void submit(std::vector<Ref<CommandBufferObj>> buffers) = 0;
  // Fills the shadow of [offset, offset+size) for reading once earlier
  // work is done, then calls done (on any thread).
  virtual void mapForRead(BufferObj* b, uint64_t offset, uint64_t size, std::function<void()> done) = 0;
  // Runs done once earlier work is done (map for writing, work-done futures).
  virtual void afterWork(std::function<void()> done) = 0;
  // The CPU wrote the shadow range; hand it to the GPU copy.
  virtual void flushWrite(BufferObj* b, uint64_t offset, uint64_t size) = 0;
  // Compiles and links; empty string on success, else the message.
  virtual std::string compile(PipelineBase* p) = 0;
  virtual void compileAsync(Ref<PipelineBase> p, std::function<void(std::string)> done) = 0;
  // GL names to delete (on the device thread); kinds are the GL ones.
  enum class Kind { Buffer, Texture, Sampler, Program, VertexArray };
  virtual void dispose(Kind, uint32_t name) = 0;
  // Surfaces.
  virtual bool surfaceSupported(SurfaceObj*) { return false; }
  virtual void configure(SurfaceObj*) {}
  virtual void present(SurfaceObj*, TextureObj*) {}
  // Blocks until everything queued so far has run (device teardown, tests).
  virtual void drain() {}
  // Device::Destroy: lets go of the host's graphics context while the window
  // it draws to still exists; objects released later free nothing.
  virtual void destroy() {}
  // The application's blob cache; false when this back end has nothing to keep.
  struct BlobCache {
    std::function<size_t(const void* key, size_t keySize, void* value, size_t valueSize)> load;
    std::function<void(const void* key, size_t keySize, const void* value, size_t valueSize)> store;
  };
  virtual bool setBlobCache(BlobCache) { return false; }
};

std::unique_ptr<Backend> makeNullBackend();
// Opens EGL (headless) or the SDL window's context, and the device thread;
// null with `error` set when OpenGL 4.5 core is not to be had.
std::unique_ptr<Backend> makeGLBackend(std::string& error, void* sdlWindow = nullptr);

// Helpers shared by the front-end files.
inline ChainedStruct const* findChain(const ChainedStruct* c, SType t) {
  for (; c; c = c->nextInChain)
    if (c->sType == t) return c;
  return nullptr;
}
std::string labelOf(StringView v);
uint32_t mipSize(uint32_t base, uint32_t mip);

}  // namespace wgpu::detail
