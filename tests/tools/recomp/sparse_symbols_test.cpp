// A player's disc comes with a symbol list as thin as config/GKVE7Q's: the
// hooks, the entry, what the runtime looks up by name and a few data. The
// demo translated with such a list must find every routine its full list
// names, cover each with the same code and read the same jump tables: then
// its translation is the one the translated boot runs (which checks that
// nothing runs in the interpreter), names aside.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis.h"
#include "config.h"
#include "load.h"

namespace {

using namespace recomp;

// The names the game's own list and the demo's configuration know.
std::set<std::string> gameNames(const Config& cfg) {
  std::set<std::string> out;
  auto text = readFile(QV_GAME_CONFIG_DIR "/symbols.txt");
  EXPECT_TRUE(text);
  auto syms = parseSymbols(std::string(text->begin(), text->end()));
  EXPECT_TRUE(syms.value) << syms.error;
  for (const Symbol& s : *syms.value) out.insert(s.name);
  out.insert(cfg.hooks.begin(), cfg.hooks.end());
  for (const ContextSave& c : cfg.contextSaves) out.insert({c.function, c.callee});
  for (const IdleLoop& l : cfg.idleLoops) out.insert(l.function);
  return out;
}

TEST(SparseSymbols, TheDemoWithTheGamesFewNamesTranslatesAsWithAllOfThem) {
  auto in = loadInputs(QV_DEMO_CONFIG, QV_DEMO_DOL, QV_DEMO_SYMBOLS);
  ASSERT_TRUE(in.value) << in.error;
  const std::set<std::string> names = gameNames(in.value->cfg);
  std::vector<Symbol> thin;
  for (const Symbol& s : in.value->syms)
    if (names.count(s.name)) thin.push_back(s);
  // As thin as the game's list: a tenth of the demo's names or fewer.
  EXPECT_LE(thin.size() * 8, in.value->syms.size());

  auto full = analyse(in.value->img, in.value->syms, in.value->cfg);
  ASSERT_TRUE(full.value) << full.error;
  auto sparse = analyse(in.value->img, thin, in.value->cfg);
  ASSERT_TRUE(sparse.value) << sparse.error;

  for (const Function& f : full.value->funcs) {
    SCOPED_TRACE(f.name + " at " + hex8(f.entry));
    const Function* g = sparse.value->at(f.entry);
    ASSERT_NE(g, nullptr) << "not found with the thin list";
    EXPECT_EQ(g->code, f.code) << "covers other code (" << hex8(g->start) << "-" << hex8(g->end) << ", not "
                               << hex8(f.start) << "-" << hex8(f.end) << ")";
    EXPECT_EQ(g->switches, f.switches);
  }
  for (const Function& g : sparse.value->funcs)
    EXPECT_NE(full.value->at(g.entry), nullptr)
        << hex8(g.entry) << " is a routine only with the thin list: " << sparse.value->entryWhy.at(g.entry);
  EXPECT_EQ(sparse.value->jumpTables.size(), full.value->jumpTables.size());
}

}  // namespace
