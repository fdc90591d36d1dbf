#include "disctool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/disc.h"

namespace disctool {

namespace {

const char kUsage[] =
    "usage: disctool info IMAGE\n"
    "       disctool ls IMAGE\n"
    "       disctool extract IMAGE PATH FILE\n"
    "       disctool read IMAGE OFFSET LENGTH FILE\n"
    "       disctool dol IMAGE FILE\n"
    "IMAGE is an .iso, .gcm, .rvz or .wia disc image; PATH a file on the disc (\"dir/name\");\n"
    "OFFSET and LENGTH count bytes of the uncompressed disc (decimal, or hexadecimal after 0x).\n";

// Outputs are read off the disc this many bytes at a time.
constexpr uint32_t kReadPiece = 1u << 20;

int failed(const std::string& message) {
  fprintf(stderr, "disctool: %s\n", message.c_str());
  return 1;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The header's text with anything unprintable shown as '?' and trailing
// blanks removed, as the launcher shows titles.
std::string printable(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  while (!s.empty() && uint8_t(s.back()) <= 0x20) s.pop_back();
  for (char& c : s) {
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = '?';
  }
  return s;
}

struct Opened {
  std::unique_ptr<disc::Image> image;
  uint8_t header[0x440] = {};
  std::string dol;
  std::vector<disc::FileEntry> files;
};

// A container whose stored data runs past the end of its file was cut short
// (an interrupted copy or download): refused as a whole, before any read.
std::string containerProblem(disc::Image& image) {
  auto* rvz = dynamic_cast<disc::Rvz*>(&image);
  if (!rvz) return "";
  uint64_t end = 0;
  for (const disc::GroupEntry& g : rvz->groups) {
    uint64_t length = g.storedSize & 0x7FFFFFFF;
    if (length != 0) end = std::max(end, uint64_t(g.offsetDiv4) * 4 + length);
  }
  for (const disc::RawDataEntry& e : rvz->rawData) {
    if (uint64_t(e.groupIndex) + e.groupCount > rvz->groups.size()) return "the container's tables are damaged";
  }
  if (end > rvz->fileSize) {
    return "the container is cut short: its data runs to byte " + std::to_string(end) + " but the file ends at byte " +
           std::to_string(rvz->fileSize);
  }
  return "";
}

// " (its header reads ID ..., revision n)" for the disc's first 8 bytes, or
// empty when they are not an ID.
std::string idNote(const uint8_t id[8]) {
  for (int i = 0; i < 6; ++i) {
    if (id[i] <= 0x20 || id[i] > 0x7E) return "";
  }
  return " (its header reads ID " + std::string(reinterpret_cast<const char*>(id), 6) + ", revision " +
         std::to_string(id[7]) + ")";
}

// The ID, for messages about an image that cannot be used.
std::string foundId(disc::Image& image) {
  uint8_t id[8];
  return image.read(0, id, sizeof id) ? idNote(id) : "";
}

// The same for a container the reader refused: its disc record holds a copy
// of the disc's first bytes at a fixed place (file offset 72 + 16).
std::string foundIdInFile(const std::string& path) {
  uint8_t head[96];
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "";
  bool whole = fread(head, 1, sizeof head, f) == sizeof head;
  fclose(f);
  if (!whole || (memcmp(head, "RVZ\x01", 4) != 0 && memcmp(head, "WIA\x01", 4) != 0)) return "";
  return idNote(head + 88);
}

// Opens the image and checks that the disc header, the executable and every
// file of the file table can be found on it. On failure the message names the
// image and carries the reader's text.
bool openChecked(const std::string& path, Opened& o, std::string& message) {
  std::string error;
  o.image = disc::open(path, error);
  if (!o.image) {
    message = error.compare(0, 12, "cannot open ") == 0 ? error : path + ": " + error + foundIdInFile(path);
    return false;
  }
  disc::Image& image = *o.image;
  auto fail = [&](const std::string& text) {
    message = path + ": " + text + foundId(image);
    return false;
  };
  if (std::string p = containerProblem(image); !p.empty()) return fail(p);
  if (!image.read(0, o.header, sizeof o.header)) return fail("cannot read the disc header");
  if (be32(o.header + 0x1C) != 0xC2339F3D) return fail("not a GameCube disc (no disc magic)");
  if (!disc::readDol(image, o.dol, error)) return fail(error);
  disc::FileList list = disc::listFiles(image);
  if (!list.ok) return fail(list.error);
  for (const disc::FileEntry& f : list.files) {
    if (uint64_t(f.offset) + f.size > image.size()) return fail(f.path + " lies beyond the end of the disc");
  }
  o.files = std::move(list.files);
  return true;
}

// Writes an output file under a temporary name beside it and renames it into
// place once whole, so a failed run never leaves a partial file behind.
class OutFile {
 public:
  ~OutFile() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }

  bool open(const std::string& path, std::string& error) {
    path_ = path;
    std::string pattern = path + ".partXXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) return failure(error);
    temp_ = pattern;
    // mkstemp makes the file private; give it the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) return failure(error);
    return true;
  }

  bool write(const void* data, size_t length, std::string& error) {
    auto* p = static_cast<const char*>(data);
    while (length > 0) {
      ssize_t n = ::write(fd_, p, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failure(error);
      p += n;
      length -= size_t(n);
    }
    return true;
  }

  bool commit(std::string& error) {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 || rename(temp_.c_str(), path_.c_str()) != 0) return failure(error);
    temp_.clear();
    return true;
  }

 private:
  bool failure(std::string& error) {
    error = "cannot write " + path_ + ": " + strerror(errno);
    return false;
  }

  std::string path_, temp_;
  int fd_ = -1;
};

bool writeWhole(const std::string& path, const std::string& data, std::string& error) {
  OutFile out;
  return out.open(path, error) && out.write(data.data(), data.size(), error) && out.commit(error);
}

int info(const std::string& imagePath) {
  Opened o;
  std::string message;
  if (!openChecked(imagePath, o, message)) return failed(message);
  printf("id        %s\n", printable(o.header, 6).c_str());
  printf("disc      %u\n", o.header[6] + 1u);
  printf("revision  %u\n", o.header[7]);
  printf("title     %s\n", printable(o.header + 0x20, 0x3E0).c_str());
  printf("kind      %s\n", o.image->kind());
  uint64_t size = o.image->size();
  if (size >= (1u << 30))
    printf("size      %" PRIu64 " bytes (%.2f GiB)\n", size, double(size) / double(1u << 30));
  else
    printf("size      %" PRIu64 " bytes (%.1f MiB)\n", size, double(size) / double(1u << 20));
  return 0;
}

int list(const std::string& imagePath) {
  Opened o;
  std::string message;
  if (!openChecked(imagePath, o, message)) return failed(message);
  for (const disc::FileEntry& f : o.files)
    printf("0x%08" PRIX32 " %10" PRIu32 " %s\n", f.offset, f.size, f.path.c_str());
  return 0;
}

// Copies length bytes of the disc from offset into a new file, a piece at a
// time (a disc's files run to hundreds of megabytes).
int copyOut(Opened& o, const std::string& imagePath, uint64_t offset, uint64_t length, const std::string& outPath) {
  OutFile out;
  std::string message;
  if (!out.open(outPath, message)) return failed(message);
  std::vector<uint8_t> piece(std::min<uint64_t>(length, kReadPiece));
  for (uint64_t done = 0; done < length;) {
    auto n = uint32_t(std::min<uint64_t>(kReadPiece, length - done));
    if (!o.image->read(offset + done, piece.data(), n))
      return failed(imagePath + ": cannot read the disc at byte " + std::to_string(offset + done));
    if (!out.write(piece.data(), n, message)) return failed(message);
    done += n;
  }
  if (!out.commit(message)) return failed(message);
  return 0;
}

int extract(const std::string& imagePath, const std::string& path, const std::string& outPath) {
  Opened o;
  std::string message;
  if (!openChecked(imagePath, o, message)) return failed(message);
  // The first entry of that exact path, as disc::readFile finds it.
  for (const disc::FileEntry& f : o.files) {
    if (f.path == path) return copyOut(o, imagePath, f.offset, f.size, outPath);
  }
  return failed(imagePath + ": " + path + " is not on the disc");
}

int dol(const std::string& imagePath, const std::string& outPath) {
  Opened o;
  std::string message;
  if (!openChecked(imagePath, o, message)) return failed(message);
  if (!writeWhole(outPath, o.dol, message)) return failed(message);
  return 0;
}

int readBytes(const std::string& imagePath, const std::string& offsetText, const std::string& lengthText,
              const std::string& outPath) {
  uint64_t offset = 0, length = 0;
  if (!parseNumber(offsetText, offset)) return failed("bad offset \"" + offsetText + "\" (a byte count: 123 or 0x7B)");
  if (!parseNumber(lengthText, length)) return failed("bad length \"" + lengthText + "\" (a byte count: 123 or 0x7B)");
  Opened o;
  std::string message;
  if (!openChecked(imagePath, o, message)) return failed(message);
  uint64_t size = o.image->size();
  // Compared without adding, so a huge offset or length cannot wrap around.
  if (offset > size || length > size - offset) {
    return failed(imagePath + ": " + std::to_string(length) + " bytes from offset " + std::to_string(offset) +
                  " run past the end of the disc (" + std::to_string(size) + " bytes)");
  }
  return copyOut(o, imagePath, offset, length, outPath);
}

}  // namespace

bool parseNumber(const std::string& text, uint64_t& out) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  size_t start = hex ? 2 : 0;
  if (text.size() == start) return false;
  uint64_t v = 0;
  unsigned base = hex ? 16 : 10;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else
      return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  out = v;
  return true;
}

int run(const std::vector<std::string>& args) {
  auto usage = [] {
    fputs(kUsage, stderr);
    return 1;
  };
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (args.empty()) return usage();
  const std::string& command = args[0];
  size_t n = args.size();
  if (command == "info" && n == 2) return info(args[1]);
  if (command == "ls" && n == 2) return list(args[1]);
  if (command == "extract" && n == 4) return extract(args[1], args[2], args[3]);
  if (command == "read" && n == 5) return readBytes(args[1], args[2], args[3], args[4]);
  if (command == "dol" && n == 3) return dol(args[1], args[2]);
  static const char* known[] = {"info", "ls", "extract", "read", "dol"};
  for (const char* k : known) {
    if (command == k) {
      fprintf(stderr, "disctool: wrong number of arguments for %s\n", k);
      return usage();
    }
  }
  fprintf(stderr, "disctool: unknown command \"%s\"\n", command.c_str());
  return usage();
}

}  // namespace disctool
