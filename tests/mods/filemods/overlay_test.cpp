// Disc reads through the file-mod overlay, on disc images from the builder
// (and an RVZ of one from dolphin-tool) and mod files on the disk.
#include <unistd.h>

#include <cstring>

#include "common/disc.h"
#include "filemods_support.h"

namespace rt::filemods {
namespace {

using namespace filemodstest;

// Where the first replaced file is placed. The others follow in key order, each at the next 32 KiB
// boundary, so a short first file puts the second at 0x60008000.
constexpr u64 kVirtual = 0x60000000;

// Big-endian bytes, as the disc's file table stores offsets and sizes: 0x60008000 becomes 60 00 80
// 00.
std::string be(u32 v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The disc as the game sees it: every read through the overlay.
class Overlaid final : public disc::Image {
 public:
  // Keeps a reference to the image and does not own it, so the image must outlive this object. The
  // disc number counts from 0, while the log lines count from 1.
  Overlaid(disc::Image& inner, int disc) : inner_(inner), disc_(disc) {}
  bool read(uint64_t offset, void* dst, uint32_t length) override {
    return filemods::read(inner_, disc_, offset, dst, length);
  }
  // Past any real disc, so the replaced files' places are readable.
  uint64_t size() const override { return 1ull << 32; }
  const char* kind() const override { return inner_.kind(); }

 private:
  disc::Image& inner_;
  int disc_;
};

// Keeps the builder's placements, the opened image and the original file contents side by side, so
// a test can compare a read through the overlay with what the disc itself holds.
struct Overlay : Mods {
  discbuild::Result built;
  std::unique_ptr<disc::Image> image;
  std::string iso = dir / "disc.iso";
  std::map<std::string, std::string> files = {
      {"opening.bnr", pattern(0x1960, 'o')},    {"audio/track.adp", pattern(0x2345, 'm')},
      {"dir/file.bin", pattern(100, 'f')},      {"dir/sub/deep.bin", pattern(10, 'd')},
      {"shared/kvro.rel", pattern(0x800, 'r')},
  };
  // The base comes first, since it makes the folders and resets the mod state. init() is not
  // called here: each test lays out its mods and switches first and then calls it, as that is when
  // the folders are scanned.
  void SetUp() override {
    Mods::SetUp();
    discbuild::Disc d;
    d.header = {"GKVE7Q", 0, 0, "Caldrith Test Disc"};
    d.dol = qvtest::makeDol(qvtest::standardSections(), 0x80003100);
    for (auto& [path, bytes] : files) d.files.push_back({path, bytes});
    // Nine files, one more than the overlay keeps open at once, for the test that makes it close
    // one.
    for (int i = 1; i <= 9; ++i) d.files.push_back({"many/f" + std::to_string(i) + ".bin", pattern(64, char(i))});
    // The image is 1 MiB long; the tests that read past its end count on this size.
    d.size = 1 << 20;
    d.align = 0x800;
    d.junk = false;
    built = discbuild::build(d, iso);
    ASSERT_TRUE(built.ok) << built.error;
    image = open(iso);
  }
  static std::unique_ptr<disc::Image> open(const std::string& path) {
    std::string error;
    auto i = disc::open(path, error);
    EXPECT_TRUE(i) << error;
    return i;
  }
  // Reads the image directly, past the overlay, as the reference the other reads are compared
  // with.
  std::string raw(u64 offset, u32 length) {
    std::string out(length, '\0');
    EXPECT_TRUE(image->read(offset, out.data(), length));
    return out;
  }
  // Bytes through the overlay of disc 1; `ok` gets the result.
  std::string through(u64 offset, u32 length, bool* ok = nullptr, int discIndex = 0) {
    // Filled with 0x55 and not with zeros, so bytes a read left alone can be told from bytes it
    // zeroed.
    std::string out(length, '\x55');
    const bool r = read(*image, discIndex, offset, out.data(), length);
    if (ok) *ok = r;
    return out;
  }
  // What the disc's file table lists and holds for a path, through the overlay.
  std::pair<disc::FileEntry, std::string> file(const std::string& path, int discIndex = 0) {
    // Both steps go through the overlay: the list shows the patched offset and size, and readFile
    // then has to find the contents from that table. A path the table does not list leaves the
    // entry at its defaults.
    Overlaid o(*image, discIndex);
    disc::FileEntry entry;
    for (const disc::FileEntry& f : disc::listFiles(o).files)
      if (f.path == path) entry = f;
    std::string bytes, error;
    EXPECT_TRUE(disc::readFile(o, path, bytes, error)) << path << ": " << error;
    return {entry, bytes};
  }
  // The offset the builder gave the file on the real disc; 0 stands for a path it did not place.
  u64 placed(const std::string& path) const {
    for (const discbuild::Placed& p : built.files)
      if (p.path == path) return p.offset;
    return 0;
  }
};

TEST_F(Overlay, WithoutAModSwitchedOnEveryReadIsTheImages) {
  mod("Off/opening.bnr", "theirs");
  fs::create_directories(mods + "/Empty");
  settings::get().mods_off = "Off";
  init();
  log();
  // The header, the file table, one file and the whole image: the places where an overlay could
  // show.
  for (auto [offset, length] : {std::pair<u64, u32>{0, 0x440},
                                {built.fstOffset, built.fstSize},
                                {placed("opening.bnr"), 0x1960},
                                {0, 1u << 20}}) {
    bool ok = false;
    EXPECT_EQ(through(offset, length, &ok), raw(offset, length)) << offset;
    EXPECT_TRUE(ok);
  }
  // Starts out true so that only the read can make it false. Four of the eight bytes lie inside
  // the 1 MiB image and four beyond it.
  bool ok = true;
  through((1 << 20) - 4, 8, &ok);
  EXPECT_FALSE(ok) << "past the image's end, as the image says";
  std::string out = "kept";
  EXPECT_FALSE(replacement(0, "opening.bnr", out));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(log(), "") << "no overlay: nothing to say";
}

TEST_F(Overlay, AReplacedFileIsMovedPastTheDiscAndReadFromTheMod) {
  const std::string banner = pattern(40000, 'B');
  mod("A/files/dir/file.bin", "1");       // the first replaced file: one byte
  mod("A/files/opening.bnr", banner);     // the next, 32 KiB on
  mod("A/files/Audio/Track.ADP", "adp");  // keys ignore case
  mod("A/readme.txt", "outside files/");
  init();
  log();
  struct Case {
    std::string path;
    u32 offset;
    std::string bytes;
  };
  // Places go by key order, not by the order in which the mod files were written. The 3 bytes of
  // audio/track.adp come first, the single byte of dir/file.bin starts 0x8000 later and the banner
  // 0x8000 after that. dir/sub/deep.bin is not replaced and keeps its place on the disc.
  const Case cases[] = {
      {"audio/track.adp", 0x60000000, "adp"},
      {"dir/file.bin", 0x60008000, "1"},
      {"opening.bnr", 0x60010000, banner},
      {"dir/sub/deep.bin", u32(placed("dir/sub/deep.bin")), files["dir/sub/deep.bin"]},
  };
  for (const Case& c : cases) {
    auto [entry, bytes] = file(c.path);
    EXPECT_EQ(entry.offset, c.offset) << c.path;
    EXPECT_EQ(entry.size, c.bytes.size()) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
  EXPECT_EQ(log(), "disc 1: 3 files replaced by mods (A 3)\n");
  EXPECT_EQ(list()[0].filesInUse, 3u);

  // One read over the gap: the byte, zeros to the next 32 KiB, the next file.
  bool ok = false;
  const std::string span = through(0x60008000, 0x10000, &ok);
  EXPECT_TRUE(ok);
  // The 0x10000 bytes are 1 from dir/file.bin, 0x7FFF zeros up to the boundary and the first
  // 0x8000 of the banner.
  EXPECT_EQ(span, "1" + std::string(0x7FFF, '\0') + banner.substr(0, 0x8000));
  // Past the last file: zeros; before the first: zeros.
  EXPECT_EQ(through(0x60010000 + 39990, 20, &ok), banner.substr(39990) + std::string(10, '\0'));
  EXPECT_TRUE(ok);
  // The read starts four bytes below the replaced files. Only its second half is compared: the 3
  // bytes of the mod file and one zero are delivered even though the read as a whole fails.
  EXPECT_EQ(through(0x5FFFFFFC, 8, &ok).substr(4), std::string("adp\0", 4));
  EXPECT_FALSE(ok) << "the part below 0x60000000 lies past the image";

  // A read from before the file table into it: the image, then the patched
  // copy, whose entry for opening.bnr now points at the mod.
  std::string fst = raw(built.fstOffset, built.fstSize);
  // Builds the expected table by hand from the disc's own. A file's entry is found by its old
  // offset and size, eight bytes side by side, and those are overwritten with the new pair.
  for (const Case& c : cases) {
    const u64 was = placed(c.path), size = files[c.path].size();
    // dir/sub/deep.bin is not replaced, so its entry must stay as it is.
    if (was == c.offset) continue;
    const std::string before = be(u32(was)) + be(u32(size));
    const size_t at = fst.find(before);
    ASSERT_NE(at, std::string::npos) << c.path;
    fst.replace(at, 8, be(c.offset) + be(u32(c.bytes.size())));
  }
  // The 16 bytes on either side show that the patched copy covers exactly the table, and that one
  // read can cross from the image into it and out again.
  EXPECT_EQ(through(built.fstOffset - 16, 16 + built.fstSize + 16, &ok),
            raw(built.fstOffset - 16, 16) + fst + raw(built.fstOffset + built.fstSize, 16));
  EXPECT_TRUE(ok);
}

TEST_F(Overlay, WholeFilesForTheDrivesOwnReads) {
  mod("A/shared/kvro.rel", "module");
  init();
  std::string out;
  EXPECT_FALSE(replacement(0, "shared/kvro.rel", out)) << "before the first read builds the overlay";
  // A read through disc 1 is what builds its overlay; replacement() only looks in one that exists.
  // The paths below then show that a leading slash and the case of letters make no difference.
  through(0, 0x440);
  for (const char* path : {"shared/kvro.rel", "/shared/kvro.rel", "SHARED/KVRO.REL"}) {
    out.clear();
    EXPECT_TRUE(replacement(0, path, out)) << path;
    EXPECT_EQ(out, "module") << path;
  }
  // A refused request must leave the caller's string alone, so the same text is checked after both
  // calls.
  out = "kept";
  EXPECT_FALSE(replacement(0, "dir/file.bin", out));
  EXPECT_FALSE(replacement(1, "shared/kvro.rel", out)) << "disc 2 has no overlay yet";
  EXPECT_EQ(out, "kept");
}

TEST_F(Overlay, TwoModsWithOneFileAndFilesNotOnTheDisc) {
  mod("A/dir/file.bin", "from A");
  // These five and c/nothing.bin make the 6 files the log counts. It names the first four and ends
  // the list with "...".
  for (int i = 1; i <= 5; ++i) mod("A/extra/x" + std::to_string(i) + ".bin", "x");
  mod("b/dir/file.bin", "from b");
  mod("b/opening.bnr", "b's banner");
  mod("c/nothing.bin", "x");
  init();
  log();
  EXPECT_EQ(file("dir/file.bin").second, "from A");
  EXPECT_EQ(file("opening.bnr").second, "b's banner");
  EXPECT_EQ(log(),
            "dir/file.bin in b is also in A: A's is used\n"
            "disc 1: 2 files replaced by mods (A 1, b 1)\n"
            "disc 1: 6 files in mods are not on this disc and were left out (A/extra/x1.bin, A/extra/x2.bin, "
            "A/extra/x3.bin, A/extra/x4.bin, ...)\n");
  // A file counts as in use only for the mod that supplies it: b offers two files but loses
  // dir/file.bin to A, which comes earlier in the list, so it has 1.
  const std::vector<Mod> l = list();
  EXPECT_EQ(l[0].filesInUse, 1u);
  EXPECT_EQ(l[1].filesInUse, 1u);
  EXPECT_EQ(l[2].filesInUse, 0u);
}

TEST_F(Overlay, FilesTooBigForTheFileTableAreRefusedAndTheDiscsOwnUsed) {
  struct Case {
    u64 size;
    bool used;
  };
  // Replaced files end below 4 GiB; the first starts at 0x60000000.
  const Case cases[] = {{0x9FFFFFFFull, true}, {0xA0000000ull, false}, {5ull << 30, false}};
  for (const Case& c : cases) {
    // Each case starts from no mods and no overlay, so neither the folders nor the log lines of
    // the case before can leak in.
    resetForTest();
    fs::remove_all(mods);
    mod("Big/opening.bnr", "");
    fs::resize_file(mods + "/Big/opening.bnr", c.size);  // sparse: nothing is written
    mod("Later/opening.bnr", "small");
    settings::get().mods_off = "Later";
    init();
    log();
    disc::FileEntry entry;
    std::string bytes;
    if (c.used) {
      // Lists the table without going through file(), which would read the whole file of about 2.5
      // GiB into memory. The last eight bytes are enough to show that its end can be reached.
      Overlaid o(*image, 0);
      for (const disc::FileEntry& f : disc::listFiles(o).files)
        if (f.path == "opening.bnr") entry = f;
      EXPECT_EQ(entry.offset, kVirtual);
      EXPECT_EQ(entry.size, c.size);
      bool ok = false;
      EXPECT_EQ(through(kVirtual + c.size - 8, 8, &ok), std::string(8, '\0'));
      EXPECT_TRUE(ok);
      EXPECT_EQ(log(), "disc 1: 1 files replaced by mods (Big 1)\n");
    } else {
      std::tie(entry, bytes) = file("opening.bnr");
      EXPECT_EQ(entry.offset, placed("opening.bnr")) << c.size;
      EXPECT_EQ(bytes, files["opening.bnr"]) << "never cut short: the disc's own";
      EXPECT_EQ(log(), "opening.bnr in Big cannot be used (too big)\ndisc 1: 0 files replaced by mods\n");
      // A mod after it may still supply the file.
      setOn("Later", true);
      log();
      EXPECT_EQ(file("opening.bnr").second, "small");
      EXPECT_EQ(log(), "opening.bnr in Big cannot be used (too big)\ndisc 1: 1 files replaced by mods (Later 1)\n");
    }
  }
}

TEST_F(Overlay, TheNinthOpenFileClosesTheOneUsedLongestAgo) {
  std::vector<std::string> host;
  for (int i = 1; i <= 9; ++i) {
    // host counts from 0, so host[0] is f1, host[1] is f2 and host[2] is f3 in the removals below.
    host.push_back(mods + "/A/many/f" + std::to_string(i) + ".bin");
    writeFile(host.back(), "mod file " + std::to_string(i));
  }
  init();
  // f1 to f9 in key order, 32 KiB apart.
  bool ok = false;
  // The names sort in the same order as their numbers, so file i starts (i - 1) * 0x8000 past the
  // first: f9 is at 0x60040000. Ten bytes are exactly the length of "mod file 1".
  auto readOne = [&](int i) { return through(kVirtual + u64(i - 1) * 0x8000, 10, &ok); };
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(readOne(i), "mod file " + std::to_string(i));
    EXPECT_TRUE(ok);
  }
  // An open file reads on after its name is gone: it is kept open.
  fs::remove(host[1]);
  EXPECT_EQ(readOne(2), "mod file 2");
  EXPECT_TRUE(ok);
  // The ninth closes f1, the one used longest ago (f2 was just read).
  EXPECT_EQ(readOne(9), "mod file 9");
  fs::remove(host[0]);
  fs::remove(host[2]);
  log();
  // f3 was opened before the ninth file and not closed by it, so its contents can still be read
  // although its name is gone. Had the wrong file been closed, this read would fail.
  EXPECT_EQ(readOne(3), "mod file 3") << "still open";
  EXPECT_TRUE(ok);
  EXPECT_EQ(readOne(1), std::string(10, '\x55')) << "the destination is left as it was";
  EXPECT_FALSE(ok) << "f1 had to be opened again, and it is gone";
  EXPECT_EQ(log(), "cannot open " + host[0] + "\n");
}

TEST_F(Overlay, AModFileThatCannotBeReadIsSkippedOrReadsShort) {
  mod("A/opening.bnr", "gone before the first read");
  mod("A/dir/file.bin", pattern(100, 'z'));
  init();
  // Removed after init() has listed it, so the loss shows only when the first read builds the
  // overlay.
  fs::remove(mods + "/A/opening.bnr");
  log();
  EXPECT_EQ(file("opening.bnr").second, files["opening.bnr"]);
  EXPECT_EQ(log(),
            "opening.bnr in A cannot be used (No such file or directory)\n"
            "disc 1: 1 files replaced by mods (A 1)\n");
  // A file that shrinks after the overlay was built: what is missing reads
  // as zeros, and the read says it failed.
  fs::resize_file(mods + "/A/dir/file.bin", 60);
  bool ok = true;
  EXPECT_EQ(through(kVirtual, 100, &ok), pattern(60, 'z') + std::string(40, '\0'));
  EXPECT_FALSE(ok);
}

TEST_F(Overlay, AFileThatMayNotBeOpenedIsSkipped) {
  // Root may open a file whatever its permission bits say, so the refusal this test needs would
  // not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  mod("A/opening.bnr", "private");
  fs::permissions(mods + "/A/opening.bnr", fs::perms::none);
  init();
  log();
  EXPECT_EQ(file("opening.bnr").second, files["opening.bnr"]);
  EXPECT_EQ(log(), "opening.bnr in A cannot be used (Permission denied)\ndisc 1: 0 files replaced by mods\n");
}

TEST_F(Overlay, ADamagedHeaderOrFileTableMeansNoReplacement) {
  mod("A/opening.bnr", "mod");
  init();
  struct Case {
    const char* what;
    u64 at;
    u32 value;
  };
  // 0x424 and 0x428 in the disc header hold the file table's offset and size. A root entry takes
  // 12 bytes, so 11 is one too few, and 0x200001 is one byte over 2 MiB. The word 8 bytes into the
  // table is its entry count; 0x100000 entries would need 12 MiB.
  const Case cases[] = {
      {"a table shorter than its root entry", 0x428, 11},
      {"a table over 2 MiB", 0x428, 0x200001},
      {"more entries than the table holds", built.fstOffset + 8, 0x100000},
      {"a table past the image's end", 0x424, 0x7FFFFF00},
  };
  for (const Case& c : cases) {
    const std::string copy = dir / "damaged.iso";
    fs::copy_file(iso, copy, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(qvtest::patch32(copy, c.at, c.value));
    // Every case opens its patched copy as a new image, so the overlay cannot be left over from
    // the case before.
    image = open(copy);
    log();
    bool ok = false;
    const std::string fst = through(built.fstOffset, built.fstSize, &ok);
    EXPECT_EQ(fst, raw(built.fstOffset, built.fstSize)) << c.what;
    EXPECT_TRUE(ok) << c.what;
    std::string out;
    EXPECT_FALSE(replacement(0, "opening.bnr", out)) << c.what;
    // Nothing is logged at all, unlike a sound table for which no mod file can be used: that gives
    // a line with 0 files replaced.
    EXPECT_EQ(log(), "") << c.what;
  }
}

TEST_F(Overlay, ANewImageOrASwitchBuildsItAgainAndEachDiscHasItsOwn) {
  mod("A/opening.bnr", "A's");
  mod("B/opening.bnr", "B's");
  settings::get().mods_off = "B";
  init();
  log();
  EXPECT_EQ(file("opening.bnr").second, "A's");
  EXPECT_EQ(log(), "disc 1: 1 files replaced by mods (A 1)\n");
  // The same image and the same mods: the second read uses the overlay at hand, which the empty
  // log proves.
  EXPECT_EQ(file("opening.bnr").second, "A's");
  EXPECT_EQ(log(), "") << "built once";
  // The same file opened again is another image: built again.
  image = open(iso);
  EXPECT_EQ(file("opening.bnr").second, "A's");
  EXPECT_EQ(log(), "disc 1: 1 files replaced by mods (A 1)\n");
  // Disc 2 keeps an overlay of its own.
  EXPECT_EQ(through(0, 16, nullptr, 1), raw(0, 16));
  EXPECT_EQ(log(), "disc 2: 1 files replaced by mods (A 1)\n");
  // Switching before the game starts: the next read takes the new set.
  setOn("A", false);
  // A and B offer the same file, so the contents read below show which switches the new overlay
  // was built with.
  setOn("B", true);
  log();
  EXPECT_EQ(file("opening.bnr").second, "B's");
  EXPECT_EQ(log(), "disc 1: 1 files replaced by mods (B 1)\n");
}

TEST_F(Overlay, AfterTheStartSwitchesWaitForTheNextStart) {
  mod("A/opening.bnr", "A's");
  mod("B/dir/file.bin", "B's");
  settings::get().mods_off = "B";
  init();
  EXPECT_EQ(file("opening.bnr").second, "A's");
  // From here on the set of mods is fixed. The switches below change the saved setting and
  // changedSinceStart(), not what is read.
  gameStarted();
  log();
  setOn("A", false);
  setOn("B", true);
  EXPECT_EQ(log(),
            "file mod A switched off (from the next start)\n"
            "file mod B switched on (from the next start)\n");
  EXPECT_TRUE(changedSinceStart());
  EXPECT_EQ(settings::get().mods_off, "A");
  EXPECT_EQ(file("opening.bnr").second, "A's") << "the overlay in use stays";
  // Disc 2, first read later in the game: the mods the game started with.
  Overlaid two(*image, 1);
  std::string bytes, error;
  ASSERT_TRUE(disc::readFile(two, "opening.bnr", bytes, error)) << error;
  EXPECT_EQ(bytes, "A's");
  ASSERT_TRUE(disc::readFile(two, "dir/file.bin", bytes, error)) << error;
  // B was off when the game started, so its file must not appear, although it is switched on by
  // the time disc 2 is first read.
  EXPECT_EQ(bytes, files["dir/file.bin"]);
}

TEST_F(Overlay, ARescanKeepsTheCountsOfTheOverlayInUseAndAChangeDropsIt) {
  mod("A/opening.bnr", "A's");
  init();
  // Called only to have the overlay built; without a read the count checked below would be 0.
  file("opening.bnr");
  refresh();
  EXPECT_EQ(list()[0].filesInUse, 1u) << "nothing changed: the overlay's count stands";
  // The contents grow from 3 to 10 bytes. Moving the clock on by two seconds then lets the rescan
  // run and notice it.
  mod("A/opening.bnr", "longer now");
  g_now += 2 * kTbHz;
  refresh();
  // The changed file drops the overlay, and its counts go with it until the next read builds
  // another.
  EXPECT_EQ(list()[0].filesInUse, 0u);
  log();
  EXPECT_EQ(file("opening.bnr").second, "longer now") << "built again with the new size";
  EXPECT_EQ(log(), "disc 1: 1 files replaced by mods (A 1)\n");
}

TEST_F(Overlay, AnRvzReadsAsTheIsoDoes) {
  const std::string rvz = dir / "disc.rvz";
  // HOME and the tool's user folder both point into the scratch directory, so the run keeps away
  // from the player's own settings. The offscreen platform lets it start without a display. Its
  // output goes to convert.log, which stays out of the test's captured stderr.
  const std::string cmd = "HOME='" + dir.path() + "' QT_QPA_PLATFORM=offscreen '" DOLPHIN_TOOL "' convert -u '" +
                          dir.path() + "/dolphin' -i '" + iso + "' -o '" + rvz + "' -f rvz -b 131072 -c zstd -l 5 >'" +
                          dir.path() + "/convert.log' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "dolphin-tool failed; see " << dir.path();
  mod("A/opening.bnr", pattern(50000, 'R'));
  mod("A/dir/file.bin", "short");
  init();
  // Two replaced files and one left alone. The last has to come out of the compressed image
  // itself, so the comparison covers both ways a read can go.
  const auto fromIso = std::vector{file("opening.bnr"), file("dir/file.bin"), file("audio/track.adp")};
  image = open(rvz);
  EXPECT_STREQ(image->kind(), "RVZ");
  const auto fromRvz = std::vector{file("opening.bnr"), file("dir/file.bin"), file("audio/track.adp")};
  for (size_t i = 0; i < fromIso.size(); ++i) {
    EXPECT_EQ(fromRvz[i].first.offset, fromIso[i].first.offset);
    EXPECT_EQ(fromRvz[i].second, fromIso[i].second);
  }
  EXPECT_EQ(fromRvz[0].second, pattern(50000, 'R'));
  EXPECT_EQ(fromRvz[2].second, files["audio/track.adp"]);
}

}  // namespace
}  // namespace rt::filemods
