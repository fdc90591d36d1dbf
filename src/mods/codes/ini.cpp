// codes.ini as a whole: Dolphin's GameSettings sections that carry codes,
// read into a list of codes, and written back in one canonical layout that
// keeps what the program does not interpret.
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "mods/codes/codes_internal.h"

namespace rt::mods {

namespace {

// readRaw drops a line equal to one of these and codesText writes them afresh, so rewriting a file
// does not pile up copies. The comparison is with a trimmed line, so an entry must not begin or
// end with a space. When the wording here changes, the old wording in existing files is read as
// preamble and stays below the new.
constexpr const char* kHeader[] = {
    "# Quorvane cheat codes, in Dolphin's GameSettings format: Gecko codes under [Gecko], decrypted",
    "# Action Replay codes under [ActionReplay], patches (0x80001234:dword:0x12345678) under",
    "# [OnFrame]; each enabled code's $name under the matching _Enabled section. The in-game menu",
    "# (F1, MODS) switches them; Quorvane applies the enabled ones every frame.",
};

enum class Part { Preamble, Codes, Enabled, Disabled, Other };

struct Where {
  Part part = Part::Preamble;
  u32 kind = 0;
};

// The match is exact, case and inner spaces included, so "[ Gecko ]" counts as Other and its lines
// are kept but not read as codes.
Where sectionOf(const std::string& name) {
  for (u32 k = 0; k < kKinds; ++k) {
    const std::string base = kSection[k];
    if (name == base) return {Part::Codes, k};
    if (name == base + "_Enabled") return {Part::Enabled, k};
    if (name == base + "_Disabled") return {Part::Disabled, k};
  }
  // _RetroAchievements_Verified and everything else: read past, kept whole.
  return {Part::Other, 0};
}

// Names in file order, each once.
struct NameList {
  // The set answers whether a name was seen; the vector alone carries the order in which names are
  // written back.
  std::vector<std::string> order;
  std::unordered_set<std::string> set;
  void add(const std::string& name) {
    if (set.insert(name).second) order.push_back(name);
  }
};

struct Raw {
  std::vector<Code> codes;  // in file order, repeats included
  NameList enabled[kKinds], disabled[kKinds];
  IniExtras extras;
};

bool isHeaderLine(const std::string& line) {
  for (const char* h : kHeader)
    if (line == h) return true;
  return false;
}

// Takes the line without its '$'. Only Gecko names carry a creator in brackets; for the other
// kinds a bracket is part of the name.
Code startCode(u32 kind, const std::string& rest) {
  Code c;
  c.kind = kind;
  c.title = rest;
  size_t bracket = kind == kGecko ? rest.find('[') : std::string::npos;
  if (bracket == std::string::npos) {
    c.name = trim(rest);
  } else {
    c.name = trim(rest.substr(0, bracket));
    size_t close = rest.find(']', bracket + 1);
    // For "Moon [Ann]" bracket is 5 and close is 9, so 3 characters are taken: "Ann". Without a
    // closing bracket the creator runs to the end of the line.
    c.creator = trim(rest.substr(bracket + 1, close == std::string::npos ? std::string::npos : close - bracket - 1));
  }
  return c;
}

Raw readRaw(const std::string& text) {
  Raw raw;
  Where at;
  // Points into raw.codes, whose growth may move the elements, so it is taken anew after each
  // push_back. A section header clears it, so no line is added to a code of an earlier section.
  Code* current = nullptr;
  std::vector<std::string>* other = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    // After the last line start passes text.size(), which ends the loop. A text ending in a
    // newline gets one more turn with an empty line, which is skipped.
    start = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      at = sectionOf(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = nullptr;
      other = nullptr;
      if (at.part == Part::Other) {
        // The header line is the first entry of its section, so writing the entries in order
        // restores the whole section.
        raw.extras.sections.push_back({line});
        other = &raw.extras.sections.back();
      }
      continue;
    }
    const u32 k = at.kind;
    switch (at.part) {
      case Part::Preamble:
        if (!isHeaderLine(line)) raw.extras.preamble.push_back(line);
        break;
      case Part::Other:
        other->push_back(line);
        break;
      case Part::Enabled:
      case Part::Disabled: {
        const bool on = at.part == Part::Enabled;
        if (line[0] == '$')
          (on ? raw.enabled[k] : raw.disabled[k]).add(trim(line.substr(1)));
        else
          (on ? raw.extras.enabledOther[k] : raw.extras.disabledOther[k]).push_back(line);
        break;
      }
      case Part::Codes:
        if (line[0] == '$') {
          raw.codes.push_back(startCode(k, line.substr(1)));
          current = &raw.codes.back();
        } else if (!current) {
          // Lines ahead of the section's first '$' belong to no code; codesText puts them back
          // directly under the header.
          raw.extras.leading[k].push_back(line);
        } else if (line[0] == '*') {
          // An empty note line adds nothing: a trailing space would not
          // read back from the text we write.
          const std::string note = trim(line.substr(1));
          if (!note.empty() && !current->notes.empty()) current->notes += ' ';
          current->notes += note;
        } else if (line[0] == '#') {
          // Dolphin's files comment inside codes ("# leon.rel"); such a
          // line is no code line.
          current->remarks.push_back({u32(current->lines.size()), line});
        } else {
          current->lines.push_back(line);
        }
        break;
    }
  }
  for (u32 k = 0; k < kKinds; ++k) {
    raw.extras.enabled[k] = raw.enabled[k].order;
    raw.extras.disabled[k] = raw.disabled[k].order;
  }
  return raw;
}

// The kind is digits only, so the first colon always ends it and a colon inside a name cannot make
// two keys equal.
std::string key(u32 kind, const std::string& name) { return std::to_string(kind) + ':' + name; }

// Steps 6 and 7 of reading: merge by kind and name, then the lists.
// `shadowed`, when given, gets the codes of this text that a later one of
// the same name replaced.
void mergeRaw(Raw& raw, std::vector<Code>& into, std::vector<Code>* shadowed) {
  std::unordered_map<std::string, size_t> index;
  // emplace keeps the first entry, so if the list already repeats a name, the earliest one is the
  // one replaced.
  for (size_t i = 0; i < into.size(); ++i) index.emplace(key(into[i].kind, into[i].name), i);
  // Codes from this position on came from this text; only those go to `shadowed` when replaced,
  // not ones the caller already had.
  const size_t before = into.size();
  for (Code& c : raw.codes) {
    classifyCode(c);
    auto [it, added] = index.emplace(key(c.kind, c.name), into.size());
    if (added) {
      into.push_back(std::move(c));
    } else {
      Code& old = into[it->second];
      // Saved before the assignment below overwrites it. The newer body takes over the old
      // position and on/off state, and the lists below may still change that state.
      const bool on = old.enabled;
      if (shadowed && it->second >= before && old.kind < kKinds) shadowed[old.kind].push_back(std::move(old));
      old = std::move(c);
      old.enabled = on;
    }
  }
  // Runs over the whole list, so this text can also switch codes that an earlier text brought in.
  // Disabled is tested last and wins for a name in both lists; a name in neither keeps its state.
  for (Code& c : into) {
    if (c.kind >= kKinds) continue;
    if (raw.enabled[c.kind].set.count(c.name)) c.enabled = true;
    if (raw.disabled[c.kind].set.count(c.name)) c.enabled = false;
  }
}

void addLine(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

void writeCode(std::string& out, const Code& c) {
  out += '$';
  // The title is written as it was read only while it still yields the code's name and creator.
  // Otherwise, say after the creator changed, the line is built from the fields.
  const Code asRead = c.title.empty() ? Code{} : startCode(c.kind, c.title);
  if (!c.title.empty() && asRead.name == c.name && asRead.creator == c.creator) {
    out += c.title;
  } else {
    out += c.name;
    if (c.kind == kGecko && !c.creator.empty()) out += " [" + c.creator + "]";
  }
  out += '\n';
  if (!c.notes.empty()) addLine(out, "*" + c.notes);
  size_t r = 0;
  // Runs one step past the last line so that remarks standing after it are written too.
  for (size_t j = 0; j <= c.lines.size(); ++j) {
    for (; r < c.remarks.size() && c.remarks[r].at <= j; ++r) addLine(out, c.remarks[r].text);
    if (j < c.lines.size()) addLine(out, c.lines[j]);
  }
  for (; r < c.remarks.size(); ++r) addLine(out, c.remarks[r].text);
}

}  // namespace

// Gives the first match, or -1 when there is none.
i64 findCode(const std::vector<Code>& codes, u32 kind, const std::string& name) {
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i].kind == kind && codes[i].name == name) return i64(i);
  return -1;
}

// May be called for several texts with the same list: a later text replaces codes of the same kind
// and name in place. The extras are dropped.
void parseCodeIni(const std::string& text, std::vector<Code>& into) {
  Raw raw = readRaw(text);
  mergeRaw(raw, into, nullptr);
}

IniFile parseIniFile(const std::string& text) {
  Raw raw = readRaw(text);
  IniFile file;
  // Fills raw.extras.shadowed, so it must come before the extras are moved out.
  mergeRaw(raw, file.codes, raw.extras.shadowed);
  file.extras = std::move(raw.extras);
  return file;
}

std::string codesText(const std::vector<Code>& codes, const IniExtras& extras) {
  std::string out;
  for (const char* h : kHeader) addLine(out, h);
  for (const std::string& line : extras.preamble) addLine(out, line);
  for (u32 k = 0; k < kKinds; ++k) {
    std::unordered_set<std::string> names, on;
    for (const Code& c : codes) {
      if (c.kind != k) continue;
      names.insert(c.name);
      if (c.enabled) on.insert(c.name);
    }
    std::vector<std::string> otherEnabled, keptDisabled;
    // For a code in the list its own flag decides, so only names without a code are carried over
    // from the file.
    for (const std::string& n : extras.enabled[k])
      if (!names.count(n)) otherEnabled.push_back(n);
    // An enabled code must leave this list: mergeRaw applies it last, and the name would switch
    // the code off at the next reading.
    for (const std::string& n : extras.disabled[k])
      if (!on.count(n)) keptDisabled.push_back(n);
    if (names.empty() && extras.leading[k].empty() && extras.enabledOther[k].empty() && otherEnabled.empty() &&
        keptDisabled.empty() && extras.disabledOther[k].empty())
      continue;
    const std::string section = kSection[k];
    // The leading newline makes a blank line between sections. readRaw skips blank lines, so they
    // do not add up over rewrites.
    addLine(out, "\n[" + section + "]");
    for (const std::string& line : extras.leading[k]) addLine(out, line);
    std::unordered_map<std::string, std::vector<const Code*>> shadowed;
    // Replaced codes are written only beside a code of the same name, ahead of it, because
    // mergeRaw lets the later one win. The pointers refer to `extras`, which outlives the map.
    for (const Code& old : extras.shadowed[k]) shadowed[old.name].push_back(&old);
    for (const Code& c : codes) {
      if (c.kind != k) continue;
      // Right before the code that replaces them, so it keeps its place.
      if (auto it = shadowed.find(c.name); it != shadowed.end())
        for (const Code* old : it->second) writeCode(out, *old);
      writeCode(out, c);
    }
    addLine(out, "\n[" + section + "_Enabled]");
    for (const std::string& line : extras.enabledOther[k]) addLine(out, line);
    for (const Code& c : codes)
      if (c.kind == k && c.enabled) addLine(out, "$" + c.name);
    for (const std::string& n : otherEnabled) addLine(out, "$" + n);
    // The _Enabled header is written even with nothing under it, the _Disabled one only when it
    // has content.
    if (keptDisabled.empty() && extras.disabledOther[k].empty()) continue;
    addLine(out, "\n[" + section + "_Disabled]");
    for (const std::string& line : extras.disabledOther[k]) addLine(out, line);
    for (const std::string& n : keptDisabled) addLine(out, "$" + n);
  }
  for (const std::vector<std::string>& section : extras.sections) {
    out += '\n';
    for (const std::string& line : section) addLine(out, line);
  }
  return out;
}

}  // namespace rt::mods
