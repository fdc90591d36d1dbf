// Readback streams: handles with generations, slot reuse, sequences, and
// which packet a stream keeps when results finish out of order.
#include "zezedo/lib/gfx/sink/readback_streams.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zezedo/lib/core/internal.hpp"

namespace rb = zezedo::gfx::readback;

namespace {

// Filled by capture with warnings only and emptied in SetUp, so a test may count them from zero.
std::vector<std::string> g_warnings;

void capture(ZezedoLogLevel level, const char*, const char* message, uint32_t length) {
  if (level == ZEZEDO_LOG_WARNING) g_warnings.emplace_back(message, length);
}

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::g_config = {};
    zezedo::g_config.logCallback = capture;
    g_warnings.clear();
    rb::detail::clear_streams();
  }
  void TearDown() override { rb::detail::clear_streams(); }

  // Builds a job with one output, {key 1, offset 0, size}, which spans the whole packet;
  // completing it therefore needs exactly size mapped bytes.
  static std::shared_ptr<rb::Job> job(uint64_t stream, uint64_t sequence, uint32_t size = 4) {
    return rb::create_job(stream, sequence, rb::JobKind::EfbGather, {{1, 0, size}}, size);
  }
};

TEST_F(Streams, HandlesCarryGenerationAndSlot) {
  // A handle holds the slot's generation in the high 32 bits and its one-based slot number in the
  // low ones. The first is 0x100000001, and 0 can never name a live stream.
  const uint64_t first = rb::create_stream();
  EXPECT_EQ(first, 1ull << 32 | 1);
  EXPECT_FALSE(rb::valid_stream(0));
  rb::destroy_stream(first);
  EXPECT_FALSE(rb::valid_stream(first));
  const uint64_t again = rb::create_stream();
  EXPECT_EQ(again, 2ull << 32 | 1) << "the same slot, the next generation";
  rb::destroy_stream(first);  // a dead handle changes nothing
  EXPECT_TRUE(rb::valid_stream(again));

  // The slot freed last is reused first.
  const uint64_t second = rb::create_stream();
  EXPECT_EQ(second, 1ull << 32 | 2);
  // Slot 1 is freed first and slot 2 after it, so slot 2 comes back first at generation 2, then
  // slot 1, already used twice, at generation 3.
  rb::destroy_stream(again);
  rb::destroy_stream(second);
  EXPECT_EQ(rb::create_stream(), 2ull << 32 | 2);
  EXPECT_EQ(rb::create_stream(), 3ull << 32 | 1);

  // Start-up and shutdown start the numbering over.
  rb::detail::clear_streams();
  EXPECT_EQ(rb::create_stream(), 1ull << 32 | 1);
}

TEST_F(Streams, SequencesAndDeadHandles) {
  const uint64_t s = rb::create_stream();
  EXPECT_EQ(rb::next_sequence(s), 1u);
  EXPECT_EQ(rb::next_sequence(s), 2u);
  rb::publish_job(job(s, 2));
  ASSERT_TRUE(rb::latest(s));
  rb::destroy_stream(s);
  // A live stream counts from 1, which leaves 0 free to mean that the handle is dead.
  EXPECT_EQ(rb::next_sequence(s), 0u);
  EXPECT_FALSE(rb::latest(s));
  const uint64_t reused = rb::create_stream();
  EXPECT_EQ(rb::next_sequence(reused), 1u);
  EXPECT_FALSE(rb::latest(reused)) << "a new life of the slot starts without a packet";
  rb::publish_job(job(s, 3));  // for the destroyed stream
  EXPECT_FALSE(rb::latest(reused));
}

TEST_F(Streams, TheNewestSequenceWins) {
  const uint64_t s = rb::create_stream();
  rb::publish_job(job(s, 6));
  rb::publish_job(job(s, 5));  // an older result finishing late
  EXPECT_EQ(rb::latest(s)->sequence, 6u);
  // An equal sequence must not disturb the stream. The check reads the sequence alone, so it holds
  // whether or not this job replaces the packet.
  rb::publish_job(job(s, 6));
  EXPECT_EQ(rb::latest(s)->sequence, 6u);
  rb::publish_job(job(s, 7));
  EXPECT_EQ(rb::latest(s)->sequence, 7u);
}

TEST_F(Streams, CompletionChecksTheMappedSize) {
  const uint64_t s = rb::create_stream();
  const uint8_t four[] = {1, 2, 3, 4};
  auto j = job(s, 1);
  rb::complete_job(j, std::span(four, 3));
  EXPECT_FALSE(rb::latest(s));
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "capture failed: mapped size does not match the output");
  // The short span failed without using up the job: the same one completes once all four bytes
  // arrive.
  rb::complete_job(j, four);
  ASSERT_TRUE(rb::latest(s));
  EXPECT_EQ(rb::latest(s)->bytes, std::vector<uint8_t>(four, four + 4));

  auto empty = rb::create_job(s, 2, rb::JobKind::CopyReadback, {}, 0);
  EXPECT_TRUE(empty->packet->bytes.empty());
  // Zero bytes match a job of size zero, so this is a completion like any other and moves the
  // stream on.
  rb::complete_job(empty, {});
  EXPECT_EQ(rb::latest(s)->sequence, 2u);

  rb::fail_job(*job(s, 3), "the reason");
  EXPECT_EQ(g_warnings.back(), "capture failed: the reason");
  EXPECT_EQ(rb::latest(s)->sequence, 2u) << "a failure keeps the previous packet";
}

TEST_F(Streams, OutputsAreSortedAndFoundByKey) {
  auto j = rb::create_job(rb::create_stream(), 1, rb::JobKind::EfbGather, {{30, 8, 4}, {10, 0, 4}, {20, 4, 4}}, 12);
  const rb::Packet& p = *j->packet;
  ASSERT_EQ(p.outputs.size(), 3u);
  EXPECT_EQ(p.outputs[0].key, 10u);
  EXPECT_EQ(p.outputs[2].key, 30u);
  EXPECT_EQ(p.bytes, std::vector<uint8_t>(12, 0));
  ASSERT_TRUE(p.find(20));
  EXPECT_EQ(p.find(20)->offset, 4u);
  // A search that lands on the next larger key, 20 here, must still compare it; 31 lies past the
  // last key and must not read beyond the list.
  EXPECT_EQ(p.find(15), nullptr) << "between two stored keys";
  EXPECT_EQ(p.find(31), nullptr);
  EXPECT_EQ(p.width, 0u);
}

}  // namespace
