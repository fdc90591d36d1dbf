// The bind-group and sampler caches on the product's device.
#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"

#include <gtest/gtest.h>

#include "device_fixture.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"

namespace gfx = zezedo::gfx;
namespace zw = zezedo::webgpu;

namespace {

// The descriptors built here hold pointers: the entries point at sampler_ and view_, and the
// descriptor points at entries_. There is one entries_ array, so a second call to descriptor()
// rewrites what an earlier descriptor sees. Tests change the key by assigning view_ and then
// building a new descriptor.
class ResourceCache : public zezedo_test::Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    sampler_ = zw::g_frameBuffer.sampler;
    view_ = zw::g_frameBufferResolved.view;
  }
  // The cache is shut down while the device still exists, so its bind groups and samplers go
  // before Device::TearDown. The frame counter is global and returns to 0 for the next test.
  void TearDown() override {
    gfx::detail::shutdown_resource_cache();
    gfx::stand_in::set_current_frame(0);
    Device::TearDown();
  }

  // A descriptor for one sampler and one texture on the copy layout.
  wgpu::BindGroupDescriptor descriptor(const char* label) {
    entries_[0] = {};
    entries_[0].binding = 0;
    entries_[0].sampler = &sampler_;
    entries_[1] = {};
    entries_[1].binding = 1;
    entries_[1].textureView = &view_;
    wgpu::BindGroupDescriptor d;
    d.label = label;
    d.layout = &zw::g_CopyBindGroupLayout;
    d.entryCount = 2;
    d.entries = entries_;
    return d;
  }

  wgpu::Sampler sampler_;
  wgpu::TextureView view_;
  wgpu::BindGroupEntry entries_[2];
};

TEST_F(ResourceCache, TheLabelDoesNotCountButHandlesDo) {
  const uint64_t a = gfx::bind_group_ref(descriptor("first"));
  const uint64_t b = gfx::bind_group_ref(descriptor("second"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(gfx::detail::cached_bind_group_count(), 1u);
  // Another handle to the same view is the same object.
  wgpu::TextureView copy = view_;
  // d keeps pointing at entries_, so the view pointer swapped in on the next line is still what
  // bind_group_ref reads.
  wgpu::BindGroupDescriptor d = descriptor(nullptr);
  entries_[1].textureView = &copy;
  EXPECT_EQ(gfx::bind_group_ref(d), a);
  // Another view is another bind group.
  view_ = zw::g_frameBuffer.view;
  const uint64_t c = gfx::bind_group_ref(descriptor(nullptr));
  EXPECT_NE(c, a);
  EXPECT_TRUE(gfx::find_bind_group(a));
  EXPECT_NE(gfx::find_bind_group(a), gfx::find_bind_group(c));
  // a ^ c ^ 1 could equal a only if c were 1, and c only if a were 1.
  EXPECT_FALSE(gfx::find_bind_group(a ^ c ^ 1)) << "unknown keys give nothing";
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

TEST_F(ResourceCache, ExpiryRunsEverySixteenthFrameAndDropsIdleGroups) {
  gfx::stand_in::set_current_frame(100);
  const uint64_t old = gfx::bind_group_ref(descriptor(nullptr));
  view_ = zw::g_frameBuffer.view;
  gfx::stand_in::set_current_frame(120);
  const uint64_t recent = gfx::bind_group_ref(descriptor(nullptr));
  // The rows also show that find_bind_group does not count as use. If the lookup at 128 refreshed
  // the old group, it would be 16 frames idle at 144 and kept, not 44 and dropped.
  struct Step {
    uint32_t frame;
    bool oldKept, recentKept;
  } steps[] = {
      {128, true, true},    // 28 frames idle
      {133, true, true},    // not a multiple of 16: no expiry at all
      {144, false, true},   // 44 frames idle, the other 24
      {160, false, false},  // 40
  };
  for (const Step& s : steps) {
    gfx::stand_in::set_current_frame(s.frame);
    gfx::detail::expire_cached_bind_groups();
    EXPECT_EQ(bool(gfx::find_bind_group(old)), s.oldKept) << s.frame;
    EXPECT_EQ(bool(gfx::find_bind_group(recent)), s.recentKept) << s.frame;
  }
  EXPECT_EQ(gfx::detail::cached_bind_group_count(), 0u);
  gfx::detail::expire_cached_bind_groups();  // empty: nothing to scan
}

TEST_F(ResourceCache, UseKeepsAGroupAlive) {
  gfx::stand_in::set_current_frame(0);
  const uint64_t key = gfx::bind_group_ref(descriptor(nullptr));
  // Steps of 16 make each pass an expiry frame. The reference must come before the expiry, which
  // then finds the group idle for 0 frames.
  for (uint32_t frame = 16; frame <= 160; frame += 16) {
    gfx::stand_in::set_current_frame(frame);
    gfx::bind_group_ref(descriptor(nullptr));
    gfx::detail::expire_cached_bind_groups();
    ASSERT_TRUE(gfx::find_bind_group(key)) << frame;
  }
  // The frame counter wrapping around is still 32 frames of use.
  gfx::stand_in::set_current_frame(0xFFFFFFF0u);
  gfx::bind_group_ref(descriptor(nullptr));
  // In 32-bit unsigned arithmetic 16 - 0xFFFFFFF0 is 32, still within the idle limit, and frame 16
  // is a multiple of 16, so the scan does run.
  gfx::stand_in::set_current_frame(16);
  gfx::detail::expire_cached_bind_groups();
  EXPECT_TRUE(gfx::find_bind_group(key)) << "32 frames on, across the wrap";
  gfx::detail::clear_bind_group_cache();
  EXPECT_FALSE(gfx::find_bind_group(key));
}

TEST_F(ResourceCache, SamplersAreSharedByDescriptor) {
  wgpu::SamplerDescriptor d;
  d.label = "one";
  d.magFilter = wgpu::FilterMode::Linear;
  const wgpu::Sampler a = gfx::sampler_ref(d);
  d.label = "two";
  const wgpu::Sampler b = gfx::sampler_ref(d);
  EXPECT_TRUE(a);
  EXPECT_EQ(a, b) << "two references to one sampler";
  // WebGPU accepts an anisotropy above 1 only with linear magnification, minification and mipmap
  // filters, so the other two are set along with it.
  d.maxAnisotropy = 4;
  d.minFilter = d.magFilter;
  d.mipmapFilter = wgpu::MipmapFilterMode::Linear;
  EXPECT_NE(gfx::sampler_ref(d), a) << "the anisotropy is the key's last field";
  wgpu::SamplerDescriptor e = d;
  e.lodMaxClamp = 8.0f;
  EXPECT_NE(gfx::detail::sampler_key(e), gfx::detail::sampler_key(d));
  e = d;
  // No sampler is created from e, so the pointer just has to be non-null for the key comparison.
  e.nextInChain = reinterpret_cast<const wgpu::ChainedStruct*>(&d);
  EXPECT_EQ(gfx::detail::sampler_key(e), gfx::detail::sampler_key(d)) << "the chain does not count";
}

}  // namespace
