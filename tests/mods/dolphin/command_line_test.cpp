// `quorvane --import-dolphin[=list]` run as a player runs it, on a folder
// shaped like Dolphin's user folder: what each list imports and in which
// order, every line it logs, and each exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "child.h"
#include "dolphin_support.h"
#include "mods/dolphin/dolphin.h"
#include "mods/dolphin/dolphin_internal.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
using cardtest::cardWith;
using cardtest::makeGci;
using namespace dolphintest;

// A Dolphin user folder and the places the program imports into, all below one temporary folder.
// Members are initialised in the order they are declared, so dir has to stay first and env has to
// follow the paths it copies.
struct Program {
  qvtest::TempDir dir{"qv_import_cli"};
  std::string user = dir / "dolphin";
  std::string card = dir / "card/GKVE7Q_A.raw";
  std::string codes = dir / "codes.ini";
  std::string textures = dir / "data/Quorvane/textures";
  // A test may change or erase entries before run, which builds its command from what is here at
  // that moment.
  std::map<std::string, std::string> env = {{"J5_DOLPHIN_DIR", user}, {"J5_CARD_A", card}, {"J5_CODES", codes}};

  Program() {
    // The same game has two saves. This one's time, 0x2D000000, is later than the 0x2C000000 of
    // the one on the raw card, and the tests expect the import to take this one.
    writeBytes(user + "/GC/USA/Card A/01-GKVE-caldrith.gci", makeGci("GKVE7Q", "caldrith", 2, 0x10, 0x2D000000));
    writeBytes(user + "/GC/MemoryCardA.USA.raw", cardWith({makeGci("GKVE7Q", "older", 1, 0x20, 0x2C000000)}));
    writeText(user + "/GameSettings/GKVE7Q.ini",
              "[Gecko]\n$Fast\n04100000 3F800000\n$Slow\n04100000 3F000000\n[Gecko_Enabled]\n$Fast\n");
    writeBytes(user + "/Load/Textures/GKVE7Q/tex1_a.png", Bytes(3000, 1));
    // Lies in a subfolder, so a copy that stops at the top level is noticed. The two files make
    // 4000 bytes, which the log rounds to 0.0 GB.
    writeBytes(user + "/Load/Textures/GKVE7Q/sub/tex1_b.png", Bytes(1000, 2));
  }

  struct Result {
    int status = -1;
    std::string log;
  };
  // Runs the built program through the shell and waits for it. HOME and the XDG folders point into
  // dir, so the user's own files are not touched. J5_HEADLESS makes it an automated run, which has
  // a place for codes only while env holds J5_CODES.
  Result run(const std::string& arg) {
    std::string cmd = "cd " + dir.path() + " && env -u APPIMAGE J5_LOG_STDERR=1 J5_HEADLESS=1 HOME=" + (dir / "home") +
                      " XDG_DATA_HOME=" + (dir / "data") + " XDG_CONFIG_HOME=" + (dir / "config");
    // Each pair stands in single quotes for the shell, so a value must not contain one.
    for (auto& [k, v] : env) cmd += " '" + k + "=" + v + "'";
    // Both output streams go to one file, and ">" empties it first, so a second run's log holds
    // nothing of the first.
    cmd += " " QV_PROGRAM " '" + arg + "' > " + (dir / "out.log") + " 2>&1";
    const int raw = system(cmd.c_str());
    Result r;
    // system returns a wait status, not an exit status. Anything but a normal exit becomes -1,
    // which no case expects.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const Bytes out = readBytes(dir / "out.log");
    r.log = qvtest::stripStamps(std::string(out.begin(), out.end()));
    return r;
  }
};

// Where each line is in the log (npos when missing).
size_t at(const std::string& log, const std::string& line) { return log.find(line); }

TEST(ImportCommandLine, TheListPicksWhatAndTheOrderIsFixed) {
  // The date follows from the save's time, counted in seconds from the start of 2000: 0x2D000000
  // is 754974720, which is 8738 days and 11520 seconds, or 2023-12-04 03:12.
  const std::string saveLine = "Imported caldrith (saved 2023-12-04 03:12) from Dolphin's card A (";
  const std::string codesLine = "2 codes imported into ";
  const std::string texturesLine = "textures: 2 texture files (0.0 GB) in ";
  struct Case {
    const char* arg;
    bool save, textures, codes;
  };
  // Names match in either case, and empty or unknown entries are skipped. No list and an empty
  // list both mean everything, but a list of unknown names alone imports nothing and still exits
  // with 0. The first case names codes before the save, to show that the list does not set the
  // order.
  const Case cases[] = {
      {"--import-dolphin=Codes,,SAVE", true, false, true},
      {"--import-dolphin", true, true, true},
      {"--import-dolphin=", true, true, true},
      {"--import-dolphin=textures,unknown,TEXTURES", false, true, false},
      {"--import-dolphin=nothing", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // A new folder for each case. The constructor makes no card, codes.ini or texture folder on
    // the receiving side, so the exists checks below show what this run made.
    Program p;
    const auto r = p.run(c.arg);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_NE(at(r.log, "Dolphin: user folder " + p.user + ", Sys folder "), std::string::npos) << r.log;
    EXPECT_EQ(at(r.log, saveLine) != std::string::npos, c.save) << r.log;
    EXPECT_EQ(at(r.log, texturesLine) != std::string::npos, c.textures) << r.log;
    EXPECT_EQ(at(r.log, codesLine) != std::string::npos, c.codes) << r.log;
    EXPECT_EQ(fs::exists(p.card), c.save);
    EXPECT_EQ(fs::exists(p.textures + "/GKVE7Q/sub/tex1_b.png"), c.textures);
    EXPECT_EQ(fs::exists(p.codes), c.codes);
    // Save, then textures, then codes.
    if (c.save && c.codes) EXPECT_LT(at(r.log, saveLine), at(r.log, codesLine));
    if (c.textures && c.codes) EXPECT_LT(at(r.log, texturesLine), at(r.log, codesLine));
    // Compared with the line about the pack, not with the summary of the copy, so the save has to
    // come before that line too.
    if (c.save && c.textures) EXPECT_LT(at(r.log, saveLine), at(r.log, "texture pack "));
    // Nothing of the game starts.
    EXPECT_EQ(at(r.log, "jumping to"), std::string::npos) << r.log;
    EXPECT_EQ(at(r.log, "no disc image"), std::string::npos) << r.log;
  }
}

TEST(ImportCommandLine, EveryLineOfAFullRun) {
  Program p;
  auto r = p.run("--import-dolphin");
  ASSERT_EQ(r.status, 0) << r.log;
  const std::string gci = p.user + "/GC/USA/Card A/01-GKVE-caldrith.gci";
  // Each line is searched for by itself, up to its newline. The order is not checked here.
  for (const std::string& line : {
           "Imported caldrith (saved 2023-12-04 03:12) from Dolphin's card A (" + gci + ") into " + p.card + ".\n",
           "texture pack " + p.user + "/Load/Textures/GKVE7Q: 2 files, 0.0 GB\n",
           "textures: 2 texture files (0.0 GB) in " + p.dir.path() + "/data/Quorvane/textures/: 2 copied, 0 already there.\n",
           "2 codes imported into " + p.codes + " (1 enabled, as in Dolphin).\n",
       })
    EXPECT_NE(at(r.log, line), std::string::npos) << line << "\n" << r.log;
  EXPECT_EQ(readBytes(p.textures + "/GKVE7Q/tex1_a.png"), Bytes(3000, 1));
  // Again: the save replaces itself (the old card in backup), the files are
  // there, the codes merge into what codes.ini holds.
  r = p.run("--import-dolphin");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(at(r.log, ": 0 copied, 2 already there.\n"), std::string::npos) << r.log;
  // The backup's name goes on after the dash, so the comparison stops there.
  EXPECT_NE(at(r.log, " The previous card is kept as " + p.dir.path() + "/card/backup/GKVE7Q_A-"), std::string::npos);
  const Bytes codes = readBytes(p.codes);
  const std::string text(codes.begin(), codes.end());
  // The first and the last occurrence are at the same place, so the second import did not add the
  // code's line again.
  EXPECT_EQ(text.find("04100000 3F800000"), text.rfind("04100000 3F800000")) << "codes doubled:\n" << text;
}

TEST(ImportCommandLine, NothingToImportAndFailures) {
  struct Case {
    const char* what;
    void (*setUp)(Program&);
    int status;
    std::vector<std::string> lines;  // "%c": the card's path
  };
  // Having nothing to import is no failure and exits with 0. So does a run whose codes cannot be
  // stored. A card or textures that cannot be written give 2.
  const Case cases[] = {
      {"an empty Dolphin folder",
       [](Program& p) {
         // With only Config left, the folder still counts as a Dolphin folder. The run gets as far
         // as reporting each kind as missing, where DolphinNotFound ends with 1.
         fs::remove_all(p.user);
         fs::create_directories(p.user + "/Config");
       },
       0,
       {"no Caldrith save in Dolphin\n", "no Caldrith texture pack in Dolphin\n",
        "codes: Dolphin has no codes for this game.\n"}},
      {"no place for codes", [](Program& p) { p.env.erase("J5_CODES"); }, 0,
       {"codes: No place to keep codes (automated run without J5_CODES).\n"}},
      {"the card cannot be written",
       [](Program& p) {
         // A plain file takes the name of the folder the card needs, so the write fails whatever
         // rights the user has.
         writeText(p.dir / "card", "a file where the card's folder goes");
       },
       2, {"save: Could not write %c.import\n"}},
      {"codes.ini cannot be written", [](Program& p) { p.env["J5_CODES"] = p.dir / "no/such/folder/codes.ini"; }, 0,
       {"codes: 2 codes from Dolphin are on for this run only: cannot write %d/no/such/folder/codes.ini: "}},
      {"the textures cannot be copied",
       [](Program& p) { writeText(p.textures, "a file where the folder goes"); }, 2,
       {"textures: could not copy " + std::string("%u") + "/Load/Textures/GKVE7Q/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    // Runs after the constructor has filled the folder and before the program starts, so it can
    // remove files or change env.
    c.setUp(p);
    const auto r = p.run("--import-dolphin");
    EXPECT_EQ(r.status, c.status) << r.log;
    // A copy, because the marks are replaced in it. The table is built before Program has its
    // folder, so the paths can only be filled in here.
    for (std::string line : c.lines) {
      if (auto i = line.find("%c"); i != std::string::npos) line.replace(i, 2, p.card);
      if (auto i = line.find("%u"); i != std::string::npos) line.replace(i, 2, p.user);
      if (auto i = line.find("%d"); i != std::string::npos) line.replace(i, 2, p.dir.path());
      EXPECT_NE(at(r.log, line), std::string::npos) << line << "\n" << r.log;
    }
  }
}

// No Dolphin at all: no user folder and no Sys folder (the machine's own
// Sys folder moved out of sight).
TEST(ImportCommandLine, DolphinNotFound) {
  qvtest::TempDir dir("qv_import_cli");
  // Calls importCommandLine in a child and does not start the program, because the Sys folder
  // candidates can only be replaced from inside the process.
  auto r = qvtest::runChild([&] {
    setenv("J5_DOLPHIN_DIR", "", 1);
    setenv("J5_CODES", (dir / "codes.ini").c_str(), 1);
    dolphinSetSysCandidatesForTest({dir / "none"});
    _exit(importCommandLine("save"));
  });
  // 1 is kept apart from the 0 of a run that finds nothing to import and the 2 of a failed write.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(qvtest::stripStamps(r.err).find("Dolphin was not found (set J5_DOLPHIN_DIR to its User folder)\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace rt::mods
