// disctool on a disc made by our builder, as a plain ISO and as an RVZ (and a
// WIA) made by dolphin-tool: the same answers from each, the ISO's bytes from `read`,
// and a clear message (status 1, no output file) for everything it refuses.
#include "disctool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <random>

#include "container.h"
#include "discs.h"

namespace fs = std::filesystem;
using qvtest::run;
using qvtest::slurp;

namespace {

// Keeps stdout and stderr apart, so a test can check that a refusal prints nothing on stdout.
qvtest::Ran tool(std::vector<std::string> args) {
  args.insert(args.begin(), DISCTOOL);
  return run(args);
}

// Names only, not recursive, in whatever order the file system gives; callers compare the count or
// a single name.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// SetUp runs before each test, so every test gets newly built discs and an empty output folder and
// cannot see what another one left.
class DiscTool : public testing::Test {
 protected:
  void SetUp() override {
    discs = qvtest::makeTestDiscs();
    isoBytes = slurp(discs.iso);
    out = qvtest::tempDir();
  }

  qvtest::TestDiscs discs;
  std::string isoBytes;
  std::string out;  // where the outputs go; empty after every refusal
};

}  // namespace

TEST_F(DiscTool, IsoAndRvzShowTheSameDisc) {
  qvtest::Ran iso = tool({"info", discs.iso}), rvz = tool({"info", discs.rvz}), wia = tool({"info", discs.wia});
  ASSERT_EQ(iso.status, 0) << iso.err;
  ASSERT_EQ(rvz.status, 0) << rvz.err;
  ASSERT_EQ(wia.status, 0) << wia.err;
  // The disc number is stored as 0 and shown as 1. The size is 6 << 20 = 6291456 bytes.
  std::string expect =
      "id        GQVT01\n"
      "disc      1\n"
      "revision  0\n"
      "title     Quorvane disctool test\n"
      "kind      ISO\n"
      "size      6291456 bytes (6.0 MiB)\n";
  EXPECT_EQ(iso.out, expect);
  // Only the kind may differ between the containers. The size stays that of the disc, not of the
  // smaller or larger file holding it.
  expect.replace(expect.find("ISO"), 3, "RVZ");
  EXPECT_EQ(rvz.out, expect);
  expect.replace(expect.find("RVZ"), 3, "WIA");
  EXPECT_EQ(wia.out, expect);

  // The expected listing comes from the offsets and sizes the builder recorded, so disctool is
  // checked against another source than its own reading of the disc.
  std::string listing;
  for (const auto& f : discs.built.files) {
    char line[300];
    snprintf(line, sizeof line, "0x%08" PRIX64 " %10" PRIu64 " %s\n", f.offset, f.size, f.path.c_str());
    listing += line;
  }
  for (const std::string& image : {discs.iso, discs.rvz, discs.wia}) {
    qvtest::Ran ls = tool({"ls", image});
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, listing) << image;
    EXPECT_EQ(ls.err, "");
  }
}

TEST_F(DiscTool, ExtractAndDolGiveTheDiscsFiles) {
  for (const std::string& image : {discs.iso, discs.rvz, discs.wia}) {
    SCOPED_TRACE(image);
    for (const auto& f : discs.disc.files) {
      std::string file = out + "/" + fs::path(f.path).filename().string();
      qvtest::Ran r = tool({"extract", image, f.path, file});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out + r.err, "");
      // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
      EXPECT_TRUE(slurp(file) == f.data) << f.path << " differs";
    }
    qvtest::Ran r = tool({"dol", image, out + "/main.dol"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(out + "/main.dol") == discs.disc.dol);
  }
  // Only the outputs, no temporary files beside them.
  EXPECT_EQ(entries(out).size(), discs.disc.files.size() + 1);
}

TEST_F(DiscTool, ReadGivesTheIsosBytes) {
  uint64_t size = isoBytes.size();
  const auto& music = discs.built.files[0];  // audio/music.bin comes first by name
  ASSERT_EQ(music.path, "audio/music.bin");
  // Chosen around the places where a container reader changes its source or its block. An empty
  // range is valid even at offset size, where no byte is left.
  std::vector<std::pair<uint64_t, uint64_t>> ranges = {
      {0, 0x440},  // the header: the first 128 bytes come from the RVZ's disc record
      {0x7F, 2},   // across the end of those
      {0, 1},
      {size - 1, 1},
      {size - 0x10000, 0x10000},    // ending at the disc's end
      {0x1FFF0, 0x20},              // across two RVZ groups (128 KiB)
      {music.offset, music.size},   // a whole file
      {size - 0x300000, 0x300000},  // junk filler, more than one piece of the output
      {size, 0},
      {0, 0},
  };
  // The fixed seed repeats the same 16 ranges on every run. As at is below size, size - at is at
  // least 1 and the modulo never divides by zero; lengths stay below 0x50000.
  std::mt19937_64 rng(18);
  for (int i = 0; i < 16; ++i) {
    uint64_t at = rng() % size;
    ranges.push_back({at, rng() % std::min<uint64_t>(size - at, 0x50000)});
  }
  int n = 0;
  for (auto [offset, length] : ranges) {
    for (const std::string& image : {discs.iso, discs.rvz, discs.wia}) {
      // A new file for each read, so an earlier result cannot pass for this one.
      std::string file = out + "/r" + std::to_string(n++);
      char at[24];
      snprintf(at, sizeof at, "0x%" PRIx64, offset);
      // The offset goes in as hexadecimal and the length as decimal, which puts both number forms
      // through the command line.
      qvtest::Ran r = tool({"read", image, at, std::to_string(length), file});
      ASSERT_EQ(r.status, 0) << image << " " << offset << "+" << length << ": " << r.err;
      EXPECT_TRUE(slurp(file) == isoBytes.substr(offset, length))
          << image << ": " << length << " bytes at 0x" << std::hex << offset << " differ";
    }
  }
}

TEST_F(DiscTool, BadRequestsAreRefusedWithAMessage) {
  std::string size = std::to_string(isoBytes.size());
  std::string past = " run past the end of the disc (" + size + " bytes)";
  struct Case {
    std::vector<std::string> args;  // @IMAGE and @OUT stand for the image and the output file
    std::string error;
  };
  // The first two ranges end one byte past the disc. In the next two, offset plus length wraps in
  // 64 bits (2^64 - 1 + 2 gives 1, and 16 + 2^64 - 1 gives 15), so a plain check of the sum would
  // accept them. 2^64 itself must fail as a number, before any range check.
  std::vector<Case> cases = {
      {{"read", "@IMAGE", size, "1", "@OUT"}, "@IMAGE: 1 bytes from offset " + size + past},
      {{"read", "@IMAGE", "1", size, "@OUT"}, "@IMAGE: " + size + " bytes from offset 1" + past},
      {{"read", "@IMAGE", "18446744073709551615", "2", "@OUT"},
       "@IMAGE: 2 bytes from offset 18446744073709551615" + past},
      {{"read", "@IMAGE", "16", "0xFFFFFFFFFFFFFFFF", "@OUT"},
       "@IMAGE: 18446744073709551615 bytes from offset 16" + past},
      {{"read", "@IMAGE", "18446744073709551616", "1", "@OUT"}, "bad offset \"18446744073709551616\""},
      {{"read", "@IMAGE", "0x10000000000000000", "1", "@OUT"}, "bad offset \"0x10000000000000000\""},
      {{"read", "@IMAGE", "-1", "1", "@OUT"}, "bad offset \"-1\""},
      {{"read", "@IMAGE", "0x", "1", "@OUT"}, "bad offset \"0x\""},
      {{"read", "@IMAGE", "12x", "1", "@OUT"}, "bad offset \"12x\""},
      {{"read", "@IMAGE", "0", "", "@OUT"}, "bad length \"\""},
      {{"read", "@IMAGE", "0", " 1", "@OUT"}, "bad length \" 1\""},
      {{"extract", "@IMAGE", "missing.bin", "@OUT"}, "@IMAGE: missing.bin is not on the disc"},
      {{"extract", "@IMAGE", "audio", "@OUT"}, "@IMAGE: audio is not on the disc"},
      {{"extract", "@IMAGE", "/shared/kvro.rel", "@OUT"}, "@IMAGE: /shared/kvro.rel is not on the disc"},
      {{"dol", "@IMAGE", "/nonexistent/main.dol"}, "cannot write /nonexistent/main.dol: No such file or directory"},
      {{"dol", "@IMAGE", "@OUTDIR"}, "cannot write @OUTDIR: Is a directory"},
      {{"list", "@IMAGE"}, "unknown command \"list\""},
      {{"info"}, "wrong number of arguments for info"},
      {{"extract", "@IMAGE", "shared/kvro.rel"}, "wrong number of arguments for extract"},
      {{}, "usage: disctool info IMAGE"},
  };
  // Outputs go one level down, so that both the target folder and its parent can be checked for
  // leftovers. The folder itself serves as the target that is a directory.
  fs::create_directory(out + "/sub");
  for (const std::string& image : {discs.iso, discs.rvz, discs.wia}) {
    // Taken by copy, because fill() writes this image's paths into the case and the next image
    // needs the placeholders again.
    for (Case k : cases) {
      auto fill = [&](std::string& s) {
        // @OUTDIR must be replaced before @OUT, which is its prefix: the other way round it would
        // become ".../sub/fileDIR".
        for (auto [from, to] : {std::pair<std::string, std::string>{"@IMAGE", image},
                                {"@OUTDIR", out + "/sub"},
                                {"@OUT", out + "/sub/file"}}) {
          // Repeats until the placeholder is gone, so a replacement must not contain its own
          // placeholder or the loop would not end.
          for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
        }
      };
      for (auto& a : k.args) fill(a);
      fill(k.error);
      SCOPED_TRACE(k.error);
      qvtest::Ran r = tool(k.args);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(k.error), std::string::npos) << r.err;
      EXPECT_TRUE(entries(out + "/sub").empty());
      // The one entry is sub.
      EXPECT_EQ(entries(out).size(), 1u) << "left a file beside the output";
    }
  }
}

TEST_F(DiscTool, ImagesItCannotReadAreRefused) {
  std::string rvzBytes = slurp(discs.rvz);
  // The damaged images live apart from out, which has to stay empty for the check after each
  // command.
  std::string dir = qvtest::tempDir();
  auto save = [&](const std::string& name, const std::string& bytes) {
    qvtest::spill(dir + "/" + name, bytes);
    return dir + "/" + name;
  };
  // cut.iso keeps just the first byte of this file: it starts inside the image but ends outside
  // it, and the message must name it.
  const auto& last = discs.built.files.back();
  struct Case {
    std::string image;
    std::string error;
  };
  // Added to the message when enough of the header survives to tell which disc it was. The RVZ's
  // copy of the disc header starts at byte 88, so 100 bytes include the ID and revision and 90 do
  // not; the newline expected for cut90.rvz proves that nothing follows the message.
  std::string id = " (its header reads ID GQVT01, revision 0)";
  std::vector<Case> cases = {
      {dir, "cannot open " + dir + ": it is a directory"},
      {dir + "/missing.iso", "cannot open " + dir + "/missing.iso"},
      {save("text.iso", std::string(0x2000, 'x')), dir + "/text.iso: not a GameCube disc (no disc magic)"},
      {save("tiny.iso", "GQVT"), dir + "/tiny.iso: cannot read the disc header"},
      {save("cut100.rvz", rvzBytes.substr(0, 100)), dir + "/cut100.rvz: bad disc struct" + id},
      {save("cut90.rvz", rvzBytes.substr(0, 90)), dir + "/cut90.rvz: bad disc struct\n"},
      {save("cut.rvz", rvzBytes.substr(0, rvzBytes.size() / 2)),
       dir + "/cut.rvz: the container is cut short: its data runs to byte " + std::to_string(rvzBytes.size()) +
           " but the file ends at byte " + std::to_string(rvzBytes.size() / 2) + id},
      {save("cutlast.rvz", rvzBytes.substr(0, rvzBytes.size() - 1)), dir + "/cutlast.rvz: the container is cut short"},
      {save("cut.iso", isoBytes.substr(0, last.offset + 1)),
       dir + "/cut.iso: " + last.path + " lies beyond the end of the disc" + id},
  };
  // Every command must refuse every image with the same message, even where the part it asks for
  // is still there, such as the first 16 bytes of a cut ISO.
  std::vector<std::vector<std::string>> commands = {
      {"info", "IMAGE"},
      {"ls", "IMAGE"},
      {"extract", "IMAGE", "shared/kvro.rel", out + "/x"},
      {"read", "IMAGE", "0", "16", out + "/x"},
      {"dol", "IMAGE", out + "/x"},
  };
  for (const Case& k : cases) {
    // A copy, since the image's path replaces the second element.
    for (auto args : commands) {
      SCOPED_TRACE(args[0] + " " + k.image);
      args[1] = k.image;
      qvtest::Ran r = tool(args);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("disctool: " + k.error), std::string::npos) << r.err;
      EXPECT_TRUE(entries(out).empty());
    }
  }
}

TEST_F(DiscTool, OutputReplacesTheFileWhole) {
  std::string file = out + "/main.dol";
  qvtest::spill(file, "an older file");
  // The child inherits this mask, which makes the expected mode independent of the caller's: 0666
  // without 022 is 0644. It is put back before the first assertion, which could leave the test
  // early.
  mode_t old = umask(022);
  qvtest::Ran r = tool({"dol", discs.rvz, file});
  umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(slurp(file) == discs.disc.dol);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // An output created as a private temporary file with mode 0600 and then renamed would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(entries(out), std::vector<std::string>{"main.dol"});
}

TEST(DiscToolNumbers, DecimalAndHexadecimalOnly) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  };
  // A leading zero does not mean octal: "010" is 10, not 8. Hexadecimal digits need the 0x prefix,
  // and signs, spaces and values above 64 bits are refused. The value column is not read for
  // refused texts.
  const Case cases[] = {
      {"0", true, 0},
      {"123", true, 123},
      {"0x7B", true, 0x7B},
      {"0X7b", true, 0x7B},
      {"010", true, 10},
      {"18446744073709551615", true, UINT64_MAX},
      {"0xffffffffffffffff", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"0x1ffffffffffffffff", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {"1 ", false, 0},
      {"0b1", false, 0},
      {"7B", false, 0},
  };
  for (const Case& k : cases) {
    uint64_t v = 99;
    EXPECT_EQ(disctool::parseNumber(k.text, v), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(v, k.value) << k.text;
    }
  }
}

// Help that was asked for goes to stdout with status 0, while a call without arguments prints the
// usage on stderr with status 1.
TEST(DiscToolShipping, BuiltBesideTheProgram) {
  EXPECT_EQ(fs::path(DISCTOOL).parent_path(), fs::path(QUORVANE).parent_path());
  qvtest::Ran r = tool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: disctool info IMAGE"), std::string::npos);
}
