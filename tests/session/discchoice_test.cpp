// Which images can start the game and what the player is told about the
// others; where disc 1 and disc 2 are found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "child.h"
#include "container.h"
#include "drive_fixture.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"
#include "session/drive.h"
#include "session/drive_internal.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// The defaults describe a disc the game accepts, so a test names just what differs. The disc
// number counts from zero: {.disc = 1} is what the player calls disc 2.
struct Image {
  std::string id = "GKVE7Q";
  uint8_t disc = 0;
  uint8_t revision = 0;
  std::string title = "Caldrith Test Disc";
};

// Builds an image at the path, making its folders first, and returns the path so that the call can
// stand inside a table or an assignment. Revision and title are set on the header after
// standardDisc has filled it and before the build writes it out.
std::string makeImage(const std::string& path, const Image& i) {
  fs::create_directories(fs::path(path).parent_path());
  discbuild::Disc d = qvtest::standardDisc(i.disc, i.id);
  d.header.revision = i.revision;
  d.header.title = i.title;
  discbuild::Result r = discbuild::build(d, path);
  EXPECT_TRUE(r.ok) << r.error;
  return path;
}

// Writes a file that is no disc image. The length picks the error: 20 bytes are reported as too
// short, while 200 bytes are read and then found not to be a GameCube disc.
std::string makeText(const std::string& path, size_t n) {
  fs::create_directories(fs::path(path).parent_path());
  qvtest::writeFile(path, std::vector<uint8_t>(n, 'x'));
  return path;
}

// Checks the sentence, the disc index and the description together. A problem does not imply an
// index of -1: disc 2 cannot start the game, yet it is recognized and gives 1. Disc 3, a wrong
// revision and a foreign id all give -1.
TEST(DiscProblem, GivesThePlayerSentences) {
  std::string dir = qvtest::tempDir();
  std::string longTitle(70, 'T');
  struct Case {
    const char* name;
    std::string path;
    std::string problem;
    int index;
    std::string description;  // empty: not checked
  };
  const Case cases[] = {
      {"disc 1", makeImage(dir + "/one.iso", {}), "", 0, "Caldrith Test Disc (GKVE7Q), ISO image, 0.00 GiB"},
      {"disc 2", makeImage(dir + "/two.iso", {.disc = 1}), "This is disc 2. Choose disc 1: the game starts from it.", 1,
       ""},
      {"disc 3", makeImage(dir + "/three.iso", {.disc = 2}), "This is disc 3. Choose disc 1: the game starts from it.",
       -1, ""},
      {"revision 1 of disc 2", makeImage(dir + "/rev1.iso", {.disc = 1, .revision = 1}),
       "This is revision 1 of the disc; Quorvane was made from revision 0.", -1,
       "Caldrith Test Disc (GKVE7Q, revision 1), ISO image, 0.00 GiB"},
      {"Europe", makeImage(dir + "/eu.iso", {.id = "GKVP7Q"}),
       "This is Caldrith for another region (GKVP7Q); Quorvane needs the USA release (GKVE7Q).", -1, ""},
      {"another game", makeImage(dir + "/other.iso", {.id = "GQVE01", .title = "Demo  \t "}),
       "This is Demo (GQVE01), not Caldrith (USA, GKVE7Q).", -1, "Demo (GQVE01), ISO image, 0.00 GiB"},
      {"another game, blank title", makeImage(dir + "/blank.iso", {.id = "GQVE01", .title = "    "}),
       "This is another game (GQVE01), not Caldrith (USA, GKVE7Q).", -1, "a disc (GQVE01), ISO image, 0.00 GiB"},
      {"title of 70 bytes, odd bytes", makeImage(dir + "/long.iso", {.id = "GQVE01", .title = "\x01\xE9" + longTitle}),
       "This is ??" + std::string(62, 'T') + " (GQVE01), not Caldrith (USA, GKVE7Q).", -1, ""},
      {"20 bytes", makeText(dir + "/short.iso", 20), "Cannot read it: the file is too short or damaged.", -1, ""},
      {"text", makeText(dir + "/text.iso", 200), "This is not a GameCube disc image.", -1, ""},
      {"empty", "", "No disc image chosen.", -1, ""},
  };
  for (const Case& c : cases) {
    std::string description = "unset";
    // Neither 7 nor "unset" is an expected result, so a path that returns early without writing
    // the index is caught, including the one for an empty path.
    int index = 7;
    EXPECT_EQ(discProblem(c.path, &description, &index), c.problem) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    if (!c.description.empty()) {
      EXPECT_EQ(description, c.description) << c.name;
    }
    EXPECT_EQ(discProblem(c.path), c.problem) << c.name << " without the optional results";
  }
  // The sentence ends with a reason that is not spelled out here, so the test compares the
  // beginning and then checks that something follows it.
  std::string missing = discProblem(dir + "/missing.iso");
  EXPECT_EQ(missing.rfind("Cannot read it as a disc image (.iso, .gcm, .rvz or .wia): ", 0), 0u) << missing;
  EXPECT_GT(missing.size(), strlen("Cannot read it as a disc image (.iso, .gcm, .rvz or .wia): "));

  EXPECT_EQ(imageDiscNumber(dir + "/one.iso"), 0);
  EXPECT_EQ(imageDiscNumber(dir + "/two.iso"), 1);
  for (const char* other : {"/three.iso", "/rev1.iso", "/eu.iso", "/short.iso", "/missing.iso"})
    EXPECT_EQ(imageDiscNumber(dir + other), -1) << other;

  // The same checks seen from the disc 2 slot: here disc 1 is the wrong choice and disc 2 has no
  // problem, while an image from another region gets the same sentence as before.
  EXPECT_EQ(discSecondProblem(""), "No disc image chosen.");
  EXPECT_EQ(discSecondProblem(dir + "/one.iso"), "This is disc 1. Choose disc 2 here.");
  EXPECT_EQ(discSecondProblem(dir + "/two.iso"), "");
  EXPECT_EQ(discSecondProblem(dir + "/eu.iso"),
            "This is Caldrith for another region (GKVP7Q); Quorvane needs the USA release (GKVE7Q).");
}

// Swaps the expected id, so the image that was foreign is accepted and the usual one is refused.
// The expected game is process-wide state, which is why the old id and revision are kept first.
TEST(DiscProblem, ABuildForAnotherDiscChecksItsOwnId) {
  std::string dir = qvtest::tempDir();
  const std::string keptId = gameId();
  const int keptRevision = gameRevision();
  setGameForTest("GQVE01", 0);
  EXPECT_EQ(discProblem(makeImage(dir + "/demo.iso", {.id = "GQVE01"})), "");
  EXPECT_EQ(discProblem(makeImage(dir + "/game.iso", {})),
            "This is Caldrith Test Disc (GKVE7Q), not Caldrith (USA, GQVE01).");
  EXPECT_EQ(imageDiscNumber(dir + "/demo.iso"), 0);
  EXPECT_EQ(imageDiscNumber(dir + "/game.iso"), -1);
  setGameForTest(keptId, keptRevision);  // the other cases check this build's own disc
}

// The search runs in a scratch working folder with a scratch HOME and user
// folder; each step adds an image to an earlier place in the order.
TEST(FindDisc, SearchesTheUsualPlacesInOrder) {
  // The environment is set before the user folder is reset, so that the folder is worked out from
  // the scratch values; the expected place is data/Quorvane below the root.
  std::string root = qvtest::tempDir();
  std::string home = root + "/home", work = root + "/work", user = root + "/data/Quorvane/";
  fs::create_directories(work);
  qvtest::setEnv("HOME", home.c_str());
  qvtest::setEnv("XDG_DATA_HOME", (root + "/data").c_str());
  qvtest::setEnv("APPIMAGE", nullptr);
  mods::userDirResetForTest();
  ASSERT_EQ(chdir(work.c_str()), 0);

  // From first to last, the order proved below is: the well-known names, other images in the
  // working folder, the user folder, roms/gc, roms/gamecube and Games. Each new image must win
  // over those already there, so the steps cannot be reordered.
  EXPECT_EQ(findDisc(0), "");
  makeImage(home + "/Games/foreign.iso", {.id = "GQVE01"});
  makeImage(home + "/Games/second.rvz.iso", {.disc = 1});
  EXPECT_EQ(findDisc(0), "") << "neither another game nor disc 2 is disc 1";
  EXPECT_EQ(findDisc(1), home + "/Games/second.rvz.iso");
  std::string games = makeImage(home + "/Games/Caldrith.ISO", {});
  EXPECT_EQ(findDisc(0), games) << "extensions compare without case";
  std::string gamecube = makeImage(home + "/Emulation/roms/gamecube/c.gcm", {});
  EXPECT_EQ(findDisc(0), gamecube);
  std::string gc = makeImage(home + "/Emulation/roms/gc/c.iso", {});
  EXPECT_EQ(findDisc(0), gc);
  makeImage(home + "/Emulation/roms/gc/deeper/d.iso", {});
  EXPECT_EQ(findDisc(0), gc) << "subfolders are not searched";
  std::string inUser = makeImage(user + "mine.wia.iso", {});
  EXPECT_EQ(findDisc(0), inUser);
  makeText(work + "/notes.txt", 200);
  makeText(work + "/broken.iso", 10);
  EXPECT_EQ(findDisc(0), inUser) << "damaged and other files in the working folder are passed over";
  std::string inWork = makeImage(work + "/here.iso", {});
  // The expected path is built from current_path() and not from work, since the two can be spelled
  // differently when the temporary folder is reached through a symbolic link.
  EXPECT_EQ(findDisc(0), (fs::current_path() / "here.iso").string());

  // The well-known names come first, but only when they hold disc 1.
  makeText(work + "/orig/GKVE7Q.iso", 4096);
  makeImage(work + "/GKVE7Q.rvz", {.disc = 1});
  EXPECT_EQ(findDisc(0), (fs::current_path() / "here.iso").string());
  makeImage(work + "/GKVE7Q.iso", {});
  // A well-known name comes back as the short relative name, unlike the full path given for an
  // image found by listing the folder.
  EXPECT_EQ(findDisc(0), "GKVE7Q.iso");
  // GKVE7Q.rvz holds disc 2: found as any image of the working folder.
  EXPECT_EQ(findDisc(1), (fs::current_path() / "GKVE7Q.rvz").string());
}

// The name is tried before the folder is listed: aaa.iso also holds disc 2 and sorts earlier, yet
// the file whose name differs just in its number is chosen. It works in both directions, from disc
// 1 to 2 and back.
TEST(DiscFindPartner, FollowsTheDiscNumberInTheName) {
  std::string dir = qvtest::tempDir();
  std::string one = makeImage(dir + "/Caldrith (Disc-1).iso", {});
  std::string two = makeImage(dir + "/Caldrith (Disc-2).iso", {.disc = 1});
  makeImage(dir + "/aaa.iso", {.disc = 1});
  EXPECT_EQ(discFindPartner(one, 1), two);
  EXPECT_EQ(discFindPartner(two, 0), one);
  EXPECT_EQ(discFindPartner("fd:3", 1), "");
  EXPECT_EQ(discFindPartner("", 1), "");

  // "disc" more than once, and blanks, dots and underscores after it.
  std::string odd = qvtest::tempDir();
  // The first "disc" here is followed by an "s", so the number has to be found after the second
  // one.
  std::string a = makeImage(odd + "/discs_disc _.1.iso", {});
  std::string b = makeImage(odd + "/discs_disc _.2.iso", {.disc = 1});
  EXPECT_EQ(discFindPartner(a, 1), b);

  // A name that says disc 2 but holds disc 1 is passed over for the folder's listing.
  std::string wrong = qvtest::tempDir();
  std::string w1 = makeImage(wrong + "/game disc1.iso", {});
  makeImage(wrong + "/game disc2.iso", {});
  makeText(wrong + "/x.iso", 10);
  // The damaged x.iso is passed over too, so nothing is left until other.rvz.gcm is added below.
  EXPECT_EQ(discFindPartner(w1, 1), "");
  std::string right = makeImage(wrong + "/other.rvz.gcm", {.disc = 1});
  EXPECT_EQ(discFindPartner(w1, 1), right);

  // No folder in the path: the working folder, names as built.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(discFindPartner("Caldrith (Disc-1).iso", 1), "Caldrith (Disc-2).iso");
}

// A remembered disc 2 is used as it is while it holds disc 2, with no notice. Otherwise the search
// goes on beside disc 1, and the notice tells the player why the old choice was dropped.
TEST(DiscFindSecond, DropsARememberedDiscTwoThatIsDiscOne) {
  std::string dir = qvtest::tempDir();
  std::string one = makeImage(dir + "/disc1.iso", {});
  std::string two = makeImage(dir + "/disc2.iso", {.disc = 1});
  std::string notice;
  s_discPaths[1].clear();  // a disc 2 an earlier case set

  settings::get().disc2_path = two;
  EXPECT_EQ(discFindSecondFor(one, &notice), two);
  EXPECT_EQ(notice, "");

  settings::get().disc2_path = one;
  EXPECT_EQ(discFindSecondFor(one, &notice), two) << "the partner beside disc 1 instead";
  EXPECT_EQ(notice, "The disc 2 chosen before (" + one + ") cannot be used now: This is disc 1. Choose disc 2 here.");
  EXPECT_EQ(discFindSecondFor(one), two);

  // A refused image leaves the stored path as it was. It is empty here because it was cleared at
  // the start of the test.
  EXPECT_FALSE(discSetSecond(one));
  EXPECT_EQ(discPath(1), "");
  EXPECT_TRUE(discSetSecond(two));
  EXPECT_EQ(discPath(1), two);
}

// Runs in child processes, so the changed environment, working folder, settings and disc paths end
// with each child. HOME and the working folder are empty, which leaves the folder of disc 1 as the
// place where a disc 2 can turn up.
TEST(DiscFindSecond, LogsWhatItSettled) {
  std::string dir = qvtest::tempDir();
  std::string one = makeImage(dir + "/disc1.iso", {});
  std::string lonely = qvtest::tempDir() + "/alone.iso";
  makeImage(lonely, {});
  std::string empty = qvtest::tempDir();
  auto run = [&](const std::string& disc1, const std::string& remembered) {
    return qvtest::runChild([&] {
      qvtest::setEnv("HOME", empty.c_str());
      qvtest::setEnv("XDG_DATA_HOME", (empty + "/data").c_str());
      if (chdir(empty.c_str()) != 0) _exit(9);
      settings::get().disc2_path = remembered;
      s_discPaths[0] = disc1;
      discFindSecond();
    });
  };
  // Must exist before the first run, which is given disc 1 as its remembered disc 2 and has to
  // find this one instead. The second run uses the image that is alone in its folder and so ends
  // with the "not found" message.
  std::string two = makeImage(dir + "/disc2.iso", {.disc = 1});
  auto found = run(one, one);
  EXPECT_EQ(qvtest::stripStamps(found.err), "The disc 2 chosen before (" + one +
                                                ") cannot be used now: This is disc 1. Choose disc 2 here.\n" +
                                                "disc 2: " + two + "\n");
  auto missing = run(lonely, "");
  EXPECT_EQ(qvtest::stripStamps(missing.err),
            "disc 2 not found: the game asks for it near the middle of the story (choose it on the launcher's disc "
            "page; any folder)\n");
}

}  // namespace
}  // namespace rt
