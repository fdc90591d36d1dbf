// The file functions on real files in a fresh folder.
#include "zezedo/lib/host/io.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/sdl/init.h"
#include "platform/sdl/random.h"
#include "tempdir.h"

namespace io = zezedo::io;
namespace fs = std::filesystem;

namespace {

// The span points into the string without copying it. Passing a temporary works as long as the
// span is used within the same full expression, as in the calls below.
std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A missing file also gives an empty string, so tests that care about the difference check
// fs::exists() as well.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces old content but creates no folders. The stream is a temporary, so the file is closed
// when the statement ends.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Files in `dir` whose names start with `stem` + ".tmp-".
int leftovers(const fs::path& dir, const std::string& stem) {
  // Counts temporary files that were not cleaned up. The folder must exist, since
  // directory_iterator throws otherwise.
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(stem + ".tmp-", 0) == 0) ++n;
  return n;
}

// The temporary name the writer will try after `tries` earlier attempts,
// when the generator was seeded with `seed`.
std::string temporary_name(const std::string& dest, uint64_t seed, int tries) {
  // Each attempt takes one random number and one counter value, so tries = 1 uses the second draw
  // and the counter plus 1. This leaves the generator advanced: a test must seed it again before
  // it opens the writer.
  sdl3::srand(seed);
  uint64_t bits = 0;
  for (int i = 0; i <= tries; ++i) bits = sdl3::rand_bits();
  const uint64_t counter = io::internal::peek_temporary_counter() + uint64_t(tries);
  return dest + ".tmp-" + std::to_string((bits << 32) ^ counter);
}

TEST(Files, ReadFileTellsEmptyFromMissing) {
  qvtest::TempDir dir;
  put(dir / "empty", "");
  auto empty = io::read_file(dir / "empty");
  // A missing file gives no value, while an empty one gives a value with no bytes.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(io::read_file(dir / "missing").has_value());
  put(dir / "some", "abc");
  EXPECT_EQ(io::read_file(dir / "some"), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(Files, OffsetsAboveTheSignedRangeAreRefusedBeforeTheStream) {
  qvtest::TempDir dir;
  put(dir / "f", "0123456789");
  io::Stream s = io::open_file(dir / "f", "rb+");
  ASSERT_TRUE(s);
  // A position other than the start, so the TellIO check below shows that the refused calls did
  // not move the stream.
  ASSERT_EQ(sdl3::SeekIO(s.get(), 3, sdl3::IO_SEEK_SET), 3);
  char buf[2];
  // 2^63 is one more than the largest signed 64-bit offset, so it would not fit the signed type
  // SDL seeks with.
  EXPECT_FALSE(io::read_at(s.get(), uint64_t(1) << 63, buf, 2));
  EXPECT_STREQ(sdl3::GetError(), "Read offset is too large");
  EXPECT_FALSE(io::write_at(s.get(), uint64_t(1) << 63, buf, 2));
  EXPECT_STREQ(sdl3::GetError(), "Write offset is too large");
  EXPECT_EQ(sdl3::TellIO(s.get()), 3);
  // The file has 10 bytes: 8 + 2 ends exactly at its end and works, 9 + 2 is one byte too far and
  // fails.
  ASSERT_TRUE(io::read_at(s.get(), 8, buf, 2));
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_FALSE(io::read_at(s.get(), 9, buf, 2)) << "runs past the end";
  ASSERT_TRUE(io::write_at(s.get(), 1, "xy", 2));
  // Closes the stream so that the written bytes are in the file before contents() reads it.
  s.reset();
  EXPECT_EQ(contents(dir / "f"), "0xy3456789");
}

TEST(Files, ExactTransfersNameTheInvalidParameter) {
  qvtest::TempDir dir;
  io::Stream s = io::open_file(dir / "f", "wb+");
  char buf[1];
  EXPECT_FALSE(io::read_exact(nullptr, buf, 1));
  EXPECT_STREQ(sdl3::GetError(), "Parameter 'stream' is invalid");
  EXPECT_FALSE(io::read_exact(s.get(), nullptr, 1));
  EXPECT_STREQ(sdl3::GetError(), "Parameter 'dst' is invalid");
  EXPECT_FALSE(io::write_exact(s.get(), nullptr, 1));
  EXPECT_STREQ(sdl3::GetError(), "Parameter 'src' is invalid");
  // A null source is accepted when there is nothing to write.
  EXPECT_TRUE(io::write_exact(s.get(), nullptr, 0));
  EXPECT_FALSE(io::write_file(dir / "g", std::span<const uint8_t>(static_cast<const uint8_t*>(nullptr), 4)));
  EXPECT_STREQ(sdl3::GetError(), "Parameter 'src' is invalid");
}

TEST(Files, WritesCreateMissingFolders) {
  qvtest::TempDir dir;
  ASSERT_TRUE(io::write_file_atomic(dir / "a/b/c.json", bytes("{}")));
  EXPECT_EQ(contents(dir / "a/b/c.json"), "{}");
  EXPECT_EQ(leftovers(dir / "a/b", "c.json"), 0);
  ASSERT_TRUE(io::write_file(dir / "d/e.bin", bytes("plain")));
  EXPECT_EQ(contents(dir / "d/e.bin"), "plain");
  // An empty path counts as success: there is no folder to create.
  EXPECT_TRUE(io::create_directories(""));
  EXPECT_TRUE(io::write_file_atomic(dir / "a/b/c.json", bytes("second")));
  EXPECT_EQ(contents(dir / "a/b/c.json"), "second");
}

TEST(Files, PathsRoundTripUtf8) {
  // The literal is split before "e" because e is a hex digit and would otherwise become part of
  // the \x9f escape.
  const std::string text = "/tmp/gr\xc3\xbc\xc3\x9f" "e/\xe2\x9c\x93.ini";
  EXPECT_EQ(io::fs_path_to_string(io::fs_path_from_string(text)), text);
}

TEST(AtomicFiles, ATakenTemporaryNameMovesOnToTheNextCounter) {
  qvtest::TempDir dir;
  const std::string dest = dir / "profile.json";
  const uint64_t seed = 0x5eed;
  put(temporary_name(dest, seed, 0), "someone else's");
  // Worked out before the writer opens, because opening moves the counter on which the name
  // depends.
  const std::string second = temporary_name(dest, seed, 1);
  sdl3::srand(seed);
  io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
  ASSERT_TRUE(w);
  EXPECT_EQ(w.temp_path(), second);
  EXPECT_EQ(w.dest_path(), dest);
}

TEST(AtomicFiles, ThirtyTwoTakenNamesFail) {
  qvtest::TempDir dir;
  const std::string dest = dir / "profile.json";
  const uint64_t seed = 77;
  for (int i = 0; i < 32; ++i) put(temporary_name(dest, seed, i), "taken");
  sdl3::srand(seed);
  const uint64_t before = io::internal::peek_temporary_counter();
  io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
  EXPECT_FALSE(w);
  // Each failed attempt uses up a counter value, 32 in all. The 32 files counted below are the
  // ones put there by the test: the writer removes none of them and adds none.
  EXPECT_EQ(io::internal::peek_temporary_counter(), before + 32);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(leftovers(dir.path(), "profile.json"), 32);
}

TEST(AtomicFiles, CopyModesOnAMissingDestination) {
  qvtest::TempDir dir;
  const std::string dest = dir / "d";
  {
    io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::CopyIfExists);
    ASSERT_TRUE(w);
    EXPECT_EQ(sdl3::GetIOSize(w.get()), 0);
  }
  // The first writer was dropped without a commit, so the destination is still missing here.
  // CopyIfExists took that as an empty start; CopyExisting fails and leaves no temporary file.
  io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::CopyExisting);
  EXPECT_FALSE(w);
  EXPECT_EQ(leftovers(dir.path(), "d"), 0);
}

TEST(AtomicFiles, CopyModesStartFromTheDestination) {
  qvtest::TempDir dir;
  const std::string dest = dir / "d";
  // Larger than the copy buffer, so the copy loops.
  std::string old(200 * 1024, 'o');
  // A distinct last byte shows whether the copy reached the end of the 204,800 bytes.
  old[old.size() - 1] = 'E';
  put(dest, old);
  for (auto mode : {io::AtomicFileMode::CopyIfExists, io::AtomicFileMode::CopyExisting}) {
    io::AtomicFileWriter w = io::open_atomic_file(dest, mode);
    ASSERT_TRUE(w);
    // The position is back at 0 after the copy, so the write below replaces the first three bytes
    // instead of adding to the end.
    EXPECT_EQ(sdl3::TellIO(w.get()), 0);
    ASSERT_TRUE(io::write_exact(w.get(), "new", 3));
    ASSERT_TRUE(w.commit());
    std::string expect = old;
    expect.replace(0, 3, "new");
    EXPECT_EQ(contents(dest), expect);
    old = expect;
  }
  io::AtomicFileWriter r = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
  ASSERT_TRUE(r);
  EXPECT_EQ(sdl3::GetIOSize(r.get()), 0);
}

TEST(AtomicFiles, CommitTwiceAndDroppedWriters) {
  qvtest::TempDir dir;
  const std::string dest = dir / "d";
  put(dest, "old");
  {
    io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
    ASSERT_TRUE(io::write_exact(w.get(), "dropped", 7));
    EXPECT_TRUE(fs::exists(w.temp_path()));
  }
  // A writer destroyed without commit() removes its temporary file and leaves the destination
  // alone.
  EXPECT_EQ(contents(dest), "old");
  EXPECT_EQ(leftovers(dir.path(), "d"), 0);

  io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
  ASSERT_TRUE(io::write_exact(w.get(), "new", 3));
  ASSERT_TRUE(w.commit());
  // The first commit closes the writer, so a second one fails and cannot touch the destination
  // again.
  EXPECT_FALSE(w.commit());
  EXPECT_STREQ(sdl3::GetError(), "Atomic file writer is not open");
  EXPECT_EQ(contents(dest), "new");

  io::AtomicFileWriter d = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
  // Copied before discard(), as the name is needed afterwards to check that the file is gone.
  const std::string temp = d.temp_path();
  d.discard();
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(d.dest_path().empty());
  EXPECT_FALSE(d.commit());
}

TEST(AtomicFiles, MovesLeaveTheSourceClosedAndDropTheTargetsFile) {
  qvtest::TempDir dir;
  io::AtomicFileWriter a = io::open_atomic_file(dir / "a", io::AtomicFileMode::Replace);
  io::AtomicFileWriter b = io::open_atomic_file(dir / "b", io::AtomicFileMode::Replace);
  const std::string bTemp = b.temp_path();
  // The target deletes its own unfinished file before taking over a's. From here on b stands for
  // destination "a", which is why the commit through c creates "a" and never "b".
  b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_TRUE(a.temp_path().empty());
  EXPECT_TRUE(a.dest_path().empty());
  EXPECT_FALSE(fs::exists(bTemp));
  io::AtomicFileWriter c(std::move(b));
  EXPECT_FALSE(b);
  ASSERT_TRUE(c.commit());
  EXPECT_TRUE(fs::exists(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST(AtomicFiles, ARenameThatFailsKeepsItsReasonAndCleansUp) {
  qvtest::TempDir dir;
  // A non-empty folder in the way of the rename.
  fs::create_directories(dir / "d/inside");
  io::AtomicFileWriter w = io::open_atomic_file(dir / "d", io::AtomicFileMode::Replace);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w.commit());
  // The error must still be the rename's after the temporary file has been removed.
  EXPECT_NE(std::string(sdl3::GetError()).find("Couldn't rename"), std::string::npos) << sdl3::GetError();
  EXPECT_EQ(leftovers(dir.path(), "d"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "d/inside"));
}

// A writer killed half-way leaves the old version whole; only its temporary
// file stays behind.
TEST(AtomicFiles, KilledWriterLeavesTheOldFileWhole) {
  qvtest::TempDir dir;
  const std::string dest = dir / "save.bin";
  const std::string old(100000, 'o');
  put(dest, old);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    io::AtomicFileWriter w = io::open_atomic_file(dest, io::AtomicFileMode::Replace);
    const std::string half(50000, 'n');
    // _exit() ends the child without running destructors or returning to the test runner, so it
    // cannot delete the folder the parent still uses.
    if (!w || !io::write_exact(w.get(), half.data(), half.size())) _exit(1);
    (void)!write(ready[1], "x", 1);
    // Keeps the writer open, with half the data written, until the signal comes; the loop is
    // needed because pause() returns after a handled signal.
    for (;;) pause();
  }
  // With the parent's write end closed, read() returns 0 if the child fails early, instead of
  // waiting forever.
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // SIGKILL cannot be caught, so the child's writer gets no chance to clean up.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(contents(dest), old);
  EXPECT_EQ(leftovers(dir.path(), "save.bin"), 1);
}

}  // namespace
