// codes.ini on disk: where it is, loading it, switching and merging codes,
// the layout a rewrite gives it, what a rewrite keeps (comments, other
// sections, lists, hand edits made while the program runs), and writes that
// fail or are cut short. Each case runs in a child: the list is the
// process's own.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "child.h"
#include "child_log.h"
#include "codes_support.h"
#include "mods/codes/codes.h"
#include "runtime/base/userdir.h"
#include "tempdir.h"

namespace rt::mods {
namespace {

using codestest::describe;
using codestest::readFile;
using codestest::writeFile;

// The rewrite tests compare whole files, so this has to match the top of a rewritten file byte for
// byte. It ends in one newline. The blank line before a section belongs to the expected text that
// follows it, as in "\n[Gecko]".
const std::string kHeader =
    "# Quorvane cheat codes, in Dolphin's GameSettings format: Gecko codes under [Gecko], decrypted\n"
    "# Action Replay codes under [ActionReplay], patches (0x80001234:dword:0x12345678) under\n"
    "# [OnFrame]; each enabled code's $name under the matching _Enabled section. The in-game menu\n"
    "# (F1, MODS) switches them; Quorvane applies the enabled ones every frame.\n";

// What the body does to the code list or the environment ends with the child. The parent sees only
// the returned log and the files left on disk, so the expectations outside a body use those two.
std::string run(const std::function<void()>& body) { return modstest::childLog(body); }

// The file and J5_CODES have to be in place before codesInit, which reads both. The variable stays
// set for the rest of the body, so later switches and merges write to the same path.
void useFile(const std::string& path, const std::string& text) {
  writeFile(path, text);
  qvtest::setEnv("J5_CODES", path.c_str());
  codesInit();
}

// Used inside a child in place of the EXPECT macros. _exit ends the process at once and runs no
// destructors. Each check in a body has its own code, so the exit status tells which one failed.
void check(bool ok, int code) {
  if (!ok) _exit(code);
}

TEST(CodesFile, WhereItIs) {
  qvtest::TempDir dir("codes");
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    std::string want;
  };
  const std::string user = dir.path() + "/data/Quorvane/codes.ini";
  // Together the cases fix the precedence. J5_CODES decides whenever it is set, an empty value
  // meaning no file. Next, a sign of automation means no file. Otherwise it is the user folder.
  // J5_INPUT counts by being set at all, while J5_HEADLESS=0 does not count.
  const Case cases[] = {
      {"the user folder", {}, user},
      {"J5_CODES names it", {{"J5_CODES", "/x/my codes.ini"}}, "/x/my codes.ini"},
      {"J5_CODES empty: none", {{"J5_CODES", ""}}, ""},
      {"automated: none", {{"J5_HEADLESS", "1"}}, ""},
      {"J5_HEADLESS=0 is no automation", {{"J5_HEADLESS", "0"}}, user},
      {"automated by background", {{"J5_BACKGROUND", "1"}}, ""},
      {"J5_INPUT, even empty", {{"J5_INPUT", ""}}, ""},
      {"J5_CODES wins over automation", {{"J5_HEADLESS", "1"}, {"J5_CODES", "/y/c.ini"}}, "/y/c.ini"},
  };
  for (const Case& c : cases) {
    std::string log = run([&] {
      // Cleared first, so that variables set on the machine running the tests cannot change a
      // case.
      for (const char* v : {"J5_CODES", "J5_HEADLESS", "J5_BACKGROUND", "J5_INPUT", "XDG_DATA_HOME"})
        qvtest::setEnv(v, nullptr);
      qvtest::setEnv("HOME", dir.path().c_str());
      qvtest::setEnv("XDG_DATA_HOME", (dir.path() + "/data").c_str());
      // Applied after the clearing and the defaults, so a case's own variables have the last word.
      for (auto [k, v] : c.env) qvtest::setEnv(k, v);
      // Has to come after the last setEnv, so that codesPath works from this case's environment.
      userDirResetForTest();
      fprintf(stderr, "path=%s\n", codesPath().c_str());
    });
    // The whole log is compared, so this also holds codesPath to logging nothing itself.
    EXPECT_EQ(log, "path=" + c.want + "\n") << c.what;
  }
}

TEST(CodesFile, LoadingSaysWhatRunsAndWhatCannot) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  std::string log = run([&] {
    useFile(path,
            "[Gecko]\n$Runs\n04100000 00000001\n$Broken\n8A000000 00000000\n$Off\n04100000 00000001\n"
            "[Gecko_Enabled]\n$Runs\n$Broken\n");
    // The code that cannot run stays in the list with the other two.
    check(codesSnapshot().size() == 3, 1);
  });
  // Two codes stand under [Gecko_Enabled], but the count says 1: a code that cannot run is not
  // counted as enabled. Its warning comes before the summary line.
  EXPECT_EQ(log,
            "code 'Broken' is enabled but cannot run here: It uses Gecko code type 8A, which Quorvane does not "
            "support.\n3 codes from " +
                path + " (1 enabled)\n");

  // No file: nothing read, nothing said, and the list stays as it was.
  log = run([&] {
    useFile(path, "[Gecko]\n$A\n04100000 00000001\n");
    qvtest::setEnv("J5_CODES", (dir.path() + "/missing.ini").c_str());
    codesInit();
    check(codesSnapshot().size() == 1, 1);
  });
  EXPECT_EQ(log, "1 codes from " + path + " (0 enabled)\n");

  // A file that cannot be read is said so.
  log = run([&] {
    // A directory gives a read error for every user, root included, whom file permissions would
    // not stop.
    qvtest::setEnv("J5_CODES", dir.path().c_str());
    codesInit();
    check(codesSnapshot().empty(), 1);
  });
  EXPECT_EQ(log, "cannot read " + dir.path() + ": Is a directory\n");
}

TEST(CodesFile, ARewriteHasTheCanonicalLayout) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  run([&] {
    useFile(path,
            "[ActionReplay]\n$AR one\n04100000 00000001\n\n\n[Gecko]\n$Speed [Maker]\n*Runs fast\n*really\n"
            "04100000 3F800000\n[OnFrame]\n$Patch\n0x80100000:dword:0x1\n[Gecko_Enabled]\n$Speed\n");
    // Indexes follow the order of the file that was loaded, not the order of a rewrite: 0 is $AR
    // one here, though the rewrite puts the Gecko codes first.
    SaveResult r = setCodeEnabled(0, true);
    check(r.saved && r.reason.empty(), 1);
  });
  // Each kind is followed by its _Enabled section, which is written even when empty, as for
  // OnFrame. The two note lines become one, the extra blank lines go, and the enabled list holds
  // $Speed without its [Maker].
  EXPECT_EQ(readFile(path), kHeader +
                                "\n[Gecko]\n$Speed [Maker]\n*Runs fast really\n04100000 3F800000\n"
                                "\n[Gecko_Enabled]\n$Speed\n"
                                "\n[ActionReplay]\n$AR one\n04100000 00000001\n"
                                "\n[ActionReplay_Enabled]\n$AR one\n"
                                "\n[OnFrame]\n$Patch\n0x80100000:dword:0x1\n"
                                "\n[OnFrame_Enabled]\n");
}

TEST(CodesFile, ARewriteKeepsWhatTheProgramDoesNotUse) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  const std::string before =
      "# my own notes on these codes\n"
      "[Core]\nCPUThread = True\n"
      "[ActionReplay]\n# Add action replay cheats here.\n$Money\n# from a forum\n04100000 00000063\n*Lots\n"
      "[ActionReplay_Disabled]\n$Money\n$Elsewhere\n"
      "[ActionReplay_Enabled]\n$Money\n$Not here\n"
      "[ActionReplay_RetroAchievements_Verified]\n$Money\n";
  // The opening comment moves below the header, and [Core] moves behind the code sections. Within
  // $Money the note comes first, then the comment, then the code line. $Money leaves the disabled
  // list because it is switched on, while $Elsewhere and $Not here stay in their lists although no
  // code has those names.
  const std::string after = kHeader +
                            "# my own notes on these codes\n"
                            "\n[ActionReplay]\n# Add action replay cheats here.\n$Money\n*Lots\n# from a forum\n"
                            "04100000 00000063\n"
                            "\n[ActionReplay_Enabled]\n$Money\n$Not here\n"
                            "\n[ActionReplay_Disabled]\n$Elsewhere\n"
                            "\n[Core]\nCPUThread = True\n"
                            "\n[ActionReplay_RetroAchievements_Verified]\n$Money\n";
  std::string log = run([&] {
    useFile(path, before);
    std::vector<Code> codes = codesSnapshot();
    check(codes.size() == 1 && !codes[0].enabled, 1);  // the disabled list wins
    check(setCodeEnabled(0, true).saved, 2);
    check(readFile(path) == after, 3);
    // The file reads back as it was, and the next rewrite changes nothing.
    std::vector<Code> first = codesSnapshot();
    codesInit();
    check(describe(codesSnapshot()) == describe(first), 4);
    // The code is on already, so this is a pure rewrite. It would show a header added twice or a
    // comment that wanders a little further on each save.
    check(setCodeEnabled(0, true).saved, 5);
    check(readFile(path) == after, 6);
  });
  EXPECT_EQ(readFile(path), after) << log;
}

TEST(CodesFile, HandEditsDuringTheRunSurviveASwitch) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  std::string log = run([&] {
    useFile(path,
            "[Gecko]\n$A\n04100000 00000001\n$B\n04100000 00000002\n$Gone\n04100000 00000003\n$Mine\n"
            "04100000 00000004\n");
    // Puts Mine into the enabled list through the program itself. The list in memory and the
    // edited file then disagree about Mine, and the edit has to win.
    check(setCodeEnabled(3, true).saved, 1);
    // Meanwhile, in an editor: B gets new lines and is switched on, Mine is
    // switched off again, C is added, Gone is removed, a section and a
    // comment appear. Then the menu switches A on.
    writeFile(path,
              "[Gecko]\n$A\n04100000 00000001\n$B\n04100000 00000022\n$Mine\n04100000 00000004\n# new\n$C\n"
              "04100000 00000005\n[Gecko_Enabled]\n$B\n[Video_Settings]\nwide = 1\n");
    check(setCodeEnabled(0, true).saved, 2);
  });
  // Only the new switch, A, is carried over to what the file holds now. B keeps its edited line
  // ending in 22 and its enabled state, Mine stays off although memory had it on, and Gone does
  // not come back.
  EXPECT_EQ(readFile(path), kHeader +
                                "\n[Gecko]\n$A\n04100000 00000001\n$B\n04100000 00000022\n$Mine\n04100000 00000004\n"
                                "# new\n$C\n04100000 00000005\n"
                                "\n[Gecko_Enabled]\n$A\n$B\n"
                                "\n[Video_Settings]\nwide = 1\n")
      << log;
  // ... and the program runs what the file now says.
  log = run([&] {
    useFile(path, "[Gecko]\n$A\n04100000 00000001\n$B\n04100000 00000002\n");
    // Written behind the program's back: memory still holds two codes, with B's line ending in 02,
    // until the switch below reads the file again.
    writeFile(path, "[Gecko]\n$A\n04100000 00000001\n$B\n04100000 00000022\n$C\n04100000 00000005\n");
    check(setCodeEnabled(0, true).saved, 1);
    std::vector<Code> codes = codesSnapshot();
    check(codes.size() == 3, 2);
    check(codes[1].lines == std::vector<std::string>{"04100000 00000022"}, 3);
    check(codes[2].name == "C", 4);
  });
}

TEST(CodesFile, MergingReplacesByKindAndName) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  run([&] {
    // Two codes share the name A but differ in kind. The merge brings a Gecko A, so the Action
    // Replay one has to come through unchanged.
    useFile(path, "[Gecko]\n$A\n04100000 00000001\n[Gecko_Enabled]\n$A\n[ActionReplay]\n$A\n04100000 00000001\n");
    Code a;
    a.kind = kGecko;
    a.name = "A";
    a.lines = {"04100000 00000009"};
    a.enabled = false;
    Code b = a;
    b.name = "B";
    b.enabled = true;
    check(mergeCodes({a, b}).saved, 1);
    std::vector<Code> codes = codesSnapshot();
    // Two codes loaded plus two merged, less the one that was replaced, makes three.
    check(codes.size() == 3, 2);
    check(codes[0].lines == a.lines && !codes[0].enabled, 3);  // its state too
    // In memory a new code goes to the end, behind the Action Replay A. In the file it stands with
    // the other Gecko codes.
    check(codes[2].name == "B" && codes[2].enabled, 4);
  });
  EXPECT_EQ(readFile(path), kHeader +
                                "\n[Gecko]\n$A\n04100000 00000009\n$B\n04100000 00000009\n"
                                "\n[Gecko_Enabled]\n$B\n"
                                "\n[ActionReplay]\n$A\n04100000 00000001\n"
                                "\n[ActionReplay_Enabled]\n");
}

TEST(CodesFile, ChangesThatReachNoFileSaySo) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  const std::string text = "[Gecko]\n$A\n04100000 00000001\n";
  std::string log = run([&] {
    useFile(path, text);
    // An index past the end switches nothing and writes nothing.
    SaveResult r = setCodeEnabled(1, true);
    check(!r.saved && r.reason == "there is no code 1", 1);
    // No codes file in this run: the switch holds in memory only.
    qvtest::setEnv("J5_CODES", "");
    r = setCodeEnabled(0, true);
    check(!r.saved && r.reason == "there is no codes file in this run", 2);
    check(codesSnapshot()[0].enabled, 3);
    // A file that cannot be read is not replaced.
    qvtest::setEnv("J5_CODES", dir.path().c_str());
    // Even a merge of nothing reads the file first, and has to stop there when the read fails.
    r = mergeCodes({});
    check(!r.saved && r.reason == "cannot read " + dir.path() + " to keep what it holds: Is a directory", 4);
  });
  // Only the failed read is logged. The bad index and the run without a codes file are reported
  // through the reason alone.
  EXPECT_EQ(log, "1 codes from " + path + " (0 enabled)\ncannot read " + dir.path() +
                     " to keep what it holds: Is a directory\n");
  EXPECT_EQ(readFile(path), text);
}

TEST(CodesFile, AFullDiskLeavesTheOldFileAndSaysTheSwitchWasNotSaved) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  const std::string text = "[Gecko]\n$A\n04100000 00000001\n";
  std::string log = run([&] {
    useFile(path, text);
    // Files may not grow past 100 bytes from here: the rewrite fails half-way.
    signal(SIGXFSZ, SIG_IGN);
    // The old file is 29 bytes and fits, but kHeader alone is longer than 100, so every rewrite
    // runs into the limit.
    struct rlimit limit = {100, 100};
    check(setrlimit(RLIMIT_FSIZE, &limit) == 0, 1);
    SaveResult r = setCodeEnabled(0, true);
    check(!r.saved && r.reason == "cannot write " + path + ": File too large", 2);
    check(codesSnapshot()[0].enabled, 3);  // in effect for this run
  });
  EXPECT_EQ(log, "1 codes from " + path + " (0 enabled)\ncannot write " + path + ": File too large\n");
  EXPECT_EQ(readFile(path), text);
  size_t files = 0;
  // Counts the regular files in the folder. codes.ini is the one; a partly written file left
  // beside it would make two.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

TEST(CodesFile, AKillDuringAWriteLeavesTheOldFileWhole) {
  qvtest::TempDir dir("codes");
  const std::string path = dir / "codes.ini";
  std::string text = "[Gecko]\n";
  // Makes the file 56898 bytes long, so half of it is 28449. A rewrite holds all the codes and the
  // header as well, so it has to cross that limit.
  for (int i = 0; i < 2000; ++i) text += "$Code " + std::to_string(i) + "\n04100000 00000001\n";
  // Uses runChild and not run, because the test needs the signal that ended the child as well as
  // its log.
  auto r = qvtest::runChild([&] {
    useFile(path, text);
    // The kernel kills the process (SIGXFSZ) when a write passes half the
    // file's size: a kill in the middle of writing it.
    const rlim_t half = text.size() / 2;
    struct rlimit limit = {half, half};
    check(setrlimit(RLIMIT_FSIZE, &limit) == 0, 1);
    setCodeEnabled(0, true);
    // Reached only if the write did not kill the process. The child then ends without a signal,
    // and the check on r.signal fails.
    _exit(2);
  });
  EXPECT_EQ(r.signal, SIGXFSZ) << r.err;
  EXPECT_EQ(readFile(path), text);
  std::vector<Code> codes;
  parseCodeIni(readFile(path), codes);
  // Parsing the file again shows that all the codes are still there to be read, not only that the
  // bytes match.
  EXPECT_EQ(codes.size(), 2000u);
}

}  // namespace
}  // namespace rt::mods
