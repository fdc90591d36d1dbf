// Texture packs copied into the textures folder: what is there already,
// packs without files, a failure part way, the background copy and the
// progress lines of the command-line copy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dolphin_support.h"
#include "mods/dolphin/dolphin.h"
#include "mods/dolphin/dolphin_internal.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
using namespace dolphintest;

// One temporary folder holds both the source packs, under "dolphin/", and the data folder that
// XDG_DATA_HOME points to. `dir` has to stay the first member, since the initialiser of `textures`
// and the constructor both build paths from it.
struct Packs {
  qvtest::TempDir dir{"qv_packs"};
  EnvScope env;
  std::string textures = dir / "data/Quorvane/textures/";
  Packs() { env.set("XDG_DATA_HOME", (dir / "data").c_str()); }
  // Only `path` and `name` are set; the file and byte counts of the pack stay at their defaults,
  // so the totals the tests expect must come from the files on disk.
  DolphinPack pack(const std::string& name, const std::vector<std::pair<std::string, size_t>>& files) {
    DolphinPack p;
    p.path = dir / ("dolphin/" + name);
    p.name = name;
    fs::create_directories(p.path);
    // Each file is filled with the low byte of its size, so 200 bytes of value 200. Contents
    // therefore show whether a file came from the pack or was there before, filled with 7.
    for (auto& [rel, size] : files) writeBytes(p.path + "/" + rel, Bytes(size, u8(size)));
    return p;
  }
};

TEST(PackCopy, FilesThereWithTheirSizeAreNotCopiedAgain) {
  Packs s;
  const DolphinPack a = s.pack("GKVE7Q", {{"tex1_a.png", 300}, {"deep/er/tex1_b.dds", 200}, {"tex1_c.png", 100}});
  writeBytes(s.textures + "GKVE7Q/tex1_a.png", Bytes(300, 7));       // there: kept as it is
  writeBytes(s.textures + "GKVE7Q/deep/er/tex1_b.dds", Bytes(5, 7));  // another size: copied again
  CopyProgress progress;
  std::string message;
  ASSERT_TRUE(copyPacks({a}, progress, message)) << message;
  EXPECT_EQ(message, "3 texture files (0.0 GB) in " + s.textures + ": 2 copied, 1 already there.");
  EXPECT_EQ(readBytes(s.textures + "GKVE7Q/tex1_a.png"), Bytes(300, 7));
  EXPECT_EQ(readBytes(s.textures + "GKVE7Q/deep/er/tex1_b.dds"), Bytes(200, 200));
  // The skipped file counts as done too: 300 + 200 + 100 = 600, though only 300 bytes are copied.
  // Otherwise progress would stop short of the total.
  EXPECT_EQ(progress.bytesDone, 600u);
  EXPECT_EQ(progress.bytesTotal, 600u);
  EXPECT_EQ(progress.filesDone, 3u);
  EXPECT_EQ(progress.filesTotal, 3u);
  // Packs with no files at all.
  CopyProgress none;
  ASSERT_TRUE(copyPacks({s.pack("empty", {})}, none, message));
  EXPECT_EQ(message, "0 texture files (0.0 GB) in " + s.textures + ": 0 copied, 0 already there.");
  ASSERT_TRUE(copyPacks({}, none, message));
}

TEST(PackCopy, AFileThatCannotBeCopiedStopsTheCopy) {
  Packs s;
  const DolphinPack a = s.pack("GKVE7Q", {{"a/tex1_a.png", 10}});
  const DolphinPack b = s.pack("Other", {{"tex1_b.png", 20}});
  // A plain file takes the name of the pack's folder, so nothing can be created below it, whatever
  // user runs the test.
  writeText(s.textures + "GKVE7Q", "a file where the pack's folder goes");
  CopyProgress progress;
  std::string message;
  // The failing pack goes first; in the other order "Other" would already be copied when the error
  // comes.
  EXPECT_FALSE(copyPacks({a, b}, progress, message));
  EXPECT_EQ(message, "could not copy " + a.path + "/a/tex1_a.png: Not a directory");
  EXPECT_EQ(progress.filesDone, 0u);
  EXPECT_FALSE(fs::exists(s.textures + "Other/tex1_b.png")) << "items after the failure are not handled";
  // Once the way is clear, running it again finishes the job.
  fs::remove(s.textures + "GKVE7Q");
  EXPECT_TRUE(copyPacks({a, b}, progress, message)) << message;
  EXPECT_EQ(readBytes(s.textures + "Other/tex1_b.png"), Bytes(20, 20));
}

TEST(PackCopy, TheBackgroundCopyRunsOneAtATime) {
  Packs s;
  std::vector<std::pair<std::string, size_t>> many;
  // 400 files of 20,000 bytes make 8 MB, meant to keep the first copy busy until the second call
  // below. That is still 0.0 GB in the message.
  for (int i = 0; i < 400; ++i) many.push_back({"tex1_" + std::to_string(i) + ".png", 20000});
  const DolphinPack big = s.pack("GKVE7Q", many);
  const DolphinPack other = s.pack("Other", {{"tex1_x.png", 5}});
  CopyProgress& copy = packCopy();
  startPackImport({big});
  startPackImport({other});  // while one runs: nothing
  // The deadline turns a copy that never ends into a failed assertion instead of a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!copy.done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(copy.done.exchange(false));
  // Read once, right after `done` was seen, so `running` has to be cleared before `done` is set.
  EXPECT_FALSE(copy.running);
  EXPECT_FALSE(copy.failed);
  EXPECT_EQ(copy.filesTotal, 400u);
  EXPECT_EQ(copy.filesDone, 400u);
  EXPECT_EQ(copy.message, "400 texture files (0.0 GB) in " + s.textures + ": 400 copied, 0 already there.");
  EXPECT_FALSE(fs::exists(s.textures + "Other"));
}

TEST(PackCopy, ProgressLinesAtEachTenth) {
  // The counters at each look and what is logged then.
  struct Look {
    u64 done;
    u32 files;
    const char* line;
  };
  // `last` carries over from look to look: 19 % gives no line because 10 % was already logged, and
  // 48 % none after 45 %. The line shows the real percentage, not the tenth.
  const Look looks[] = {
      {0, 0, ""},
      {90, 1, ""},  // 9 %: below the first tenth
      {100, 2, "copying textures: 10% (2 / 50 files)"},
      {190, 3, ""},
      {450, 20, "copying textures: 45% (20 / 50 files)"},  // 20 % to 40 % passed between two looks
      {480, 21, ""},
      {1000, 50, "copying textures: 100% (50 / 50 files)"},
      {1000, 50, ""},
  };
  CopyProgress p;
  p.bytesTotal = 1000;
  p.filesTotal = 50;
  int last = -1;
  for (const Look& l : looks) {
    SCOPED_TRACE(l.done);
    p.bytesDone = l.done;
    p.filesDone = l.files;
    EXPECT_EQ(packProgressLine(p, last), l.line);
  }
  // With a total of zero bytes there is no percentage to work out, and no line is due.
  CopyProgress empty;
  last = -1;
  EXPECT_EQ(packProgressLine(empty, last), "");
}

TEST(PackCopy, TheCommandLineCopyReturnsItsResult) {
  Packs s;
  const DolphinPack a = s.pack("GKVE7Q", {{"tex1_a.png", 1000}});
  std::string message;
  // No waiting here: the result and the message are complete when the call returns.
  EXPECT_TRUE(importPacksNow({a}, message));
  EXPECT_EQ(message, "1 texture files (0.0 GB) in " + s.textures + ": 1 copied, 0 already there.");
}

}  // namespace
}  // namespace rt::mods
