// Linked GL programs kept through the device's blob-cache callbacks: the
// second device with the same store loads the binary instead of compiling,
// and draws the same.
#include <map>

#include "scenes.h"

namespace {

using namespace wgpu_test;

// What an application keeps between runs, here in memory.
struct Store {
  // Keys are raw bytes held in a std::string, built with an explicit length because they may
  // contain zeros.
  std::map<std::string, std::vector<uint8_t>> blobs;
  // `loads` counts every call of the load callback, `hits` only those that delivered the data.
  int loads = 0, hits = 0, stores = 0;

  // The callbacks capture this store by pointer, so it must stay in place and outlive the devices
  // that use it.
  wgpu::DawnCacheDeviceDescriptor descriptor() {
    wgpu::DawnCacheDeviceDescriptor d;
    // Returns the size of the entry, or 0 when there is none. A call with a null value only asks
    // for the size; the bytes are copied when the buffer matches that size exactly.
    d.loadDataFunction = [this](const void* key, size_t keySize, void* value, size_t valueSize) -> size_t {
      loads++;
      auto it = blobs.find(std::string(static_cast<const char*>(key), keySize));
      if (it == blobs.end()) return 0;
      if (value && valueSize == it->second.size()) {
        std::memcpy(value, it->second.data(), valueSize);
        hits++;
      }
      return it->second.size();
    };
    d.storeDataFunction = [this](const void* key, size_t keySize, const void* value, size_t valueSize) {
      stores++;
      auto* v = static_cast<const uint8_t*>(value);
      // Assigning by key replaces an older blob, so a program stored again does not add an entry.
      blobs[std::string(static_cast<const char*>(key), keySize)] = std::vector<uint8_t>(v, v + valueSize);
    };
    return d;
  }
};

// A device on the given back end with the store's callbacks chained in.
struct CachedGpu : Gpu {
  // The base is told not to open yet, because the descriptor must first be built and chained in.
  // It is a local, so it only has to live through open().
  CachedGpu(Store& store, wgpu::BackendType backend) : Gpu(backend, false) {
    wgpu::DawnCacheDeviceDescriptor cache = store.descriptor();
    open(&cache);
  }
};

const char* kRedFS = "#version 450\nlayout(location=0) out vec4 o; void main(){ o = vec4(1.0, 0.0, 0.0, 1.0); }";

// Draws one red image to a fresh target and returns its pixels. Building the pipeline here is what
// makes the device look in its cache.
std::vector<uint8_t> draw_red(Gpu& g) {
  Scenes s{g};
  wgpu::RenderPipeline p = s.pipeline(kFullscreenVS, kRedFS);
  wgpu::Texture t = s.target();
  wgpu::TextureView v = t.CreateView();
  wgpu::RenderPassColorAttachment ca;
  ca.view = &v;
  ca.loadOp = wgpu::LoadOp::Clear;
  ca.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor rp;
  rp.colorAttachmentCount = 1;
  rp.colorAttachments = &ca;
  wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
  wgpu::RenderPassEncoder pass = enc.BeginRenderPass(&rp);
  pass.SetPipeline(p);
  pass.Draw(3);
  pass.End();
  wgpu::CommandBuffer cb = enc.Finish();
  g.queue.Submit(1, &cb);
  return s.readTexture(t);
}

// Both devices share one store. The first fills it; the second must draw the same pixels without
// storing anything.
TEST(GLBlobCache, ASecondDeviceLoadsTheLinkedProgramInsteadOfCompiling) {
  Store store;
  std::vector<uint8_t> first, second;
  {
    // The block destroys the first device, so the second can get the program only from the store.
    CachedGpu g(store, wgpu::BackendType::OpenGL);
    first = draw_red(g);
    EXPECT_TRUE(g.errors.empty());
  }
  ASSERT_EQ(store.stores, 1);  // one program, stored once linked
  ASSERT_EQ(store.blobs.size(), 1u);
  EXPECT_GT(store.blobs.begin()->second.size(), 4u);
  EXPECT_EQ(first[0], 255);
  EXPECT_EQ(first[1], 0);
  {
    CachedGpu g(store, wgpu::BackendType::OpenGL);
    second = draw_red(g);
    EXPECT_TRUE(g.errors.empty());
  }
  // The first device found an empty store, so the one hit belongs to the second.
  EXPECT_EQ(store.hits, 1);
  EXPECT_EQ(store.stores, 1);  // nothing compiled, nothing stored again
  EXPECT_EQ(second, first);
}

// Spoils the stored blob and expects the device to recover quietly: right pixels, no reported
// error, and a new blob in its place.
TEST(GLBlobCache, ARefusedBinaryIsCompiledAndStoredAgain) {
  Store store;
  {
    CachedGpu g(store, wgpu::BackendType::OpenGL);
    draw_red(g);
  }
  ASSERT_EQ(store.blobs.size(), 1u);
  auto& blob = store.blobs.begin()->second;
  // The first 4 bytes and the length stay as they were, so the entry is still found and handed
  // over; only the binary behind them is bad.
  std::fill(blob.begin() + 4, blob.end(), uint8_t(0xA5));  // not a binary the driver takes
  CachedGpu g(store, wgpu::BackendType::OpenGL);
  std::vector<uint8_t> pixels = draw_red(g);
  EXPECT_TRUE(g.errors.empty());
  EXPECT_EQ(pixels[0], 255);
  // One store from the first device and one from compiling again.
  EXPECT_EQ(store.stores, 2);
  // Byte 5 lies in the overwritten range, so a different value there shows that the blob was
  // replaced.
  EXPECT_NE(store.blobs.begin()->second[5], 0xA5);
}

// The null back end must leave the store untouched, not even asking it for a blob.
TEST(GLBlobCache, TheNullBackEndNeverCallsBack) {
  Store store;
  CachedGpu g(store, wgpu::BackendType::Null);
  draw_red(g);
  EXPECT_EQ(store.loads, 0);
  EXPECT_EQ(store.stores, 0);
}

}  // namespace
