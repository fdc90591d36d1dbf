// libFuzzer target: any bytes as a disc image, opened and read the ways the
// program reads discs. Damage must end in an error, never a crash or a leak.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("disc", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  std::string error;
  auto image = disc::open("fd:" + std::to_string(fd), error);
  close(fd);
  if (!image) return 0;
  std::vector<uint8_t> buf(0x9000);
  uint64_t end = image->size();
  for (uint64_t at :
       {uint64_t(0), uint64_t(0x7F), uint64_t(0x7FF0), uint64_t(0x17FF0), end / 2, end - 0x100, end, end + 0x8000}) {
    image->read(at, buf.data(), 0x440);
    image->read(at, buf.data(), uint32_t(buf.size()));
  }
  // Large files are real on real discs; keep this target's allocations small.
  if (end <= (64u << 20)) {
    std::string out;
    disc::readDol(*image, out, error);
    disc::readFile(*image, "a.txt", out, error);
    disc::readFile(*image, "dir/b.bin", out, error);
  }
  return 0;
}
