// The WAV dump, read back by Python's wave module.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "blocks_fake.h"
#include "child.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/backend.h"
#include "runtime/audio/wavdump.h"
#include "runtime/settings/settings.h"
#include "tempdir.h"

namespace {

using namespace rt;

std::vector<u8> block(int seed) {
  std::vector<u8> b(640);
  for (int i = 0; i < 320; ++i) {
    const i16 v = i16(seed * 1000 + i * 7 - 1100);
    b[size_t(i) * 2] = u8(u16(v) >> 8);
    b[size_t(i) * 2 + 1] = u8(v);
  }
  return b;
}

// Runs Python's wave module on the file: "channels rate width frames",
// then the first frame's samples, then the sizes in the header.
std::string pythonReads(const std::string& path) {
  const std::string cmd =
      "python3 -c \"import wave,struct,sys\n"
      "w=wave.open(sys.argv[1],'rb')\n"
      "n=w.getnframes(); d=w.readframes(n)\n"
      "h=open(sys.argv[1],'rb').read(44)\n"
      "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), n, len(d))\n"
      "print(*struct.unpack('<%dh' % w.getnchannels(), d[:2*w.getnchannels()]))\n"
      "print(struct.unpack('<I',h[4:8])[0], struct.unpack('<I',h[40:44])[0])\n\" " +
      path + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

class Dump : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::setEnv("J5_AUDIO_DUMP", path_.c_str());
    qvtest::setEnv("J5_NO_AUDIO", "1");  // the dump needs no device
    audio::testing::reset(nullptr);
  }
  void TearDown() override { audio::testing::reset(nullptr); }
  qvtest::TempDir tmp_{"qv_dump"};
  const std::string dir_ = tmp_.path(), path_ = tmp_ / "out.wav";
};

TEST_F(Dump, HeaderIsValidAfterEveryBlock) {
  settings::get().speakers = settings::Speakers::Stereo;
  ::testing::internal::CaptureStderr();
  audio::init();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("writing " + path_), std::string::npos);
  // Before any block: room for the header, nothing else.
  FILE* f = fopen(path_.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  u8 head[64];
  EXPECT_EQ(fread(head, 1, sizeof head, f), 44u);
  fclose(f);
  EXPECT_EQ(std::vector<u8>(head, head + 44), std::vector<u8>(44, 0));
  const auto b1 = block(1), b2 = block(2);
  audio::push(b1.data(), 160, 32000);
  EXPECT_EQ(pythonReads(path_), "2 32000 2 160 640\n-100 -93\n676 640\n");
  audio::push(b2.data(), 160, 32000);
  EXPECT_EQ(pythonReads(path_), "2 32000 2 320 1280\n-100 -93\n1316 1280\n");
}

// The dump is what is heard: the menu's volume (its gain) scales it. The
// first frame is -100, -93.
TEST_F(Dump, TheGainScalesTheDump) {
  settings::get().speakers = settings::Speakers::Stereo;
  const auto b1 = block(1);
  for (auto [gain, want] : {std::pair<float, const char*>{0.25f, "-25 -23"}, {0.0f, "0 0"}, {1.0f, "-100 -93"}}) {
    audio::testing::reset(nullptr);
    audio::setGain(gain);
    ::testing::internal::CaptureStderr();
    audio::init();
    ::testing::internal::GetCapturedStderr();
    audio::push(b1.data(), 160, 32000);
    EXPECT_EQ(pythonReads(path_), std::string("2 32000 2 160 640\n") + want + "\n676 640\n") << gain;
  }
}

TEST_F(Dump, SurroundDumpTakesTheDiscreteChannels) {
  // 7.1 chosen with no stream: the dump composes eight channels.
  settings::get().speakers = settings::Speakers::Surround71;
  const auto b1 = block(3);
  std::vector<i16> eight(160 * 8);
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = i16((i % 8 + 1) * 10);
  audiotest::addDiscreteBlock(b1, eight);
  ::testing::internal::CaptureStderr();
  audio::init();
  ::testing::internal::GetCapturedStderr();
  audio::push(b1.data(), 160, 48000);
  const auto b2 = block(4);  // not the emulation's: the stereo, the rest silent
  audio::push(b2.data(), 160, 48000);
  EXPECT_EQ(pythonReads(path_), "8 48000 2 320 5120\n10 20 0 0 50 60 70 80\n5156 5120\n");
  EXPECT_EQ(audio::outputChannels(), 8);
}

// A file says the truth about what it holds: when the blocks' rate changes
// (the demo's 48 kHz check blocks, then its 32 kHz AX second) the dump goes
// on in a new file at the new rate, and each plays in its own time.
TEST_F(Dump, EveryFileHoldsOneRate) {
  settings::get().speakers = settings::Speakers::Stereo;
  ::testing::internal::CaptureStderr();
  audio::init();
  const auto b = block(1);
  for (int i = 0; i < 3; ++i) audio::push(b.data(), 160, 48000);
  for (int i = 0; i < 200; ++i) audio::push(b.data(), 160, 32000);  // one second
  audio::push(b.data(), 160, 48000);
  const std::string log = qvtest::stripStamps(::testing::internal::GetCapturedStderr());
  const std::string second = tmp_ / "out-2.wav", third = tmp_ / "out-3.wav";
  EXPECT_EQ(pythonReads(path_), "2 48000 2 480 1920\n-100 -93\n1956 1920\n");
  EXPECT_EQ(pythonReads(second), "2 32000 2 32000 128000\n-100 -93\n128036 128000\n");
  EXPECT_EQ(pythonReads(third), "2 48000 2 160 640\n-100 -93\n676 640\n");
  EXPECT_NE(log.find("audio dump: 32000 Hz from here on, in " + second + " (" + path_ + " holds 48000 Hz)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("audio dump: 48000 Hz from here on, in " + third + " (" + second + " holds 32000 Hz)\n"),
            std::string::npos)
      << log;
}

TEST_F(Dump, RateChangesBeyondTheFileLimitStopTheDump) {
  settings::get().speakers = settings::Speakers::Stereo;
  ::testing::internal::CaptureStderr();
  audio::init();
  const auto b = block(2);
  for (int i = 0; i < audio::kMaxDumpParts + 3; ++i) audio::push(b.data(), 160, i % 2 ? 32000 : 48000);
  const std::string log = qvtest::stripStamps(::testing::internal::GetCapturedStderr());
  EXPECT_NE(log.find("audio dump stopped: the rate changed 15 times\n"), std::string::npos) << log;
  EXPECT_EQ(access((tmp_ / "out-16.wav").c_str(), F_OK), 0);
  EXPECT_NE(access((tmp_ / "out-17.wav").c_str(), F_OK), 0) << "no file past the limit";
  EXPECT_EQ(audio::wavPartPath("dir.x/out", 3), "dir.x/out-3");
  EXPECT_EQ(audio::wavPartPath("a/b.wav", 2), "a/b-2.wav");
  EXPECT_EQ(audio::wavPartPath("a/.wav", 2), "a/.wav-2");
}

TEST_F(Dump, AFileThatCannotBeMadeIsSkipped) {
  qvtest::setEnv("J5_AUDIO_DUMP", (dir_ + "/no/such/dir/out.wav").c_str());
  ::testing::internal::CaptureStderr();
  audio::init();
  const auto b1 = block(1);
  audio::push(b1.data(), 160, 32000);
  const std::string l = qvtest::stripStamps(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(l, "no audio: J5_NO_AUDIO is set\n");
  EXPECT_EQ(audio::perfText(), "sound 1 blocks, peak 6%, 0 gaps, 0 dropped");
}

}  // namespace

namespace {

using namespace rt;

// A dump the disk refuses, or one at the format's 4 GiB, stops with a
// line instead of leaving a header that promises what is not there.
TEST(DumpLimits, StopsRatherThanLie) {
  const std::vector<i16> block(320, 7);
  audio::WavDump full;
  ASSERT_TRUE(audio::wavOpen(full, "/dev/full"));  // buffered: the open succeeds
  full.channels = 2;
  full.rate = 32000;
  ::testing::internal::CaptureStderr();
  audio::wavAppend(full, block);
  EXPECT_EQ(full.file, nullptr);
  EXPECT_EQ(qvtest::stripStamps(::testing::internal::GetCapturedStderr()),
            std::string("audio dump stopped: ") + std::strerror(ENOSPC) + "\n");

  char tmpl[] = "/tmp/qv_dumplimit_XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  audio::WavDump big;
  ASSERT_TRUE(audio::wavOpen(big, tmpl));
  big.channels = 2;
  big.rate = 32000;
  big.bytes = 0xFFFFFFFFu - 36 - 640;  // room for exactly one more block
  audio::wavAppend(big, block);
  ASSERT_NE(big.file, nullptr);
  EXPECT_EQ(big.bytes, 0xFFFFFFFFu - 36);
  ::testing::internal::CaptureStderr();
  audio::wavAppend(big, block);
  EXPECT_EQ(big.file, nullptr);
  EXPECT_EQ(qvtest::stripStamps(::testing::internal::GetCapturedStderr()),
            "audio dump stopped: the WAV format ends at 4 GiB\n");
  // The header says what the file holds up to the last block taken.
  FILE* f = fopen(tmpl, "rb");
  u8 h[44];
  ASSERT_EQ(fread(h, 1, 44, f), 44u);
  fclose(f);
  EXPECT_EQ(u32(h[40] | h[41] << 8 | h[42] << 16 | u32(h[43]) << 24), 0xFFFFFFFFu - 36);
  EXPECT_EQ(u32(h[4] | h[5] << 8 | h[6] << 16 | u32(h[7]) << 24), 0xFFFFFFFFu);
  unlink(tmpl);
}

}  // namespace
