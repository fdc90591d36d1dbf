// The module test program (guest/module) translated with its module: the
// module linked at its load address in the paged window, jump tables as host
// switches that still follow a patched table through dispatch, hooked entries
// and the scheduler's context save. Runs on the real function table and
// dispatch; the window's pages are mapped by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image.h"
#include "rel.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/vm.h"
#include "runtime/os/safepoint.h"
#include "runtime/os/threads.h"

namespace {

using rt::u32;

std::vector<u32> g_interpreted;
int g_hookRuns = 0;
int g_resumes = 0;
enum class SaveMode { Save, Resume } g_saveMode = SaveMode::Save;
const void* g_seenJmpBuf = nullptr;
u32 g_seenLr = 0;
uintptr_t g_hookFrame = 0;

}  // namespace

namespace rt {

// Untranslated targets show up here instead of running.
void interpret(Ctx& ctx, u32 ea) {
  g_interpreted.push_back(ea);
  ctx.gpr[3] = 0xDEAD0000u;
}
void interpretFunction(Ctx& ctx, u32 ea) { interpret(ctx, ea); }
// No hardware in this program.
u32 ioRead(u32 ea, u32) {
  ADD_FAILURE() << "I/O read of " << std::hex << ea;
  return 0;
}
void ioWrite(u32 ea, u32, u32) { ADD_FAILURE() << "I/O write of " << std::hex << ea; }
void safepoint(Ctx&, u32) {}
void idleWait(Ctx&, u32) {}

void hle_h_target(Ctx& ctx) {
  ++g_hookRuns;
  ctx.gpr[3] = 1234;
}

void hle_mod_hooked(Ctx& ctx) { ctx.gpr[3] = 777; }

// The context save: either saved (gpr[3] 0 and a return), or at once
// resumed through the jump buffer as when the thread runs again later, with
// a gpr[31] that the saved context holds.
void hle_t_save(Ctx& ctx) {
  g_hookFrame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  g_seenJmpBuf = ctx.jmpBuf;
  g_seenLr = ctx.lr;
  auto* jb = static_cast<JmpBuf*>(ctx.jmpBuf);
  ctx.jmpBuf = nullptr;
  ctx.gpr[3] = 0;
  if (g_saveMode == SaveMode::Resume) {
    ctx.gpr[31] = 50;
    rt_longjmp(jb, 1);
  }
}

void ctxResumed(Ctx& ctx) {
  ++g_resumes;
  ctx.gpr[3] = 1;
}

}  // namespace rt

namespace {

constexpr u32 kStackTop = 0x80100000;

std::vector<rt::u8> readOrFail(const char* path) {
  auto bytes = recomp::readFile(path);
  EXPECT_TRUE(bytes) << path;
  return bytes ? *bytes : std::vector<rt::u8>{};
}

class Module : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(rt::memInit());
    rt::tableInit();
  }

  void SetUp() override {
    g_interpreted.clear();
    g_hookRuns = g_resumes = 0;
    g_saveMode = SaveMode::Save;
    auto dol = recomp::loadDol(readOrFail(QV_MOD_DOL));
    ASSERT_TRUE(dol.value) << dol.error;
    for (const recomp::Segment& s : dol.value->segments) {
      memcpy(rt::physPtr(s.addr, u32(s.bytes.size())), s.bytes.data(), s.bytes.size());
    }
    // The module as the game's loader leaves it: the file at its load
    // address in the window, linked, its bss in main memory.
    file_ = readOrFail(QV_MOD_REL);
    auto rel = recomp::parseRel(file_);
    ASSERT_TRUE(rel.value) << rel.error;
    auto linked = recomp::linkRel(*rel.value, file_, QV_MOD_LOAD, QV_MOD_BSS);
    ASSERT_TRUE(linked.value) << linked.error;
    const u32 pages = (u32(file_.size()) + 0xFFF) / 0x1000 + 1;
    window_.assign(size_t(pages) * 0x1000 + 0x1000, 0);
    rt::u8* base = reinterpret_cast<rt::u8*>((reinterpret_cast<uintptr_t>(window_.data()) + 0xFFF) & ~uintptr_t(0xFFF));
    const u32 first = QV_MOD_LOAD & ~0xFFFu;
    for (const recomp::Segment& s : linked.value->segments) {
      if (s.addr >= QV_MOD_LOAD && s.addr < QV_MOD_LOAD + file_.size())
        memcpy(base + (s.addr - first), s.bytes.data(), s.bytes.size());
      else
        memcpy(rt::physPtr(s.addr, u32(s.bytes.size())), s.bytes.data(), s.bytes.size());
    }
    for (u32 p = 0; p < pages; ++p) {
      u32 slot = (first - rt::kVmBase) / 0x1000 + p;
      rt::g_vmRead[slot] = rt::g_vmWrite[slot] = base + 0x1000 * p;
    }
    ctx = rt::Ctx{};
    s_ctx = &ctx;
    rt::g_threadHooks.curCtx = []() -> rt::Ctx& { return *s_ctx; };
    ctx.gpr[1] = kStackTop;
    ctx.lr = 0x80001000;
  }

  void TearDown() override {
    for (u32 i = 0; i < rt::kVmPages; ++i) rt::g_vmRead[i] = rt::g_vmWrite[i] = nullptr;
  }

  u32 sym(const char* name) {
    u32 a = rt::gameSym(name);
    EXPECT_NE(a, 0u) << name;
    return a;
  }
  u32 call(const char* name, u32 a0, u32 a1 = 0) {
    ctx.gpr[3] = a0;
    ctx.gpr[4] = a1;
    rt::dispatch(ctx, sym(name));
    return ctx.gpr[3];
  }
  // The source text of the translated function at `a`.
  static std::string translation(u32 a) {
    char head[64];
    snprintf(head, sizeof head, " f_%08X(Ctx& ctx) {", a);
    for (int u = 0; u < 96; ++u) {
      char path[512];
      snprintf(path, sizeof path, "%s/code_%03d.cpp", QV_MOD_GEN, u);
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      std::string s = text.str();
      size_t at = s.find(head);
      if (at != std::string::npos) return s.substr(at, s.find("\n}\n", at) - at);
    }
    return "";
  }

  std::vector<rt::u8> file_, window_;
  rt::Ctx ctx{};
  static inline rt::Ctx* s_ctx = nullptr;
};

TEST_F(Module, RowsNameTheModuleAtItsAddresses) {
  const rt::RelModule& m = rt::g_relModules[0];
  ASSERT_NE(m.path, nullptr);
  EXPECT_STREQ(m.path, "mod/test.rel");
  EXPECT_EQ(m.loadAddr, QV_MOD_LOAD);
  EXPECT_EQ(m.bssAddr, QV_MOD_BSS);
  EXPECT_EQ(m.digest, recomp::fnv1a(file_.data(), file_.size()));
  EXPECT_EQ(rt::g_relModules[1].path, nullptr);

  // The module's functions are rows in the window, their digests over the
  // bytes as linked, and the code between the file's header and its end.
  u32 inModule = 0;
  for (u32 i = 0; i < rt::g_funcCount; ++i) {
    const rt::FuncRange& r = rt::g_funcRange[i];
    if (rt::g_funcTable[i].addr >= 0x80000000u) continue;
    ++inModule;
    EXPECT_GE(r.start, QV_MOD_LOAD + 0x4C);
    EXPECT_LE(r.end, QV_MOD_LOAD + file_.size());
    rt::u64 h = recomp::kFnvBasis;
    for (u32 a = r.start; a < r.end; ++a) h = (h ^ rt::load<1>(a)) * recomp::kFnvPrime;
    EXPECT_EQ(r.digest, h) << std::hex << r.start;
  }
  EXPECT_GE(inModule, 6u);  // two static functions found through the pointer table
  for (const char* name : {"mod_apply", "mod_call_base", "_prolog", "mod_sw"}) {
    EXPECT_NE(rt::lookupFn(sym(name)), nullptr) << name;
    EXPECT_LT(sym(name), 0x80000000u);
  }
}

TEST_F(Module, FunctionsRunLinkedToTheExecutableDataAndBss) {
  EXPECT_EQ(call("_prolog", 0), 7u);
  EXPECT_EQ(rt::rd32(sym("mod_counter")), 100u);
  EXPECT_EQ(sym("mod_counter"), QV_MOD_BSS);
  // A call into the executable (m_base: 3x + 1) and a load from the module's data.
  EXPECT_EQ(call("mod_call_base", 5), 16u + 20u);
  EXPECT_EQ(call("mod_call_base", 3), 10u + 40u);
  EXPECT_EQ(rt::rd32(QV_MOD_BSS), 102u);
  // Through the module's own function pointers.
  EXPECT_EQ(call("mod_apply", 0, 21), 42u);
  EXPECT_EQ(call("mod_apply", 1, 5), 15u);
  // Its jump table, relocated.
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(call("mod_sw", i, 100), 101u + i);
  EXPECT_EQ(call("mod_sw", 3, 100), u32(-1));
  EXPECT_TRUE(g_interpreted.empty());
}

TEST_F(Module, GccJumpTableIsAHostSwitch) {
  const u32 a = sym("sw_gcc");
  std::string text = translation(a);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("switch (ctr) {"), std::string::npos) << text;
  // The default writes back what the function changed and leaves through dispatch.
  size_t dflt = text.find("default: ");
  ASSERT_NE(dflt, std::string::npos) << text;
  std::string line = text.substr(dflt, text.find('\n', dflt) - dflt);
  EXPECT_NE(line.find(" dispatch(ctx, ctr); return;"), std::string::npos) << line;
  // Eight distinct targets (index 6 shares the default's code).
  size_t cases = 0;
  for (size_t at = text.find("case 0x"); at != std::string::npos; at = text.find("case 0x", at + 1)) ++cases;
  EXPECT_EQ(cases, 8u);
  const int want[] = {8, 21, 0, 7 ^ 0x55, 28, 99, -1, 3};
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(int32_t(call("sw_gcc", i, 7)), i < 8 ? want[i] : -1) << i;
  EXPECT_TRUE(g_interpreted.empty());
}

TEST_F(Module, PatchedTablesReachTheNewTargetThroughDispatch) {
  // GCC's table holds offsets from its own start; the other holds addresses.
  ctx.gpr[3] = 0;
  u32 lis = rt::rd32(sym("sw_gcc") + 8), addi = rt::rd32(sym("sw_gcc") + 16);
  const u32 table = (lis << 16) + u32(int32_t(int16_t(addi & 0xFFFF)));
  ASSERT_EQ(rt::rd32(table) + table, sym("sw_gcc") + 0x2C);  // index 0: y + 1

  // To another case of the same switch: still a host jump.
  rt::wr32(table, rt::rd32(table + 4 * 5));
  EXPECT_EQ(call("sw_gcc", 0, 7), 99u);
  // To another function: dispatch runs it.
  rt::wr32(table + 4, sym("sw_other") - table);
  EXPECT_EQ(call("sw_gcc", 1, 7), 1000u + 4 + 7);  // gpr[3] holds the scaled index there
  // To code that is no entry: dispatch hands it to the interpreter.
  rt::wr32(table + 8, sym("sw_other") + 4 - table);
  EXPECT_EQ(call("sw_gcc", 2, 7), 0xDEAD0000u);
  EXPECT_EQ(g_interpreted, std::vector<u32>{sym("sw_other") + 4});

  const u32 abs = sym("sw_abs_table");
  EXPECT_EQ(call("sw_abs", 1, 5), 25u);
  rt::wr32(abs + 4, sym("sw_other"));
  EXPECT_EQ(call("sw_abs", 1, 5), 1006u);
  rt::wr32(abs + 4, rt::rd32(abs + 8));
  EXPECT_EQ(call("sw_abs", 1, 5), 35u);
}

TEST_F(Module, HookedEntryRunsTheHookNeverItsBody) {
  const u32 a = sym("h_target");
  const u32 runs = sym("h_runs");
  rt::HostFn row = rt::lookupFn(a);
  ASSERT_NE(row, nullptr);
  row(ctx);  // directly
  EXPECT_EQ(ctx.gpr[3], 1234u);
  ctx.gpr[3] = 0;
  rt::dispatch(ctx, a);  // through dispatch
  EXPECT_EQ(ctx.gpr[3], 1234u);
  EXPECT_EQ(call("h_caller", 0), 1235u);  // from translated code
  EXPECT_EQ(g_hookRuns, 3);
  EXPECT_EQ(rt::rd32(runs), 0u);

  rt::HostFn orig = rt::lookupOrig(a);
  ASSERT_NE(orig, nullptr);
  EXPECT_NE(orig, row);
  orig(ctx);
  EXPECT_EQ(ctx.gpr[3], 99u);
  EXPECT_EQ(rt::rd32(runs), 1u);
  EXPECT_EQ(g_hookRuns, 3);
  EXPECT_EQ(rt::lookupOrig(sym("h_caller")), nullptr);
  EXPECT_EQ(rt::lookupOrig(sym("mod_apply")), nullptr);

  // A hook inside the module.
  EXPECT_EQ(call("mod_hooked", 5), 777u);
  rt::HostFn modOrig = rt::lookupOrig(sym("mod_hooked"));
  ASSERT_NE(modOrig, nullptr);
  ctx.gpr[3] = 5;
  modOrig(ctx);
  EXPECT_EQ(ctx.gpr[3], 6u);
}

TEST_F(Module, ContextSaveKeepsItsJumpBufferInTheSchedulersFrame) {
  // Saved: the hook returns and the scheduler goes on with gpr[3] = 0.
  EXPECT_EQ(call("t_select", 0, 0x80004000), 6u);
  EXPECT_EQ(g_seenLr, sym("t_select_save") + 4);
  ASSERT_NE(g_seenJmpBuf, nullptr);
  // The buffer lies in the caller's frame: above the hook's, and near it.
  auto jb = reinterpret_cast<uintptr_t>(g_seenJmpBuf), hook = g_hookFrame;
  EXPECT_GT(jb, hook);
  EXPECT_LT(jb - hook, 4096u);
  EXPECT_EQ(g_resumes, 0);
  EXPECT_EQ(ctx.gpr[1], kStackTop);

  // Resumed by a long jump: the resumed branch runs, and gpr[31] is the
  // context's value, since the function keeps no register of its own.
  g_saveMode = SaveMode::Resume;
  EXPECT_EQ(call("t_select", 0, 0x80004000), 150u);
  EXPECT_EQ(g_resumes, 1);
  EXPECT_EQ(ctx.gpr[1], kStackTop);
  EXPECT_EQ(ctx.lr, 0x80001000u);
  EXPECT_NE(translation(sym("t_select")).find("u32& r31 = ctx.gpr[31];"), std::string::npos);
}

}  // namespace
