/*
 * Gives the code tests a function table, whole-file reads and writes, and a text form of codes for
 * comparing lists. A static object fills the table before main starts, so no case has to call
 * anything for it.
 */
#include "codes_support.h"

#include <fstream>
#include <sstream>

#include "../fake_tables.h"

namespace codestest {

namespace {

// Three functions spanning the three stretches; nothing else of the tables
// matters to the codes.
struct Ranges {
  Ranges() {
    cpfake::ranges[0] = {kVectors, kVectorsEnd, 0};
    cpfake::ranges[1] = {kText, 0x80010000, 0};
    cpfake::ranges[2] = {0x80010000, kTextEnd, 0};  // touching spans merge
    cpfake::ranges[3] = {kModule, kModuleEnd, 0};
    cpfake::funcCount = 4;
  }
} s_ranges;

}  // namespace

// A file that cannot be opened reads as an empty string; the caller gets no error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string describe(const rt::mods::Code& c) {
  std::string s = std::to_string(c.kind) + " '" + c.name + "' by '" + c.creator + "' *'" + c.notes + "' " +
                  (c.enabled ? "on" : "off") + (c.runnable ? " runnable" : " refused") + " why '" + c.why + "' [";
  for (const std::string& l : c.lines) s += l + "|";
  s += "] #";
  for (const rt::mods::Remark& r : c.remarks) s += std::to_string(r.at) + ":" + r.text + "|";
  return s;
}

// One line a code in list order, so two lists with the same codes in another order compare as
// different.
std::string describe(const std::vector<rt::mods::Code>& codes) {
  std::string s;
  for (const rt::mods::Code& c : codes) s += describe(c) + "\n";
  return s;
}

}  // namespace codestest
