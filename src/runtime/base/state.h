#pragma once
// Save-state streams: each subsystem appends and reads its own tagged
// section of raw little-endian host values.
#include <cstring>
#include <type_traits>
#include <vector>

#include "runtime/base/types.h"

namespace rt {
struct Ctx;
}

namespace rt::state {

// 1 when a save or load has been asked for; the next safepoint serves it.
extern u8 g_pending;
// Performs the pending save or load; called by the safepoint.
void service(Ctx& ctx);

struct Writer;
struct Reader;

// One section of a layer above the runtime, with its step after a load.
struct SectionCalls {
  void (*save)(Writer& w) = nullptr;
  void (*load)(Reader& r) = nullptr;
  void (*afterLoad)() = nullptr;
};

// What save states call in the layers above the runtime; each layer fills
// its entries when it is linked or starts. An empty section writes and
// reads its tag alone ("RA  " also an empty progress block).
struct UpperCalls {
  SectionCalls hle;  // "HLE "
  SectionCalls gfx;  // "GFX "
  SectionCalls ra;   // "RA  "
  // Waits until the graphics layer has taken every GX command so far.
  void (*gpuDrain)() = nullptr;
};
extern UpperCalls g_sectionCalls;

struct Writer {
  std::vector<u8> data;

  void bytes(const void* src, size_t n) {
    const u8* p = static_cast<const u8*>(src);
    data.insert(data.end(), p, p + n);
  }
  // The four letters in order, which read as a little-endian u32.
  void tag(const char (&t)[5]) { bytes(t, 4); }
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof v);
  }
  // A u64 count, then the bytes.
  void vec(const std::vector<u8>& v) {
    put<u64>(v.size());
    bytes(v.data(), v.size());
  }
};

struct Reader {
  const u8* cur = nullptr;
  const u8* end = nullptr;
  bool ok = true;
  i64 tbDelta = 0;  // time base at load minus time base at save

  Reader() = default;
  Reader(const u8* data, size_t n) : cur(data), end(data + n) {}
  explicit Reader(const std::vector<u8>& v) : Reader(v.data(), v.size()) {}

  size_t remaining() const { return size_t(end - cur); }

  // Copies n bytes and advances; on a failed or short read clears ok,
  // zero-fills the destination and leaves the cursor where it is.
  bool bytes(void* dst, size_t n) {
    if (!ok || remaining() < n) {
      ok = false;
      if (n) memset(dst, 0, n);
      return false;
    }
    if (n) memcpy(dst, cur, n);
    cur += n;
    return true;
  }
  // A tag that is not the expected one clears ok.
  bool tag(const char (&t)[5]) {
    char got[4];
    if (!bytes(got, 4)) return false;
    if (memcmp(got, t, 4) != 0) ok = false;
    return ok;
  }
  template <class T>
  void get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof v);
  }
  template <class T>
  T get() {
    T v;
    get(v);
    return v;
  }
  // A u64 count, then that many bytes; a count beyond what remains clears
  // ok and leaves `v` as it was.
  bool vec(std::vector<u8>& v) {
    u64 n = get<u64>();
    if (!ok) return false;
    if (n > remaining()) {
      ok = false;
      return false;
    }
    v.assign(cur, cur + n);
    cur += n;
    return true;
  }
  // An absolute guest time moved by the load's time-base delta; 0 stays 0.
  u64 rebase(u64 t) const { return t ? u64(i64(t) + tbDelta) : 0; }
};

}  // namespace rt::state
