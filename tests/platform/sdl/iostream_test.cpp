/*
 * Checks the layer's IOStream over files, memory and operations supplied by the program. The tests
 * lean on two results of each call: the byte count and the status it leaves behind, which tells a
 * plain end of data from an error or a wrong direction. File tests share a fixture that writes
 * small files into a temporary directory. The memory and interface tests need no files and so
 * stand outside it.
 */
#include "platform/sdl/iostream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/sdl/init.h"
#include "tempdir.h"

namespace {

using namespace sdl3;

// Gives each test a fresh temporary directory and a way to fill it.
class IOStreamTest : public ::testing::Test {
 protected:
  // Writes `content` to a file of that name, replacing what it held, and returns the full path. It
  // uses the C library, so the streams under test play no part in preparing their own input.
  std::string file(const char* name, const std::string& content) {
    std::string p = dir_ + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return p;
  }
  // Must stay above dir_: members are initialised in the order they are declared, and dir_ is read
  // from this one.
  qvtest::TempDir tmp_{"qv_iostream"};
  const std::string dir_ = tmp_.path();
};

// Walks a ten-byte file: 4 bytes, then the 6 that are left, then nothing, and then back by a seek.
TEST_F(IOStreamTest, ReadsToTheEndWithSdl3Status) {
  IOStream* s = IOFromFile(file("ten", "0123456789").c_str(), "rb");
  ASSERT_NE(s, nullptr) << GetError();
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_READY);
  EXPECT_EQ(GetIOSize(s), 10);
  char buf[32] = {};
  // An exact read leaves the stream ready; the end shows on the next one.
  EXPECT_EQ(ReadIO(s, buf, 4), 4u);
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_READY);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // A short read gives what there is and says why it stopped.
  EXPECT_EQ(ReadIO(s, buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_EOF);
  EXPECT_EQ(ReadIO(s, buf, sizeof buf), 0u);
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_EOF);
  // A seek makes it ready again.
  EXPECT_EQ(SeekIO(s, -3, IO_SEEK_END), 7);
  // From position 7 exactly three bytes remain. The request is met in full, so the status is READY
  // although the stream now stands at the end.
  EXPECT_EQ(ReadIO(s, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_READY);
  EXPECT_TRUE(CloseIO(s));
}

TEST_F(IOStreamTest, SeekPastTheEnd) {
  const std::string p = file("ten", "0123456789");
  IOStream* s = IOFromFile(p.c_str(), "r+b");
  ASSERT_NE(s, nullptr) << GetError();
  // A file stream takes a position beyond its end and does not grow by the seek: the size below is
  // still 10. A memory stream clamps instead, see StaysInsideItsBytes.
  EXPECT_EQ(SeekIO(s, 100, IO_SEEK_SET), 100);
  EXPECT_EQ(TellIO(s), 100);
  EXPECT_EQ(GetIOSize(s), 10);
  char buf[4];
  EXPECT_EQ(ReadIO(s, buf, sizeof buf), 0u);
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_EOF);
  // Writing there grows the file, the gap reads as zeros.
  EXPECT_EQ(WriteIO(s, "end", 3), 3u);
  // Three bytes written at position 100 end at 103.
  EXPECT_EQ(GetIOSize(s), 103);
  // Bytes 10 to 99 were never written; the first two of them are read as a sample.
  EXPECT_EQ(SeekIO(s, 10, IO_SEEK_SET), 10);
  EXPECT_EQ(ReadIO(s, buf, 2), 2u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  // Before the start is an error and the position stays.
  EXPECT_EQ(SeekIO(s, -1, IO_SEEK_SET), -1);
  EXPECT_STRNE(GetError(), "");
  // Seeking to 10 and reading 2 bytes left the position at 12, and the refused seek must not move
  // it.
  EXPECT_EQ(TellIO(s), 12);
  EXPECT_TRUE(CloseIO(s));
}

TEST_F(IOStreamTest, ErrorsAndWrongDirections) {
  const std::string p = file("ten", "0123456789");
  char buf[4];
  IOStream* r = IOFromFile(p.c_str(), "rb");
  ASSERT_NE(r, nullptr);
  // Opened for reading only, so nothing is written and the status names the direction instead of a
  // general error.
  EXPECT_EQ(WriteIO(r, "x", 1), 0u);
  EXPECT_EQ(GetIOStatus(r), IO_STATUS_READONLY);
  EXPECT_TRUE(CloseIO(r));

  IOStream* w = IOFromFile((dir_ + "/out").c_str(), "wb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ReadIO(w, buf, sizeof buf), 0u);
  EXPECT_EQ(GetIOStatus(w), IO_STATUS_WRITEONLY);
  EXPECT_TRUE(CloseIO(w));

  // A full device: the write fails with the system's reason.
  IOStream* full = IOFromFile("/dev/full", "wb");
  ASSERT_NE(full, nullptr) << GetError();
  // The failure has to show in this call's own count, not only when the stream is closed.
  EXPECT_EQ(WriteIO(full, "abcd", 4), 0u);
  EXPECT_EQ(GetIOStatus(full), IO_STATUS_ERROR);
  EXPECT_NE(std::strstr(GetError(), std::strerror(ENOSPC)), nullptr) << GetError();
  CloseIO(full);

  // A directory opens with open(2) but is no stream.
  IOStream* d = IOFromFile(dir_.c_str(), "rb");
  EXPECT_EQ(d, nullptr);

  struct Case {
    std::string path;
    const char* mode;
    const char* errorPart;
  };
  // Each row pairs a path and mode with a piece of the expected message. The file "ten" exists, so
  // its two rows can fail only over the mode: an unknown first letter, then an unknown letter
  // after a good one.
  const Case refused[] = {
      {dir_ + "/missing", "rb", std::strerror(ENOENT)},
      {dir_ + "/ten", "q", "Unknown open mode"},
      {dir_ + "/ten", "rz", "Unknown open mode"},
      {dir_ + "/no/such/dir/x", "wb", std::strerror(ENOENT)},
      {"", "rb", "file"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path + " " + c.mode);
    // Without this, the message left by the row before could satisfy the check.
    ClearError();
    EXPECT_EQ(IOFromFile(c.path.c_str(), c.mode), nullptr);
    EXPECT_NE(std::strstr(GetError(), c.errorPart), nullptr) << GetError();
  }
}

// Goes through append, truncate with read-back, and the whole-file helpers, all on one path, so
// each step starts from what the last one left.
TEST_F(IOStreamTest, ModesOpenAsFopenDoes) {
  const std::string p = file("f", "abc");
  IOStream* a = IOFromFile(p.c_str(), "ab");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SeekIO(a, 0, IO_SEEK_SET), 0);
  EXPECT_EQ(WriteIO(a, "de", 2), 2u);  // appends whatever the position
  EXPECT_TRUE(CloseIO(a));
  size_t n = 0;
  char* data = static_cast<char*>(LoadFile(p.c_str(), &n));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, n), "abcde");
  // LoadFile puts a zero after the data and does not count it in n, so text can be used as a C
  // string.
  EXPECT_EQ(data[n], 0);
  sdl3::free(data);

  IOStream* w = IOFromFile(p.c_str(), "w+b");  // truncates, reads back
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetIOSize(w), 0);
  EXPECT_EQ(WriteIO(w, "xyz", 3), 3u);
  EXPECT_EQ(SeekIO(w, 0, IO_SEEK_SET), 0);
  char buf[3];
  EXPECT_EQ(ReadIO(w, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  // The descriptor is a property of the stream.
  const Sint64 fd = GetNumberProperty(GetIOProperties(w), PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER, -1);
  EXPECT_GE(fd, 0);
  // Asking the system about the descriptor shows the three bytes already in the file while the
  // stream is still open.
  struct stat st;
  EXPECT_EQ(fstat(int(fd), &st), 0);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_TRUE(CloseIO(w));

  EXPECT_TRUE(SaveFile(p.c_str(), "saved", 5));
  // Exactly "saved" comes back, so SaveFile replaced the earlier "xyz" rather than adding to it.
  data = static_cast<char*>(LoadFile(p.c_str(), &n));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, n), "saved");
  sdl3::free(data);
  EXPECT_EQ(LoadFile((dir_ + "/missing").c_str(), &n), nullptr);
}

// A memory stream has a fixed size: it neither grows nor lets the position leave its bytes.
TEST(IOStreamMem, StaysInsideItsBytes) {
  // Seven letters and the terminator fill all 8 bytes.
  char mem[8] = "abcdefg";
  IOStream* s = IOFromMem(mem, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SeekIO(s, 100, IO_SEEK_SET), 8);
  EXPECT_EQ(SeekIO(s, -2, IO_SEEK_END), 6);
  // From position 6 only bytes 6 and 7 are left, so X and Y go in, Z is refused, and the short
  // count comes with an error status.
  EXPECT_EQ(WriteIO(s, "XYZ", 3), 2u);
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_ERROR);
  // The Y has overwritten the terminator, so both strings are built with an explicit length.
  EXPECT_EQ(std::string(mem, 8), std::string("abcdefXY", 8));
  EXPECT_TRUE(CloseIO(s));

  IOStream* c = IOFromConstMem("hello", 5);
  char buf[8];
  EXPECT_EQ(ReadIO(c, buf, 8), 5u);
  EXPECT_EQ(GetIOStatus(c), IO_STATUS_EOF);
  EXPECT_EQ(WriteIO(c, "x", 1), 0u);
  EXPECT_EQ(GetIOStatus(c), IO_STATUS_READONLY);
  EXPECT_TRUE(CloseIO(c));
}

// A stream of the program's own, as the SQLite file layer will make.
TEST(IOStreamIface, CallsTheProgramsOperations) {
  struct Counts {
    int reads = 0, closes = 0;
  } counts;
  // Zeroed, so every operation but read and close is null; the failed seek below depends on that.
  IOStreamInterface iface{};
  iface.version = sizeof iface;
  // Delivers one byte and still reports NOT_READY, to show that the program's status passes
  // through unchanged even when data came with it.
  iface.read = [](void* u, void* p, size_t n, IOStatus* st) -> size_t {
    static_cast<Counts*>(u)->reads++;
    if (n > 0) static_cast<char*>(p)[0] = 'q';
    *st = IO_STATUS_NOT_READY;
    return 1;
  };
  iface.close = [](void* u) {
    static_cast<Counts*>(u)->closes++;
    return false;
  };
  IOStream* s = OpenIO(&iface, &counts);
  ASSERT_NE(s, nullptr);
  char c = 0;
  EXPECT_EQ(ReadIO(s, &c, 1), 1u);
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(GetIOStatus(s), IO_STATUS_NOT_READY);
  EXPECT_EQ(SeekIO(s, 0, IO_SEEK_SET), -1);  // no seek of its own
  EXPECT_FALSE(CloseIO(s));                  // its close failed
  // A failing close is still called exactly once, not tried again.
  EXPECT_EQ(counts.closes, 1);
  IOStreamInterface old{};
  // Far smaller than the struct, so OpenIO turns the interface down.
  old.version = 4;
  EXPECT_EQ(OpenIO(&old, nullptr), nullptr);
}

}  // namespace
