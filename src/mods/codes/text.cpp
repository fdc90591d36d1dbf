// The line formats of codes: trimming, Gecko and Action Replay pairs, OnFrame
// patches.
#include <cctype>

#include "mods/codes/codes_internal.h"

namespace rt::mods {

namespace {

// Spelled out instead of std::isspace, which depends on the locale and is undefined for negative
// char values.
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole field of hex digits with an optional "0x"; the low 32 bits.
std::optional<u32> hexField(const std::string& field) {
  std::string s = trim(field);
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  // An empty field or a bare "0x" is no number, rather than zero.
  if (s.empty()) return std::nullopt;
  u32 v = 0;
  for (char c : s) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    // Older digits shift out at the top: "0x180001234" gives 0x80001234.
    v = v << 4 | u32(d);
  }
  return v;
}

}  // namespace

std::string trim(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && space(s[end - 1])) --end;
  size_t start = 0;
  while (start < end && space(s[start])) ++start;
  return s.substr(start, end - start);
}

// Each line must hold exactly 16 hex digits, with blanks allowed anywhere: "04001234 00000001"
// gives {0x04001234, 1}. The first line that does not clears `ok` and ends the work, leaving only
// the pairs before it.
Pairs pairs(const Code& code) {
  Pairs out;
  out.pairs.reserve(code.lines.size());
  for (const std::string& line : code.lines) {
    u64 word = 0;
    int digits = 0;
    for (char c : line) {
      if (space(c)) continue;
      int d = hexDigit(c);
      // A 17th digit is refused here, before it could push the first one out of `word`; -1 then
      // fails the test below.
      if (d < 0 || ++digits > 16) {
        digits = -1;
        break;
      }
      word = word << 4 | u64(d);
    }
    if (digits != 16) {
      out.ok = false;
      return out;
    }
    out.pairs.push_back({u32(word >> 32), u32(word)});
  }
  return out;
}

std::optional<Patch> parsePatch(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t colon = line.find(':', start);
    // Empty fields are kept, so the count is always one more than the colons.
    fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
  std::string type = trim(fields[1]);
  // The cast is needed because tolower is undefined for negative char values.
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  Patch p;
  if (type == "byte")
    p.size = 1;
  else if (type == "word")
    p.size = 2;
  else if (type == "dword")
    p.size = 4;
  else
    return std::nullopt;
  auto address = hexField(fields[0]), value = hexField(fields[2]);
  if (!address || !value) return std::nullopt;
  p.address = *address;
  p.value = *value;
  if (fields.size() == 4) {
    auto compare = hexField(fields[3]);
    // An unreadable compare value refuses the whole patch; ignoring it would turn a conditional
    // patch into one that always applies.
    if (!compare) return std::nullopt;
    p.compare = *compare;
    p.conditional = true;
  }
  return p;
}

}  // namespace rt::mods
