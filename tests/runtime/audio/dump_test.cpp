// The WAV dump, read back by Python's wave module.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blocks_fake.h"
#include "child.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/backend.h"
#include "runtime/settings/settings.h"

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
    char tmpl[] = "/tmp/qv_dump_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/out.wav";
    qvtest::setEnv("J5_AUDIO_DUMP", path_.c_str());
    qvtest::setEnv("J5_NO_AUDIO", "1");  // the dump needs no device
    audio::testing::reset(nullptr);
  }
  void TearDown() override {
    audio::testing::reset(nullptr);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_, path_;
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
