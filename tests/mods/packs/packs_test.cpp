// Which folders are texture packs: under a textures root, and the folder a
// player points at. Real folders in a scratch directory.
#include "mods/packs/packs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "env_scope.h"
#include "tempdir.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, as opening a file for writing does not create them.
void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

// A tree from a list of paths: a trailing "/" makes a folder, "@target"
// after a name a link to a folder of the root.
void lay(const std::string& root, const std::vector<std::string>& entries) {
  // Entries are laid in order. "GKVE7Q@Real" makes GKVE7Q a link to the root's Real, which an
  // earlier entry should have made. An entry must not be empty, as its last character is looked
  // at.
  for (const std::string& e : entries) {
    if (const size_t at = e.find('@'); at != std::string::npos)
      fs::create_directory_symlink(root + "/" + e.substr(at + 1), root + "/" + e.substr(0, at));
    else if (e.back() == '/')
      fs::create_directories(root + "/" + e);
    else
      touch(root + "/" + e);
  }
}

TEST(PackFolders, TheIdFolderFirstThenEveryTopFolderWithAMarker) {
  struct Case {
    const char* what;
    std::vector<std::string> tree;
    std::vector<std::string> packs;  // below the root
  };
  // Each tree is laid in a fresh root. The expected names are in the order of the result, except
  // that two marker folders may come either way round.
  const Case cases[] = {
      {"GKVE7Q and GKV both there: the full ID wins", {"GKVE7Q/", "GKV/"}, {"GKVE7Q"}},
      {"GKV alone", {"GKV/tex1_a.png"}, {"GKV"}},
      {"a marker at any depth names its top folder; one in the root names none",
       {"MyPack/sub/deep/GKV.txt", "all.txt"},
       {"MyPack"}},
      {"markers in any case, two in one pack: listed once", {"MyPack/ALL.TXT", "MyPack/x/gkve7q.txt"}, {"MyPack"}},
      {"a marker inside the ID folder adds no second entry", {"GKVE7Q/GKVE7Q.txt", "GKVE7Q/sub/all.txt"}, {"GKVE7Q"}},
      {"a marker folder named like a marker file is no marker", {"Pack/all.txt/", "Pack/all.txt.bak"}, {}},
      {"the ID folder as a link to a marked folder: one folder, listed once",
       {"Real/all.txt", "GKVE7Q@Real"},
       {"GKVE7Q"}},
      {"folders differing in case are two folders here", {"MyPack/all.txt", "mypack/GKV.txt"}, {"MyPack", "mypack"}},
      {"nothing marked", {"Other/tex1_a.png", "notes.txt"}, {}},
  };
  for (const Case& c : cases) {
    qvtest::TempDir dir("qv_packs");
    const std::string root = dir / "textures";
    fs::create_directories(root);
    lay(root, c.tree);
    // The root is passed with a separator at its end here and without one in the closed-folder
    // test; the paths that come back have a single separator in both.
    std::vector<std::string> got = packFolders(root + "/");
    std::vector<std::string> want;
    for (const std::string& p : c.packs) want.push_back(root + "/" + p);
    // Marker folders come in the walk's order, which the folder listing decides.
    if (got.size() > 1 && want.size() > 1 && got[0] != want[0]) std::swap(want[0], want[1]);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(PackFolders, ARootThatIsNoFolderHasNoPacks) {
  qvtest::TempDir dir("qv_packs");
  // A plain file in the place of the root must give an empty list just as a missing path does, and
  // so must an empty string.
  touch(dir / "file");
  EXPECT_TRUE(packFolders(dir / "missing").empty());
  EXPECT_TRUE(packFolders(dir / "file").empty());
  EXPECT_TRUE(packFolders("").empty());
}

TEST(PackFolders, AFolderThatMayNotBeOpenedIsPassedOver) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  qvtest::TempDir dir("qv_packs");
  const std::string root = dir / "textures";
  lay(root, {"Closed/inner/all.txt", "Open/GKV.txt"});
  // The marker below Closed is there but cannot be reached. The walk has to go on to Open and not
  // stop or throw at the folder it may not enter.
  fs::permissions(root + "/Closed", fs::perms::none);
  EXPECT_EQ(packFolders(root), std::vector<std::string>{root + "/Open"});
  // Puts the rights back so that the scratch directory can be cleared. The check above is an
  // EXPECT, which lets the test get here even when it fails.
  fs::permissions(root + "/Closed", fs::perms::owner_all);
}

TEST(TextureFolderKind, WhatTheChosenFolderHolds) {
  qvtest::TempDir dir("qv_kind");
  const std::string d = dir.path();
  lay(d, {"games/GKV/", "lower/gkve7q/", "Holder/GKVE7Q/", "Holder/GKV/", "Older/GKV/", "Other/tex1_a.png", "file"});
  struct Case {
    std::string folder;
    int kind;
    std::string load;
  };
  // Kind 0 is no folder, 1 a folder that is itself named by the ID, 2 one that holds such a
  // folder, and 3 any other folder. Holder has both ID folders and the full ID wins; Older has
  // only the short one. For kind 1 a "." in the path is dropped, and the name keeps the case it
  // was given in.
  const Case cases[] = {
      {"", 0, "-"},
      {d + "/missing", 0, "-"},
      {d + "/file", 0, "-"},
      {d + "/games/GKV/", 1, d + "/games/GKV"},  // the separator is not the name
      {d + "/games/./GKV", 1, d + "/games/GKV"},
      {d + "/lower/gkve7q", 1, d + "/lower/gkve7q"},
      {d + "/Holder", 2, d + "/Holder/GKVE7Q"},
      {d + "/Older/", 2, d + "/Older/GKV"},
      {d + "/Other", 3, d + "/Other"},
      {"/", 3, "/"},
  };
  for (const Case& c : cases) {
    // The "-" must survive for kind 0, which shows that the output is written only when there is a
    // folder to load.
    std::string load = "-";
    EXPECT_EQ(textureFolderKind(c.folder, &load), c.kind) << c.folder;
    EXPECT_EQ(load, c.load) << c.folder;
  }
  // The output pointer may be left out; the kind is the same without it.
  EXPECT_EQ(textureFolderKind(d + "/Holder"), 2) << "no output asked for";
}

TEST(FindFileIn, TheNameInAnyCase) {
  qvtest::TempDir dir("qv_find");
  // The "/" at the end makes pack/button_b.png a folder, so a search that looked at names alone
  // would wrongly find it.
  lay(dir.path(), {"pack/a/Button_A.PNG", "pack/b/other.png", "pack/button_b.png/"});
  // The result carries the name as it is on the disk, not as it was asked for, so it can be opened
  // where case matters.
  EXPECT_EQ(findFileIn(dir / "pack", "button_a.png"), dir / "pack/a/Button_A.PNG");
  EXPECT_EQ(findFileIn(dir / "pack", "button_b.png"), "") << "a folder of that name is no file";
  EXPECT_EQ(findFileIn(dir / "pack", "missing.png"), "");
  EXPECT_EQ(findFileIn(dir / "missing", "other.png"), "");
}

TEST(TexturesDir, TheUserFoldersTextures) {
  qvtest::TempDir dir("qv_texdir");
  modstest::EnvScope env;
  // Set through EnvScope and not with setenv alone, because the user folder has to be worked out
  // again before texturesDir() sees the change.
  env.set("XDG_DATA_HOME", dir.path().c_str());
  EXPECT_EQ(texturesDir(), dir / "Quorvane/textures/");
}

}  // namespace
}  // namespace rt::mods
