// Reading codes.ini: sections and lists, names and creators, notes, lines and
// comments, merging by kind and name, and what each code is classified as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codes_support.h"
#include "mods/codes/codes.h"

namespace rt::mods {
namespace {

using codestest::describe;

// Starts from an empty list, so what comes back is what this one text gives. parseCodeIni itself
// merges into the list it is handed, and a test that needs a list filled beforehand must call it
// directly.
std::vector<Code> parse(const std::string& text) {
  std::vector<Code> codes;
  parseCodeIni(text, codes);
  return codes;
}

// Builds a code by hand and does not classify it: runnable, why, creator, notes and remarks keep
// the defaults of Code. The tables use it for the wanted result, and the classification test uses
// it as the input to classifyCode.
Code code(u32 kind, std::string name, std::vector<std::string> lines, bool enabled = false) {
  Code c;
  c.kind = kind;
  c.name = std::move(name);
  c.lines = std::move(lines);
  c.enabled = enabled;
  return c;
}

// Each row is a whole codes.ini text and the codes it must give. An empty want says that nothing
// may be read, as for [gecko] and "[Gecko ]", where the case or a space before the bracket makes
// it another section.
TEST(CodesIni, SectionsNamesAndLines) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<Code> want;  // runnable and why are the classification's (below)
  };
  // Takes the code by value and hands the changed copy back, so that a row can wrap code() in
  // place inside the initializer list.
  auto withCreator = [](Code c, const char* creator) {
    c.creator = creator;
    return c;
  };
  auto withNotes = [](Code c, const char* notes) {
    c.notes = notes;
    return c;
  };
  // Two rows need a slow read. "[OnFrame\n$\n*h\n*\n*  \n*i" opens its section without the closing
  // bracket, gives a code with an empty name, and its last line counts though no line break ends
  // it; the notes are "h i" with one space, as blank notes are skipped before joining. In the
  // switching row, "$ Both" is trimmed to match "$Both", then the disabled list that follows turns
  // it off again, while "not a name" lacks the $ and is ignored.
  const Case cases[] = {
      {"a Gecko creator in brackets", "[Gecko]\n$Infinite ammo [someone]\n04123456 00000064\n",
       {withCreator(code(kGecko, "Infinite ammo", {"04123456 00000064"}), "someone")}},
      {"brackets stay in an Action Replay name", "[ActionReplay]\n$Infinite ammo [someone]\n04123456 00000064\n",
       {code(kActionReplay, "Infinite ammo [someone]", {"04123456 00000064"})}},
      {"an unclosed bracket takes the rest", "[Gecko]\n$Name [Open ended \n04000000 00000000\n",
       {withCreator(code(kGecko, "Name", {"04000000 00000000"}), "Open ended")}},
      {"lines trimmed, CRLF and blank lines dropped",
       "\r\n  [OnFrame]\r\n\t$ Patch one \r\n  0x80001234:dword:0x1  \r\n\r\n",
       {code(kOnFrame, "Patch one", {"0x80001234:dword:0x1"})}},
      {"notes joined by one space", "[Gecko]\n$N\n* first  \n04000000 00000001\n*second\n",
       {withNotes(code(kGecko, "N", {"04000000 00000001"}), "first second")}},
      {"empty note lines add nothing", "[OnFrame\n$\n*h\n*\n*  \n*i",
       {withNotes(code(kOnFrame, "", {}), "h i")}},
      {"lines before the first header and before the first code are not codes",
       "04000000 00000001\n$Stray\n[Gecko]\n04000000 00000002\n*no code yet\n$Real\n04000000 00000003\n",
       {code(kGecko, "Real", {"04000000 00000003"})}},
      {"every header ends a code; other sections are read past",
       "[Gecko]\n$A\n04000000 00000001\n[Video_Settings]\n04000000 00000002\n$Not a code\n[Gecko]\n04000000 00000003\n",
       {code(kGecko, "A", {"04000000 00000001"})}},
      {"section names are exact", "[gecko]\n$A\n04000000 00000001\n[Gecko ]\n$B\n04000000 00000001\n", {}},
      {"two codes of one name: one entry, the second's lines",
       "[Gecko]\n$Same\n04000000 00000001\n$Same\n04000000 00000002\n",
       {code(kGecko, "Same", {"04000000 00000002"})}},
      {"the same name in two kinds is two codes", "[Gecko]\n$Same\n04000000 00000001\n[ActionReplay]\n$Same\n04000000 00000001\n",
       {code(kGecko, "Same", {"04000000 00000001"}), code(kActionReplay, "Same", {"04000000 00000001"})}},
      {"the enabled list switches codes on, the disabled list off again",
       "[Gecko]\n$On\n04000000 00000001\n$Both\n04000000 00000001\n$Off\n04000000 00000001\n"
       "[Gecko_Enabled]\n$On\n$ Both\nnot a name\n[Gecko_Disabled]\n$Both\n",
       {code(kGecko, "On", {"04000000 00000001"}, true), code(kGecko, "Both", {"04000000 00000001"}),
        code(kGecko, "Off", {"04000000 00000001"})}},
      {"a list of one kind does not switch another kind",
       "[Gecko]\n$X\n04000000 00000001\n[ActionReplay]\n$X\n04000000 00000001\n[ActionReplay_Enabled]\n$X\n",
       {code(kGecko, "X", {"04000000 00000001"}), code(kActionReplay, "X", {"04000000 00000001"}, true)}},
      {"achievement-verified lists switch nothing",
       "[OnFrame]\n$P\n0x80001000:byte:0x1\n[OnFrame_RetroAchievements_Verified]\n$P\n",
       {code(kOnFrame, "P", {"0x80001000:byte:0x1"})}},
  };
  for (const Case& c : cases) {
    std::vector<Code> got = parse(c.text);
    // parse has classified these codes, the wanted ones come from code() and were never
    // classified. Both fields are set to one fixed state here, so that a row about names or lines
    // does not fail over a note on the address it writes to.
    for (Code& g : got) {  // compared apart below
      g.runnable = true;
      g.why.clear();
    }
    EXPECT_EQ(describe(got), describe(c.want)) << c.what;
  }
}

// A remark is kept beside the lines with the index of the line it stands above: "# main.dol" comes
// before lines[0] and gets 0, "# leon.rel" comes after one line was read and gets 1. Those indexes
// are what lets a remark go back to its place when the code is written out.
TEST(CodesIni, CommentsInsideACodeAreNoLinesOfIt) {
  // As Dolphin ships some of its patches: a comment above each line.
  std::vector<Code> got = parse(
      "[OnFrame]\n$Fix audio issues\n# main.dol\n0x8055ACBC:dword:0x60000000:0x4BAA8445\n# leon.rel\n"
      "0x8055AB54:dword:0x60000000:0x4BAA85AD\n[OnFrame_Enabled]\n$Fix audio issues\n");
  // An ASSERT, not an EXPECT: it leaves the test at once, so the lines below never index an empty
  // list.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lines,
            (std::vector<std::string>{"0x8055ACBC:dword:0x60000000:0x4BAA8445", "0x8055AB54:dword:0x60000000:0x4BAA85AD"}));
  EXPECT_EQ(got[0].remarks, (std::vector<Remark>{{0, "# main.dol"}, {1, "# leon.rel"}}));
  // Had a remark been taken for a patch line, classification would refuse the code as unreadable.
  // The reason is streamed so that a failure shows it.
  EXPECT_TRUE(got[0].runnable) << got[0].why;
  EXPECT_TRUE(got[0].enabled);
}

TEST(CodesIni, MergingIntoAListKeepsItsSwitches) {
  std::vector<Code> list;
  // After this call A is on and B is off, which is the state the second call has to work on.
  parseCodeIni("[Gecko]\n$A\n04000000 00000001\n$B\n04000000 00000001\n[Gecko_Enabled]\n$A\n", list);
  // A second file: A's lines change, its state stays; C is new; the second
  // file's list reaches B, which it does not hold.
  parseCodeIni("[Gecko]\n$A\n04000000 00000002\n$C\n04000000 00000003\n[Gecko_Enabled]\n$B\n", list);
  // Three and not four: the second A goes into the entry that is there, by kind and name, and C is
  // added at the end. The checks below rely on that order.
  ASSERT_EQ(list.size(), 3u);
  // The line is replaced, not added to, and A stays on although the second file's enabled list
  // does not name it. Being left out of a list switches nothing off.
  EXPECT_EQ(describe(list[0]), describe(code(kGecko, "A", {"04000000 00000002"}, true)));
  // B keeps the line from the first call, since the second text has no such code, only its name in
  // the enabled list.
  EXPECT_EQ(describe(list[1]), describe(code(kGecko, "B", {"04000000 00000001"}, true)));
  EXPECT_EQ(describe(list[2]), describe(code(kGecko, "C", {"04000000 00000003"})));
}

// Calls classifyCode on bare lines, without any ini text, so a failure here is one of
// classification and not of parsing.
TEST(CodesIni, Classification) {
  // The common end of the note; a row puts the sentence with the address, in eight hex digits,
  // before it. The texts are compared whole, so a change of wording in the classifier has to be
  // made here too.
  const std::string change = ": the functions it changes run in Quorvane's interpreter, which is slower than the "
                             "recompiled code.";
  struct Case {
    u32 kind;
    std::vector<std::string> lines;
    bool runnable;
    // The reason for the refusal when runnable is false. When it is true, this is a note on how
    // the code will run, or empty if there is nothing to tell.
    std::string why;
  };
  // Addresses are worked out line by line. 04010000 adds 010000 to the starting base 80000000,
  // giving 80010000; after E0000000 80010000 the base is 80010000, so 04000010 gives 80010010. A
  // base read from memory is unknown and a write through it gets no note, yet C6004000 still names
  // 80004000 after one. Carried data is skipped by size: 9 bytes after 06100000 fill two lines of
  // 8, so the 8A000000 there is no code type. Code ranges exclude their end: 800017FF is code,
  // 80001800 is not.
  const Case cases[] = {
      // Lines as such.
      {kGecko, {}, false, "The code has no lines."},
      {kGecko, {"0412 3456 0000 0064"}, true, ""},
      {kGecko, {"04123456 000064"}, false, "Unreadable code lines."},
      {kGecko, {"04123456 0000006G"}, false, "Unreadable code lines."},
      {kGecko, {"04123456 00000064", "04123456 000000640"}, false, "Unreadable code lines."},
      {kActionReplay, {"ABCD-EFGH-IJKL"}, false,
       "Encrypted or unreadable Action Replay code (enter it decrypted, as Dolphin stores it)."},
      // Gecko types: the first byte as written is named.
      {kGecko, {"8A000000 00000000"}, false, "It uses Gecko code type 8A, which Quorvane does not support."},
      {kGecko, {"8B000000 00000000"}, false, "It uses Gecko code type 8B, which Quorvane does not support."},
      {kGecko, {"0A000000 00000000"}, false, "It uses Gecko code type 0A, which Quorvane does not support."},
      {kGecko, {"46000000 00000000"}, false, "It uses Gecko code type 46, which Quorvane does not support."},
      {kGecko, {"F2000000 00000000"}, false, "It uses Gecko code type F2, which Quorvane does not support."},
      {kGecko, {"1C000000 00000000"}, false, "It uses Gecko code type 1C, which Quorvane does not support."},
      {kGecko, {"21000000 00000000", "31000000 00000000", "E2000001 00000000", "F0000000 00000000"}, true, ""},
      // Writes into the game's code, by the base address.
      {kGecko, {"04010000 00000001"}, true, "It changes the game's code at 80010000" + change},
      {kGecko, {"04100000 00000001"}, true, ""},  // data
      {kGecko, {"14010000 00000001"}, true, ""},  // through the pointer: not known
      {kGecko, {"E0000000 80010000", "04000010 00000001"}, true, "It changes the game's code at 80010010" + change},
      {kGecko, {"40000000 80100000", "04000000 00000001"}, true, ""},  // a base read from memory
      {kGecko, {"42000000 80010000", "04000000 00000001"}, true, "It changes the game's code at 80010000" + change},
      {kGecko, {"42100000 00010000", "04000000 00000001"}, true, "It changes the game's code at 80010000" + change},
      {kGecko, {"42010000 00010000", "04000000 00000001"}, true, ""},  // base + ba: not known
      {kGecko, {"C0000000 00000001", "4E800020 00000000"}, true,
       "It runs PowerPC code of its own every frame (in Quorvane's interpreter)."},
      {kGecko, {"C2100000 00000001", "60000000 00000000"}, true, "It changes the game's code at 80100000" + change},
      {kGecko, {"40000000 80100000", "C6004000 80001800"}, true, "It changes the game's code at 80004000" + change},
      // The first note stays; a refusal after it replaces it.
      {kGecko, {"04004000 00000001", "04010000 00000001"}, true, "It changes the game's code at 80004000" + change},
      {kGecko, {"04004000 00000001", "8C000000 00000000"}, false,
       "It uses Gecko code type 8C, which Quorvane does not support."},
      // Lines a code carries are not read as codes.
      {kGecko, {"06100000 00000009", "8A8A8A8A 8A8A8A8A", "8A000000 00000000"}, true, ""},
      {kGecko, {"08100000 00000000", "8A000000 00000004"}, true, ""},
      {kGecko, {"C2100000 00000002", "8A000000 00000000", "04010000 00000000"}, true,
       "It changes the game's code at 80100000" + change},
      {kGecko, {"06100000 FFFFFFFF"}, true, ""},  // carries more than it has: no wrap
      // Action Replay.
      {kActionReplay, {"00000000 60000000"}, false, "It uses an Action Replay zero code Quorvane does not support."},
      {kActionReplay, {"00000000 A0000000"}, false, "It uses an Action Replay zero code Quorvane does not support."},
      {kActionReplay, {"00000000 80100000", "00004000 00000000", "04010000 00000000"}, true,
       "It changes the game's code at 80010000" + change},
      {kActionReplay, {"00000000 40000000", "02010000 00000001"}, true, "It changes the game's code at 80010000" + change},
      {kActionReplay, {"48010000 00000001"}, true, ""},  // a conditional reads only
      {kActionReplay, {"04100000 00000001", "0A123456 00000001"}, true, ""},
      // OnFrame: the address as written.
      {kOnFrame, {"0x80101234:DWORD:0x12345678"}, true, ""},
      {kOnFrame, {"80101234:byte:FF:1"}, true, ""},
      {kOnFrame, {"0x80001234:dword"}, false, "Unreadable patch line: 0x80001234:dword"},
      {kOnFrame, {"0x80001234:qword:0x1"}, false, "Unreadable patch line: 0x80001234:qword:0x1"},
      {kOnFrame, {"0x80001234:word:0x1:0x2:0x3"}, false, "Unreadable patch line: 0x80001234:word:0x1:0x2:0x3"},
      {kOnFrame, {"0x80001234:word:"}, false, "Unreadable patch line: 0x80001234:word:"},
      {kOnFrame, {"0x8000 1234:word:1"}, false, "Unreadable patch line: 0x8000 1234:word:1"},
      {kOnFrame, {"0xC0010000:word:0x1"}, true, "It changes the game's code at C0010000" + change},
      {kOnFrame, {"0x7F0080EC:word:0x1"}, true, "It changes the game's code at 7F0080EC" + change},
      {kOnFrame, {"0x800017FF:byte:0x1", "0x80001800:byte:0x1"}, true,
       "It changes the game's code at 800017FF" + change},
      {kOnFrame, {"0x80001800:byte:0x1", "0x80003100:byte:0x1"}, true,
       "It changes the game's code at 80003100" + change},
  };
  for (const Case& c : cases) {
    Code x = code(c.kind, "x", c.lines);
    // Works on the code in place, setting runnable and why.
    classifyCode(x);
    // The rows have no label of their own, so the kind and the lines are joined into one to tell
    // which row failed.
    std::string what = std::to_string(c.kind);
    for (const std::string& l : c.lines) what += " / " + l;
    EXPECT_EQ(x.runnable, c.runnable) << what;
    EXPECT_EQ(x.why, c.why) << what;
  }
}

// classifyCode is not called here: the results must already be there when parseCodeIni returns.
// "000064" has six digits where eight are needed, so Bad is refused, but it stays in the list with
// its reason, and Good after it is not affected.
TEST(CodesIni, ParsingClassifiesWhatItReads) {
  std::vector<Code> got = parse("[Gecko]\n$Bad\n04123456 000064\n$Good\n04123456 00000064\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].runnable);
  EXPECT_EQ(got[0].why, "Unreadable code lines.");
  EXPECT_TRUE(got[1].runnable);
}

// The description is put together from the kind, " by " and the creator if there is one, the notes
// after a colon, and then the classification's note. A full stop is added only where a sentence
// follows: "Needs a fix" gets one before the note, "Fixes it!" already ends, and "Gives ammo" with
// nothing after it stays as written. Without notes the kind alone is closed with a full stop.
TEST(CodesIni, MenuDescriptions) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"[Gecko]\n$A [Someone]\n*Gives ammo\n04100000 00000001\n", "Gecko code by Someone: Gives ammo"},
      {"[ActionReplay]\n$A\n04100000 00000001\n", "Action Replay code."},
      {"[OnFrame]\n$A\n*Fixes it!\n0x80010000:word:0x1\n",
       "Patch: Fixes it! It changes the game's code at 80010000: the functions it changes run in Quorvane's "
       "interpreter, which is slower than the recompiled code."},
      {"[OnFrame]\n$A\n0x80010000:word:0x1\n",
       "Patch. It changes the game's code at 80010000: the functions it changes run in Quorvane's interpreter, which "
       "is slower than the recompiled code."},
      {"[Gecko]\n$A\n*Needs a fix\nC0000000 00000001\n4E800020 00000000\n",
       "Gecko code: Needs a fix. It runs PowerPC code of its own every frame (in Quorvane's interpreter)."},
      // A code that cannot run shows its reason apart; the description stays plain.
      {"[Gecko]\n$A\n*Broken\n8A000000 00000000\n", "Gecko code: Broken"},
  };
  for (const Case& c : cases) {
    std::vector<Code> got = parse(c.text);
    // Ends the whole test at the first text that does not give exactly one code, as got[0] below
    // needs one; the rows after it are then not tried.
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(codeDescription(got[0]), c.want) << c.text;
  }
}

}  // namespace
}  // namespace rt::mods
