/*
 * Holds the fatal report for reads past the end and a hex formatter for byte ranges.
 */
#include "zezedo/lib/gx/state/byte_reader.hpp"

#include "zezedo/lib/core/logging.hpp"

namespace zezedo {

namespace {
constexpr Module Log{"zezedo::reader"};
}

void ByteReader::overrun(uint64_t n) const {
  Log.fatal("Reader overrun: need {} bytes at offset {}, have {}", n, pos, size - pos);
}

}  // namespace zezedo

namespace zezedo::gx {

// An empty range gives an empty string, and a mark outside the range brackets nothing.
std::string hex_dump(const uint8_t* data, uint64_t from, uint64_t to, uint64_t mark) {
  std::string out;
  for (uint64_t i = from; i < to; ++i)
    out += i == mark ? fmt::format("[{:02x}]", data[i]) : fmt::format(" {:02x}", data[i]);
  return out;
}

}  // namespace zezedo::gx
