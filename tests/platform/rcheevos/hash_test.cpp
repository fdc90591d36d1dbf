// The disc hashes: MD5 against RFC 1321's test suite, the GameCube hash of
// the demo disc as an ISO and as the RVZ dolphin-tool makes of it (read
// through the program's disc readers) against the independent computation,
// and damaged images refused with a message instead of a hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/disc.h"
#include "gc_hash_reference.h"
#include "platform/rcheevos/md5.h"
#include "platform/rcheevos/rc_hash.h"
#include "tempdir.h"

namespace {

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    // Whole, and in pieces that straddle the 64-byte blocks.
    for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(63)}) {
      // The 80-byte input in pieces of 63 goes in as 63 and 17, so the second piece fills the
      // first block and starts the next. Empty input with a piece size makes no append() call, and
      // finish() still has to give the digest of nothing.
      rcx::Md5 md5;
      if (piece == 0) {
        md5.append(c.input.data(), c.input.size());
      } else {
        for (size_t at = 0; at < c.input.size(); at += piece)
          md5.append(c.input.data() + at, std::min(piece, c.input.size() - at));
      }
      uint8_t digest[16];
      md5.finish(digest);
      char hex[33];
      rcx::md5Hex(digest, hex);
      EXPECT_STREQ(hex, c.digest) << '"' << c.input << "\" in pieces of " << piece;
    }
  }
}

// The hasher reading through disc::open, as the achievements client does.
struct Reader {
  // The position is kept here because Image::read takes an absolute offset, while the hasher
  // seeks, tells and reads.
  std::unique_ptr<disc::Image> image;
  uint64_t position = 0;
};
std::vector<std::string> g_messages;

// The handle is allocated here and freed by closeImage(). Null tells the hasher that the open
// failed; the error text from disc::open is dropped.
void* openImage(const char* path, void*) {
  std::string error;
  auto image = disc::open(path, error);
  return image ? new Reader{std::move(image), 0} : nullptr;
}
void seekImage(void* h, int64_t offset, int origin) {
  auto* r = static_cast<Reader*>(h);
  // Origins are numbered as for fseek: 1 from the position, 2 from the end, otherwise from the
  // start. Clamping to the image keeps size minus position in readImage() from wrapping: with size
  // 1000, position 900 and offset 200 the position becomes 1000, and the next read returns 0.
  int64_t base = origin == 1 ? int64_t(r->position) : origin == 2 ? int64_t(r->image->size()) : 0;
  r->position = uint64_t(std::clamp<int64_t>(base + offset, 0, int64_t(r->image->size())));
}
int64_t tellImage(void* h) { return int64_t(static_cast<Reader*>(h)->position); }
size_t readImage(void* h, void* buffer, size_t count) {
  auto* r = static_cast<Reader*>(h);
  // The count is cut short at the end of the image. A failed read returns 0 and leaves the
  // position where it was.
  uint64_t n = std::min<uint64_t>(count, r->image->size() - r->position);
  if (!n || !r->image->read(r->position, buffer, uint32_t(n))) return 0;
  r->position += n;
  return size_t(n);
}
void closeImage(void* h) { delete static_cast<Reader*>(h); }
void note(const char* text, void*) { g_messages.push_back(text); }

std::string hashOf(const std::string& path, bool throughDiscReader) {
  rc_hash_iterator_t it;
  // Given a path and no buffer, so the data comes from the file. The callbacks are set after this
  // call, which fills the struct.
  rc_hash_initialize_iterator(&it, path.c_str(), nullptr, 0);
  it.error_message = note;
  if (throughDiscReader) it.reader = {openImage, seekImage, tellImage, readImage, closeImage};
  char hash[33] = {};
  int ok = rc_hash_generate(hash, RC_CLIENT_CONSOLE_GAMECUBE, &it);
  rc_hash_destroy_iterator(&it);
  return ok ? hash : "";
}

TEST(GameCubeHash, DemoIsoAndItsRvzHashAlike) {
  const std::string expected = gcref::hashOfIso(QV_DEMO_ISO);
  // Both computations give "" when they fail, and two empty strings would compare equal below; the
  // length check rules that out.
  ASSERT_EQ(expected.size(), 32u);
  qvtest::TempDir dir("qv_rahash");
  const std::string rvz = dir / "demo.rvz";
  const std::string cmd = "HOME=" + dir.path() + " QT_QPA_PLATFORM=offscreen " DOLPHIN_TOOL " convert -u " +
                          dir.path() + " -i " QV_DEMO_ISO " -o " + rvz + " -f rvz -c zstd -l 5 -b 131072 >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(hashOf(QV_DEMO_ISO, false), expected) << "plain file";
  EXPECT_EQ(hashOf(QV_DEMO_ISO, true), expected) << "ISO through the disc reader";
  EXPECT_EQ(hashOf(rvz, true), expected) << "RVZ through the disc reader";
  // The RVZ's own bytes are not what is hashed.
  EXPECT_NE(hashOf(rvz, false), expected);
}

TEST(GameCubeHash, DamagedImagesGiveNoHash) {
  std::ifstream in(QV_DEMO_ISO, std::ios::binary);
  std::vector<char> iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(iso.size(), 0x3000u);
  auto put32 = [](std::vector<char>& d, size_t at, uint32_t v) {
    // Big-endian, as on the disc: 0x7FFFFF00 becomes 7F FF FF 00.
    for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (24 - 8 * i));
  };
  auto get32 = [](const std::vector<char>& d, size_t at) {
    uint32_t v = 0;
    // Without the cast a byte above 0x7F would be sign-extended where char is signed, and would
    // set the upper bits.
    for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(d[at + i]);
    return v;
  };
  const uint32_t dol = get32(iso, 0x420);
  struct Case {
    const char* name;
    std::function<void(std::vector<char>&)> damage;
    const char* message;
  };
  // 0x2000 is short of 0x2440, where the apploader begins. At the executable's offset stands
  // section 0's own offset, and 0x90 further on its size, here set to 64 MiB.
  const Case cases[] = {
      {"no magic", [&](std::vector<char>& d) { put32(d, 0x1C, 0); }, "not a GameCube disc"},
      {"cut after the boot block", [](std::vector<char>& d) { d.resize(0x2000); }, "apploader"},
      {"executable past the end", [&](std::vector<char>& d) { put32(d, 0x420, 0x7FFFFF00); }, "executable's header"},
      {"section past the end", [&](std::vector<char>& d) { put32(d, dol, 0x7FFF0000); }, "section 0"},
      {"section larger than memory", [&](std::vector<char>& d) { put32(d, dol + 0x90, 0x4000000); }, "claims"},
  };
  qvtest::TempDir dir("qv_rahash");
  for (const Case& c : cases) {
    // A fresh copy for each case, so the damages do not add up.
    std::vector<char> bytes = iso;
    c.damage(bytes);
    const std::string path = dir / "damaged.iso";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is hashed. Opening it truncates what the case before wrote.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    g_messages.clear();
    EXPECT_EQ(hashOf(path, false), "") << c.name;
    // Stops the test here if there is no message, since the next line reads the first one.
    ASSERT_EQ(g_messages.size(), 1u) << c.name;
    EXPECT_NE(g_messages[0].find(c.message), std::string::npos) << c.name << ": " << g_messages[0];
  }
  g_messages.clear();
  // openImage() returns null here and reports nothing itself, so the one message comes from the
  // hasher.
  EXPECT_EQ(hashOf(dir / "missing.iso", true), "");
  EXPECT_EQ(g_messages.size(), 1u);
}

}  // namespace
