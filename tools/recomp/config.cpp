/*
 * Reads the translator's two text inputs, a symbol list and a JSON configuration, and checks them
 * against each other and the executable image. parseSymbols and parseConfig take text already in
 * memory and stop at the first fault with a message in place of a value. They check form only;
 * validateConfig then looks up names and tests addresses, so it needs both results first. It also
 * changes the configuration: idle loop heads given as symbols get their address there, and until
 * then such a head is 0.
 */
#include "config.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace recomp {

// Eight digits and the terminator fit the buffer, so nothing is cut. Short values are padded:
// 0x3100 gives 00003100, with no prefix.
std::string hex8(u32 v) {
  char b[12];
  snprintf(b, sizeof b, "%08X", v);
  return b;
}

namespace {

bool parseHex(const std::string& s, u32& out) {
  // Three to ten characters leave one to eight digits after the prefix, so the shifts below cannot
  // push a digit out of 32 bits. A bare 0x and a nine-digit number both fail.
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  u32 v = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    // For 0x1F, v is 1 after the first digit and 1 << 4 | 15 = 31 after the second.
    v = v << 4 | u32(d);
  }
  // Written only once every digit has passed, so a failed parse leaves the caller's value as it
  // was.
  out = v;
  return true;
}

std::string trim(const std::string& s) {
  // Stripping the carriage return lets text with CRLF line ends parse like any other. A blank
  // string has no first position, which the next line tests before it computes a length.
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

Result<std::vector<Symbol>> parseSymbols(const std::string& text) {
  std::vector<Symbol> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Skipped lines count too, so the number in a message matches the line in the text.
    ++n;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t.rfind("//", 0) == 0) continue;
    auto bad = [&](const char* why) {
      return Result<std::vector<Symbol>>::fail("symbols line " + std::to_string(n) + ": " + why + ": " + t);
    };
    size_t eq = t.find(" = ");
    size_t semi = t.find(';');
    // The separator holds no semicolon, so past this test semi is at least eq + 3 and the length
    // given to substr below cannot wrap around.
    if (eq == std::string::npos || semi == std::string::npos || semi < eq)
      return bad("expected `name = section:0xADDR;`");
    Symbol s;
    s.name = trim(t.substr(0, eq));
    std::string where = trim(t.substr(eq + 3, semi - eq - 3));
    // The last colon splits, so a section name may contain colons itself. The address must follow
    // it directly, as parseHex takes no spaces.
    size_t colon = where.rfind(':');
    if (s.name.empty() || colon == std::string::npos) return bad("expected `name = section:0xADDR;`");
    s.section = where.substr(0, colon);
    if (!parseHex(where.substr(colon + 1), s.addr)) return bad("bad address");
    std::string rest = t.substr(semi + 1);
    size_t c = rest.find("//");
    if (c != std::string::npos) {
      std::istringstream attrs(rest.substr(c + 2));
      std::string kv;
      while (attrs >> kv) {
        // Other attributes are ignored. A symbol without this one keeps function false, and
        // validateConfig then refuses it as a hook.
        if (kv == "type:function") s.function = true;
        if (kv.rfind("size:", 0) == 0 && !parseHex(kv.substr(5), s.size)) return bad("bad size");
      }
    }
    out.push_back(std::move(s));
  }
  return {std::move(out), ""};
}

Result<Config> parseConfig(const std::string& text, const std::string& dir) {
  using nlohmann::json;
  using R = Result<Config>;
  // The last argument turns exceptions off, so malformed text comes back as a discarded value for
  // the next line to test.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return R::fail("config: not a JSON object");
  Config c;
  c.dir = dir;
  // A new top-level key has to be added here as well as read below, or the loop rejects every
  // configuration that uses it.
  static const std::set<std::string> known{"dol", "symbols", "hooks", "idleLoops", "entries", "modules", "contextSave"};
  for (auto& [k, v] : j.items()) {
    if (!known.count(k)) return R::fail("config: unknown key \"" + k + "\"");
  }
  // An absent key counts as success and leaves out untouched, so callers that need the value also
  // test it for being empty. The contains test must come first, because operator[] on a const
  // object requires the key to exist.
  auto str = [](const json& o, const char* key, std::string& out) {
    if (!o.contains(key)) return true;
    if (!o[key].is_string()) return false;
    out = o[key].get<std::string>();
    return true;
  };
  auto addr = [](const json& v, u32& out) { return v.is_string() && parseHex(v.get<std::string>(), out); };
  if (!str(j, "dol", c.dol) || !str(j, "symbols", c.symbols))
    return R::fail("config: \"dol\" and \"symbols\" are paths");
  if (j.contains("hooks")) {
    if (!j["hooks"].is_array()) return R::fail("config: \"hooks\" is a list of names");
    for (const json& h : j["hooks"]) {
      if (!h.is_string()) return R::fail("config: \"hooks\" is a list of names");
      c.hooks.push_back(h.get<std::string>());
    }
  }
  if (j.contains("idleLoops")) {
    if (!j["idleLoops"].is_array()) return R::fail("config: \"idleLoops\" is a list");
    for (const json& l : j["idleLoops"]) {
      IdleLoop il;
      if (!l.is_object() || !str(l, "function", il.function) || il.function.empty() || !l.contains("head") ||
          !l["head"].is_string())
        return R::fail("config: every idle loop has a \"function\" name and a \"head\" address or symbol");
      // Text that does not parse as an address is kept as a symbol name, so a mistyped 0x8000G000
      // passes here and validateConfig reports it as a missing symbol.
      if (!addr(l["head"], il.head)) il.headSym = l["head"].get<std::string>();
      c.idleLoops.push_back(il);
    }
  }
  if (j.contains("entries")) {
    if (!j["entries"].is_array()) return R::fail("config: \"entries\" is a list of addresses");
    for (const json& e : j["entries"]) {
      u32 a;
      if (!addr(e, a)) return R::fail("config: bad entry address " + e.dump());
      c.entries.push_back(a);
    }
  }
  if (j.contains("modules")) {
    if (!j["modules"].is_array()) return R::fail("config: \"modules\" is a list");
    for (const json& m : j["modules"]) {
      ModuleRow row;
      // An absent "file" is accepted and leaves row.file empty, while path, load and bss are
      // required.
      if (!m.is_object() || !str(m, "path", row.path) || !str(m, "file", row.file) || row.path.empty() ||
          !m.contains("load") || !addr(m["load"], row.loadAddr) || !m.contains("bss") || !addr(m["bss"], row.bssAddr))
        return R::fail("config: every module has a \"path\", a \"load\" and a \"bss\" address");
      c.modules.push_back(row);
    }
  }
  if (j.contains("contextSave")) {
    if (!j["contextSave"].is_array()) return R::fail("config: \"contextSave\" is a list");
    for (const json& l : j["contextSave"]) {
      ContextSave cs;
      if (!l.is_object() || !str(l, "function", cs.function) || !str(l, "callee", cs.callee) || cs.function.empty() ||
          cs.callee.empty())
        return R::fail("config: every context save has a \"function\" and a \"callee\" name");
      c.contextSaves.push_back(cs);
    }
  }
  return {std::move(c), ""};
}

// Returns the message for the first fault found, or an empty string when everything passes.
std::string validateConfig(Config& cfg, const std::vector<Symbol>& syms, const Image& img) {
  auto find = [&](const std::string& name) -> const Symbol* {
    // The first symbol with the name wins when several share it. The result points into syms.
    for (const Symbol& s : syms)
      if (s.name == name) return &s;
    return nullptr;
  };
  std::set<std::string> seen;
  for (const std::string& h : cfg.hooks) {
    // The hook is the host function hle_<name>.
    bool ident = !h.empty() && !isdigit(u8(h[0]));
    // The u8 casts keep negative char values away from isalnum and isdigit, whose behaviour is
    // undefined for them.
    for (char c : h) ident = ident && (isalnum(u8(c)) || c == '_');
    if (!ident) return "hook " + h + ": the name cannot name a host function";
    const Symbol* s = find(h);
    if (!s) return "hook " + h + ": no such symbol";
    if (!seen.insert(h).second) return "hook " + h + " (" + hex8(s->addr) + ") is listed twice";
    // Guest instructions are four bytes long and aligned, so an address with a low bit set cannot
    // start one: 0x80003102 & 3 is 2.
    if (!s->function || !img.isCode(s->addr) || (s->addr & 3))
      return "hook " + h + " (" + hex8(s->addr) + ") is not a function in the executable's code";
  }
  for (IdleLoop& l : cfg.idleLoops) {
    const Symbol* s = find(l.function);
    if (!l.headSym.empty()) {
      const Symbol* h = find(l.headSym);
      if (!h) return "idle loop " + l.headSym + " in " + l.function + ": no such symbol";
      // Stored before the checks below, so they test and print the resolved address.
      l.head = h->addr;
    }
    if (!s) return "idle loop " + hex8(l.head) + ": no function " + l.function;
    if (!img.isCode(l.head) || (l.head & 3))
      return "idle loop " + hex8(l.head) + " in " + l.function + " (" + hex8(s->addr) + ") is not in the code";
  }
  for (const ContextSave& cs : cfg.contextSaves) {
    const Symbol* f = find(cs.function);
    if (!f || !f->function || !img.isCode(f->addr))
      return "context save in " + cs.function + ": no such function in the code";
    bool hooked = false;
    // The callee is matched against the hook list, whose names the first loop has already checked
    // against the symbols.
    for (const std::string& h : cfg.hooks) hooked = hooked || h == cs.callee;
    if (!hooked) return "context save in " + cs.function + ": its callee " + cs.callee + " is not a hook";
  }
  for (u32 e : cfg.entries) {
    if (!img.isCode(e) || (e & 3)) return "entry " + hex8(e) + " is not an instruction of the executable's code";
  }
  return "";
}

}  // namespace recomp
