/*
 * Turns a read that would pass the end of the reader's bytes into a fatal log entry.
 */
#include "zezedo/lib/gx/byte_reader.hpp"

#include "zezedo/lib/logging.hpp"

namespace zezedo {

namespace {
constexpr Module Log{"zezedo::reader"};
}

void ByteReader::overrun(uint64_t n) const {
  Log.fatal("Reader overrun: need {} bytes at offset {}, have {}", n, pos, size - pos);
}

}  // namespace zezedo
