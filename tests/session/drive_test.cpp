// The disc drive and the host boot on discs from the disc-image builder:
// where everything lands in guest memory, disc changes, the file table, and
// the fatal stops for discs whose addresses and sizes do not fit.
#include "session/drive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "child.h"
#include "container.h"
#include "drive_fixture.h"
#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"
#include "session/drive_internal.h"

namespace rt {
namespace {

using qvtest::patch32;

// Assembles the word byte by byte in big-endian order, so the result doesn't depend on the host
// and `addr` needs no alignment.
uint32_t guest32(uint32_t addr) {
  const u8* p = physPtr(addr, 4);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The drive's state is global and outlives a test. Afterwards both paths are empty, so
// discInsert(0) fails until a test sets one.
void resetDrive() {
  std::lock_guard lock(s_imageMutex);
  s_image.reset();
  s_files.clear();
  s_discPaths = {};
  s_discNow = 0;
}

// A built image with the builder's record of where things went, which tests use to find expected
// bytes and fields to patch.
struct Built {
  std::string path;
  discbuild::Result layout;
};

// A failed build is recorded but doesn't end the test, because a function returning a value can't
// use ASSERT.
Built buildDisc(const discbuild::Disc& d, const std::string& name = "disc.iso") {
  Built b{qvtest::tempDir() + "/" + name, {}};
  b.layout = discbuild::build(d, b.path);
  EXPECT_TRUE(b.layout.ok) << b.layout.error;
  return b;
}

// The disc as the tests boot it: the largest file table of the set is 0x1234.
Built standardBuilt() {
  Built b = buildDisc(qvtest::standardDisc());
  // The table is placed by this maximum, not by its real size, so fixing it makes the addresses in
  // the tests predictable.
  EXPECT_TRUE(patch32(b.path, 0x42C, 0x1234));
  return b;
}

// The range `at` to `at + n` must lie inside the file; nothing here clips it.
std::vector<uint8_t> fileBytes(const std::string& path, uint64_t at, size_t n) {
  std::vector<uint8_t> all = qvtest::readWhole(path);
  return std::vector<uint8_t>(all.begin() + long(at), all.begin() + long(at + n));
}

std::vector<uint8_t> guestBytes(uint32_t addr, uint32_t n) {
  const u8* p = physPtr(addr, n);
  return std::vector<uint8_t>(p, p + n);
}

// A failed ASSERT leaves this helper, not the calling test, which carries on with an empty drive.
void insertFirst(const std::string& path) {
  s_discPaths[0] = path;
  ASSERT_TRUE(discInsert(0));
}

class Drive : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, so memInit also has to succeed when called
  // again in the same process.
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    resetDrive();
    // Zeroed memory is what lets a test tell that the boot wrote nothing past the end of a
    // section.
    memset(physPtr(0x80000000, kMem1Size), 0, kMem1Size);
  }
};

TEST_F(Drive, BootPlacesTheSectionsFileTableBootBlockAndLowMemoryWords) {
  Built b = standardBuilt();
  insertFirst(b.path);
  EXPECT_EQ(bootDisc(), 0x80003100u);

  // The file table sits at the top of memory: 0x81800000 - 0x1234 = 0x817FEDCC, aligned down to
  // 0x817FEDC0. The 0x2000-byte boot block lies directly below, at 0x817FCDC0.
  const uint32_t fst = 0x817FEDC0, bi2 = 0x817FCDC0;
  struct Word {
    uint32_t addr, value;
  };
  // The word at 0x8000003C is the patched maximum 0x1234, not the size of this disc's own table.
  // The boot block's address appears twice, at 0x80000034 and 0x800000F4.
  const Word words[] = {
      {0x80000020, 0x0D15EA5E}, {0x80000024, 1},          {0x80000028, 0x01800000}, {0x8000002C, 3},
      {0x80000030, 0},          {0x80000034, bi2},        {0x80000038, fst},        {0x8000003C, 0x1234},
      {0x800000CC, 0},          {0x800000D0, 0x01000000}, {0x800000EC, 0x81800000}, {0x800000F0, 0x01800000},
      {0x800000F4, bi2},        {0x800000F8, 162000000},  {0x800000FC, 486000000},
  };
  for (const Word& w : words) EXPECT_EQ(guest32(w.addr), w.value) << std::hex << w.addr;

  EXPECT_EQ(guestBytes(0x80000000, 32), fileBytes(b.path, 0, 32)) << "the disc header's first 32 bytes";
  for (const qvtest::Section& s : qvtest::standardSections()) {
    // The empty section's address, 0xDEAD0000, has no guest bytes to compare. That the boot got
    // this far shows it accepts such a section.
    if (s.size == 0) continue;
    std::vector<uint8_t> got = guestBytes(s.addr, s.size);
    EXPECT_EQ(got, std::vector<uint8_t>(s.size, s.fill)) << "section " << s.index;
    // Memory was zeroed in SetUp, so a nonzero word here means too much was copied. Section 8 ends
    // at 0x80200133, an odd address, which guest32 can read.
    EXPECT_EQ(guest32(s.addr + s.size), 0u) << "section " << s.index << " ends where its size says";
  }
  EXPECT_EQ(guestBytes(fst, b.layout.fstSize), fileBytes(b.path, b.layout.fstOffset, b.layout.fstSize));
  EXPECT_EQ(guestBytes(bi2, 0x2000), fileBytes(b.path, 0x440, 0x2000));
}

TEST_F(Drive, BootLogsTheEntryFileTableAndArena) {
  Built b = standardBuilt();
  // The child gives this boot a standard error of its own to read. Assertion failures inside it
  // don't reach the parent, so the log lines checked below are the evidence that the boot worked.
  auto r = qvtest::runChild([&] {
    insertFirst(b.path);
    bootDisc();
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string log = qvtest::stripStamps(r.err);
  EXPECT_NE(log.find("DOL entry 80003100, FST at 817FEDC0, arena high 817FCDC0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("GKVE7Q \"Caldrith Test Disc\", USA, disc 1, revision 0\n"), std::string::npos) << log;
}

TEST_F(Drive, FileTableListsEveryFileAndFindsTheFileAtAnOffset) {
  Built b = standardBuilt();
  insertFirst(b.path);
  ASSERT_EQ(s_files.size(), b.layout.files.size());
  for (size_t i = 0; i < s_files.size(); ++i) {
    EXPECT_EQ(s_files[i].path, b.layout.files[i].path);
    EXPECT_EQ(s_files[i].offset, b.layout.files[i].offset);
    EXPECT_EQ(s_files[i].size, b.layout.files[i].size);
  }
  // The table's order differs from the order in standardDisc, which names shared/kvro.rel first.
  EXPECT_EQ(s_files[0].path, "audio/music.bin");
  EXPECT_EQ(s_files[1].path, "audio/voice/a.bin");
  EXPECT_EQ(s_files[2].path, "opening.bnr");
  const DiscFile& music = s_files[0];
  EXPECT_EQ(discFileAt(music.offset + 2), "audio/music.bin+0x2");
  // The file is 0x2345 bytes long, so 0x2344 is its last byte. The next offset already belongs to
  // no file, and neither does offset 0, where the disc header lies.
  EXPECT_EQ(discFileAt(music.offset + music.size - 1), "audio/music.bin+0x2344");
  EXPECT_EQ(discFileAt(music.offset + music.size), "");
  EXPECT_EQ(discFileAt(0), "");
}

TEST_F(Drive, DiscChangesOpenTheOtherDiscOnlyWhenNeeded) {
  // Without an image the read must report failure rather than touch the null destination.
  EXPECT_FALSE(discRead(0, nullptr, 0)) << "no image yet";
  EXPECT_FALSE(discInsert(0)) << "no path for disc 1";
  Built one = buildDisc(qvtest::standardDisc(0), "one.iso");
  discbuild::Disc d2 = qvtest::standardDisc(1);
  d2.files = {{"second.bin", "2"}};
  Built two = buildDisc(d2, "two.iso");
  s_discPaths = {one.path, two.path};

  ASSERT_TRUE(discInsert(0));
  EXPECT_EQ(discNumber(), 0);
  ASSERT_EQ(s_files.size(), 4u);
  ASSERT_TRUE(discInsert(1));
  EXPECT_EQ(discNumber(), 1);
  ASSERT_EQ(s_files.size(), 1u);
  EXPECT_EQ(s_files[0].path, "second.bin");
  uint8_t id[8];
  ASSERT_TRUE(discRead(0, id, 8));
  // Byte 6 of the header is the disc number counted from 0, so 1 here proves that reads now come
  // from the second image.
  EXPECT_EQ(id[6], 1);

  // Comparing the pointer, not just the disc number, is what shows whether the image was reopened.
  disc::Image* before = s_image.get();
  EXPECT_TRUE(discInsert(1));
  EXPECT_EQ(s_image.get(), before) << "the disc already in the drive is not reopened";
  EXPECT_FALSE(discInsert(2));
  EXPECT_FALSE(discInsert(-1));
  EXPECT_EQ(discPath(1), two.path);
  EXPECT_EQ(discPath(2), "");

  // Disc 1 is in the drive, so inserting disc 0 has to open this missing path. The old image must
  // survive the failed attempt.
  s_discPaths[0] = qvtest::tempDir() + "/missing.iso";
  EXPECT_FALSE(discInsert(0));
  EXPECT_EQ(discNumber(), 1) << "a disc that does not open changes nothing";
  EXPECT_EQ(s_image.get(), before);
  s_discPaths[1].clear();
  EXPECT_EQ(discPath(1), "");
}

// The boundary is 0x440 bytes, the offset at which the boot block starts on the disc. A file of
// exactly that length gives false though s_image is set; one byte more gives true. Callers
// therefore can't take false to mean an empty drive.
TEST_F(Drive, AnImageNoLongerThanTheHeaderIsInTheDriveButReportedFalse) {
  std::string path = qvtest::tempDir() + "/short.iso";
  qvtest::writeFile(path, std::vector<uint8_t>(0x440, 0));
  EXPECT_FALSE(discOpen(path));
  EXPECT_NE(s_image, nullptr);
  qvtest::writeFile(path, std::vector<uint8_t>(0x441, 0));
  EXPECT_TRUE(discOpen(path));
}

TEST_F(Drive, ABuildForAnotherDiscBootsItsOwnId) {
  setGameForTest("GQVE01", 0);
  Built b = buildDisc(qvtest::standardDisc(0, "GQVE01"));
  insertFirst(b.path);
  EXPECT_EQ(bootDisc(), 0x80003100u);
  // The expected game is process-wide state. Left at GQVE01, it would make later tests that boot
  // the standard GKVE7Q disc stop as the wrong game.
  setGameForTest("GKVE7Q", 0);
}

// Damaged or foreign discs stop the boot with a message saying what is wrong.
struct Damage {
  // Also becomes the test's name, so it must be unique and made of letters, digits or underscores.
  const char* name;
  std::vector<qvtest::Section> sections;  // empty: the standard ones
  uint32_t entry;
  // Disc offsets patched after building (kFst, kDol: inside those).
  std::vector<std::pair<uint64_t, uint32_t>> patches;
  // The whole message after "FATAL: ", without its newline; the test adds both and so notices
  // extra text at the end.
  const char* message;
  bool viaFileTable;  // the drive's file-table load stops, not the boot
};

// The two markers are bits far above any offset a 32-bit disc field can hold, so one 64-bit number
// carries both the base to use and the distance from it.
constexpr uint64_t kFst = 1ull << 40;  // added to offsets inside the file table
constexpr uint64_t kDol = 1ull << 41;  // added to offsets inside the executable

// Some of the arithmetic: 0x817FFFF0 + 0x20 ends 16 bytes past memory. 0x80003100 + 0xFFFFFFF0
// wraps to 0x800030F0 in 32 bits, so a plain end check would pass it. File table entries take 12
// bytes, which puts entry 1 at kFst + 12; the low 24 bits of its first word are the name offset,
// here 0xFFFFFF. Eight entries and 0x38 bytes of names make the 152 bytes quoted, and 8 is the
// highest end a folder may have.
const Damage kDamaged[] = {
    {"SectionAboveMemory",
     {{0, 0x81800000, 0x20, 1}},
     0x80003100,
     {},
     "DOL section 0 (32 bytes at 81800000) does not fit in guest memory",
     false},
    {"SectionPastTheEnd",
     {{7, 0x817FFFF0, 0x20, 1}},
     0x80003100,
     {},
     "DOL section 7 (32 bytes at 817FFFF0) does not fit in guest memory",
     false},
    {"SectionInLowMemory",
     {{0, 0x80000000, 0x100, 1}},
     0x80003100,
     {},
     "DOL section 0 (256 bytes at 80000000) does not fit in guest memory",
     false},
    {"SectionInThePagedWindow",
     {{1, 0x7E000000, 0x20, 1}},
     0x80003100,
     {},
     "DOL section 1 (32 bytes at 7E000000) does not fit in guest memory",
     false},
    {"SectionSizeWraps",
     {{0, 0x80003100, 0x20, 1}},
     0x80003100,
     {{kDol + 0x90, 0xFFFFFFF0}},
     "DOL section 0 (4294967280 bytes at 80003100) does not fit in guest memory",
     false},
    {"SectionOverTheFileTable",
     {{9, 0x817FF000, 0x40, 1}},
     0x80003100,
     {{0x42C, 0x1234}},
     "DOL section 9 (64 bytes at 817FF000) overlaps the file table and boot block at 817FCDC0",
     false},
    {"SectionOverTheBootBlock",
     {{2, 0x817FD000, 0x40, 1}},
     0x80003100,
     {{0x42C, 0x1234}},
     "DOL section 2 (64 bytes at 817FD000) overlaps the file table and boot block at 817FCDC0",
     false},
    {"EntryOutsideMemory", {}, 0x90000000, {}, "the DOL entry 90000000 is outside guest memory", false},
    {"FileTableLargerThanItsMaximum",
     {},
     0x80003100,
     {{0x428, 0x1000}, {0x42C, 0xFFF}},
     "the disc's file table (4096 bytes) is larger than its maximum (4095 bytes)",
     false},
    {"MaximumLargerThanMemory",
     {},
     0x80003100,
     {{0x428, 0x1000}, {0x42C, 0x01800000}},
     "the disc's largest file table (25165824 bytes) leaves no room for it and the boot block in guest memory",
     false},
    {"MaximumWraps",
     {},
     0x80003100,
     {{0x428, 0x1000}, {0x42C, 0xFFFFFFFF}},
     "the disc's largest file table (4294967295 bytes) leaves no room for it and the boot block in guest memory",
     false},
    {"BadNameOffset",
     {},
     0x80003100,
     {{kFst + 12, 0x01FFFFFF}},
     "the disc's file table is damaged: entry 1 has its name at 0xFFFFFF, outside the name table of 0x38 bytes",
     false},
    {"BadNameOffsetInTheDrive",
     {},
     0x80003100,
     {{kFst + 12, 0x01FFFFFF}},
     "the disc's file table is damaged: entry 1 has its name at 0xFFFFFF, outside the name table of 0x38 bytes",
     true},
    {"EntryCountBeyondTheTable",
     {},
     0x80003100,
     {{kFst + 8, 0x10000000}},
     "the disc's file table is damaged: it claims 268435456 entries but holds 152 bytes",
     false},
    {"FolderEndBeyondTheTable",
     {},
     0x80003100,
     {{kFst + 20, 99}},
     "the disc's file table is damaged: folder entry 1 ends at entry 99, outside 2..8",
     true},
    {"FileTableLargerThanMemory",
     {},
     0x80003100,
     {{0x428, 0x02000000}},
     "the disc's file table is damaged: it is 33554432 bytes, larger than guest memory",
     true},
    {"AnotherGame",
     {},
     0x80003100,
     {{0, 0x47514D45}},
     "this is not Korvath: The Caldrith (USA): game ID GQME7Q",
     false},
    {"DiscTwo",
     {},
     0x80003100,
     {{4, 0x37510100}},
     "this is disc 2 of The Caldrith: the game starts from disc 1",
     false},
    {"RevisionOne", {}, 0x80003100, {{4, 0x37510001}}, "unsupported disc revision 1 (rev 0 is supported)", false},
};

// Found by GoogleTest through the argument's type; without it a failure would print the parameter
// as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Drive is already a Test, so the parameter comes in through WithParamInterface; TestWithParam
// would bring a second Test base.
class DamagedDisc : public Drive, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDisc, StopsWithAClearMessage) {
  const Damage& c = GetParam();
  discbuild::Disc d = qvtest::standardDisc();
  d.dol = qvtest::makeDol(c.sections.empty() ? qvtest::standardSections() : c.sections, c.entry);
  Built b = buildDisc(d);
  for (auto [offset, value] : c.patches) {
    // The table and executable offsets are known only after the build. For example, kFst + 12
    // becomes fstOffset + 12, while a plain 0x42C is used as it stands.
    uint64_t at = offset & kFst   ? b.layout.fstOffset + (offset - kFst)
                  : offset & kDol ? b.layout.dolOffset + (offset - kDol)
                                  : offset;
    ASSERT_TRUE(patch32(b.path, at, value));
  }
  auto r = qvtest::runChild([&] {
    s_discPaths[0] = b.path;
    // A fatal stop ends the child with status 1. The codes 20 to 22 tell the other outcomes apart:
    // the image didn't open, the table load returned, or the boot returned.
    if (!discOpen(b.path)) _exit(20);
    if (c.viaFileTable) {
      loadFst();
      _exit(21);
    }
    bootDisc();
    _exit(22);
  });
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::string log = qvtest::stripStamps(r.err);
  EXPECT_NE(log.find(std::string("FATAL: ") + c.message + "\n"), std::string::npos) << log;
  // The boot's summary line must be absent, which shows the stop came before the boot reported
  // success.
  EXPECT_EQ(log.find(", FST at "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedDisc, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rt
