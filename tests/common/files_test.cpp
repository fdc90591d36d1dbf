// The executable and files of discs made by our builder, found through the
// disc header and file table, plain and in containers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/disc.h"
#include "container.h"
#include "discbuild.h"

namespace {

// Random bytes rather than readable text: NULs and values above 0x7F occur too. The same seed
// gives the same bytes on each run, so a failure can be repeated.
std::string text(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = char(rng());
  return s;
}

// Writes big-endian, the byte order of GameCube headers: 0x80003100 becomes 80 00 31 00. It
// overwrites in place and does not grow the string, so at + 4 must not exceed its size.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}

// A DOL whose text section 0 runs from 0x100 for `body` bytes.
std::string dol(size_t body, uint32_t seed) {
  // The whole string is random at first, then the 256-byte header is zeroed, so the unused
  // sections have offset and size 0. For a body of 5000 the result is 256 + 5000 = 5256 bytes, the
  // length readDol must work out from the header.
  std::string d = text(0x100 + body, seed);
  memset(d.data(), 0, 0x100);
  // Offset 0x00 holds the file offset of text section 0, 0x90 its size and 0xE0 the entry point.
  put32(d, 0x00, 0x100);
  put32(d, 0x90, uint32_t(body));
  put32(d, 0xE0, 0x80003100);
  return d;
}

// The disc that the library tests here start from. The files are out of order on purpose, to make
// the builder sort them, and include a nested directory, an upper-case name and an empty file.
// Other tests rely on details: "alpha.txt" sorts first and so gets table entry 1, and files[1] is
// audio/music.bin.
discbuild::Disc sample() {
  discbuild::Disc d;
  d.header = {"GQVE01", 1, 2, "Quorvane test disc"};
  d.dol = dol(5000, 1);
  d.size = 1 << 20;
  d.files = {
      {"opening.bnr", text(6496, 2)}, {"audio/music.bin", text(40000, 3)}, {"audio/sfx/hit.dsp", text(123, 4)},
      {"Zeta.txt", "last by name"},   {"alpha.txt", "first by name"},      {"empty.bin", ""},
  };
  return d;
}

std::vector<uint8_t> bytesOf(const std::string& path) { return qvtest::readWhole(path); }

}  // namespace

TEST(DiscBuild, HeaderLayoutAndFiles) {
  discbuild::Disc d = sample();
  std::string iso = qvtest::tempDir() + "/t.iso";
  discbuild::Result r = discbuild::build(d, iso);
  ASSERT_TRUE(r.ok) << r.error;
  auto bytes = bytesOf(iso);
  ASSERT_EQ(bytes.size(), d.size);
  EXPECT_EQ(0, memcmp(bytes.data(), "GQVE01", 6));
  // Byte 6 is the disc number and byte 7 the revision; they differ here so that a swap would show.
  EXPECT_EQ(bytes[6], 1);
  EXPECT_EQ(bytes[7], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[0x20]), "Quorvane test disc");
  // The file table lists names sorted without regard to case.
  std::vector<std::string> order;
  for (auto& f : r.files) order.push_back(f.path);
  // Plain byte order would put "Zeta.txt" first, since 'Z' (0x5A) is below 'a' (0x61). r.files is
  // in table order, d.files in the order sample() gave.
  EXPECT_EQ(order, (std::vector<std::string>{"alpha.txt", "audio/music.bin", "audio/sfx/hit.dsp", "empty.bin",
                                             "opening.bnr", "Zeta.txt"}));
  // The empty file is held to the alignment as well.
  for (auto& f : r.files) EXPECT_EQ(f.offset % d.align, 0u) << f.path;

  std::string error;
  auto image = disc::open(iso, error);
  ASSERT_TRUE(image) << error;
  std::string out;
  ASSERT_TRUE(disc::readDol(*image, out, error)) << error;
  EXPECT_EQ(out, d.dol);
  for (const auto& f : d.files) {
    ASSERT_TRUE(disc::readFile(*image, f.path, out, error)) << f.path << ": " << error;
    EXPECT_EQ(out, f.data) << f.path;
  }
}

TEST(DiscBuild, RefusesWhatCannotBeADisc) {
  std::string iso = qvtest::tempDir() + "/t.iso";
  struct Case {
    const char* name;
    std::function<void(discbuild::Disc&)> change;
    // Null means that only the words "do not fit" are looked for in the message, not its full
    // text.
    const char* error;
  };
  std::vector<Case> cases = {
      {"short ID", [](auto& d) { d.header.id = "GQV"; }, "the disc ID must be 6 characters"},
      {"no DOL", [](auto& d) { d.dol = "x"; }, "the executable is shorter than its 256-byte header"},
      {"too small", [](auto& d) { d.size = 0x10000; }, nullptr},
      {"clash",
       [](auto& d) {
         // sample() already has audio/music.bin, so "audio" would be both a directory and a file.
         d.files.push_back({"audio", "x"});
       },
       "file path \"audio\" clashes with another file"},
      {"empty part",
       [](auto& d) {
         // The double slash leaves an empty name between "a" and "b".
         d.files.push_back({"a//b", "x"});
       },
       "bad file path \"a//b\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from a new sample, so one case's change does not leak into the next.
    discbuild::Disc d = sample();
    k.change(d);
    discbuild::Result r = discbuild::build(d, iso);
    EXPECT_FALSE(r.ok);
    if (k.error)
      EXPECT_EQ(r.error, k.error);
    else
      EXPECT_NE(r.error.find("do not fit"), std::string::npos) << r.error;
  }
}

// The same lookups through a container holding the disc.
TEST(DiscFiles, ReadThroughAContainer) {
  discbuild::Disc d = sample();
  std::string dir = qvtest::tempDir();
  ASSERT_TRUE(discbuild::build(d, dir + "/t.iso").ok);
  // true makes an RVZ rather than a WIA, and 5 selects zstd. With chunks of 0x20000 bytes the 1
  // MiB disc spans eight of them, so the lookups have to go through the container's mapping.
  auto c = qvtest::containerOf(bytesOf(dir + "/t.iso"), true, 5, 0x20000);
  qvtest::writeFile(dir + "/t.rvz", qvtest::writeContainer(c));
  std::string error, out;
  auto image = disc::open(dir + "/t.rvz", error);
  ASSERT_TRUE(image) << error;
  ASSERT_TRUE(disc::readDol(*image, out, error)) << error;
  EXPECT_EQ(out, d.dol);
  ASSERT_TRUE(disc::readFile(*image, "audio/music.bin", out, error)) << error;
  // Index 1 is audio/music.bin in the order of sample(), not of the sorted table; reordering the
  // list there breaks this line.
  EXPECT_EQ(out, d.files[1].data);
}

TEST(DiscFiles, LookupMisses) {
  discbuild::Disc d = sample();
  std::string iso = qvtest::tempDir() + "/t.iso";
  ASSERT_TRUE(discbuild::build(d, iso).ok);
  std::string error, out;
  auto image = disc::open(iso, error);
  ASSERT_TRUE(image);
  // These are near misses: directories, a trailing and a leading slash, a bare prefix, a file used
  // as a directory, and wrong case. The last shows that lookup minds case although the table's
  // sort order does not.
  for (const char* path : {"audio", "audio/", "audio/sfx", "/alpha.txt", "alpha", "alpha.txt/x", "ALPHA.TXT"}) {
    EXPECT_FALSE(disc::readFile(*image, path, out, error)) << path;
    EXPECT_EQ(error, std::string(path) + " is not on the disc");
  }
}

// The builder's result is the reference for order, path, offset and size. The same values are
// expected from the RVZ, so listed offsets are positions on the disc, not in the container file.
TEST(DiscFiles, ListMatchesWhereTheBuilderPutThem) {
  discbuild::Disc d = sample();
  std::string dir = qvtest::tempDir();
  discbuild::Result built = discbuild::build(d, dir + "/t.iso");
  ASSERT_TRUE(built.ok) << built.error;
  auto c = qvtest::containerOf(bytesOf(dir + "/t.iso"), true, 5, 0x20000);
  qvtest::writeFile(dir + "/t.rvz", qvtest::writeContainer(c));
  for (const char* name : {"/t.iso", "/t.rvz"}) {
    SCOPED_TRACE(name);
    std::string error;
    auto image = disc::open(dir + name, error);
    ASSERT_TRUE(image) << error;
    disc::FileList list = disc::listFiles(*image);
    ASSERT_TRUE(list.ok) << list.error;
    // Stops the test here on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(list.files.size(), built.files.size());
    for (size_t i = 0; i < built.files.size(); ++i) {
      EXPECT_EQ(list.files[i].path, built.files[i].path);
      EXPECT_EQ(list.files[i].offset, built.files[i].offset);
      EXPECT_EQ(list.files[i].size, built.files[i].size);
    }
  }
}

namespace {

// A 1 MiB plain disc from the builder with `patch` applied to its bytes.
std::unique_ptr<disc::Image> patched(const std::function<void(std::string&)>& patch, const discbuild::Result** info) {
  // Static so that the pointer handed out through `info` outlives the call. Each call overwrites
  // it, so callers copy the offsets out. They stay valid for later calls because the same sample
  // is built each time.
  static discbuild::Result r;
  discbuild::Disc d = sample();
  std::string dir = qvtest::tempDir();
  r = discbuild::build(d, dir + "/t.iso");
  auto v = bytesOf(dir + "/t.iso");
  std::string s(v.begin(), v.end());
  // The patch runs before `info` is set, so it cannot use this call's offsets. Tests that need
  // them call patched() once with an empty patch, then again with the offsets captured by value.
  patch(s);
  qvtest::writeFile(dir + "/p.iso", std::vector<uint8_t>(s.begin(), s.end()));
  if (info) *info = &r;
  std::string error;
  // The open error is dropped; a caller sees only a null image.
  return disc::open(dir + "/p.iso", error);
}

}  // namespace

TEST(DiscFiles, AllZeroDolReadsAs256Bytes) {
  const discbuild::Result* r = nullptr;
  auto image = patched([](std::string&) {}, &r);
  uint64_t at = r->dolOffset;
  image = patched([at](std::string& s) { memset(&s[at], 0, 256); }, nullptr);
  std::string out, error;
  ASSERT_TRUE(disc::readDol(*image, out, error)) << error;
  // With every section size zero, the DOL ends where its header does, at 256 bytes.
  EXPECT_EQ(out, std::string(256, '\0'));
}

TEST(DiscFiles, DamagedHeadersAndTables) {
  const discbuild::Result* r = nullptr;
  // This image is discarded; the call is made only for the two offsets.
  patched([](std::string&) {}, &r);
  uint64_t dolAt = r->dolOffset, fstAt = r->fstOffset;
  struct Case {
    const char* name;
    std::function<void(std::string&)> patch;
    const char* dolError;   // null: reads fine
    const char* fileError;  // for "alpha.txt"
  };
  // The disc header holds the DOL offset at 0x420 and the file table size at 0x428. dolAt + 0x94
  // is the size of text section 1, whose file offset is 0, so 0x1000000 claims 16 MiB of a 1 MiB
  // disc. Table entries are 12 bytes: the root's last word, at fstAt + 8, is the entry count, and
  // fstAt + 12 begins alpha.txt, with its name offset in the first word and its size in the third.
  std::vector<Case> cases = {
      {"no disc magic", [](auto& s) { s[0x1C] = 0; }, "not a GameCube disc (no disc magic)",
       "not a GameCube disc (no disc magic)"},
      {"DOL past the end", [](auto& s) { put32(s, 0x420, 0xFFFFFF00); }, "cannot read the DOL header", nullptr},
      {"DOL section of 4 GiB", [=](auto& s) { put32(s, dolAt + 0x94, 0xFFFFFFF0); }, "cannot read the DOL", nullptr},
      {"DOL beyond the disc", [=](auto& s) { put32(s, dolAt + 0x94, 0x1000000); }, "cannot read the DOL", nullptr},
      {"file table of 4 GiB", [](auto& s) { put32(s, 0x428, 0xFFFFFFF0); }, nullptr, "cannot read the file table"},
      {"file table of 8 bytes", [](auto& s) { put32(s, 0x428, 8); }, nullptr, "cannot read the file table"},
      {"file table empty", [](auto& s) { put32(s, 0x428, 0); }, nullptr, "cannot read the file table"},
      {"entry count too big", [=](auto& s) { put32(s, fstAt + 8, 0x10000000); }, nullptr, "the file table is damaged"},
      {"file past the disc", [=](auto& s) { put32(s, fstAt + 12 + 8, 0x7FFFFFFF); }, nullptr, "cannot read alpha.txt"},
      {"name offset past the names", [=](auto& s) { put32(s, fstAt + 12, 0x00FFFFFF); }, nullptr,
       "alpha.txt is not on the disc"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto image = patched(k.patch, nullptr);
    ASSERT_TRUE(image);
    std::string out, error;
    // The listing fails as the lookup does, for a table it cannot walk.
    disc::FileList list = disc::listFiles(*image);
    // Errors that name alpha.txt concern that one file, and the table can still be listed. "cannot
    // read alpha.txt" thus expects list.ok, while "the file table is damaged" expects the same
    // failure from listFiles.
    bool tableFault = k.fileError && std::string(k.fileError).find("alpha.txt") == std::string::npos;
    EXPECT_EQ(list.ok, !tableFault);
    if (tableFault) {
      EXPECT_EQ(list.error, k.fileError);
    }
    EXPECT_EQ(disc::readDol(*image, out, error), k.dolError == nullptr);
    if (k.dolError) {
      EXPECT_EQ(error, k.dolError);
    }
    // Without this, a DOL error left in the string could pass for the file's error: the "no disc
    // magic" case expects the same text from both calls.
    error.clear();
    EXPECT_EQ(disc::readFile(*image, "alpha.txt", out, error), k.fileError == nullptr);
    if (k.fileError) {
      EXPECT_EQ(error, k.fileError);
    }
  }
  // A file too short for the disc header.
  std::string dir = qvtest::tempDir(), error, out;
  // 0x400 bytes end before the DOL offset at 0x420. Opening still succeeds, and the failure comes
  // with the first read of the header.
  qvtest::writeFile(dir + "/short.iso", std::vector<uint8_t>(0x400));
  auto image = disc::open(dir + "/short.iso", error);
  ASSERT_TRUE(image);
  EXPECT_FALSE(disc::readDol(*image, out, error));
  EXPECT_EQ(error, "cannot read the disc header");
}

// A damaged table that nests directories under one long name: paths are
// refused before they grow without bound.
TEST(DiscFiles, EndlesslyNestedLongNamesAreDamage) {
  // The table takes only 20000 * 12 + 1001 = 241001 bytes, yet the deepest path would have 19999
  // names of 1000 characters plus slashes, about 20 MB.
  const uint32_t count = 20000, nameLength = 1000;
  const discbuild::Result* r = nullptr;
  patched([](std::string&) {}, &r);
  uint64_t fstAt = r->fstOffset;
  auto image = patched(
      [=](std::string& s) {
        // The 'n' fill supplies the name: after the entries are written, 1000 of them remain, and
        // the last byte becomes the terminator. Name offset 0 points there from every entry.
        std::string fst(size_t(count) * 12 + nameLength + 1, 'n');
        put32(fst, 0, 0x01000000);
        put32(fst, 8, count);
        for (uint32_t i = 1; i < count; ++i) {
          put32(fst, i * 12, 0x01000000);  // a directory named by the one long name
          put32(fst, i * 12 + 4, 0);
          // The last word of a directory is the index where it ends. With `count` in each, entry i
          // + 1 always lies inside entry i, which makes the nesting.
          put32(fst, i * 12 + 8, count);
        }
        fst.back() = '\0';
        // Grows the image if the new table runs past its end, but never shortens it.
        s.resize(std::max<size_t>(s.size(), fstAt + fst.size()));
        memcpy(&s[fstAt], fst.data(), fst.size());
        put32(s, 0x428, uint32_t(fst.size()));
      },
      nullptr);
  ASSERT_TRUE(image);
  std::string out, error;
  EXPECT_FALSE(disc::readFile(*image, "alpha.txt", out, error));
  EXPECT_EQ(error, "the file table is damaged");
  disc::FileList list = disc::listFiles(*image);
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.error, "the file table is damaged");
}

// Many files all named by one long name: the listing stops before it grows
// to gigabytes, while a lookup still walks the table.
TEST(DiscFiles, ListingOfEndlesslyRepeatedLongNamesIsDamage) {
  // 39999 paths of 4000 characters come to about 160 MB, from a table of 40000 * 12 + 4001 =
  // 484001 bytes. No single path is too long here; it is the total that the listing must limit.
  const uint32_t count = 40000, nameLength = 4000;
  const discbuild::Result* r = nullptr;
  patched([](std::string&) {}, &r);
  uint64_t fstAt = r->fstOffset;
  auto image = patched(
      [=](std::string& s) {
        std::string fst(size_t(count) * 12 + nameLength + 1, 'n');
        put32(fst, 0, 0x01000000);
        put32(fst, 8, count);
        for (uint32_t i = 1; i < count; ++i) {
          put32(fst, i * 12, 0);  // a file named by the one long name
          // Offset 0 and size 1 name the disc's first byte, which is always readable, so the
          // lookup at the end can succeed.
          put32(fst, i * 12 + 4, 0);
          put32(fst, i * 12 + 8, 1);
        }
        fst.back() = '\0';
        s.resize(std::max<size_t>(s.size(), fstAt + fst.size()));
        memcpy(&s[fstAt], fst.data(), fst.size());
        put32(s, 0x428, uint32_t(fst.size()));
      },
      nullptr);
  ASSERT_TRUE(image);
  disc::FileList list = disc::listFiles(*image);
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.error, "the file table is damaged");
  // A failed listing hands back no partial result.
  EXPECT_TRUE(list.files.empty());
  std::string out, error;
  // Every entry but the root matches this name, so duplicate names are no error for a lookup.
  EXPECT_TRUE(disc::readFile(*image, std::string(nameLength, 'n'), out, error)) << error;
}

// The command-line front, as the demo disc's build runs it.
TEST(DiscBuildTool, BuildsFromADirectoryTree) {
  std::string dir = qvtest::tempDir();
  std::filesystem::create_directories(dir + "/root/sub");
  qvtest::writeFile(dir + "/root/sub/b.bin", {1, 2, 3});
  qvtest::writeFile(dir + "/root/a.txt", {'h', 'i'});
  std::string d = dol(100, 9);
  qvtest::writeFile(dir + "/main.dol", std::vector<uint8_t>(d.begin(), d.end()));
  // The paths are in single quotes because the command goes through a shell.
  std::string cmd = std::string("'") + DISCBUILD + "' -o '" + dir + "/out.iso' --dol '" + dir + "/main.dol' --root '" +
                    dir + "/root' --id GQVP01 --disc 1 --revision 3 --title 'Demo disc' --size 0x100000 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string error, out;
  auto image = disc::open(dir + "/out.iso", error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->size(), 0x100000u);
  uint8_t h[0x440];
  ASSERT_TRUE(image->read(0, h, sizeof h));
  EXPECT_EQ(0, memcmp(h, "GQVP01", 6));
  EXPECT_EQ(h[6], 1);
  EXPECT_EQ(h[7], 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(h + 0x20), "Demo disc");
  ASSERT_TRUE(disc::readDol(*image, out, error)) << error;
  EXPECT_EQ(out, d);
  ASSERT_TRUE(disc::readFile(*image, "sub/b.bin", out, error)) << error;
  // The explicit length compares exactly three bytes.
  EXPECT_EQ(out, std::string("\1\2\3", 3));
  ASSERT_TRUE(disc::readFile(*image, "a.txt", out, error)) << error;
  EXPECT_EQ(out, "hi");
  // Bad arguments: usage and status 2; a bad tree: a message and status 1.
  EXPECT_EQ(WEXITSTATUS(std::system((std::string("'") + DISCBUILD + "' --disc 2>/dev/null").c_str())), 2);
  cmd = std::string("'") + DISCBUILD + "' -o '" + dir + "/x.iso' --dol '" + dir + "/main.dol' --root '" + dir +
        "/missing' 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
}
