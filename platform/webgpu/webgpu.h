/*
 * Declares the handles, enums and records through which a program reaches the GPU. A caller goes
 * from CreateInstance to an Adapter and a Device, and the Device makes the resources, pipelines
 * and encoders. Passes recorded on a CommandEncoder become a CommandBuffer through Finish, and
 * Queue::Submit takes that. Operations that complete later return a Future and answer through a
 * callback, with WaitAny and ProcessEvents on the Instance to drive them. Descriptors borrow what
 * they point to, so arrays, chained structs, text and handles must live at least until the call
 * they are passed to returns.
 */
#pragma once
// The WebGPU API zezedo draws with, in C++ (namespace wgpu). Objects are
// counted handles; descriptors are plain structs whose zero values mean the
// defaults. Two back ends: OpenGL 4.5 core (EGL surfaceless or an SDL2 GL
// window) and Null (validates, records, keeps buffer bytes, draws nothing).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace wgpu {

namespace detail {
// Incomplete types are enough here because a handle stores just a pointer; code that reads an
// object through Get() needs the full definition as well.
struct Object;
struct InstanceObj;
struct AdapterObj;
struct DeviceObj;
struct QueueObj;
struct BufferObj;
struct TextureObj;
struct TextureViewObj;
struct SamplerObj;
struct BindGroupLayoutObj;
struct BindGroupObj;
struct PipelineLayoutObj;
struct ShaderModuleObj;
struct RenderPipelineObj;
struct ComputePipelineObj;
struct CommandEncoderObj;
struct CommandBufferObj;
struct RenderPassEncoderObj;
struct ComputePassEncoderObj;
struct SurfaceObj;
// Every object type has Object as its one base, so the handle can count
// references without seeing the type.
void addRef(const void* o);
// Handle tests for null before calling addRef or release, so neither is reached with a null
// pointer from this header.
void release(const void* o);
}  // namespace detail

// The sentinels sit at the top of their type, which leaves zero free as a real value: a StringView
// of length 0 is an empty string, not an unmeasured one.
inline constexpr size_t kStrlen = SIZE_MAX;
// Marks a limit the caller does not ask about. Limits starts with its fields undefined, so a
// request fills in just the ones it needs.
inline constexpr uint32_t kLimitU32Undefined = 0xFFFFFFFFu;
inline constexpr uint64_t kLimitU64Undefined = UINT64_MAX;
// Stands for the rest of the buffer from the given offset, not for the buffer's full size: with
// offset 256 in a 1024-byte buffer it covers 768 bytes.
inline constexpr uint64_t kWholeSize = UINT64_MAX;
inline constexpr size_t kWholeMapSize = SIZE_MAX;
// Stands for the levels left from the base level: a view with base level 2 on a texture of 5
// levels gets 3. The array layer sentinel works the same way.
inline constexpr uint32_t kMipLevelCountUndefined = 0xFFFFFFFFu;
inline constexpr uint32_t kArrayLayerCountUndefined = 0xFFFFFFFFu;
// In WebGPU a stride may stay undefined only where it is not needed, such as the bytes per row of
// a copy that is a single row high.
inline constexpr uint32_t kCopyStrideUndefined = 0xFFFFFFFFu;
inline constexpr uint32_t kDepthSliceUndefined = 0xFFFFFFFFu;

// Text that need not be zero-terminated; length kStrlen means "up to the NUL".
struct StringView {
  const char* data = nullptr;
  size_t length = kStrlen;
  StringView() = default;
  // Implicit, so a literal can be assigned straight to a label or entry point field. The length is
  // not measured until view() is called.
  StringView(const char* s) : data(s), length(kStrlen) {}
  StringView(const char* s, size_t n) : data(s), length(n) {}
  StringView(std::string_view s) : data(s.data()), length(s.size()) {}
  // Borrows the characters without copying them. A view made from a temporary string dangles once
  // the full expression ends, so the string must be kept in a variable for as long as the
  // descriptor is in use.
  StringView(const std::string& s) : data(s.data()), length(s.size()) {}
  // The null test comes first because building a string_view from a null pointer would read
  // through it. With an explicit length, zero bytes inside the text count as characters, and no
  // terminator is looked for.
  std::string_view view() const {
    if (!data) return {};
    return length == kStrlen ? std::string_view(data) : std::string_view(data, length);
  }
  operator std::string_view() const { return view(); }
};

// Each usage is its own bit, so they combine with |: a vertex buffer that is also written by the
// queue is Vertex | CopyDst, 0x20 | 0x8 = 0x28.
enum class BufferUsage : uint64_t {
  None = 0, MapRead = 0x1, MapWrite = 0x2, CopySrc = 0x4, CopyDst = 0x8, Index = 0x10,
  Vertex = 0x20, Uniform = 0x40, Storage = 0x80, Indirect = 0x100, QueryResolve = 0x200,
};
enum class TextureUsage : uint64_t {
  None = 0, CopySrc = 0x1, CopyDst = 0x2, TextureBinding = 0x4, StorageBinding = 0x8,
  RenderAttachment = 0x10,
};
enum class ShaderStage : uint64_t { None = 0, Vertex = 0x1, Fragment = 0x2, Compute = 0x4 };
enum class ColorWriteMask : uint64_t { None = 0, Red = 0x1, Green = 0x2, Blue = 0x4, Alpha = 0x8, All = 0xF };
enum class MapMode : uint64_t { None = 0, Read = 0x1, Write = 0x2 };

// The bit-set enums above take |, &, ~, |= and HasFlag.
template <typename E>
concept Flags = std::is_same_v<E, BufferUsage> || std::is_same_v<E, TextureUsage> || std::is_same_v<E, ShaderStage> ||
                std::is_same_v<E, ColorWriteMask> || std::is_same_v<E, MapMode>;
// The concept restricts these operators to the listed enums, so combining two values of an
// ordinary enum class such as LoadOp still fails to compile. A new bit-set enum has to be added to
// Flags first.
template <Flags E>
inline constexpr E operator|(E a, E b) { return E(uint64_t(a) | uint64_t(b)); }
template <Flags E>
inline constexpr E operator&(E a, E b) { return E(uint64_t(a) & uint64_t(b)); }
// Sets all 64 bits apart from those in a, including bits no enumerator names. The result is meant
// for masking, as in usage & ~CopyDst, rather than as a set of its own.
template <Flags E>
inline constexpr E operator~(E a) { return E(~uint64_t(a)); }
template <Flags E>
inline constexpr E& operator|=(E& a, E b) { return a = a | b; }
// True only when a holds every bit of b: HasFlag(Red, All) compares 0x1 & 0xF = 0x1 with 0xF and
// is false. With b = None it is true for any a, since 0 equals 0.
template <Flags E>
inline constexpr bool HasFlag(E a, E b) { return (uint64_t(a) & uint64_t(b)) == uint64_t(b); }

// Wider than what can be had here: of these values, Null and OpenGL are the ones that name a back
// end of this layer.
enum class BackendType : uint32_t { Undefined, Null, WebGPU, D3D11, D3D12, Metal, Vulkan, OpenGL, OpenGLES };
// An enum that starts at 1 gives zero no name, so a zeroed value is not mistaken for a real
// answer. Enums that begin with Undefined use zero for "not given" instead.
enum class AdapterType : uint32_t { DiscreteGPU = 1, IntegratedGPU, CPU, Unknown };
enum class FeatureLevel : uint32_t { Undefined, Compatibility, Core };
enum class PowerPreference : uint32_t { Undefined, LowPower, HighPerformance };
// Numbered in sequence from 1. A name inserted in the middle shifts the number of each one after
// it, which breaks anything that stores or indexes by these numbers.
enum class FeatureName : uint32_t {
  DepthClipControl = 1, Depth32FloatStencil8, TextureCompressionBC, TextureCompressionBCSliced3D,
  TextureCompressionETC2, TextureCompressionASTC, TextureCompressionASTCSliced3D, TimestampQuery,
  IndirectFirstInstance, ShaderF16, RG11B10UfloatRenderable, BGRA8UnormStorage, Float32Filterable,
  Float32Blendable, ClipDistances, DualSourceBlending, Subgroups, CoreFeaturesAndLimits,
  TextureComponentSwizzle,
};
enum class InstanceFeatureName : uint32_t { TimedWaitAny = 1, ShaderSourceSPIRV, MultipleDevicesPerAdapter };
// Says where a callback may run: only inside WaitAny, also inside ProcessEvents, or at any moment,
// including in the middle of another API call. With the last one the callback must not assume
// which of the caller's locks or state it runs under.
enum class CallbackMode : uint32_t { WaitAnyOnly = 1, AllowProcessEvents, AllowSpontaneous };
enum class WaitStatus : uint32_t { Success = 1, TimedOut, Error };
enum class RequestAdapterStatus : uint32_t { Success = 1, CallbackCancelled, Unavailable, Error };
enum class RequestDeviceStatus : uint32_t { Success = 1, CallbackCancelled, Error };
// Aborted is the answer in WebGPU when the buffer is unmapped or destroyed before the mapping
// completes, as opposed to a request that was wrong in itself.
enum class MapAsyncStatus : uint32_t { Success = 1, CallbackCancelled, Error, Aborted };
enum class QueueWorkDoneStatus : uint32_t { Success = 1, CallbackCancelled, Error };
enum class PopErrorScopeStatus : uint32_t { Success = 1, CallbackCancelled, Error };
enum class CreatePipelineAsyncStatus : uint32_t { Success = 1, CallbackCancelled, ValidationError, InternalError };
enum class ErrorType : uint32_t { NoError = 1, Validation, OutOfMemory, Internal, Unknown };
// Numbered apart from ErrorType: Validation is 1 here but 2 there. Converting between the two
// takes a switch, not a cast.
enum class ErrorFilter : uint32_t { Validation = 1, OutOfMemory, Internal };
enum class DeviceLostReason : uint32_t { Unknown = 1, Destroyed, CallbackCancelled, FailedCreation };
enum class LoggingType : uint32_t { Verbose = 1, Info, Warning, Error };
enum class BufferMapState : uint32_t { Unmapped = 1, Pending, Mapped };
// Both values are nonzero, so a result has to be compared with Success; cast to bool, Error would
// also read as true.
enum class Status : uint32_t { Success = 1, Error };

// Numbered in sequence from Undefined = 0. A table indexed by format has to follow any change of
// order here.
enum class TextureFormat : uint32_t {
  Undefined,
  R8Unorm, R8Snorm, R8Uint, R8Sint, R16Uint, R16Sint, R16Float, RG8Unorm, RG8Snorm, RG8Uint, RG8Sint,
  R32Float, R32Uint, R32Sint, RG16Uint, RG16Sint, RG16Float, RGBA8Unorm, RGBA8UnormSrgb, RGBA8Snorm,
  RGBA8Uint, RGBA8Sint, BGRA8Unorm, BGRA8UnormSrgb, RGB10A2Uint, RGB10A2Unorm, RG11B10Ufloat,
  RGB9E5Ufloat, RG32Float, RG32Uint, RG32Sint, RGBA16Uint, RGBA16Sint, RGBA16Float, RGBA32Float,
  RGBA32Uint, RGBA32Sint, Stencil8, Depth16Unorm, Depth24Plus, Depth24PlusStencil8, Depth32Float,
  Depth32FloatStencil8, BC1RGBAUnorm, BC1RGBAUnormSrgb, BC2RGBAUnorm, BC2RGBAUnormSrgb, BC3RGBAUnorm,
  BC3RGBAUnormSrgb, BC4RUnorm, BC4RSnorm, BC5RGUnorm, BC5RGSnorm, BC6HRGBUfloat, BC6HRGBFloat,
  BC7RGBAUnorm, BC7RGBAUnormSrgb,
  ASTC4x4Unorm, ASTC4x4UnormSrgb,
};
enum class TextureDimension : uint32_t { Undefined, e1D, e2D, e3D };
// Not interchangeable with TextureDimension: e1D and e2D share their numbers, but e3D is 3 there
// and 6 here, after the array and cube shapes.
enum class TextureViewDimension : uint32_t { Undefined, e1D, e2D, e2DArray, Cube, CubeArray, e3D };
enum class TextureAspect : uint32_t { Undefined, All, StencilOnly, DepthOnly };
enum class ComponentSwizzle : uint32_t { Undefined, Zero, One, R, G, B, A };
enum class AddressMode : uint32_t { Undefined, ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint32_t { Undefined, Nearest, Linear };
enum class MipmapFilterMode : uint32_t { Undefined, Nearest, Linear };
enum class CompareFunction : uint32_t { Undefined, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
// BindingNotUsed is zero and differs from Undefined. The first says the layout entry is not of
// this kind at all; the second says it is, with the default type, which for buffers in WebGPU is
// Uniform.
enum class BufferBindingType : uint32_t { BindingNotUsed, Undefined, Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : uint32_t { BindingNotUsed, Undefined, Filtering, NonFiltering, Comparison };
enum class TextureSampleType : uint32_t { BindingNotUsed, Undefined, Float, UnfilterableFloat, Depth, Sint, Uint };
enum class StorageTextureAccess : uint32_t { BindingNotUsed, Undefined, WriteOnly, ReadOnly, ReadWrite };
enum class VertexFormat : uint32_t {
  Undefined, Uint8x2, Uint8x4, Sint8x2, Sint8x4, Unorm8x2, Unorm8x4, Snorm8x2, Snorm8x4, Uint16x2,
  Uint16x4, Sint16x2, Sint16x4, Unorm16x2, Unorm16x4, Snorm16x2, Snorm16x4, Float16x2, Float16x4,
  Float32, Float32x2, Float32x3, Float32x4, Uint32, Uint32x2, Uint32x3, Uint32x4, Sint32, Sint32x2,
  Sint32x3, Sint32x4,
};
enum class VertexStepMode : uint32_t { Undefined, Vertex, Instance };
enum class IndexFormat : uint32_t { Undefined, Uint16, Uint32 };
enum class PrimitiveTopology : uint32_t { Undefined, PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : uint32_t { Undefined, CCW, CW };
enum class CullMode : uint32_t { Undefined, None, Front, Back };
enum class BlendOperation : uint32_t { Undefined, Add, Subtract, ReverseSubtract, Min, Max };
enum class BlendFactor : uint32_t {
  Undefined, Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha,
  OneMinusDstAlpha, SrcAlphaSaturated, Constant, OneMinusConstant, Src1, OneMinusSrc1, Src1Alpha,
  OneMinusSrc1Alpha,
};
enum class StencilOperation : uint32_t { Undefined, Keep, Zero, Replace, Invert, IncrementClamp, DecrementClamp, IncrementWrap, DecrementWrap };
enum class LoadOp : uint32_t { Undefined, Load, Clear };
enum class StoreOp : uint32_t { Undefined, Store, Discard };
// Undefined comes last with value 2, so a zeroed field means False, not unset, and casting to bool
// would turn Undefined into true.
enum class OptionalBool : uint32_t { False, True, Undefined };
enum class PresentMode : uint32_t { Undefined, Fifo, FifoRelaxed, Immediate, Mailbox };
// Surface::GetCapabilities lists just Opaque.
enum class CompositeAlphaMode : uint32_t { Auto, Opaque, Premultiplied, Unpremultiplied, Inherit };
// Surface::GetCurrentTexture reports SuccessOptimal, or Error when the surface is not configured;
// the other values do not come from it.
enum class SurfaceGetCurrentTextureStatus : uint32_t { SuccessOptimal = 1, SuccessSuboptimal, Timeout, Outdated, Lost, Error };

// The tag is the sole evidence of which struct a chain link really is. Code such as CreateSurface
// looks for a tag and then casts the link to the matching type, so each tag must belong to exactly
// one struct.
enum class SType : uint32_t {
  ShaderSourceWGSL = 2,
  CompatibilityModeLimits = 0x20,
  DawnTogglesDescriptor = 0x100,
  DawnCacheDeviceDescriptor,
  DawnInstanceDescriptor,
  // Our own: GLSL for the OpenGL back end, and an SDL2 window as a surface.
  ShaderSourceGLSL = 0x1000,
  // Continues from the value above, which makes it 0x1001, well clear of the Dawn tags that end at
  // 0x102.
  SurfaceSourceSDLWindow,
};

// Base of the input extension structs. It has no virtual functions, so a cast from a link to its
// real type relies wholly on sType being right. A null nextInChain ends the list.
struct ChainedStruct {
  const ChainedStruct* nextInChain = nullptr;
  SType sType = SType(0);
};
// The same link for structs the callee writes into, hence the pointer without const.
struct ChainedStructOut {
  ChainedStructOut* nextInChain = nullptr;
  SType sType = SType(0);
};

// Handles ----------------------------------------------------------------

template <typename Obj>
class Handle {
 public:
  Handle() = default;
  // Adopts a reference that already exists and adds none. Passing a pointer borrowed with Get()
  // would make the destructor release a reference this handle never had; detail::wrap and adopt
  // are what the implementation uses to build handles.
  explicit Handle(Obj* o) : obj_(o) {}  // takes the reference
  Handle(const Handle& h) : obj_(h.obj_) { if (obj_) detail::addRef(obj_); }
  // Takes over the reference without touching the count and leaves the source empty, so the
  // source's destructor has nothing to release.
  Handle(Handle&& h) noexcept : obj_(h.obj_) { h.obj_ = nullptr; }
  Handle& operator=(const Handle& h) {
    // Adding before releasing keeps self-assignment intact. With a single reference the count goes
    // 1, 2, 1; in the other order it would reach 0 and the object would be destroyed while still
    // wanted.
    if (h.obj_) detail::addRef(h.obj_);
    if (obj_) detail::release(obj_);
    obj_ = h.obj_;
    return *this;
  }
  Handle& operator=(Handle&& h) noexcept {
    // Without this test a self-move would release the object and then null the handle, losing it.
    if (this != &h) {
      if (obj_) detail::release(obj_);
      obj_ = h.obj_;
      h.obj_ = nullptr;
    }
    return *this;
  }
  Handle(std::nullptr_t) {}
  // Releases the reference at once, which lets a caller let go of an object before the handle goes
  // out of scope.
  Handle& operator=(std::nullptr_t) {
    if (obj_) detail::release(obj_);
    obj_ = nullptr;
    return *this;
  }
  ~Handle() { if (obj_) detail::release(obj_); }
  // Explicit, so a handle works in a condition but does not silently turn into a number. It tells
  // whether an object is held, not what state that object is in.
  explicit operator bool() const { return obj_ != nullptr; }
  // Compares identity: two buffers with equal size and contents are still different handles.
  bool operator==(const Handle& h) const { return obj_ == h.obj_; }
  bool operator!=(const Handle& h) const { return obj_ != h.obj_; }
  // The pointer is borrowed and adds no reference, so it is good only while some handle or
  // internal reference keeps the object alive.
  Obj* Get() const { return obj_; }
  // Drops the handle without releasing its reference.
  Obj* MoveToCHandle() { Obj* o = obj_; obj_ = nullptr; return o; }

 protected:
  // Either null or a pointer for which this handle owns exactly one reference. Any new member must
  // keep that balance, since the destructor releases once. MoveToCHandle passes the reference on
  // to its caller, who then has to release it.
  Obj* obj_ = nullptr;
};

// Named ahead of their definitions because the descriptors hold pointers to them and the callback
// types mention them in their signatures.
class Instance;
class Adapter;
class Device;
class Queue;
class Buffer;
class Texture;
class TextureView;
class Sampler;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class ShaderModule;
class RenderPipeline;
class ComputePipeline;
class CommandEncoder;
class CommandBuffer;
class RenderPassEncoder;
class ComputePassEncoder;
class Surface;

// A plain number that owns nothing: it can be copied or dropped freely, and dropping it does not
// cancel the operation.
struct Future {
  uint64_t id = 0;
};
// In a wait on several futures, completed tells the caller which of the entries have finished.
struct FutureWaitInfo {
  Future future;
  bool completed = false;
};

// Plain records ------------------------------------------------------------

struct Color { double r = 0, g = 0, b = 0, a = 0; };
// Height and depth default to 1, so a flat or one-row size can leave them out. Width defaults to 0
// and has to be given.
struct Extent3D { uint32_t width = 0; uint32_t height = 1; uint32_t depthOrArrayLayers = 1; };
struct Origin3D { uint32_t x = 0, y = 0, z = 0; };

struct Limits {
  ChainedStructOut* nextInChain = nullptr;
  uint32_t maxTextureDimension1D = kLimitU32Undefined;
  uint32_t maxTextureDimension2D = kLimitU32Undefined;
  uint32_t maxTextureDimension3D = kLimitU32Undefined;
  uint32_t maxTextureArrayLayers = kLimitU32Undefined;
  uint32_t maxBindGroups = kLimitU32Undefined;
  uint32_t maxBindGroupsPlusVertexBuffers = kLimitU32Undefined;
  uint32_t maxBindingsPerBindGroup = kLimitU32Undefined;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout = kLimitU32Undefined;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout = kLimitU32Undefined;
  uint32_t maxSampledTexturesPerShaderStage = kLimitU32Undefined;
  uint32_t maxSamplersPerShaderStage = kLimitU32Undefined;
  uint32_t maxStorageBuffersPerShaderStage = kLimitU32Undefined;
  uint32_t maxStorageTexturesPerShaderStage = kLimitU32Undefined;
  uint32_t maxUniformBuffersPerShaderStage = kLimitU32Undefined;
  uint64_t maxUniformBufferBindingSize = kLimitU64Undefined;
  uint64_t maxStorageBufferBindingSize = kLimitU64Undefined;
  // The two alignment limits run the other way from the maxima: a smaller number is the better
  // one. A request for 256 is met by hardware that manages 64, whereas a maximum is met by an
  // equal or larger value.
  uint32_t minUniformBufferOffsetAlignment = kLimitU32Undefined;
  uint32_t minStorageBufferOffsetAlignment = kLimitU32Undefined;
  uint32_t maxVertexBuffers = kLimitU32Undefined;
  uint64_t maxBufferSize = kLimitU64Undefined;
  uint32_t maxVertexAttributes = kLimitU32Undefined;
  uint32_t maxVertexBufferArrayStride = kLimitU32Undefined;
  uint32_t maxInterStageShaderVariables = kLimitU32Undefined;
  uint32_t maxColorAttachments = kLimitU32Undefined;
  uint32_t maxColorAttachmentBytesPerSample = kLimitU32Undefined;
  uint32_t maxComputeWorkgroupStorageSize = kLimitU32Undefined;
  uint32_t maxComputeInvocationsPerWorkgroup = kLimitU32Undefined;
  uint32_t maxComputeWorkgroupSizeX = kLimitU32Undefined;
  uint32_t maxComputeWorkgroupSizeY = kLimitU32Undefined;
  uint32_t maxComputeWorkgroupSizeZ = kLimitU32Undefined;
  uint32_t maxComputeWorkgroupsPerDimension = kLimitU32Undefined;
  uint32_t maxImmediateSize = kLimitU32Undefined;
};
// Chained to Limits (in and out): the compatibility-mode storage limits.
struct CompatibilityModeLimits : ChainedStructOut {
  // Setting the tag here leaves the caller with nothing but the link to fill in. The other chained
  // structs below do the same in their constructors.
  CompatibilityModeLimits() { sType = SType::CompatibilityModeLimits; }
  uint32_t maxStorageBuffersInVertexStage = kLimitU32Undefined;
  uint32_t maxStorageTexturesInVertexStage = kLimitU32Undefined;
  uint32_t maxStorageBuffersInFragmentStage = kLimitU32Undefined;
  uint32_t maxStorageTexturesInFragmentStage = kLimitU32Undefined;
};

// Has no destructor and frees nothing, unlike AdapterInfo, so the list it points to stays the
// property of whoever filled it in.
struct SupportedFeatures {
  size_t featureCount = 0;
  const FeatureName* features = nullptr;
};

struct AdapterInfo {
  ChainedStructOut* nextInChain = nullptr;
  StringView vendor, architecture, device, description;
  BackendType backendType = BackendType::Undefined;
  AdapterType adapterType = AdapterType::Unknown;
  uint32_t vendorID = 0, deviceID = 0;
  AdapterInfo() = default;
  // Copying is deleted because two objects would hold the same text pointers, and both destructors
  // would run FreeMembers on them. Moving is the way to pass one on.
  AdapterInfo(const AdapterInfo&) = delete;
  AdapterInfo& operator=(const AdapterInfo&) = delete;
  // The default member initialisers run before this body, so the assignment finds null text and
  // zero ids in the new object rather than garbage.
  AdapterInfo(AdapterInfo&& o) noexcept { *this = std::move(o); }
  AdapterInfo& operator=(AdapterInfo&& o) noexcept;
  ~AdapterInfo() { FreeMembers(); }
  // Public, and run again by the destructor, so it has to tolerate being called twice on one
  // object.
  void FreeMembers();
};

struct InstanceDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  size_t requiredFeatureCount = 0;
  const InstanceFeatureName* requiredFeatures = nullptr;
};

struct RequestAdapterOptions {
  const ChainedStruct* nextInChain = nullptr;
  FeatureLevel featureLevel = FeatureLevel::Core;
  PowerPreference powerPreference = PowerPreference::Undefined;
  bool forceFallbackAdapter = false;
  BackendType backendType = BackendType::Undefined;
  // Has to be set when the device is meant to present: Surface::GetCapabilities answers Error for
  // an adapter whose window is not the surface's own.
  Surface* compatibleSurface = nullptr;
};

// Accepted for the device set-up's sake; our back ends have no toggles, so
// they are only reported once through the logging callback.
struct DawnTogglesDescriptor : ChainedStruct {
  DawnTogglesDescriptor() { sType = SType::DawnTogglesDescriptor; }
  size_t enabledToggleCount = 0;
  const char* const* enabledToggles = nullptr;
  size_t disabledToggleCount = 0;
  const char* const* disabledToggles = nullptr;
};
// Blob-cache callbacks. Accepted so the device set-up reads as written;
// neither back end has blobs to cache yet, so they are never called (the
// device logs that once).
struct DawnCacheDeviceDescriptor : ChainedStruct {
  DawnCacheDeviceDescriptor() { sType = SType::DawnCacheDeviceDescriptor; }
  StringView isolationKey;
  // The std::function members make this struct costlier than its neighbours to copy, and whatever
  // they capture lives as long as a copy of them does.
  std::function<size_t(const void* key, size_t keySize, void* value, size_t valueSize)> loadDataFunction;
  std::function<void(const void* key, size_t keySize, const void* value, size_t valueSize)> storeDataFunction;
};

struct QueueDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
};

using DeviceLostCallback = std::function<void(const Device& device, DeviceLostReason reason, StringView message)>;
using UncapturedErrorCallback = std::function<void(const Device& device, ErrorType type, StringView message)>;
using LoggingCallback = std::function<void(LoggingType type, StringView message)>;

// Chained to InstanceDescriptor: where the instance's own messages go (the
// fallback to Null, toggles it cannot honour) instead of standard error.
// Validation lives in the front end, so no validation level turns it off.
enum class BackendValidationLevel : uint32_t { Full = 1, Partial, Disabled };
struct DawnInstanceDescriptor : ChainedStruct {
  DawnInstanceDescriptor() { sType = SType::DawnInstanceDescriptor; }
  BackendValidationLevel backendValidationLevel = BackendValidationLevel::Disabled;
  LoggingCallback loggingCallback;
};

struct DeviceDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  size_t requiredFeatureCount = 0;
  const FeatureName* requiredFeatures = nullptr;
  // Null asks for the default limits. So does any field left at its undefined value, which means
  // raising one limit does not require listing the rest.
  const Limits* requiredLimits = nullptr;
  QueueDescriptor defaultQueue;
  // With this default the lost callback may run inside another API call, so it should not depend
  // on being reached from the event loop.
  CallbackMode deviceLostCallbackMode = CallbackMode::AllowSpontaneous;
  DeviceLostCallback deviceLostCallback;
  UncapturedErrorCallback uncapturedErrorCallback;
  // Sets the mode and the callback together, so that one is not changed without the other. The
  // callback comes by value and is moved in, so a temporary is not copied.
  void SetDeviceLostCallback(CallbackMode mode, DeviceLostCallback cb) {
    deviceLostCallbackMode = mode;
    deviceLostCallback = std::move(cb);
  }
  void SetUncapturedErrorCallback(UncapturedErrorCallback cb) { uncapturedErrorCallback = std::move(cb); }
};

struct BufferDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  BufferUsage usage = BufferUsage::None;
  uint64_t size = 0;
  // Gives a buffer that starts out mapped for writing, even without MapWrite in its usage. In
  // WebGPU its size must then be a multiple of 4, and Unmap must come before the buffer is used in
  // a submit.
  bool mappedAtCreation = false;
};

struct TextureDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  TextureUsage usage = TextureUsage::None;
  TextureDimension dimension = TextureDimension::e2D;
  Extent3D size;
  TextureFormat format = TextureFormat::Undefined;
  // Counts level 0 as well: a full chain for a 256 x 128 texture has 9 levels, from 256 down to 1
  // along the longer side.
  uint32_t mipLevelCount = 1;
  uint32_t sampleCount = 1;
  // Formats other than the texture's own that views may use, such as RGBA8UnormSrgb on an
  // RGBA8Unorm texture. WebGPU wants them listed at creation; a view cannot ask for one
  // afterwards.
  size_t viewFormatCount = 0;
  const TextureFormat* viewFormats = nullptr;
};

struct TextureComponentSwizzle {
  ComponentSwizzle r = ComponentSwizzle::Undefined, g = ComponentSwizzle::Undefined,
                   b = ComponentSwizzle::Undefined, a = ComponentSwizzle::Undefined;
};

struct TextureViewDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  TextureFormat format = TextureFormat::Undefined;
  // When Undefined, WebGPU derives it from the texture: a 2D texture gives e2D with one layer and
  // e2DArray with more. A cube is never guessed, so six layers meant as a cube need Cube named
  // here.
  TextureViewDimension dimension = TextureViewDimension::Undefined;
  uint32_t baseMipLevel = 0;
  uint32_t mipLevelCount = kMipLevelCountUndefined;
  uint32_t baseArrayLayer = 0;
  uint32_t arrayLayerCount = kArrayLayerCountUndefined;
  TextureAspect aspect = TextureAspect::All;
  // None means the view inherits the texture's usage; a value here narrows it.
  TextureUsage usage = TextureUsage::None;
  // Needs TextureComponentSwizzle; Undefined components keep their own channel.
  TextureComponentSwizzle swizzle;
};

struct SamplerDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  AddressMode addressModeU = AddressMode::ClampToEdge;
  AddressMode addressModeV = AddressMode::ClampToEdge;
  AddressMode addressModeW = AddressMode::ClampToEdge;
  FilterMode magFilter = FilterMode::Nearest;
  FilterMode minFilter = FilterMode::Nearest;
  MipmapFilterMode mipmapFilter = MipmapFilterMode::Nearest;
  float lodMinClamp = 0.0f;
  // In effect no upper clamp: a 32-bit dimension allows at most 32 levels, numbered 0 to 31.
  float lodMaxClamp = 32.0f;
  // Anything but Undefined makes this a comparison sampler, which fits only a layout entry of type
  // SamplerBindingType::Comparison.
  CompareFunction compare = CompareFunction::Undefined;
  // In WebGPU a value above 1 requires all three filters to be Linear, and here they default to
  // Nearest.
  uint16_t maxAnisotropy = 1;
};

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::BindingNotUsed;
  // Each binding with this set takes one offset from the array given to SetBindGroup, in order of
  // binding number. One buffer can then serve many draws through a single bind group.
  bool hasDynamicOffset = false;
  // Zero leaves the size unchecked when the pipeline and bind group are made, so the check falls
  // to each draw or dispatch instead.
  uint64_t minBindingSize = 0;
};
struct SamplerBindingLayout { SamplerBindingType type = SamplerBindingType::BindingNotUsed; };
struct TextureBindingLayout {
  TextureSampleType sampleType = TextureSampleType::BindingNotUsed;
  TextureViewDimension viewDimension = TextureViewDimension::e2D;
  bool multisampled = false;
};
struct StorageTextureBindingLayout {
  StorageTextureAccess access = StorageTextureAccess::BindingNotUsed;
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension viewDimension = TextureViewDimension::e2D;
};
// One entry describes one kind of resource: set the type, sampleType or access in one of the four
// members and leave the other three at BindingNotUsed, their default.
struct BindGroupLayoutEntry {
  const ChainedStruct* nextInChain = nullptr;
  uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BufferBindingLayout buffer;
  SamplerBindingLayout sampler;
  TextureBindingLayout texture;
  StorageTextureBindingLayout storageTexture;
};
struct BindGroupLayoutDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  size_t entryCount = 0;
  const BindGroupLayoutEntry* entries = nullptr;
};

struct BindGroupEntry {
  const ChainedStruct* nextInChain = nullptr;
  uint32_t binding = 0;
  // A pointer to a handle, not a handle, so the entry adds no reference. The handle must stay
  // alive until CreateBindGroup returns. Of buffer, sampler and textureView, one is set, to match
  // the layout.
  Buffer* buffer = nullptr;
  uint64_t offset = 0;
  uint64_t size = kWholeSize;
  Sampler* sampler = nullptr;
  TextureView* textureView = nullptr;
};
struct BindGroupDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  BindGroupLayout* layout = nullptr;
  size_t entryCount = 0;
  const BindGroupEntry* entries = nullptr;
};

struct PipelineLayoutDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  size_t bindGroupLayoutCount = 0;
  // An array of handles in a row, unlike the pointers used elsewhere. The position in the array is
  // the group index that SetBindGroup and the shaders use.
  const BindGroupLayout* bindGroupLayouts = nullptr;
  // Bytes of immediate data that SetImmediates may fill for pipelines with this layout.
  uint32_t immediateSize = 0;
};

struct ShaderSourceWGSL : ChainedStruct {
  ShaderSourceWGSL() { sType = SType::ShaderSourceWGSL; }
  StringView code;
};

// GLSL 4.50 for the OpenGL back end, with the table of what the text binds.
// GL binding points follow one scheme per namespace, group * 16 + binding
// (uniform blocks, storage blocks), with the immediate block at uniform
// binding 64 and one texture unit per texture+sampler pair; the layer
// assigns them by name after linking, so the text needs no binding numbers
// (text that has them must use the same scheme). A combined sampler names
// both its texture and its sampler entry.
enum class GLSLResourceKind : uint32_t { UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer, Texture, CombinedSampler, StorageTexture };
// Group 1, binding 3 lands on GL binding 1 * 16 + 3 = 19. A binding of 16 or more would run into
// the next group, as group 0, binding 16 meets group 1, binding 0. Uniform blocks of group 4 would
// start at 64, the place of the immediate block.
struct GLSLResource {
  GLSLResourceKind kind = GLSLResourceKind::UniformBuffer;
  const char* name = nullptr;  // block name, or sampler uniform name
  uint32_t group = 0, binding = 0;
  // A combined sampler is one uniform in GLSL but two entries in the bind group, so group and
  // binding give the texture and this pair gives the sampler.
  uint32_t samplerGroup = 0, samplerBinding = 0;  // CombinedSampler only
  TextureSampleType sampleType = TextureSampleType::Float;  // textures
  bool comparison = false;  // CombinedSampler used with a depth compare
  // Stages that use it; None: those whose text contains the name.
  ShaderStage stages = ShaderStage::None;
};
// One entry per stage, each with its own complete text, so a module with a vertex and a fragment
// stage has two entries.
struct GLSLEntryPoint {
  const char* name = nullptr;
  ShaderStage stage = ShaderStage::None;
  const char* code = nullptr;  // a whole GLSL program text for that stage
  // Concerns compute entry points; a vertex or fragment stage has no workgroup and leaves it at 1.
  uint32_t workgroupSize[3] = {1, 1, 1};
};
struct ShaderSourceGLSL : ChainedStruct {
  ShaderSourceGLSL() { sType = SType::ShaderSourceGLSL; }
  size_t entryPointCount = 0;
  const GLSLEntryPoint* entryPoints = nullptr;
  size_t resourceCount = 0;
  const GLSLResource* resources = nullptr;
  // Uniform block holding the draw's immediate data, or null for none.
  const char* immediateBlock = nullptr;
  uint32_t immediateSize = 0;
};

struct ShaderModuleDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
};

struct ConstantEntry {
  const ChainedStruct* nextInChain = nullptr;
  StringView key;
  // A double whatever the type of the constant it sets; it represents any 32-bit integer exactly.
  double value = 0;
};

struct VertexAttribute {
  const ChainedStruct* nextInChain = nullptr;
  VertexFormat format = VertexFormat::Undefined;
  // Counted from the start of one vertex, not of the buffer. With a Float32x3 position at 0 and a
  // Unorm8x4 colour at 12, the array stride is 16.
  uint64_t offset = 0;
  uint32_t shaderLocation = 0;
};
struct VertexBufferLayout {
  const ChainedStruct* nextInChain = nullptr;
  VertexStepMode stepMode = VertexStepMode::Undefined;
  // Zero is meaningful: each vertex or instance then reads the same element.
  uint64_t arrayStride = 0;
  size_t attributeCount = 0;
  const VertexAttribute* attributes = nullptr;
};
struct VertexState {
  const ChainedStruct* nextInChain = nullptr;
  ShaderModule* module = nullptr;
  StringView entryPoint;
  size_t constantCount = 0;
  const ConstantEntry* constants = nullptr;
  size_t bufferCount = 0;
  const VertexBufferLayout* buffers = nullptr;
};
struct PrimitiveState {
  const ChainedStruct* nextInChain = nullptr;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  // Needed in WebGPU for indexed strips, since it fixes the index that restarts the strip: 0xFFFF
  // for Uint16, 0xFFFFFFFF for Uint32. List topologies leave it Undefined.
  IndexFormat stripIndexFormat = IndexFormat::Undefined;
  FrontFace frontFace = FrontFace::CCW;
  CullMode cullMode = CullMode::None;
  bool unclippedDepth = false;
};
// The defaults pass each test and keep the stored value, so an untouched face leaves the stencil
// buffer as it is.
struct StencilFaceState {
  CompareFunction compare = CompareFunction::Always;
  StencilOperation failOp = StencilOperation::Keep;
  // Applies when the stencil test passes and the depth test then fails; failOp covers a failed
  // stencil test.
  StencilOperation depthFailOp = StencilOperation::Keep;
  StencilOperation passOp = StencilOperation::Keep;
};
struct DepthStencilState {
  const ChainedStruct* nextInChain = nullptr;
  TextureFormat format = TextureFormat::Undefined;
  // Starts Undefined rather than False because WebGPU wants this stated outright for a format that
  // has depth.
  OptionalBool depthWriteEnabled = OptionalBool::Undefined;
  CompareFunction depthCompare = CompareFunction::Undefined;
  StencilFaceState stencilFront, stencilBack;
  uint32_t stencilReadMask = 0xFFFFFFFF, stencilWriteMask = 0xFFFFFFFF;
  int32_t depthBias = 0;
  float depthBiasSlopeScale = 0, depthBiasClamp = 0;
};
struct MultisampleState {
  const ChainedStruct* nextInChain = nullptr;
  uint32_t count = 1;
  // Bit i lets sample i be written, so the default covers any sample count.
  uint32_t mask = 0xFFFFFFFF;
  bool alphaToCoverageEnabled = false;
};
// The defaults compute source * 1 + destination * 0, a plain overwrite. For premultiplied alpha
// use One and OneMinusSrcAlpha: colour 0.25 at alpha 0.5 over 0.5 gives 0.25 + 0.5 * 0.5 = 0.5.
struct BlendComponent {
  BlendOperation operation = BlendOperation::Add;
  BlendFactor srcFactor = BlendFactor::One;
  BlendFactor dstFactor = BlendFactor::Zero;
};
struct BlendState {
  BlendComponent color, alpha;
};
struct ColorTargetState {
  const ChainedStruct* nextInChain = nullptr;
  TextureFormat format = TextureFormat::Undefined;
  // Null switches blending off. A default BlendState gives the same colours but still counts as
  // blending, which WebGPU refuses for formats that cannot blend, such as the integer ones.
  const BlendState* blend = nullptr;
  ColorWriteMask writeMask = ColorWriteMask::All;
};
struct FragmentState {
  const ChainedStruct* nextInChain = nullptr;
  ShaderModule* module = nullptr;
  StringView entryPoint;
  size_t constantCount = 0;
  const ConstantEntry* constants = nullptr;
  size_t targetCount = 0;
  // The position in this array is the fragment output location, and it has to line up with the
  // colour attachments of the pass.
  const ColorTargetState* targets = nullptr;
};
struct RenderPipelineDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  // Null asks for a layout derived from the shaders. In WebGPU, bind groups for such a pipeline
  // are made with its own GetBindGroupLayout and do not fit other pipelines.
  PipelineLayout* layout = nullptr;
  VertexState vertex;
  PrimitiveState primitive;
  const DepthStencilState* depthStencil = nullptr;
  MultisampleState multisample;
  // Null gives a pipeline without colour output, as for a depth-only shadow pass.
  const FragmentState* fragment = nullptr;
};
struct ComputeState {
  const ChainedStruct* nextInChain = nullptr;
  ShaderModule* module = nullptr;
  StringView entryPoint;
  size_t constantCount = 0;
  const ConstantEntry* constants = nullptr;
};
struct ComputePipelineDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  PipelineLayout* layout = nullptr;
  ComputeState compute;
};

struct CommandEncoderDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
};
struct CommandBufferDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
};

struct RenderPassColorAttachment {
  const ChainedStruct* nextInChain = nullptr;
  TextureView* view = nullptr;
  // Used only when the view is three-dimensional, to pick the slice to draw into; for other views
  // it stays undefined.
  uint32_t depthSlice = kDepthSliceUndefined;
  // A single-sample view that receives the averaged result of a multisampled view at the end of
  // the pass.
  TextureView* resolveTarget = nullptr;
  // Has no usable default: an attachment in use must say Load or Clear, and clearValue counts only
  // for Clear.
  LoadOp loadOp = LoadOp::Undefined;
  StoreOp storeOp = StoreOp::Undefined;
  Color clearValue;
};
struct RenderPassDepthStencilAttachment {
  const ChainedStruct* nextInChain = nullptr;
  TextureView* view = nullptr;
  LoadOp depthLoadOp = LoadOp::Undefined;
  StoreOp depthStoreOp = StoreOp::Undefined;
  // NaN marks a clear value that was never given. It fails a check such as v >= 0 && v <= 1, so a
  // forgotten value can be told apart from a real 0.
  float depthClearValue = NAN_DEPTH();
  // Promises that the pass will not write depth, which lets the same texture be sampled while it
  // is attached. In WebGPU the depth load and store operations then stay Undefined.
  bool depthReadOnly = false;
  LoadOp stencilLoadOp = LoadOp::Undefined;
  StoreOp stencilStoreOp = StoreOp::Undefined;
  uint32_t stencilClearValue = 0;
  bool stencilReadOnly = false;
  static constexpr float NAN_DEPTH() { return __builtin_nanf(""); }
};
struct PassTimestampWrites;  // never given: no timestamp queries here
struct RenderPassDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  size_t colorAttachmentCount = 0;
  const RenderPassColorAttachment* colorAttachments = nullptr;
  const RenderPassDepthStencilAttachment* depthStencilAttachment = nullptr;
  const void* occlusionQuerySet = nullptr;
  const PassTimestampWrites* timestampWrites = nullptr;
};
struct ComputePassDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
  const PassTimestampWrites* timestampWrites = nullptr;
};

struct TexelCopyBufferLayout {
  uint64_t offset = 0;
  // In WebGPU, copies between buffers and textures need a multiple of 256 here, while
  // Queue::WriteTexture does not. A row of 100 RGBA8 pixels takes 400 bytes, so in a buffer copy
  // it is padded to 512.
  uint32_t bytesPerRow = kCopyStrideUndefined;
  uint32_t rowsPerImage = kCopyStrideUndefined;
};
struct TexelCopyBufferInfo {
  TexelCopyBufferLayout layout;
  Buffer* buffer = nullptr;
};
struct TexelCopyTextureInfo {
  Texture* texture = nullptr;
  uint32_t mipLevel = 0;
  // For a 3D texture z is a depth slice; for a 2D one it is the array layer.
  Origin3D origin;
  TextureAspect aspect = TextureAspect::All;
};

struct SurfaceSourceSDLWindow : ChainedStruct {
  SurfaceSourceSDLWindow() { sType = SType::SurfaceSourceSDLWindow; }
  void* window = nullptr;  // SDL_Window* made with SDL_WINDOW_OPENGL
};
struct SurfaceDescriptor {
  const ChainedStruct* nextInChain = nullptr;
  StringView label;
};
// Device, format, width and height must be filled in, as their defaults are refused by
// Surface::Configure. It does not keep the view format list.
struct SurfaceConfiguration {
  const ChainedStruct* nextInChain = nullptr;
  Device* device = nullptr;
  TextureFormat format = TextureFormat::Undefined;
  TextureUsage usage = TextureUsage::RenderAttachment;
  uint32_t width = 0, height = 0;
  size_t viewFormatCount = 0;
  const TextureFormat* viewFormats = nullptr;
  CompositeAlphaMode alphaMode = CompositeAlphaMode::Auto;
  PresentMode presentMode = PresentMode::Fifo;
};
struct SurfaceCapabilities {
  ChainedStructOut* nextInChain = nullptr;
  TextureUsage usages = TextureUsage::None;
  size_t formatCount = 0;
  const TextureFormat* formats = nullptr;
  size_t presentModeCount = 0;
  const PresentMode* presentModes = nullptr;
  size_t alphaModeCount = 0;
  const CompositeAlphaMode* alphaModes = nullptr;
};
struct SurfaceTexture;

// Objects ------------------------------------------------------------------

class Instance : public Handle<detail::InstanceObj> {
 public:
  using Handle::Handle;
  using RequestAdapterCallback = std::function<void(RequestAdapterStatus, Adapter, StringView message)>;
  // The methods are const because they act on the object behind the handle and leave the handle
  // itself alone. The adapter arrives through the callback; the returned Future only identifies
  // the request for a later wait.
  Future RequestAdapter(const RequestAdapterOptions* options, CallbackMode mode, RequestAdapterCallback cb) const;
  // The timeout is in nanoseconds, and 0 polls without blocking. Callbacks of completed futures
  // run during the call, so they must not assume they are outside it.
  WaitStatus WaitAny(size_t count, FutureWaitInfo* futures, uint64_t timeoutNS) const;
  WaitStatus WaitAny(Future f, uint64_t timeoutNS) const;
  // Gives callbacks registered with AllowProcessEvents their chance to run, so a program that
  // relies on them has to call it regularly.
  void ProcessEvents() const;
  Surface CreateSurface(const SurfaceDescriptor* desc) const;
  bool HasWGSLLanguageFeature(uint32_t) const { return false; }
};
Instance CreateInstance(const InstanceDescriptor* desc = nullptr);

class Adapter : public Handle<detail::AdapterObj> {
 public:
  using Handle::Handle;
  using RequestDeviceCallback = std::function<void(RequestDeviceStatus, Device, StringView message)>;
  Status GetInfo(AdapterInfo* info) const;
  Status GetLimits(Limits* limits) const;
  void GetFeatures(SupportedFeatures* features) const;
  bool HasFeature(FeatureName f) const;
  Future RequestDevice(const DeviceDescriptor* desc, CallbackMode mode, RequestDeviceCallback cb) const;
  Instance GetInstance() const;
};

class Device : public Handle<detail::DeviceObj> {
 public:
  using Handle::Handle;
  using PopErrorScopeCallback = std::function<void(PopErrorScopeStatus, ErrorType, StringView message)>;
  using CreateRenderPipelineAsyncCallback = std::function<void(CreatePipelineAsyncStatus, RenderPipeline, StringView)>;
  using CreateComputePipelineAsyncCallback = std::function<void(CreatePipelineAsyncStatus, ComputePipeline, StringView)>;
  Queue GetQueue() const;
  Buffer CreateBuffer(const BufferDescriptor* desc) const;
  Texture CreateTexture(const TextureDescriptor* desc) const;
  Sampler CreateSampler(const SamplerDescriptor* desc = nullptr) const;
  BindGroupLayout CreateBindGroupLayout(const BindGroupLayoutDescriptor* desc) const;
  BindGroup CreateBindGroup(const BindGroupDescriptor* desc) const;
  PipelineLayout CreatePipelineLayout(const PipelineLayoutDescriptor* desc) const;
  ShaderModule CreateShaderModule(const ShaderModuleDescriptor* desc) const;
  RenderPipeline CreateRenderPipeline(const RenderPipelineDescriptor* desc) const;
  Future CreateRenderPipelineAsync(const RenderPipelineDescriptor* desc, CallbackMode mode,
                                   CreateRenderPipelineAsyncCallback cb) const;
  ComputePipeline CreateComputePipeline(const ComputePipelineDescriptor* desc) const;
  Future CreateComputePipelineAsync(const ComputePipelineDescriptor* desc, CallbackMode mode,
                                    CreateComputePipelineAsyncCallback cb) const;
  CommandEncoder CreateCommandEncoder(const CommandEncoderDescriptor* desc = nullptr) const;
  // Scopes form a stack on the device. An error goes to the innermost scope whose filter matches,
  // and to the uncaptured error callback when none does, so each push needs its own pop.
  void PushErrorScope(ErrorFilter filter) const;
  Future PopErrorScope(CallbackMode mode, PopErrorScopeCallback cb) const;
  Status GetLimits(Limits* limits) const;
  void GetFeatures(SupportedFeatures* features) const;
  bool HasFeature(FeatureName f) const;
  Status GetAdapterInfo(AdapterInfo* info) const;
  Adapter GetAdapter() const;
  void SetLoggingCallback(LoggingCallback cb) const;
  void Destroy() const;
  // Instance this device belongs to (futures of its objects are waited on there).
  Instance GetInstance() const;
};

class Queue : public Handle<detail::QueueObj> {
 public:
  using Handle::Handle;
  using WorkDoneCallback = std::function<void(QueueWorkDoneStatus, StringView message)>;
  // Command buffers run in array order, and each can be submitted only once.
  void Submit(size_t count, const CommandBuffer* commands) const;
  // Takes effect before later submits, not between the draws of one. Two writes to the same range
  // followed by a single Submit leave all its draws with the second value; per-draw data needs
  // separate ranges or dynamic offsets.
  void WriteBuffer(const Buffer& buffer, uint64_t offset, const void* data, size_t size) const;
  void WriteTexture(const TexelCopyTextureInfo* dest, const void* data, size_t dataSize,
                    const TexelCopyBufferLayout* layout, const Extent3D* size) const;
  Future OnSubmittedWorkDone(CallbackMode mode, WorkDoneCallback cb) const;
};

class Buffer : public Handle<detail::BufferObj> {
 public:
  using Handle::Handle;
  using MapCallback = std::function<void(MapAsyncStatus, StringView message)>;
  Future MapAsync(MapMode mode, size_t offset, size_t size, CallbackMode cbMode, MapCallback cb) const;
  // The pointer is good only while the buffer stays mapped; Unmap or Destroy ends it. In WebGPU a
  // buffer mapped for reading answers null here and is read through GetConstMappedRange.
  void* GetMappedRange(size_t offset = 0, size_t size = kWholeMapSize) const;
  const void* GetConstMappedRange(size_t offset = 0, size_t size = kWholeMapSize) const;
  void Unmap() const;
  void Destroy() const;
  uint64_t GetSize() const;
  BufferUsage GetUsage() const;
  BufferMapState GetMapState() const;
};

class Texture : public Handle<detail::TextureObj> {
 public:
  using Handle::Handle;
  TextureView CreateView(const TextureViewDescriptor* desc = nullptr) const;
  void Destroy() const;
  // The size of level 0; level n is this shifted right by n, but at least 1.
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  uint32_t GetDepthOrArrayLayers() const;
  uint32_t GetMipLevelCount() const;
  uint32_t GetSampleCount() const;
  TextureFormat GetFormat() const;
  TextureUsage GetUsage() const;
  TextureDimension GetDimension() const;
};

// A class of its own rather than an alias, which is what allows the forward declaration above. The
// same holds for the other handles that add no methods.
class TextureView : public Handle<detail::TextureViewObj> { public: using Handle::Handle; };
class Sampler : public Handle<detail::SamplerObj> { public: using Handle::Handle; };
class BindGroupLayout : public Handle<detail::BindGroupLayoutObj> { public: using Handle::Handle; };
class BindGroup : public Handle<detail::BindGroupObj> { public: using Handle::Handle; };
class PipelineLayout : public Handle<detail::PipelineLayoutObj> { public: using Handle::Handle; };
class ShaderModule : public Handle<detail::ShaderModuleObj> { public: using Handle::Handle; };
class RenderPipeline : public Handle<detail::RenderPipelineObj> {
 public:
  using Handle::Handle;
  BindGroupLayout GetBindGroupLayout(uint32_t index) const;
};
class ComputePipeline : public Handle<detail::ComputePipelineObj> {
 public:
  using Handle::Handle;
  BindGroupLayout GetBindGroupLayout(uint32_t index) const;
};
class CommandBuffer : public Handle<detail::CommandBufferObj> { public: using Handle::Handle; };

class RenderPassEncoder : public Handle<detail::RenderPassEncoderObj> {
 public:
  using Handle::Handle;
  void SetPipeline(const RenderPipeline& pipeline) const;
  // The number of dynamic offsets must equal the number of bindings in the group's layout that
  // have hasDynamicOffset set.
  void SetBindGroup(uint32_t index, const BindGroup& group, size_t dynamicOffsetCount = 0,
                    const uint32_t* dynamicOffsets = nullptr) const;
  void SetVertexBuffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0, uint64_t size = kWholeSize) const;
  void SetIndexBuffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0, uint64_t size = kWholeSize) const;
  void SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth) const;
  void SetScissorRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  void SetBlendConstant(const Color* color) const;
  void SetStencilReference(uint32_t reference) const;
  void SetImmediates(uint32_t offset, const void* data, size_t size) const;
  void Draw(uint32_t vertexCount, uint32_t instanceCount = 1, uint32_t firstVertex = 0, uint32_t firstInstance = 0) const;
  // Each vertex number is the index read at firstIndex + i plus baseVertex: an index of 2 with
  // baseVertex 100 fetches vertex 102. The base is signed, so it may also shift downwards.
  void DrawIndexed(uint32_t indexCount, uint32_t instanceCount = 1, uint32_t firstIndex = 0,
                   int32_t baseVertex = 0, uint32_t firstInstance = 0) const;
  // The debug marker and group calls compile to nothing, so they can stay in the drawing code
  // without cost.
  void InsertDebugMarker(StringView) const {}
  void PushDebugGroup(StringView) const {}
  void PopDebugGroup() const {}
  // Must come before another pass is begun on the same encoder and before its Finish.
  void End() const;
};

class ComputePassEncoder : public Handle<detail::ComputePassEncoderObj> {
 public:
  using Handle::Handle;
  void SetPipeline(const ComputePipeline& pipeline) const;
  void SetBindGroup(uint32_t index, const BindGroup& group, size_t dynamicOffsetCount = 0,
                    const uint32_t* dynamicOffsets = nullptr) const;
  void SetImmediates(uint32_t offset, const void* data, size_t size) const;
  // Counts workgroups, not invocations. With an 8 x 8 workgroup a 100 x 60 image takes 13 x 8
  // groups, rounding up, and the shader has to skip the positions outside the image.
  void DispatchWorkgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1) const;
  void End() const;
};

class CommandEncoder : public Handle<detail::CommandEncoderObj> {
 public:
  using Handle::Handle;
  RenderPassEncoder BeginRenderPass(const RenderPassDescriptor* desc) const;
  ComputePassEncoder BeginComputePass(const ComputePassDescriptor* desc = nullptr) const;
  void CopyBufferToBuffer(const Buffer& src, uint64_t srcOffset, const Buffer& dst, uint64_t dstOffset, uint64_t size) const;
  void CopyBufferToTexture(const TexelCopyBufferInfo* src, const TexelCopyTextureInfo* dst, const Extent3D* size) const;
  void CopyTextureToBuffer(const TexelCopyTextureInfo* src, const TexelCopyBufferInfo* dst, const Extent3D* size) const;
  void CopyTextureToTexture(const TexelCopyTextureInfo* src, const TexelCopyTextureInfo* dst, const Extent3D* size) const;
  void InsertDebugMarker(StringView) const {}
  void PushDebugGroup(StringView) const {}
  void PopDebugGroup() const {}
  // Closes the recording: the encoder accepts no more commands, and the result does nothing until
  // it is submitted.
  CommandBuffer Finish(const CommandBufferDescriptor* desc = nullptr) const;
};

struct SurfaceTexture {
  ChainedStructOut* nextInChain = nullptr;
  Texture texture;
  SurfaceGetCurrentTextureStatus status = SurfaceGetCurrentTextureStatus::Error;
};

// A frame goes GetCurrentTexture, draw, Submit, Present, after one Configure. Present answers
// Error when the surface is not configured or no texture has been fetched since, and a change of
// window size calls for Configure again.
class Surface : public Handle<detail::SurfaceObj> {
 public:
  using Handle::Handle;
  Status GetCapabilities(const Adapter& adapter, SurfaceCapabilities* caps) const;
  void Configure(const SurfaceConfiguration* config) const;
  void Unconfigure() const;
  void GetCurrentTexture(SurfaceTexture* out) const;
  Status Present() const;
};

// Names for logs (the enum's own spelling).
std::string_view ToString(BackendType v);
std::string_view ToString(AdapterType v);
std::string_view ToString(FeatureName v);
std::string_view ToString(FeatureLevel v);
std::string_view ToString(PowerPreference v);
std::string_view ToString(WaitStatus v);
std::string_view ToString(RequestAdapterStatus v);
std::string_view ToString(MapAsyncStatus v);
std::string_view ToString(ErrorType v);
std::string_view ToString(TextureFormat v);
std::string_view ToString(PresentMode v);

}  // namespace wgpu
