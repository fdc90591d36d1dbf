/*
 * Lays out a GameCube disc image in memory, then writes it front to back in one pass. build turns
 * the flat file list into a tree, flattens that into file table entries, assigns each file an
 * aligned offset and only then opens the output. Writer never seeks, so blocks must be put in
 * rising offset order, with gap filling the space before each one. loadTree makes a file list from
 * a host directory, with paths in the form build expects.
 */
#include "discbuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "common/junk.h"

namespace discbuild {

namespace {

constexpr uint32_t kDiscMagic = 0xC2339F3D;
// The apploader follows a 0x440-byte and a 0x2000-byte block without a gap call, so those sizes
// must add up to 0x2440.
constexpr uint64_t kBi2At = 0x440, kApploaderAt = 0x2440;

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Rounds up to a multiple of a, which must not be zero: alignUp(0x2480, 0x100) is 0x2500, and a
// value already aligned stays as it is.
uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// One SplitMix64 step: it advances s, so repeated calls on the same variable give a repeatable
// sequence.
uint64_t mix(uint64_t& s) {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Sequential writer that fills every gap it skips with junk (or zeros).
class Writer {
 public:
  Writer(FILE* f, const Header& h, bool junk) : f_(f), junk_(junk) {
    // Each disc's junk differs by its identity, as on mastered discs.
    key_ = 0xCBF29CE484222325ull;
    // FNV-1a over the ID, then the disc number. Title and revision stay out, so changing only
    // those leaves the junk at a given offset the same.
    for (char c : h.id) key_ = (key_ ^ uint8_t(c)) * 0x100000001B3ull;
    key_ = (key_ ^ h.discNumber) * 0x100000001B3ull;
    buf_.reserve(kBuf);
  }

  uint64_t pos() const { return pos_; }

  // Copies in pieces that fit the buffer and flushes as soon as it is full, so there is room on
  // every turn and k is never zero. pos_ counts bytes accepted, including those still buffered.
  void put(const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
      size_t k = std::min(n, kBuf - buf_.size());
      buf_.insert(buf_.end(), p, p + k);
      p += k;
      n -= k;
      pos_ += k;
      if (buf_.size() == kBuf) flush();
    }
  }

  // Fills up to disc offset `to` with filler.
  void gap(uint64_t to) {
    uint8_t block[disc::kJunkBlock];
    while (pos_ < to) {
      // Junk depends on the block number and the key, not on where the gap begins. A gap starting
      // 100 bytes into a block therefore skips 100 bytes of that block's stream, and the first
      // piece ends at the block's boundary at the latest.
      uint64_t blockStart = pos_ / disc::kJunkBlock * disc::kJunkBlock;
      uint64_t within = pos_ - blockStart;
      size_t n = size_t(std::min<uint64_t>(disc::kJunkBlock - within, to - pos_));
      if (junk_) {
        uint8_t seed[disc::kJunkSeedBytes];
        uint64_t s = key_ ^ (blockStart / disc::kJunkBlock);
        for (size_t i = 0; i < sizeof seed; i += 4) put32(seed + i, uint32_t(mix(s)));
        disc::Junk j;
        disc::junkSeed(j, seed);
        disc::junkSkip(j, within);
        disc::junkOut(j, block, n);
      } else {
        memset(block, 0, n);
      }
      put(block, n);
    }
  }

  // Must be called before the file is closed, or the last partial buffer is lost. Closing stays
  // with the caller.
  bool finish() {
    flush();
    return ok_;
  }

 private:
  static constexpr size_t kBuf = 1 << 20;
  void flush() {
    // A short write is remembered in ok_ while later output carries on, so failure shows only in
    // finish.
    if (!buf_.empty() && fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
    buf_.clear();
  }
  FILE* f_;
  bool junk_;
  bool ok_ = true;
  uint64_t key_ = 0;
  uint64_t pos_ = 0;
  std::vector<uint8_t> buf_;
};

struct Node {
  std::string name;
  int file = -1;  // index into Disc::files, or -1 for a directory
  std::vector<std::unique_ptr<Node>> children;
};

// Names compare without case first, as the console's tools sort them.
bool nameLess(const std::string& a, const std::string& b) {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(tolower(uint8_t(c)));
    return s;
  };
  std::string la = lower(a), lb = lower(b);
  return la != lb ? la < lb : a < b;
}

// Adds one file, making directories on the way. Empty parts are refused, which covers an empty
// path and leading, trailing or doubled slashes. Matching is case-sensitive.
bool insert(Node& root, const std::string& path, int index, std::string& error) {
  Node* at = &root;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") {
      error = "bad file path \"" + path + "\"";
      return false;
    }
    bool last = slash == std::string::npos;
    Node* next = nullptr;
    for (auto& c : at->children)
      if (c->name == part) next = c.get();
    // Catches a duplicate path, a file named like an existing directory, and a file used as a
    // directory.
    if (next && (last || next->file >= 0)) {
      error = "file path \"" + path + "\" clashes with another file";
      return false;
    }
    if (!next) {
      at->children.push_back(std::make_unique<Node>());
      next = at->children.back().get();
      next->name = part;
      if (last) next->file = index;
    }
    if (last) return true;
    at = next;
    start = slash + 1;
  }
}

struct FstEntry {
  bool dir;
  uint32_t nameAt;
  uint32_t a;  // file: disc offset; directory: parent index
  uint32_t b;  // file: size; directory: index after its last entry
  int file;
};

// Writes the tree depth first, each directory directly before its contents. With a/x and b under
// the root, the entries are root 0, a 1, x 2, b 3; a ends at 3 and the root at 4. A file's a and b
// are placeholders until build places it.
void flatten(Node& n, uint32_t parent, std::vector<FstEntry>& entries, std::string& names) {
  std::sort(n.children.begin(), n.children.end(), [](auto& x, auto& y) { return nameLess(x->name, y->name); });
  for (auto& c : n.children) {
    auto self = uint32_t(entries.size());
    entries.push_back({c->file < 0, uint32_t(names.size()), parent, 0, c->file});
    names += c->name;
    names += '\0';
    if (c->file < 0) {
      flatten(*c, self, entries, names);
      // Indexed afresh because the recursion may have reallocated the vector.
      entries[self].b = uint32_t(entries.size());
    }
  }
}

std::string stubApploader() {
  uint8_t a[0x40] = {};
  memcpy(a, "2026/01/01", 10);
  put32(a + 0x10, 0x81200000);                                      // entry point
  put32(a + 0x14, 0x20);                                            // code size
  // Eight 4-byte instructions make up the 0x20 bytes declared as code size, so the entry point
  // returns at once.
  for (int i = 0; i < 8; ++i) put32(a + 0x20 + i * 4, 0x4E800020);  // blr
  return std::string(reinterpret_cast<char*>(a), sizeof a);
}

uint32_t countryOf(char region) {
  switch (region) {
    case 'J':
      return 0;
    case 'E':
      return 1;
    default:
      return 2;
  }
}

}  // namespace

Result build(const Disc& d, const std::string& outPath) {
  Result r;
  const Header& h = d.header;
  if (h.id.size() != 6) {
    r.error = "the disc ID must be 6 characters";
    return r;
  }
  // Leaves at least one zero byte after the title, which starts at 0x20 and must end before 0x400.
  if (h.title.size() >= 0x3E0) {
    r.error = "the title is longer than 991 bytes";
    return r;
  }
  if (d.dol.size() < 256) {
    r.error = "the executable is shorter than its 256-byte header";
    return r;
  }
  // Zero needs its own test: it would pass the bit test, and alignUp divides by it.
  if (d.align == 0 || (d.align & (d.align - 1)) != 0) {
    r.error = "the alignment must be a power of two";
    return r;
  }

  Node root;
  for (size_t i = 0; i < d.files.size(); ++i)
    if (!insert(root, d.files[i].path, int(i), r.error)) return r;
  std::vector<FstEntry> entries{{true, 0, 0, 0, -1}};
  std::string names;
  flatten(root, 0, entries, names);
  entries[0].b = uint32_t(entries.size());

  std::string apploader = d.apploader.empty() ? stubApploader() : d.apploader;
  r.dolOffset = alignUp(kApploaderAt + apploader.size(), d.align);
  r.fstOffset = alignUp(r.dolOffset + d.dol.size(), d.align);
  uint64_t fstSize = entries.size() * 12 + names.size();
  uint64_t at = alignUp(r.fstOffset + fstSize, d.align);
  std::vector<size_t> order;  // Disc::files index of each placed file
  // Files are placed in table order, not input order; order keeps the way back to their data. An
  // empty file takes no space, so the next one shares its offset.
  for (FstEntry& e : entries) {
    if (e.file < 0) continue;
    const File& f = d.files[size_t(e.file)];
    e.a = uint32_t(at);
    e.b = uint32_t(f.data.size());
    r.files.push_back({f.path, at, f.data.size()});
    order.push_back(size_t(e.file));
    // Stops once a value no longer fits 32 bits. That file is already in r.files, so used exceeds
    // UINT32_MAX below and the truncated fields are never written.
    if (f.data.size() > UINT32_MAX || at > UINT32_MAX) break;
    at = alignUp(at + f.data.size(), d.align);
  }
  uint64_t used = r.files.empty() ? r.fstOffset + fstSize : r.files.back().offset + r.files.back().size;
  if (used > d.size || used > UINT32_MAX) {
    r.error = "the contents (" + std::to_string(used) + " bytes) do not fit on a disc of " + std::to_string(d.size) +
              " bytes";
    r.files.clear();
    return r;
  }
  r.fstSize = uint32_t(fstSize);

  std::vector<uint8_t> boot(0x440);
  memcpy(boot.data(), h.id.data(), 6);
  boot[6] = h.discNumber;
  boot[7] = h.revision;
  put32(&boot[0x1C], kDiscMagic);
  memcpy(&boot[0x20], h.title.data(), h.title.size());
  put32(&boot[0x420], uint32_t(r.dolOffset));
  put32(&boot[0x424], uint32_t(r.fstOffset));
  put32(&boot[0x428], r.fstSize);
  put32(&boot[0x42C], r.fstSize);  // largest file table of the set: this disc's

  std::vector<uint8_t> bi2(0x2000);
  put32(&bi2[0x04], 0x01800000);  // simulated memory size
  put32(&bi2[0x18], countryOf(h.id[3]));

  std::vector<uint8_t> fst(fstSize);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = &fst[i * 12];
    put32(p, entries[i].nameAt);
    // Replaces the top byte of the name offset, so it must come after put32.
    p[0] = entries[i].dir ? 1 : 0;
    put32(p + 4, entries[i].a);
    put32(p + 8, entries[i].b);
  }
  memcpy(&fst[entries.size() * 12], names.data(), names.size());

  FILE* out = fopen(outPath.c_str(), "wb");
  if (!out) {
    r.error = "cannot create " + outPath;
    r.files.clear();
    return r;
  }
  Writer w(out, h, d.junk);
  w.put(boot.data(), boot.size());
  w.put(bi2.data(), bi2.size());
  w.put(apploader.data(), apploader.size());
  w.gap(r.dolOffset);
  w.put(d.dol.data(), d.dol.size());
  w.gap(r.fstOffset);
  w.put(fst.data(), fst.size());
  for (size_t i = 0; i < r.files.size(); ++i) {
    w.gap(r.files[i].offset);
    const std::string& data = d.files[order[i]].data;
    w.put(data.data(), data.size());
  }
  w.gap(d.size);
  bool written = w.finish();
  // fclose comes first so that it runs even after a failed write; it can itself report an error
  // when the last stdio data goes out.
  if (fclose(out) != 0 || !written) {
    r.error = "cannot write " + outPath;
    r.files.clear();
    return r;
  }
  r.ok = true;
  return r;
}

bool loadTree(const std::string& dir, std::vector<File>& out, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) paths.push_back(it->path());
  if (ec) {
    error = "cannot list " + dir + ": " + ec.message();
    return false;
  }
  // Directory iteration order is unspecified; sorting makes the list repeatable.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // Tests in rather than s, because inserting an empty file's buffer sets the fail bit on s.
    if (!in) {
      error = "cannot read " + p.string();
      return false;
    }
    out.push_back({fs::relative(p, dir).generic_string(), s.str()});
  }
  return true;
}

}  // namespace discbuild
