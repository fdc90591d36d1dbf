// Instance, futures, adapters and devices: the parts every back end shares.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace wgpu {
namespace detail {

// Implements the part of the API that does not depend on a back end: reference counts, futures,
// error scopes, logging, and the path from instance to adapter to device. Requests here do their
// work at once and pass the callback to InstanceObj::completed, which either runs it immediately
// or stores it as a ready event for waitAny or processEvents. RequestAdapter opens a back end to
// learn its facts, and the first successful RequestDevice takes that same back end over. The
// instance's mutex guards the events and the device's errMutex guards the scopes; the code here
// holds neither while it runs a user callback.
void addRef(const void* o) {
  // Relaxed order is enough, because a caller that adds a reference already holds one and nothing
  // else is published by the count.
  static_cast<Object*>(const_cast<void*>(o))->refs.fetch_add(1, std::memory_order_relaxed);
}
void release(const void* o) {
  auto* obj = static_cast<Object*>(const_cast<void*>(o));
  // fetch_sub returns the old count, so 1 means this was the last reference. The acquire and
  // release order makes other threads' writes to the object visible before it is deleted.
  if (obj->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete obj;
}

// Builds the name used for an object in messages. Type name X with label "shadow" gives [X
// "shadow"], without a label just [X], and a null pointer gives [null].
std::string describe(const Object* o) {
  if (!o) return "[null]";
  std::string s = "[";
  s += o->typeName();
  if (!o->label.empty()) {
    s += " \"";
    s += o->label;
    s += "\"";
  }
  s += "]";
  return s;
}

std::string labelOf(StringView v) { return std::string(v.view()); }
// Each level halves the size and rounds down, but never below 1: a base of 100 at mip 3 gives 12,
// and a base of 4 at mip 5 gives 1. mip must be below 32 for the shift to be defined.
uint32_t mipSize(uint32_t base, uint32_t mip) { return std::max(1u, base >> mip); }

// Futures ---------------------------------------------------------------------

Future InstanceObj::newEvent(CallbackMode mode) {
  // Registers a pending event under a fresh id. The lock covers both the counter and the table, so
  // two threads cannot get the same id.
  std::lock_guard lock(m);
  Future f{nextFuture++};
  events[f.id] = Event{mode, false, {}};
  return f;
}

// Marks a future as done. In spontaneous mode the callback runs here, on the calling thread; in
// the other modes it is stored until waitAny or processEvents collects it.
void InstanceObj::complete(Future f, std::function<void()> fire) {
  bool now = false;
  {
    std::lock_guard lock(m);
    auto it = events.find(f.id);
    // An id that is no longer in the table has been dealt with already, so a second completion
    // does nothing.
    if (it == events.end()) return;
    if (it->second.mode == CallbackMode::AllowSpontaneous) {
      events.erase(it);
      now = true;
    } else {
      it->second.ready = true;
      it->second.fire = std::move(fire);
    }
  }
  if (now) {
    // Called after the lock is released, so the callback may itself create, complete or wait for
    // futures.
    fire();
  }
  // Waiters are woken in the spontaneous case too, since a waiter takes the missing id as
  // completed.
  cv.notify_all();
}

// For work that is already finished when the future is made: the event is created and completed in
// one go, but its callback still follows the mode.
Future InstanceObj::completed(CallbackMode mode, std::function<void()> fire) {
  Future f = newEvent(mode);
  complete(f, std::move(fire));
  return f;
}

WaitStatus InstanceObj::waitAny(size_t count, FutureWaitInfo* infos, uint64_t timeoutNS) {
  if (count == 0) return WaitStatus::Success;
  // Waiting with a timeout needs the TimedWaitAny feature on the instance. A timeout of 0 is a
  // plain poll and works without it.
  if (timeoutNS > 0 && !timedWaitAny) return WaitStatus::Error;
  // The clamp keeps the sum from overflowing the clock. A timeout of UINT64_MAX becomes about 146
  // years, which is as good as forever.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::min<uint64_t>(timeoutNS, INT64_MAX / 2));
  std::unique_lock lock(m);
  for (;;) {
    std::vector<std::function<void()>> fire;
    bool any = false;
    for (size_t i = 0; i < count; i++) {
      auto it = events.find(infos[i].future.id);
      if (it == events.end()) {
        // Unknown ids are futures already waited for (or spontaneous ones that ran).
        infos[i].completed = true;
        // This also covers an id listed twice: the first entry takes the event and runs its
        // callback, and the second finds it gone and is marked completed.
        any = true;
      } else if (it->second.ready) {
        // Collects the callbacks while locked and removes their events, so no other waiter can run
        // the same one.
        fire.push_back(std::move(it->second.fire));
        events.erase(it);
        infos[i].completed = true;
        any = true;
      }
    }
    if (any) {
      // The callbacks run unlocked, so they may call back into the instance.
      lock.unlock();
      for (auto& f : fire)
        if (f) f();
      return WaitStatus::Success;
    }
    if (timeoutNS == 0) return WaitStatus::TimedOut;
    if (cv.wait_until(lock, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
      // One last look before giving up.
      bool ready = false;
      for (size_t i = 0; i < count; i++) {
        auto it = events.find(infos[i].future.id);
        if (it == events.end() || it->second.ready) ready = true;
      }
      // If something is ready, the loop goes round once more to collect it. The lock is still
      // held, so that pass is sure to find it.
      if (!ready) return WaitStatus::TimedOut;
    }
  }
}

// Runs the ready callbacks of AllowProcessEvents futures only. A future whose mode is for waiting
// alone stays in the table until waitAny asks for it.
void InstanceObj::processEvents() {
  std::vector<std::function<void()>> fire;
  {
    std::lock_guard lock(m);
    for (auto it = events.begin(); it != events.end();) {
      if (it->second.ready && it->second.mode == CallbackMode::AllowProcessEvents) {
        fire.push_back(std::move(it->second.fire));
        it = events.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The events are already out of the table, so a callback that calls processEvents again will not
  // run any of these twice.
  for (auto& f : fire)
    if (f) f();
}

// Device ----------------------------------------------------------------------

DeviceObj::~DeviceObj() {
  // Dropping the last reference loses the device, as releasing it does elsewhere.
  loseDevice(DeviceLostReason::Destroyed, "Device was destroyed.");
  if (backend) backend->drain();
}

bool DeviceObj::has(FeatureName f) const {
  return std::find(features.begin(), features.end(), f) != features.end();
}

void DeviceObj::error(ErrorType type, std::string message) {
  // Once the device is lost, further errors are dropped and reach neither a scope nor the
  // callback.
  if (lost.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(errMutex);
    // Searches from the innermost scope outwards, and the first one with a matching filter takes
    // the error. An error type without a filter, such as Unknown, passes through all of them.
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      bool match = (it->filter == ErrorFilter::Validation && type == ErrorType::Validation) ||
                   (it->filter == ErrorFilter::OutOfMemory && type == ErrorType::OutOfMemory) ||
                   (it->filter == ErrorFilter::Internal && type == ErrorType::Internal);
      if (match) {
        // A scope keeps its first error only. Later ones are swallowed by it all the same and do
        // not move on to an outer scope.
        if (!it->hasError) {
          it->hasError = true;
          it->type = type;
          it->message = std::move(message);
        }
        return;
      }
    }
  }
  if (onError) {
    // With the count at zero the object is already being destroyed, so no new handle to it is made
    // and the callback gets an empty Device.
    Device d = refs.load() > 0 ? wrap<Device>(this) : Device();
    onError(d, type, StringView(message));
  } else {
    std::fprintf(stderr, "[webgpu] uncaptured %s error: %s\n", std::string(ToString(type)).c_str(), message.c_str());
  }
}

// Messages that arrive before a callback is set are kept, and SetLoggingCallback delivers them
// later.
void DeviceObj::log(LoggingType type, const std::string& message) {
  if (onLog) onLog(type, StringView(message));
  else pendingLog.push_back({type, message});
}

void DeviceObj::loseDevice(DeviceLostReason reason, const std::string& message) {
  // The exchange lets just one caller through, so the loss is reported at most once. The
  // destructor can therefore call this after Destroy has done so.
  if (lost.exchange(true)) return;
  if (!onLost) return;
  auto cb = onLost;
  Device d = refs.load() > 0 ? wrap<Device>(this) : Device();
  std::string msg = message;
  // The lambda owns copies of the callback, the handle and the message, since it may run after
  // this call has returned.
  auto fire = [cb, d, reason, msg] { cb(d, reason, StringView(msg)); };
  // During destruction the callback runs at once whatever mode was chosen. Otherwise a mode other
  // than AllowSpontaneous leaves it with the instance until it is collected.
  if (lostMode == CallbackMode::AllowSpontaneous || refs.load() == 0) {
    fire();
  } else {
    instance->completed(lostMode, fire);
  }
}

}  // namespace detail

using namespace detail;

// AdapterInfo -------------------------------------------------------------------

static StringView dupString(const std::string& s) {
  // One extra byte holds the terminating zero, which the view's length leaves out. The array
  // belongs to the AdapterInfo and is freed by FreeMembers.
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return StringView(p, s.size());
}

// The views must be empty or come from dupString, because they are freed with delete[]. They are
// reset afterwards, so calling this again frees nothing twice.
void AdapterInfo::FreeMembers() {
  for (StringView* v : {&vendor, &architecture, &device, &description}) {
    delete[] v->data;
    *v = StringView();
  }
}

AdapterInfo& AdapterInfo::operator=(AdapterInfo&& o) noexcept {
  // Without this check a self-assignment would free the strings and then copy the emptied views.
  if (this != &o) {
    FreeMembers();
    vendor = o.vendor;
    architecture = o.architecture;
    device = o.device;
    description = o.description;
    backendType = o.backendType;
    adapterType = o.adapterType;
    vendorID = o.vendorID;
    deviceID = o.deviceID;
    // The strings now belong to this object. The source must forget them, or both would free the
    // same arrays.
    o.vendor = o.architecture = o.device = o.description = StringView();
  }
  return *this;
}

static void fillInfo(const AdapterFacts& f, AdapterInfo* info) {
  // Frees strings from an earlier call first, so one AdapterInfo can be filled repeatedly without
  // leaking. It must therefore be initialised before it is passed in.
  info->FreeMembers();
  info->vendor = dupString(f.vendor);
  info->architecture = dupString(f.architecture);
  info->device = dupString(f.device);
  info->description = dupString(f.description);
  info->backendType = f.backend;
  info->adapterType = f.type;
}

// Instance ------------------------------------------------------------------------

Instance CreateInstance(const InstanceDescriptor* desc) {
  auto* inst = new InstanceObj;
  if (desc) {
    for (size_t i = 0; i < desc->requiredFeatureCount; i++) {
      switch (desc->requiredFeatures[i]) {
        case InstanceFeatureName::TimedWaitAny: inst->timedWaitAny = true; break;
        default:
          // Features we do not have make the instance fail, as they must.
          delete inst;
          // An empty Instance is the only sign of failure, so the caller has to test the handle.
          return Instance();
      }
    }
    if (auto* c = findChain(desc->nextInChain, SType::DawnInstanceDescriptor))
      inst->onLog = static_cast<const DawnInstanceDescriptor*>(c)->loggingCallback;
    if (auto* c = findChain(desc->nextInChain, SType::DawnTogglesDescriptor)) {
      auto* tg = static_cast<const DawnTogglesDescriptor*>(c);
      // Toggles are accepted but only reported, so a caller that passes them still gets a working
      // instance.
      if (tg->enabledToggleCount + tg->disabledToggleCount > 0) {
        std::string msg = "toggles have no effect on this implementation:";
        for (size_t i = 0; i < tg->enabledToggleCount; i++) msg += std::string(" ") + tg->enabledToggles[i];
        for (size_t i = 0; i < tg->disabledToggleCount; i++) msg += std::string(" ") + tg->disabledToggles[i];
        inst->log(LoggingType::Info, msg);
      }
    }
  }
  return adopt<Instance>(inst);
}

void InstanceObj::log(LoggingType type, const std::string& message) {
  // Without a callback, warnings and errors go to stderr, while Info and Verbose messages are
  // dropped.
  if (onLog) onLog(type, StringView(message));
  else if (type != LoggingType::Info && type != LoggingType::Verbose) std::fprintf(stderr, "[webgpu] %s\n", message.c_str());
}

Future Instance::RequestAdapter(const RequestAdapterOptions* options, CallbackMode mode, RequestAdapterCallback cb) const {
  RequestAdapterOptions opts = options ? *options : RequestAdapterOptions{};
  InstanceObj* inst = obj_;
  std::vector<BackendType> order;
  switch (opts.backendType) {
    // With no preference, OpenGL is tried first and the Null back end is the fallback. A back end
    // named explicitly is tried alone, and any other type leaves the list empty.
    case BackendType::Undefined: order = {BackendType::OpenGL, BackendType::Null}; break;
    case BackendType::OpenGL:
    case BackendType::Null: order = {opts.backendType}; break;
    default: break;
  }
  void* window = nullptr;
  if (opts.compatibleSurface && *opts.compatibleSurface) {
    // Only the GL back end can draw into a window, and then on the window's context.
    order.erase(std::remove(order.begin(), order.end(), BackendType::Null), order.end());
    window = opts.compatibleSurface->Get()->sdlWindow;
  }
  // Captures the window by value because the adapter keeps this function and may open another back
  // end long after this call.
  auto open = [window](BackendType bt, std::string& err) {
    return bt == BackendType::OpenGL ? makeGLBackend(err, window) : makeNullBackend();
  };
  // Computed after the Null entry may have been removed, so asking for Null together with a
  // surface also ends up here with a reason. Otherwise why stays empty until a back end fails to
  // open.
  std::string why = order.empty() ? "back end " + std::string(ToString(opts.backendType)) + " is not available" : "";
  for (BackendType bt : order) {
    std::string err;
    std::unique_ptr<Backend> be = open(bt, err);
    if (!be) {
      why = err;
      continue;
    }
    // The caller hears only which adapter it got; say why it is not OpenGL.
    if (bt == BackendType::Null && !why.empty())
      inst->log(LoggingType::Warning, why + "; falling back to the Null back end, which draws nothing");
    auto* a = new AdapterObj;
    a->instance = Ref<InstanceObj>(inst);
    a->facts = be->facts();
    // The level is recorded as asked for, with Core standing in when none was given.
    a->level = opts.featureLevel == FeatureLevel::Undefined ? FeatureLevel::Core : opts.featureLevel;
    // The back end opened for the facts is kept, so the first device need not open a second one.
    a->probed = std::move(be);
    a->window = window;
    // For later devices, once probed has been handed over. It opens the same type on the same
    // window.
    a->makeBackend = [open, bt](std::string& e) { return open(bt, e); };
    Adapter adapter = adopt<Adapter>(a);
    // The stored callback holds a handle to the adapter until it has run.
    return inst->completed(mode, [cb, adapter] { cb(RequestAdapterStatus::Success, adapter, StringView("")); });
  }
  // Failure is reported through the same future, with the reason from the last back end tried.
  return inst->completed(mode, [cb, why] { cb(RequestAdapterStatus::Unavailable, Adapter(), StringView(why)); });
}

WaitStatus Instance::WaitAny(size_t count, FutureWaitInfo* futures, uint64_t timeoutNS) const {
  return obj_->waitAny(count, futures, timeoutNS);
}
WaitStatus Instance::WaitAny(Future f, uint64_t timeoutNS) const {
  // The caller gets no completed flag from this form; the returned status tells whether the one
  // future is done.
  FutureWaitInfo info{f, false};
  return obj_->waitAny(1, &info, timeoutNS);
}
void Instance::ProcessEvents() const { obj_->processEvents(); }

// Adapter ---------------------------------------------------------------------------

Status Adapter::GetInfo(AdapterInfo* info) const {
  if (!info) return Status::Error;
  fillInfo(obj_->facts, info);
  return Status::Success;
}

static void copyLimits(const Limits& src, const CompatibilityModeLimits& compat, Limits* out) {
  // The assignment overwrites the whole struct, its chain pointer included. The caller's chain is
  // saved and put back so that its further structs can still be reached.
  ChainedStructOut* chain = out->nextInChain;
  *out = src;
  out->nextInChain = chain;
  for (ChainedStructOut* c = chain; c; c = c->nextInChain) {
    if (c->sType == SType::CompatibilityModeLimits) {
      auto* cl = static_cast<CompatibilityModeLimits*>(c);
      // The same care is needed for the chained struct: without it the walk would lose the rest of
      // the list.
      ChainedStructOut* next = cl->nextInChain;
      *cl = compat;
      cl->nextInChain = next;
    }
  }
}

Status Adapter::GetLimits(Limits* limits) const {
  if (!limits) return Status::Error;
  copyLimits(obj_->facts.limits, obj_->facts.compat, limits);
  return Status::Success;
}

void Adapter::GetFeatures(SupportedFeatures* features) const {
  features->featureCount = obj_->facts.features.size();
  // Points into the adapter's own list, so it is valid only while the adapter lives.
  features->features = obj_->facts.features.data();
}

bool Adapter::HasFeature(FeatureName f) const {
  auto& v = obj_->facts.features;
  return std::find(v.begin(), v.end(), f) != v.end();
}

Instance Adapter::GetInstance() const { return wrap<Instance>(obj_->instance.get()); }

// Checks one requested limit against what the adapter supports: "max" limits
// may not exceed it, alignments may not be finer.
template <typename T>
static bool takeLimit(const char* name, T requested, T supported, bool alignment, T& out, std::string& err) {
  constexpr T undefined = T(~T(0));
  // All bits set means "not requested"; out then keeps the value it had, which is the adapter's
  // own limit.
  if (requested == undefined) return true;
  // An alignment must be a power of two and at least the supported one. With 256 supported, 512
  // passes, 128 is too fine, and 384 fails because 384 & 383 is 256. Other limits pass up to and
  // including the supported value.
  bool ok = alignment ? (requested >= supported && (requested & (requested - 1)) == 0) : requested <= supported;
  if (!ok) {
    err = "requested limit " + std::string(name) + " = " + std::to_string(requested) + " is beyond the adapter's " +
          std::to_string(supported);
    return false;
  }
  out = requested;
  return true;
}

Future Adapter::RequestDevice(const DeviceDescriptor* desc, CallbackMode mode, RequestDeviceCallback cb) const {
  AdapterObj* a = obj_;
  InstanceObj* inst = a->instance.get();
  DeviceDescriptor d = desc ? *desc : DeviceDescriptor{};
  // Errors are delivered through the future with an empty Device. The message is captured by value
  // because the callback may run later.
  auto fail = [&](std::string msg) {
    return inst->completed(mode, [cb, msg] { cb(RequestDeviceStatus::Error, Device(), StringView(msg)); });
  };
  std::vector<FeatureName> features;
  for (size_t i = 0; i < d.requiredFeatureCount; i++) {
    FeatureName f = d.requiredFeatures[i];
    // The first unsupported feature ends the request, and the adapter stays unchanged.
    if (!Adapter(*this).HasFeature(f)) return fail("feature " + std::string(ToString(f)) + " is not supported by the adapter");
    features.push_back(f);
  }
  // Everything the adapter has, unless asked for less: callers size their
  // work from the device's limits rather than the standard's defaults.
  Limits limits = a->facts.limits;
  CompatibilityModeLimits compat = a->facts.compat;
  if (d.requiredLimits) {
    const Limits& r = *d.requiredLimits;
    const Limits& s = a->facts.limits;
    std::string err;
    // The chain of && stops at the first limit that fails, so err names exactly that one.
    bool ok = takeLimit("maxTextureDimension1D", r.maxTextureDimension1D, s.maxTextureDimension1D, false, limits.maxTextureDimension1D, err) &&
              takeLimit("maxTextureDimension2D", r.maxTextureDimension2D, s.maxTextureDimension2D, false, limits.maxTextureDimension2D, err) &&
              takeLimit("maxTextureDimension3D", r.maxTextureDimension3D, s.maxTextureDimension3D, false, limits.maxTextureDimension3D, err) &&
              takeLimit("maxTextureArrayLayers", r.maxTextureArrayLayers, s.maxTextureArrayLayers, false, limits.maxTextureArrayLayers, err) &&
              takeLimit("maxBindGroups", r.maxBindGroups, s.maxBindGroups, false, limits.maxBindGroups, err) &&
              takeLimit("maxStorageBuffersPerShaderStage", r.maxStorageBuffersPerShaderStage, s.maxStorageBuffersPerShaderStage, false, limits.maxStorageBuffersPerShaderStage, err) &&
              takeLimit("maxUniformBufferBindingSize", r.maxUniformBufferBindingSize, s.maxUniformBufferBindingSize, false, limits.maxUniformBufferBindingSize, err) &&
              takeLimit("maxStorageBufferBindingSize", r.maxStorageBufferBindingSize, s.maxStorageBufferBindingSize, false, limits.maxStorageBufferBindingSize, err) &&
              takeLimit("minUniformBufferOffsetAlignment", r.minUniformBufferOffsetAlignment, s.minUniformBufferOffsetAlignment, true, limits.minUniformBufferOffsetAlignment, err) &&
              takeLimit("minStorageBufferOffsetAlignment", r.minStorageBufferOffsetAlignment, s.minStorageBufferOffsetAlignment, true, limits.minStorageBufferOffsetAlignment, err) &&
              takeLimit("maxImmediateSize", r.maxImmediateSize, s.maxImmediateSize, false, limits.maxImmediateSize, err) &&
              takeLimit("maxColorAttachments", r.maxColorAttachments, s.maxColorAttachments, false, limits.maxColorAttachments, err);
    // Other struct types in the chain are skipped. The loop also stops when a limit has failed,
    // which keeps err intact.
    for (const ChainedStructOut* c = r.nextInChain; ok && c; c = c->nextInChain) {
      if (c->sType != SType::CompatibilityModeLimits) continue;
      auto* cl = static_cast<const CompatibilityModeLimits*>(c);
      const auto& sc = a->facts.compat;
      ok = takeLimit("maxStorageBuffersInVertexStage", cl->maxStorageBuffersInVertexStage, sc.maxStorageBuffersInVertexStage, false, compat.maxStorageBuffersInVertexStage, err) &&
           takeLimit("maxStorageBuffersInFragmentStage", cl->maxStorageBuffersInFragmentStage, sc.maxStorageBuffersInFragmentStage, false, compat.maxStorageBuffersInFragmentStage, err) &&
           takeLimit("maxStorageTexturesInVertexStage", cl->maxStorageTexturesInVertexStage, sc.maxStorageTexturesInVertexStage, false, compat.maxStorageTexturesInVertexStage, err) &&
           takeLimit("maxStorageTexturesInFragmentStage", cl->maxStorageTexturesInFragmentStage, sc.maxStorageTexturesInFragmentStage, false, compat.maxStorageTexturesInFragmentStage, err);
    }
    if (!ok) return fail(err);
  }
  // Taken only after features and limits have passed, so a refused request leaves the probed back
  // end for the next attempt. Afterwards probed is null, and a second device opens a back end of
  // its own.
  std::unique_ptr<Backend> be = std::move(a->probed);
  if (!be) {
    std::string err;
    be = a->makeBackend(err);
    if (!be) return fail(err);
  }
  auto* dev = new DeviceObj;
  // Copied into the device, since the descriptor's strings belong to the caller.
  dev->label = labelOf(d.label);
  dev->instance = a->instance;
  dev->adapter = Ref<AdapterObj>(a);
  dev->limits = limits;
  dev->compat = compat;
  dev->features = features;
  dev->backend = std::move(be);
  dev->onError = d.uncapturedErrorCallback;
  dev->onLost = d.deviceLostCallback;
  dev->lostMode = d.deviceLostCallbackMode;
  std::vector<std::string> ignored;
  if (auto* t = findChain(d.nextInChain, SType::DawnTogglesDescriptor)) {
    auto* tg = static_cast<const DawnTogglesDescriptor*>(t);
    // Copied as strings, because the message is built when the callback runs and the descriptor
    // may be gone by then.
    for (size_t i = 0; i < tg->enabledToggleCount; i++) ignored.push_back(tg->enabledToggles[i]);
  }
  bool cache = false;
  if (auto* c = findChain(d.nextInChain, SType::DawnCacheDeviceDescriptor)) {
    auto* cd = static_cast<const DawnCacheDeviceDescriptor*>(c);
    if (cd->loadDataFunction && cd->storeDataFunction) {
      // True when the caller gave both callbacks and the back end declined them, which is the only
      // case worth a message.
      cache = !dev->backend->setBlobCache({cd->loadDataFunction, cd->storeDataFunction});
    }
  }
  Device device = adopt<Device>(dev);
  return inst->completed(mode, [cb, device, ignored, cache] {
    if (!ignored.empty()) {
      std::string msg = "toggles have no effect on this implementation:";
      for (auto& t : ignored) msg += " " + t;
      // Logged on the device just before the callback. If no logging callback is set yet, the
      // message waits in pendingLog.
      device.Get()->log(LoggingType::Info, msg);
    }
    if (cache) device.Get()->log(LoggingType::Info, "blob-cache callbacks are not used: nothing is cached between runs");
    cb(RequestDeviceStatus::Success, device, StringView(""));
  });
}

// Device ----------------------------------------------------------------------------

void Device::PushErrorScope(ErrorFilter filter) const {
  std::lock_guard lock(obj_->errMutex);
  ErrorScope scope;
  scope.filter = filter;
  // The back of the list is the innermost scope, the one DeviceObj::error tries first and
  // PopErrorScope removes.
  obj_->scopes.push_back(std::move(scope));
}

Future Device::PopErrorScope(CallbackMode mode, PopErrorScopeCallback cb) const {
  ErrorScope scope;
  bool empty;
  {
    std::lock_guard lock(obj_->errMutex);
    // The result is noted under the lock and acted on after it, because completing a spontaneous
    // future runs the callback at once.
    empty = obj_->scopes.empty();
    if (!empty) {
      scope = std::move(obj_->scopes.back());
      obj_->scopes.pop_back();
    }
  }
  if (empty) {
    return obj_->instance->completed(mode, [cb] {
      cb(PopErrorScopeStatus::Error, ErrorType::NoError, StringView("no error scope to pop"));
    });
  }
  return obj_->instance->completed(mode, [cb, scope] {
    // Success only says that a scope was popped. Whether it caught anything is told by the type,
    // which is NoError for a scope without errors.
    cb(PopErrorScopeStatus::Success, scope.hasError ? scope.type : ErrorType::NoError, StringView(scope.message));
  });
}

Status Device::GetLimits(Limits* limits) const {
  if (!limits) return Status::Error;
  copyLimits(obj_->limits, obj_->compat, limits);
  return Status::Success;
}
void Device::GetFeatures(SupportedFeatures* features) const {
  features->featureCount = obj_->features.size();
  // Points into the device's own list and is valid only as long as the device lives.
  features->features = obj_->features.data();
}
bool Device::HasFeature(FeatureName f) const { return obj_->has(f); }
Status Device::GetAdapterInfo(AdapterInfo* info) const {
  if (!info) return Status::Error;
  fillInfo(obj_->adapter->facts, info);
  return Status::Success;
}
Adapter Device::GetAdapter() const { return wrap<Adapter>(obj_->adapter.get()); }
Instance Device::GetInstance() const { return wrap<Instance>(obj_->instance.get()); }
void Device::SetLoggingCallback(LoggingCallback cb) const {
  obj_->onLog = std::move(cb);
  // Removing the callback leaves the kept messages alone; they wait for the next one that is set.
  if (!obj_->onLog) return;
  // Delivers the backlog in the order it was logged, then clears it so that a later callback does
  // not see it again.
  for (auto& [type, msg] : obj_->pendingLog) obj_->onLog(type, StringView(msg));
  obj_->pendingLog.clear();
}
void Device::Destroy() const {
  // The back end is drained before it is destroyed, and the device is marked lost last. An error
  // raised during these steps is therefore still reported, because error() drops messages only
  // after the loss.
  obj_->backend->drain();
  obj_->backend->destroy();
  obj_->loseDevice(DeviceLostReason::Destroyed, "Device was destroyed.");
}

// Names -------------------------------------------------------------------------------

std::string_view ToString(BackendType v) {
  switch (v) {
    case BackendType::Undefined: return "Undefined";
    case BackendType::Null: return "Null";
    case BackendType::WebGPU: return "WebGPU";
    case BackendType::D3D11: return "D3D11";
    case BackendType::D3D12: return "D3D12";
    case BackendType::Metal: return "Metal";
    case BackendType::Vulkan: return "Vulkan";
    case BackendType::OpenGL: return "OpenGL";
    case BackendType::OpenGLES: return "OpenGLES";
  }
  // Reached only by a value outside the cases above, for example after a cast. Leaving out a
  // default lets the compiler warn when a new enumerator has no name here.
  return "Unknown";
}
std::string_view ToString(AdapterType v) {
  switch (v) {
    case AdapterType::DiscreteGPU: return "DiscreteGPU";
    case AdapterType::IntegratedGPU: return "IntegratedGPU";
    case AdapterType::CPU: return "CPU";
    case AdapterType::Unknown: return "Unknown";
  }
  return "Unknown";
}
std::string_view ToString(FeatureName v) {
  switch (v) {
    case FeatureName::CoreFeaturesAndLimits: return "CoreFeaturesAndLimits";
    case FeatureName::TextureCompressionBC: return "TextureCompressionBC";
    case FeatureName::TextureCompressionASTC: return "TextureCompressionASTC";
    case FeatureName::DualSourceBlending: return "DualSourceBlending";
    case FeatureName::TextureComponentSwizzle: return "TextureComponentSwizzle";
    case FeatureName::Float32Filterable: return "Float32Filterable";
    case FeatureName::Depth32FloatStencil8: return "Depth32FloatStencil8";
    // Features without a name here share this text, so a RequestDevice error about one of them
    // says only "Other".
    default: return "Other";
  }
}
std::string_view ToString(FeatureLevel v) {
  switch (v) {
    case FeatureLevel::Compatibility: return "Compatibility";
    case FeatureLevel::Core: return "Core";
    default: return "Undefined";
  }
}
std::string_view ToString(PowerPreference v) {
  switch (v) {
    case PowerPreference::LowPower: return "LowPower";
    case PowerPreference::HighPerformance: return "HighPerformance";
    default: return "Undefined";
  }
}
std::string_view ToString(WaitStatus v) {
  switch (v) {
    case WaitStatus::Success: return "Success";
    case WaitStatus::TimedOut: return "TimedOut";
    case WaitStatus::Error: return "Error";
  }
  return "Unknown";
}
std::string_view ToString(RequestAdapterStatus v) {
  switch (v) {
    case RequestAdapterStatus::Success: return "Success";
    case RequestAdapterStatus::CallbackCancelled: return "CallbackCancelled";
    case RequestAdapterStatus::Unavailable: return "Unavailable";
    case RequestAdapterStatus::Error: return "Error";
  }
  return "Unknown";
}
std::string_view ToString(MapAsyncStatus v) {
  switch (v) {
    case MapAsyncStatus::Success: return "Success";
    case MapAsyncStatus::CallbackCancelled: return "CallbackCancelled";
    case MapAsyncStatus::Error: return "Error";
    case MapAsyncStatus::Aborted: return "Aborted";
  }
  return "Unknown";
}
std::string_view ToString(ErrorType v) {
  switch (v) {
    case ErrorType::NoError: return "NoError";
    case ErrorType::Validation: return "Validation";
    case ErrorType::OutOfMemory: return "OutOfMemory";
    case ErrorType::Internal: return "Internal";
    case ErrorType::Unknown: return "Unknown";
  }
  return "Unknown";
}
std::string_view ToString(PresentMode v) {
  switch (v) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
    // Covers the undefined value and anything else not listed.
    default: return "Undefined";
  }
}

}  // namespace wgpu
