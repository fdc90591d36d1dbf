// Dolphin's own game settings as a corpus of real codes: every file parses
// into as many codes as it names, every code gets a verdict, and a rewrite
// through codes.ini gives back the same codes and keeps the file's other
// lines; a second rewrite changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "codes_support.h"
#include "mods/codes/codes.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;
using codestest::describe;
using codestest::readFile;

const char* const kCorpus = "/usr/share/games/dolphin-emu/sys/GameSettings";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos) out.push_back(line.substr(start));
  }
  return out;
}

// Codes a file names, counted the plain way: distinct "$" names per code
// section.
size_t namedCodes(const std::string& text) {
  std::set<std::string> names;
  std::string section;
  for (const std::string& line : linesOf(text)) {
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (line[0] == '$' && (section == "Gecko" || section == "ActionReplay" || section == "OnFrame")) {
      std::string name = line.substr(1);
      if (section == "Gecko") name = name.substr(0, name.find('['));
      name.erase(name.find_last_not_of(" \t") + 1);
      name.erase(0, name.find_first_not_of(" \t"));
      names.insert(section + ":" + name);
    }
  }
  return names.size();
}

TEST(DolphinCorpus, EveryFileParsesClassifiesAndRoundTrips) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << kCorpus << " is not here (Debian's dolphin-emu installs it)";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kCorpus))
    if (e.path().extension() == ".ini") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 1000u);

  // Written on a memory file system: 3,000 flushed rewrites.
  const std::string work = "/dev/shm/qv_corpus_" + std::to_string(getpid());
  fs::create_directories(work);
  const std::string path = work + "/codes.ini";
  auto r = qvtest::runChild([&] {
    qvtest::setEnv("J5_CODES", path.c_str());
    size_t kinds[kKinds] = {}, refused = 0, noted = 0, enabled = 0;
    std::map<std::string, size_t> reasons;
    for (const fs::path& file : files) {
      const std::string text = readFile(file);
      codestest::writeFile(path, text);
      codesInit();
      std::vector<Code> first = codesSnapshot();
      if (first.size() != namedCodes(text)) fprintf(stderr, "COUNT %s: %zu\n", file.c_str(), first.size());
      for (const Code& c : first) {
        ++kinds[c.kind];
        enabled += c.enabled;
        if (!c.runnable && c.why.empty()) fprintf(stderr, "NO REASON %s: %s\n", file.c_str(), c.name.c_str());
        if (!c.runnable) ++reasons[c.why.substr(0, 40)], ++refused;
        if (c.runnable && !c.why.empty()) ++noted;
      }
      if (!mergeCodes({}).saved) fprintf(stderr, "NOT SAVED %s\n", file.c_str());
      const std::string once = readFile(path);
      codesInit();
      // The rewrite groups the codes by kind.
      std::vector<Code> again = codesSnapshot();
      auto byKind = [](const Code& a, const Code& b) { return a.kind < b.kind; };
      std::stable_sort(first.begin(), first.end(), byKind);
      if (describe(again) != describe(first)) fprintf(stderr, "CHANGED %s\n", file.c_str());
      mergeCodes({});
      if (readFile(path) != once) fprintf(stderr, "NOT STABLE %s\n", file.c_str());
      // Every line but the notes (joined into one) is still in the file.
      std::set<std::string> kept;
      for (const std::string& l : linesOf(once)) kept.insert(l);
      for (const std::string& l : linesOf(text))
        if (l[0] != '*' && l[0] != '[' && !kept.count(l)) fprintf(stderr, "LOST %s: %s\n", file.c_str(), l.c_str());
    }
    fprintf(stderr, "TOTAL gecko %zu ar %zu onframe %zu enabled %zu refused %zu noted %zu\n", kinds[kGecko],
            kinds[kActionReplay], kinds[kOnFrame], enabled, refused, noted);
    for (auto& [why, n] : reasons) fprintf(stderr, "REASON %zu %s\n", n, why.c_str());
  });
  fs::remove_all(work);
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
  std::string problems, totals;
  std::istringstream log(r.err);
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("TOTAL", 0) == 0 || line.rfind("REASON", 0) == 0)
      totals += line + "\n";
    else if (line.find("codes from") == std::string::npos && line.find("cannot run here") == std::string::npos)
      problems += line + "\n";
  }
  EXPECT_EQ(problems, "");
  std::cout << totals;
  // Debian 12's package, counted with awk: 404 Gecko codes, 2,919 "$" lines
  // under [ActionReplay] (2,824 codes once the same name in one file is one
  // code), 95 OnFrame patches (and 47 names in their _Enabled lists).
  size_t gecko = 0, ar = 0, onframe = 0;
  ASSERT_EQ(sscanf(totals.c_str(), "TOTAL gecko %zu ar %zu onframe %zu", &gecko, &ar, &onframe), 3) << totals;
  EXPECT_NEAR(double(gecko), 404, 40);
  EXPECT_NEAR(double(ar), 2824, 280);
  EXPECT_NEAR(double(onframe), 95, 10);
}

}  // namespace
}  // namespace rt::mods
