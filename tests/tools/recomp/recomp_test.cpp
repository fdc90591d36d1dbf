// The translator's loader, configuration, analysis and emitter on small
// hand-made executables.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "analysis.h"
#include "config.h"
#include "emit.h"
#include "image.h"
#include "ppc/forms.h"

namespace {

using namespace recomp;

constexpr u32 kBase = 0x80003100;
constexpr u32 kBlr = 0x4E800020;
u32 li(u32 r, u32 v) { return 0x38000000 | r << 21 | (v & 0xFFFF); }
u32 b(u32 from, u32 to) { return 0x48000000 | ((to - from) & 0x03FFFFFC); }
u32 bl(u32 from, u32 to) { return b(from, to) | 1; }
u32 beq(u32 from, u32 to) { return 0x41820000 | ((to - from) & 0xFFFC); }
u32 cmpwi(u32 r, u32 v) { return 0x2C000000 | r << 16 | (v & 0xFFFF); }
u32 at(int i) { return kBase + 4 * u32(i); }

Image image(std::vector<u32> code, std::vector<u32> data = {}, u32 entry = kBase) {
  Image img;
  Segment c;
  c.addr = kBase;
  c.code = true;
  for (u32 w : code) c.bytes.insert(c.bytes.end(), {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)});
  img.segments.push_back(c);
  if (!data.empty()) {
    Segment d;
    d.addr = 0x80100000;
    for (u32 w : data) d.bytes.insert(d.bytes.end(), {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)});
    img.segments.push_back(d);
  }
  img.entry = entry;
  return img;
}

Symbol fnSym(const char* name, u32 addr) { return {name, ".text", addr, 4, true}; }

std::vector<u32> entriesOf(const Program& p) {
  std::vector<u32> out;
  for (const Function& f : p.funcs) out.push_back(f.entry);
  return out;
}

TEST(Analysis, EntriesComeFromTheEntryCallsSymbolsAndCodePointersInData) {
  Image img =
      image({bl(at(0), at(3)), kBlr, kBlr, li(3, 1), kBlr, li(4, 2), kBlr}, {at(2), at(4), 0x12345678, at(5) + 1});
  Config cfg;
  cfg.entries = {at(6)};
  auto p = analyse(img, {}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  // at(2) follows a blr; at(4) follows an li, so it is not taken; at(6) is
  // listed in the config; at(5)+1 is not aligned.
  EXPECT_EQ(entriesOf(*p.value), (std::vector<u32>{at(0), at(2), at(3), at(6)}));
  for (u32 i = 0; i < p.value->funcs.size(); ++i) EXPECT_EQ(p.value->funcs[i].index, i);
}

TEST(Analysis, ExtentFollowsBranchesBelowTheEntryAndMarksBackEdges) {
  // at(0..1) is a block reached only from the function at at(2).
  Image img = image({li(4, 0), kBlr, cmpwi(3, 0), beq(at(3), at(0)), li(3, 5), kBlr}, {}, at(2));
  auto p = analyse(img, {fnSym("probe", at(2))}, {});
  ASSERT_TRUE(p.value) << p.error;
  ASSERT_EQ(p.value->funcs.size(), 1u);
  const Function& f = p.value->funcs[0];
  EXPECT_EQ(f.name, "probe");
  EXPECT_EQ(f.start, at(0));
  EXPECT_EQ(f.end, at(6));
  EXPECT_TRUE(f.labels.count(at(0)));
  EXPECT_EQ(f.backEdges, (std::set<u32>{at(3)}));
  EXPECT_EQ(f.writeSet, (1u << 3) | (1u << 4));

  // The digest covers the bytes below the entry too.
  Image changed = img;
  changed.segments[0].bytes[3] ^= 1;
  auto q = analyse(changed, {fnSym("probe", at(2))}, {});
  ASSERT_TRUE(q.value);
  EXPECT_NE(q.value->funcs[0].digest, f.digest);
}

TEST(Analysis, OtherEntriesAreNeverFollowed) {
  // at(0): branches to the entry at(2); at(2) falls into the entry at(3).
  Image img = image({li(3, 1), b(at(1), at(2)), li(4, 1), li(5, 1), kBlr});
  auto p = analyse(img, {fnSym("a", at(0)), fnSym("b", at(2)), fnSym("c", at(3))}, {});
  ASSERT_TRUE(p.value) << p.error;
  ASSERT_EQ(p.value->funcs.size(), 3u);
  EXPECT_EQ(p.value->funcs[0].code, (std::vector<u32>{at(0), at(1)}));
  EXPECT_EQ(p.value->funcs[1].code, (std::vector<u32>{at(2)}));
  EXPECT_EQ(p.value->funcs[2].code, (std::vector<u32>{at(3), at(4)}));

  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0, 1});
  ASSERT_TRUE(text.value) << text.error;
  EXPECT_NE(text.value->find("writeBack(); f_80003108(ctx); return;"), std::string::npos) << *text.value;
  EXPECT_NE(text.value->find("f_8000310C(ctx); return;  // falls into the next function"), std::string::npos);
}

TEST(Analysis, FailuresNameTheFunctionAndAddress) {
  struct Case {
    std::vector<u32> code;
    std::vector<Symbol> syms;
    std::string error;
  } cases[] = {
      {{li(3, 1), 0}, {}, "cannot analyse fn_80003100 (80003100): no instruction form for 00000000 at 80003104"},
      {{li(3, 1), 0},
       {fnSym("start", kBase)},
       "cannot analyse start (80003100): no instruction form for 00000000 at 80003104"},
      {{li(3, 1)}, {}, "cannot analyse fn_80003100 (80003100): control reaches a non-code address at 80003104"},
      {{b(at(0), 0x80200000)},
       {},
       "cannot analyse fn_80003100 (80003100): branch to non-code address 80200000 at 80003100"},
  };
  for (const Case& c : cases) {
    auto p = analyse(image(c.code), c.syms, {});
    EXPECT_FALSE(p.value);
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(Analysis, IdleLoopMustBeALoopHead) {
  Image img = image({li(4, 0), cmpwi(3, 0), beq(at(2), at(1)), kBlr});
  Config cfg;
  cfg.idleLoops = {{"wait", at(1), ""}};
  auto p = analyse(img, {fnSym("wait", kBase)}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_TRUE(p.value->funcs[0].idleHeads.count(at(1)));
  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0});
  ASSERT_TRUE(text.value);
  EXPECT_NE(text.value->find("idleWait(ctx, 0x80003104);"), std::string::npos) << *text.value;
  EXPECT_EQ(text.value->find("safepoint("), std::string::npos);

  cfg.idleLoops = {{"wait", at(3), ""}};
  p = analyse(img, {fnSym("wait", kBase)}, cfg);
  EXPECT_EQ(p.error, "idle loop 8000310C in wait (80003100) is not the head of a loop");
}

TEST(Emitter, FunctionsReadLikeTheGuestCode) {
  Image img = image({li(3, 0), cmpwi(3, 0), beq(at(2), at(1)), kBlr, kBlr});
  Config cfg;
  cfg.hooks = {"hooked"};
  auto p = analyse(img, {fnSym("loop", at(0)), fnSym("hooked", at(4))}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0, 1});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           "#include \"runtime/contract.h\"",
           "// loop\nvoid f_80003100(Ctx& ctx) {\n  if (g_fnFlags[0]) [[unlikely]] {\n    if (fnEntry(ctx, 0x80003100, "
           "0)) return;",
           "  // 80003100  li r3,0\n  r3 = 0x0u;",
           "L_80003104:;",
           "if ((ctx.cr[0] & 2)) { if (irqPending()) { writeBack(); safepoint(ctx, 0x80003104); reload(); } goto "
           "L_80003104; }",
           "void hle_hooked(Ctx&);",
           "void f_80003110(Ctx& ctx) { hle_hooked(ctx); }",
           "void f_80003110_orig(Ctx& ctx) {\n  if (g_fnFlags[1]) fnEntry(ctx, 0x80003110, 1);",
       }) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
  std::string table = em->table({});
  EXPECT_NE(table.find("extern const u32 g_funcCount = 2;"), std::string::npos);
  EXPECT_NE(table.find("{0x80003110, f_80003110_orig},\n    {0, nullptr},"), std::string::npos) << table;
  EXPECT_NE(table.find("u8 g_fnFlags[2];"), std::string::npos);
}

// A word of every form of the table (registers 3, 4, 5 and 6 in its fields)
// translates; branches have their own tests.
TEST(Emitter, EveryFormOfTheTableTranslates) {
  struct Row {
    ppc::Op op;
    u32 primary;
    int ext;
  };
  const Row rows[] = {
#define ROW(name, primary, ext, match, ...) {ppc::Op::name, primary, ext},
      PPC_FORMS(ROW)
#undef ROW
  };
  int translated = 0;
  for (const Row& r : rows) {
    const auto& form = ppc::formOf(r.op);
    if (form.flags & ppc::kBranch) continue;
    u32 word = r.primary << 26 | 3u << 21 | 4u << 16 | 5u << 11 | (r.ext >= 0 ? u32(r.ext) << 1 : 0);
    if (ppc::decode(word) != r.op) word = (word & ~(0x1Fu << 6)) | 6u << 6;  // A-forms: frC in bits 21-25
    ASSERT_EQ(ppc::decode(word), r.op) << form.mnemonic;
    Image img = image({word, kBlr});
    auto p = analyse(img, {fnSym("one", kBase)}, {});
    ASSERT_TRUE(p.value) << form.mnemonic << ": " << p.error;
    auto text = makeCppEmitter(*p.value, img)->unit({0});
    EXPECT_TRUE(text.value) << form.mnemonic << ": " << text.error;
    translated += bool(text.value);
  }
  EXPECT_GT(translated, 200);
}

// The system side: which instructions call the runtime, with which arguments.
TEST(Emitter, SystemInstructionsReachTheRuntime) {
  Image img = image({
      0x7C7042A6,  // mfspr r3,SPRG0
      0x7C92E2A6,  // mfspr r4,GQR2
      0x7C7A03A6,  // mtspr SRR0,r3
      0x7CA00124,  // mtmsr r5
      0x44000002,  // sc
      0x7FE00008,  // trap
      0x7C0C0008,  // tw 0,r12,r0: never traps
      0x4C000064,  // rfi
  });
  auto p = analyse(img, {fnSym("sys", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {"r3 = mfspr(ctx, 272);", "r4 = ctx.gqr[2];", "mtspr(ctx, 26, r3);",
                           "writeBack(); mtmsr(ctx, r5, 0x8000310C); reload();", "sc(ctx, 0x80003110);",
                           "trap(ctx, 0x80003114);", "// never traps", "rfi(ctx, 0x8000311C);"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
}

// lis and addi build an address the host compiler sees as a constant.
TEST(Emitter, KnownAddressesFold) {
  Image img = image({
      0x3C608000,  // lis r3,0x8000
      0x38633000,  // addi r3,r3,0x3000
      0x80830010,  // lwz r4,16(r3)
      0xC8230008,  // lfd f1,8(r3)
      0x80A0003C,  // lwz r5,0x3C(0)
      0x80C70000,  // lwz r6,0(r7): unknown
      kBlr,
  });
  auto p = analyse(img, {fnSym("k", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want :
       {"u32 ea = 0x80003010u; r4 = load<4>(ea);",
        "u32 ea = 0x80003008u; f1_0 = ppc::fp::fromBits((u64(load<4>(ea)) << 32) | load<4>(ea + 4));",
        "u32 ea = 0x3Cu; r5 = load<4>(ea);", "u32 ea = r7; r6 = load<4>(ea);"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
}

TEST(Emitter, EmptyProgramGivesEmptyTables) {
  Program p;
  Image img = image({kBlr});
  std::string t = makeCppEmitter(p, img)->table({});
  EXPECT_NE(t.find("g_funcCount = 0;"), std::string::npos);
  EXPECT_NE(t.find("{0, nullptr},"), std::string::npos);
  EXPECT_NE(t.find("u8 g_fnFlags[1];"), std::string::npos);
  EXPECT_EQ(unitOf(0, 0), 0);
  EXPECT_EQ(unitOf(95, 96), 95);
  EXPECT_EQ(unitOf(9, 10), 86);
}

TEST(Symbols, ParsesTheDecompToolingFormat) {
  auto s = parseSymbols(
      "// header\n"
      "memcpy = .text:0x8000519C; // type:function size:0xA4 scope:global\n"
      "\n"
      "StageSlotTable = .data:0x7F493638; // type:object size:0x10\n"
      "@123 = .sdata2:0x80001000;\n");
  ASSERT_TRUE(s.value) << s.error;
  ASSERT_EQ(s.value->size(), 3u);
  EXPECT_EQ((*s.value)[0].name, "memcpy");
  EXPECT_EQ((*s.value)[0].addr, 0x8000519Cu);
  EXPECT_EQ((*s.value)[0].size, 0xA4u);
  EXPECT_TRUE((*s.value)[0].function);
  EXPECT_FALSE((*s.value)[1].function);
  EXPECT_EQ((*s.value)[1].section, ".data");
  EXPECT_EQ((*s.value)[2].name, "@123");
}

TEST(Symbols, BadLinesNameTheirLine) {
  EXPECT_EQ(parseSymbols("a = .text:0x80003100;\nb .text:0x1;\n").error,
            "symbols line 2: expected `name = section:0xADDR;`: b .text:0x1;");
  EXPECT_EQ(parseSymbols("a = .text:0x8000310G;\n").error, "symbols line 1: bad address: a = .text:0x8000310G;");
  EXPECT_EQ(parseSymbols("a = .text:0x80003100; // size:zz\n").error,
            "symbols line 1: bad size: a = .text:0x80003100; // size:zz");
}

TEST(Config, ParsesAndValidatesBeforeAnyWork) {
  Image img = image({li(3, 0), kBlr, kBlr});
  std::vector<Symbol> syms = {fnSym("f", at(0)), fnSym("g", at(2)), {"data", ".data", 0x80100000, 4, false}};
  struct Case {
    const char* json;
    std::string error;  // of parsing, or else of validation
  } cases[] = {
      {R"({"hooks": ["f"], "idleLoops": [{"function": "f", "head": "0x80003100"}], "entries": ["0x80003104"]})", ""},
      {R"({"hookz": []})", "config: unknown key \"hookz\""},
      {R"([1])", "config: not a JSON object"},
      {R"({"hooks": [1]})", "config: \"hooks\" is a list of names"},
      {R"({"entries": ["80003100"]})", "config: bad entry address \"80003100\""},
      {R"({"idleLoops": [{"function": "f"}]})",
       "config: every idle loop has a \"function\" name and a \"head\" address or symbol"},
      {R"({"modules": [{"path": "x.rel", "load": "0x7F008000"}]})",
       "config: every module has a \"path\", a \"load\" and a \"bss\" address"},
      {R"({"hooks": ["nope"]})", "hook nope: no such symbol"},
      {R"({"hooks": ["a-b"]})", "hook a-b: the name cannot name a host function"},
      {R"({"hooks": ["f", "f"]})", "hook f (80003100) is listed twice"},
      {R"({"hooks": ["data"]})", "hook data (80100000) is not a function in the executable's code"},
      {R"({"idleLoops": [{"function": "h", "head": "0x80003100"}]})", "idle loop 80003100: no function h"},
      {R"({"idleLoops": [{"function": "f", "head": "nolabel"}]})", "idle loop nolabel in f: no such symbol"},
      {R"({"idleLoops": [{"function": "f", "head": "0x80100000"}]})",
       "idle loop 80100000 in f (80003100) is not in the code"},
      {R"({"entries": ["0x80003102"]})", "entry 80003102 is not an instruction of the executable's code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto cfg = parseConfig(c.json, "/cfg");
    std::string err = cfg.value ? validateConfig(*cfg.value, syms, img) : cfg.error;
    EXPECT_EQ(err, c.error);
  }
  auto cfg = parseConfig(R"({"dol": "main.dol", "modules": [{"path": "shared/kvro.rel", "file": "kvro.rel",
      "load": "0x7F008000", "bss": "0x8054A180"}]})",
                         "/cfg");
  ASSERT_TRUE(cfg.value);
  EXPECT_EQ(cfg.value->dir, "/cfg");
  EXPECT_EQ(cfg.value->dol, "main.dol");
  ASSERT_EQ(cfg.value->modules.size(), 1u);
  EXPECT_EQ(cfg.value->modules[0].loadAddr, 0x7F008000u);
  EXPECT_EQ(cfg.value->modules[0].bssAddr, 0x8054A180u);
}

std::vector<u8> dol(u32 textOff, u32 textAddr, u32 textSize, u32 entry, size_t fileSize) {
  std::vector<u8> f(fileSize, 0);
  auto put = [&](size_t at, u32 v) {
    f[at] = u8(v >> 24), f[at + 1] = u8(v >> 16), f[at + 2] = u8(v >> 8), f[at + 3] = u8(v);
  };
  put(0, textOff), put(0x48, textAddr), put(0x90, textSize), put(0xE0, entry);
  return f;
}

TEST(Dol, LoadsSectionsAndRejectsDamagedFiles) {
  auto ok = loadDol(dol(0x100, kBase, 0x20, kBase, 0x120));
  ASSERT_TRUE(ok.value) << ok.error;
  EXPECT_EQ(ok.value->segments.size(), 1u);
  EXPECT_TRUE(ok.value->isCode(kBase + 0x1C));
  EXPECT_FALSE(ok.value->isCode(kBase + 0x20));
  EXPECT_EQ(ok.value->fileDigest, fnv1a(dol(0x100, kBase, 0x20, kBase, 0x120).data(), 0x120));

  EXPECT_EQ(loadDol(std::vector<u8>(0x80)).error, "the file is shorter than a DOL header");
  EXPECT_EQ(loadDol(dol(0x100, kBase, 0x40, kBase, 0x120)).error,
            "section 0 at 80003100 (64 bytes at file offset 0x100) lies past the end of the file");
  EXPECT_EQ(loadDol(dol(0x100, kBase, 0x20, 0x80100000, 0x120)).error,
            "the entry point 80100000 lies outside the code");
  EXPECT_EQ(loadDol(dol(0xFFFFFFF0, kBase, 0x20, kBase, 0x120)).error,
            "section 0 at 80003100 (32 bytes at file offset 0xFFFFFFF0) lies past the end of the file");
  auto overlap = dol(0x100, kBase, 0x20, kBase, 0x120);
  overlap[0x07] = 0x00, overlap[0x06] = 0x01;  // section 1 at the same place
  overlap[0x4C] = 0x80, overlap[0x4D] = 0x00, overlap[0x4E] = 0x31, overlap[0x4F] = 0x10;
  overlap[0x97] = 0x10;
  EXPECT_EQ(loadDol(overlap).error, "section 1 at 80003110 (16 bytes at file offset 0x100) overlaps another section");
}

}  // namespace

namespace {

// The game's configuration is complete and consistent on its own; the
// executable it is checked against is the player's.
TEST(GameConfig, SymbolsHooksAndIdleLoopsAgree) {
  auto text = [](const char* p) {
    auto b = recomp::readFile(p);
    EXPECT_TRUE(b) << p;
    return b ? std::string(b->begin(), b->end()) : std::string();
  };
  auto syms = recomp::parseSymbols(text(QV_GAME_CONFIG_DIR "/symbols.txt"));
  ASSERT_TRUE(syms.value) << syms.error;
  auto cfg = recomp::parseConfig(text(QV_GAME_CONFIG_DIR "/recomp.json"), QV_GAME_CONFIG_DIR);
  ASSERT_TRUE(cfg.value) << cfg.error;
  EXPECT_EQ(syms.value->size(), 72u);
  std::set<std::string> names;
  std::set<recomp::u32> addrs;
  for (const auto& s : *syms.value) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_TRUE(addrs.insert(s.addr).second) << s.name;
  }
  auto find = [&](const std::string& n) -> const recomp::Symbol* {
    for (const auto& s : *syms.value)
      if (s.name == n) return &s;
    return nullptr;
  };
  ASSERT_EQ(cfg.value->hooks.size(), 19u);
  for (const auto& h : cfg.value->hooks) {
    const recomp::Symbol* s = find(h);
    ASSERT_NE(s, nullptr) << h;
    EXPECT_TRUE(s->function) << h;
  }
  EXPECT_EQ(find("memcpy")->addr, 0x8000519Cu);
  ASSERT_EQ(cfg.value->idleLoops.size(), 2u);
  EXPECT_EQ(cfg.value->idleLoops[0].function, "SelectThread");
  EXPECT_EQ(cfg.value->idleLoops[0].head, 0x80023E28u);
  EXPECT_EQ(cfg.value->idleLoops[1].function, "GxFifoThread");
  EXPECT_EQ(cfg.value->idleLoops[1].head, 0x8004BEE4u);
  for (const auto& l : cfg.value->idleLoops) EXPECT_NE(find(l.function), nullptr) << l.function;
  ASSERT_EQ(cfg.value->modules.size(), 1u);
  EXPECT_EQ(cfg.value->modules[0].path, "shared/kvro.rel");
  EXPECT_EQ(cfg.value->modules[0].loadAddr, 0x7F008000u);
  EXPECT_EQ(cfg.value->modules[0].bssAddr, 0x8054A180u);
}

}  // namespace
