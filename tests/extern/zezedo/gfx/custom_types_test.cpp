// Handle sequences of the draw-type and encoder-task registries.
#include "zezedo/lib/gfx/frame/custom_types.hpp"

#include <gtest/gtest.h>

namespace gfx = zezedo::gfx;

namespace {

void draw_a(const gfx::DrawContext&, const wgpu::RenderPassEncoder&, const void*, uint64_t, void*) {}
void draw_b(const gfx::DrawContext&, const wgpu::RenderPassEncoder&, const void*, uint64_t, void*) {}
void encode(const gfx::EncoderTaskContext&, const wgpu::CommandEncoder&, const void*, uint64_t, void*) {}
void complete(const gfx::EncoderTaskCompletionContext&, const void*, uint64_t, void*) {}

// The generation fills the high 32 bits and the slot the low 32, so handle(2, 1) is 0x200000001.
// The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
constexpr uint64_t handle(uint32_t generation, uint32_t slot) { return (uint64_t(generation) << 32) | slot; }

class Registries : public ::testing::Test {
 protected:
  // The registries are process-wide and the tests expect exact handles such as handle(1, 0), so
  // each test has to leave them empty for the next.
  void TearDown() override { gfx::detail::clear_runtime_types(); }
};

TEST_F(Registries, HandlesCarryGenerationAndSlot) {
  int user = 0;
  const uint64_t first = gfx::register_draw_type({"menu seams", draw_a, &user});
  const uint64_t second = gfx::register_draw_type({nullptr, draw_b, nullptr});
  EXPECT_EQ(first, handle(1, 0));
  EXPECT_EQ(second, handle(1, 1));
  auto found = gfx::detail::find_runtime_draw_type(first);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->draw, &draw_a);
  EXPECT_EQ(found->userData, &user);
  ASSERT_TRUE(gfx::detail::find_runtime_draw_type(second)) << "a null name registers";

  gfx::unregister_draw_type(first);
  EXPECT_FALSE(gfx::detail::find_runtime_draw_type(first));
  // Slot 0 is free again and is handed out a second time, with its generation raised from 1 to 2.
  // That is what tells this handle from the stale one for the same slot.
  const uint64_t again = gfx::register_draw_type({"again", draw_b, nullptr});
  EXPECT_EQ(again, handle(2, 0));
  EXPECT_FALSE(gfx::detail::find_runtime_draw_type(first)) << "the old handle stays dead";
  gfx::unregister_draw_type(first);
  EXPECT_TRUE(gfx::detail::find_runtime_draw_type(again)) << "unregistering a stale handle changes nothing";

  // In order: the null handle, a slot not handed out, a generation slot 0 has not reached (it is
  // at 2), and generation 0, which lies below the first one given.
  for (uint64_t bad : {uint64_t(0), handle(1, 7), handle(3, 0), handle(0, 1)})
    EXPECT_FALSE(gfx::detail::find_runtime_draw_type(bad)) << std::hex << bad;
}

TEST_F(Registries, FreedSlotsAreReusedLastFreedFirst) {
  const uint64_t a = gfx::register_draw_type({"a", draw_a, nullptr});
  const uint64_t b = gfx::register_draw_type({"b", draw_a, nullptr});
  gfx::register_draw_type({"c", draw_a, nullptr});
  gfx::unregister_draw_type(a);
  gfx::unregister_draw_type(b);
  // Slot 0 was freed before slot 1, so d gets slot 1 and e slot 0, both in generation 2. With the
  // free slots used up and c still in slot 2, f opens slot 3 in generation 1.
  EXPECT_EQ(gfx::register_draw_type({"d", draw_a, nullptr}), handle(2, 1));
  EXPECT_EQ(gfx::register_draw_type({"e", draw_a, nullptr}), handle(2, 0));
  EXPECT_EQ(gfx::register_draw_type({"f", draw_a, nullptr}), handle(1, 3));
}

TEST_F(Registries, NullCallbacksAreRefusedAndStoreNothing) {
  // 0 can report the refusal because generations start at 1, which keeps a real handle from being
  // 0.
  EXPECT_EQ(gfx::register_draw_type({"no draw", nullptr, nullptr}), 0u);
  EXPECT_EQ(gfx::register_encoder_task_type({"no encode", nullptr, nullptr, complete}), 0u);
  EXPECT_EQ(gfx::register_draw_type({"first", draw_a, nullptr}), handle(1, 0)) << "nothing was stored";
  // Only the encode callback is required; a null complete is accepted.
  EXPECT_EQ(gfx::register_encoder_task_type({"first", encode, nullptr, nullptr}), handle(1, 0));
}

TEST_F(Registries, EncoderTasksHaveTheirOwnSlotsAndCompletion) {
  gfx::register_draw_type({"draw", draw_a, nullptr});
  int user = 0;
  const uint64_t task = gfx::register_encoder_task_type({"task", encode, &user, complete});
  EXPECT_EQ(task, handle(1, 0));
  auto found = gfx::detail::find_runtime_encoder_task_type(task);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->encode, &encode);
  EXPECT_EQ(found->complete, &complete);
  EXPECT_EQ(found->userData, &user);
  EXPECT_FALSE(gfx::detail::find_runtime_draw_type(handle(1, 1)));
  gfx::unregister_encoder_task_type(task);
  EXPECT_FALSE(gfx::detail::find_runtime_encoder_task_type(task));
  EXPECT_TRUE(gfx::detail::find_runtime_draw_type(handle(1, 0))) << "the other registry is untouched";

  // Emptied registries start over at slot 0, generation 1.
  gfx::detail::clear_runtime_types();
  EXPECT_FALSE(gfx::detail::find_runtime_draw_type(handle(1, 0)));
  EXPECT_EQ(gfx::register_encoder_task_type({"task", encode, nullptr, nullptr}), handle(1, 0));
}

}  // namespace
