// The updater's SHA-256 against sha256sum, at the sizes where padding and
// block boundaries change, whole files and pieces of every length.
#include "online/update/sha256.h"

#include <gtest/gtest.h>

#include "tempdir.h"
#include "update_fixture.h"

namespace {

using updatetest::pattern;
using updatetest::writeFile;

TEST(Sha256, MatchesSha256sum) {
  qvtest::TempDir dir("qv_sha");
  const size_t sizes[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, (1 << 20) - 1, 1 << 20, (1 << 20) + 1,
                          3'000'017};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size, unsigned(size));
    const std::string path = dir / ("f" + std::to_string(size));
    writeFile(path, bytes);
    const std::string oracle = qvtest::commandOutput("sha256sum '" + path + "'").substr(0, 64);
    ASSERT_EQ(oracle.size(), 64u);
    EXPECT_EQ(rt::update::sha256File(path), oracle);
    // The same bytes in pieces of 1, 2, 3 ... bytes.
    rt::update::Sha256 pieces;
    size_t at = 0;
    for (size_t n = 1; at < bytes.size(); ++n) {
      const size_t take = std::min(n % 97, bytes.size() - at);
      pieces.add(bytes.data() + at, take);
      at += take;
    }
    EXPECT_EQ(pieces.hex(), oracle);
  }
  EXPECT_EQ(rt::update::sha256File(dir / "absent"), "");
  EXPECT_EQ(rt::update::sha256File(dir.path()), "") << "a folder reads as nothing";
}

}  // namespace
