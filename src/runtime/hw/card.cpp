// Memory cards: the byte-serial command protocol, the image in memory and
// its write-back to the host file.
#include "runtime/hw/card.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"
#include "runtime/base/userdir.h"
#include "runtime/hw/hw_calls.h"

namespace rt {

namespace {

// Emulates the cards as a byte-at-a-time state machine over an image in memory. cardSelect starts
// a command, cardExchange and cardExchangeBlock feed it bytes, and cardDeselect finishes it, which
// is when erases happen and the interrupt is decided. Changes widen one dirty span per card, and a
// flush writes that span to the host file. The flush runs on request, at exit or before an image
// copy, not after each command. One mutex covers cards and counters, and the failure notice is
// shown after it is released.
constexpr u8 kStatusFresh = 0x41;
// Larger than any real offset, so the first markDirty lowers it. Together with dirtyHi 0 it makes
// an empty span.
constexpr u32 kNoDirtyLo = 0xFFFFFFFF;
constexpr u32 kSectorBytes = 8192;
constexpr const char* kImageName = "saves/GKVE7Q_A.raw";

enum CardCmd : u8 {
  kDeviceId = 0x00,
  kRead = 0x52,
  kIrqEnable = 0x81,
  kStatus = 0x83,
  kClearStatus = 0x89,
  kEraseSector = 0xF1,
  kWritePage = 0xF2,
  kEraseCard = 0xF4,
};

struct MemCard {
  u8 present = 0;
  std::vector<u8> image;
  // Empty for a slot that cardInit has not set up, which keeps flushes away from it.
  std::string path;
  u32 sizeMbit = 4;
  u8 status = kStatusFresh;
  u8 irqOnDone = 0;
  // Bytes exchanged in the current command; it doubles as the position that decides what the next
  // byte means.
  u32 count = 0;
  u8 cmd = 0;
  u8 args[5] = {};
  u32 addr = 0;
  u32 dirtyLo = kNoDirtyLo;
  u32 dirtyHi = 0;
  FILE* file = nullptr;
  bool detached = false;
};

std::mutex s_mu;  // guards everything below
MemCard s_cards[2];
u32 s_cardCommands = 0;
// The player was told that saves fail to reach the disk. Cleared once writes
// get through again, so a later failure is told too rather than lost.
bool s_warned = false;
bool s_seen[256] = {};
bool s_atExit = false;
int s_cardLog = -1;
// Atomic because cardSetWriteHook stores it without taking s_mu.
std::atomic<CardWriteFn> s_writeHook{nullptr};

// The flush is part of the result: buffered bytes may fail to be written only at that point, after
// fwrite has reported success.
bool writeFile(FILE* f, long offset, const u8* data, size_t len) {
  if (auto hook = s_writeHook.load()) return hook(f, offset, data, len);
  if (fseek(f, offset, SEEK_SET) != 0) return false;
  if (fwrite(data, 1, len, f) != len) return false;
  return fflush(f) == 0;
}

// Packs four argument bytes into a byte address: 01 02 03 04 gives 0x20000 + 0x400 + 0x180 + 4 =
// 0x20584. Index 0 of args is unused because position 0 is the command byte.
u32 cardAddress(const u8* args) {
  return u32(args[1] & 0x7F) << 17 | u32(args[2]) << 9 | u32(args[3] & 0x3) << 7 | u32(args[4] & 0x7F);
}

// Keeps one span covering all changes, so clean bytes between two distant writes are written again
// with their current contents.
void markDirty(MemCard& c, u32 lo, u32 hi) {
  if (lo < c.dirtyLo) c.dirtyLo = lo;
  if (hi > c.dirtyHi) c.dirtyHi = hi;
}

// Handles one byte by its position in the command: position 0 selects the command, later ones
// carry arguments or data. The caller holds s_mu and has checked that the card is present, since
// the image is empty otherwise.
u8 exchange(MemCard& c, u8 byte) {
  u32 pos = c.count++;
  if (pos == 0) {
    c.cmd = byte;
    // Clears bits 3 and 4 and leaves the rest, so 0x59 becomes 0x41.
    if (byte == kClearStatus) c.status &= 0xE7;
    switch (byte) {
      case kDeviceId:
      case kRead:
      case kIrqEnable:
      case kStatus:
      case kClearStatus:
      case kEraseSector:
      case kWritePage:
      case kEraseCard:
        break;
      default:
        if (!s_seen[byte]) {
          s_seen[byte] = true;
          logf("card", "unhandled command %02X", byte);
        }
    }
    return 0xFF;
  }
  // The image size is a power of two, so masking wraps an address past the end back to the start
  // instead of indexing outside the vector.
  const u32 mask = u32(c.image.size()) - 1;
  switch (c.cmd) {
    case kDeviceId:
      // The size goes out at positions 2 to 5, most significant byte first: a 4 Mbit card answers
      // 00 00 00 04.
      return pos >= 2 && pos <= 5 ? u8(c.sizeMbit >> (8 * (5 - pos))) : 0;
    case kRead:
      if (pos <= 4) {
        c.args[pos] = byte;
        if (pos == 4) c.addr = cardAddress(c.args);
        return 0;
      }
      // Four filler bytes follow the address, so data starts at position 9.
      if (pos <= 8) return 0;
      return c.image[c.addr++ & mask];
    case kIrqEnable:
      if (pos == 1) c.irqOnDone = byte & 1;
      return 0;
    case kStatus:
      return pos == 1 ? 0 : c.status;
    case kEraseSector:
    case kEraseCard:
      if (pos <= 4) c.args[pos] = byte;
      return 0;
    case kWritePage:
      if (pos <= 4) {
        c.args[pos] = byte;
        if (pos == 4) c.addr = cardAddress(c.args);
        return 0;
      }
      {
        u32 at = c.addr & mask;
        c.image[at] = byte;
        markDirty(c, at, at + 1);
        // The address wraps inside its 128-byte page: after 0x207F comes 0x2000, not 0x2080.
        c.addr = (c.addr & ~0x7Fu) + ((c.addr + 1) & 0x7F);
      }
      return 0;
    default:
      return 0;
  }
}

// Writes the changed span; the span stays dirty until a write succeeds.
// Returns true when the player should hear that saves are failing.
bool flushLocked(MemCard& c) {
  if (c.dirtyLo >= c.dirtyHi || c.path.empty() || c.detached) return false;
  // The mode does not create a file: if the image has been removed, the open fails and the flush
  // counts as failed.
  if (!c.file) c.file = fopen(c.path.c_str(), "r+be");
  bool ok = c.file && writeFile(c.file, long(c.dirtyLo), c.image.data() + c.dirtyLo, c.dirtyHi - c.dirtyLo);
  if (ok) {
    c.dirtyLo = kNoDirtyLo;
    c.dirtyHi = 0;
    if (s_warned) {
      s_warned = false;
      logf("card", "writes reach %s again", c.path.c_str());
    }
    return false;
  }
  // A handle in error is not trusted again: the next flush reopens the file.
  if (c.file) {
    fclose(c.file);
    c.file = nullptr;
  }
  // The player is told once per run of failures. The flag is shared by both cards and is lowered
  // by the next successful write.
  if (s_warned) return false;
  s_warned = true;
  logf("card", "cannot write %s", c.path.c_str());
  return true;
}

void tellSavesFail() { gfx::toast("SAVES ARE NOT REACHING THE DISK: THE MEMORY CARD FILE CANNOT BE WRITTEN", 5.0); }

void flushAll() {
  bool tell = false;
  {
    std::lock_guard lock(s_mu);
    for (auto& c : s_cards)
      if (c.present && flushLocked(c)) tell = true;
  }
  // Shown outside the lock, so the card stays usable by other threads meanwhile.
  if (tell) tellSavesFail();
}

// Runs when the card is deselected. Page data is already in the image by then; erases are carried
// out here, at once, so the card never appears busy.
void finishCommand(MemCard& c, bool& irq) {
  ++s_cardCommands;
  if (s_cardLog < 0) s_cardLog = envFlag("J5_CARD_LOG") ? 1 : 0;
  if (s_cardLog)
    logf("card", "cmd %02X args %02X %02X %02X %02X addr %06X: %u bytes, status %02X", c.cmd, c.args[1], c.args[2],
         c.args[3], c.args[4], cardAddress(c.args), c.count, c.status);
  const u32 size = u32(c.image.size());
  bool done = true;
  switch (c.cmd) {
    case kEraseCard:
      std::fill(c.image.begin(), c.image.end(), 0xFF);
      c.dirtyLo = 0;
      if (size > c.dirtyHi) c.dirtyHi = size;
      break;
    case kEraseSector: {
      // The offset wraps at the card size and is rounded down to a sector: arguments 01 11 give
      // 0x22200, which erases 0x22000 to 0x23FFF.
      u32 off = ((u32(c.args[1]) << 17) | (u32(c.args[2]) << 9)) & (size - 1) & 0xFFE000;
      u32 end = std::min(size, off + kSectorBytes);
      std::fill(c.image.begin() + off, c.image.begin() + end, 0xFF);
      markDirty(c, off, end);
      break;
    }
    case kWritePage:
      break;
    default:
      done = false;
  }
  // Only erases and page writes set done; reads and status commands never ask for the interrupt.
  irq = done && c.irqOnDone == 1;
  // Marks the command as finished, so a second deselect in a row returns false and is not counted.
  c.count = 0;
}

}  // namespace

// The environment comes first, then an existing image under the working directory, then the user
// directory. If that directory is unknown, the relative name is used even though no file exists
// yet.
std::string cardImagePath(int slot) {
  if (slot != 0) return {};
  if (const char* env = getenv("J5_CARD_A"); env && *env) return env;
  if (FILE* f = fopen(kImageName, "rbe")) {
    fclose(f);
    return kImageName;
  }
  std::string dir = mods::userDir();
  // Plain concatenation: the directory must end in a separator.
  return dir.empty() ? std::string(kImageName) : dir + kImageName;
}

void cardInit() {
  std::string path = cardImagePath(0);
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  // Errors are ignored here because a missing directory shows up below, when the image cannot be
  // created.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  std::lock_guard lock(s_mu);
  MemCard& c = s_cards[0];
  if (c.file) fclose(c.file);
  c = MemCard{};
  c.path = path;
  // Every card file is close-on-exec: a restarted program opens its own.
  FILE* f = fopen(path.c_str(), "rbe");
  long length = 0;
  if (f) {
    fseek(f, 0, SEEK_END);
    length = ftell(f);
    fseek(f, 0, SEEK_SET);
    switch (length) {
      case 0x80000:
        c.sizeMbit = 4;
        break;
      case 0x100000:
        c.sizeMbit = 8;
        break;
      case 0x200000:
        c.sizeMbit = 16;
        break;
      case 0x400000:
        c.sizeMbit = 32;
        break;
      case 0x800000:
        c.sizeMbit = 64;
        break;
      case 0x1000000:
        c.sizeMbit = 128;
        break;
      default:
        logf("card", "slot %c: %s has %ld bytes, no memory card size: read as a 4 Mbit (59-block) card", 'A',
             path.c_str(), length);
    }
  }
  // 1 Mbit is 128 KiB, so 4 Mbit gives 0x80000 bytes. 0xFF is the erased value, which also makes a
  // new card blank.
  c.image.assign(size_t(c.sizeMbit) * 128 * 1024, 0xFF);
  if (f) {
    size_t got = fread(c.image.data(), 1, c.image.size(), f);
    (void)got;  // a short file leaves erased bytes after its end
    fclose(f);
    // Five sectors are not counted as blocks: 0x80000 bytes are 64 sectors and show as 59 blocks.
    logf("card", "slot %c: %s (%u Mbit, %u blocks)", 'A', path.c_str(), c.sizeMbit,
         u32(c.image.size() / kSectorBytes - 5));
  } else {
    FILE* out = fopen(path.c_str(), "wbe");
    bool made = out && fwrite(c.image.data(), 1, c.image.size(), out) == c.image.size();
    // Closing can also report a failed write, so it counts towards success.
    if (out && fclose(out) != 0) made = false;
    if (!made) {
      logf("card", "slot %c: cannot create %s; no card", 'A', path.c_str());
      c.image.clear();
      return;
    }
    logf("card", "slot %c: new card %s (unformatted)", 'A', path.c_str());
  }
  // Set last, after the image is filled: the other methods index the image on the strength of this
  // flag.
  c.present = 1;
  // May stay null, for example for a read-only file. The card still works in memory, and each
  // flush with changes tries the open again.
  c.file = fopen(path.c_str(), "r+be");
  // Registered once however often cardInit runs. Exit handlers run in reverse order, so this one
  // comes before the destruction of s_cards, which was constructed earlier.
  if (!s_atExit) {
    s_atExit = true;
    std::atexit(flushAll);
  }
}

bool cardPresent(int slot) {
  std::lock_guard lock(s_mu);
  return s_cards[slot & 1].present != 0;
}

void cardSelect(int slot) {
  std::lock_guard lock(s_mu);
  MemCard& c = s_cards[slot & 1];
  c.count = 0;
  c.cmd = 0;
}

u8 cardExchange(int slot, u8 byte) {
  std::lock_guard lock(s_mu);
  MemCard& c = s_cards[slot & 1];
  return c.present ? exchange(c, byte) : 0xFF;
}

// A null `in` sends zeros, which suits reads where the bytes sent do not matter. Without a card
// each answer is 0xFF.
void cardExchangeBlock(int slot, const u8* in, u8* out, u32 len) {
  std::lock_guard lock(s_mu);
  MemCard& c = s_cards[slot & 1];
  for (u32 i = 0; i < len; ++i) {
    u8 answer = c.present ? exchange(c, in ? in[i] : 0) : 0xFF;
    if (out) out[i] = answer;
  }
}

bool cardDeselect(int slot) {
  std::lock_guard lock(s_mu);
  MemCard& c = s_cards[slot & 1];
  if (!c.present || c.count == 0) return false;
  bool irq = false;
  finishCommand(c, irq);
  return irq;
}

std::vector<u8> cardHeaderBytes(int slot, u32 len) {
  std::lock_guard lock(s_mu);
  const MemCard& c = s_cards[slot & 1];
  if (!c.present || c.image.size() < len) return {};
  return {c.image.begin(), c.image.begin() + len};
}

bool cardCurrentImage(int slot, std::vector<u8>& out) {
  bool tell = false;
  {
    std::lock_guard lock(s_mu);
    MemCard& c = s_cards[slot & 1];
    if (!c.present) return false;
    // Flush and copy share one lock, so no guest write falls between them. A failed flush still
    // yields the image from memory.
    tell = flushLocked(c);
    out = c.image;
  }
  if (tell) tellSavesFail();
  return true;
}

// Does not flush first. Changes not yet written stay in the dirty span, which goes on growing
// until the slot is attached again.
void cardDetach(int slot) {
  std::lock_guard lock(s_mu);
  MemCard& c = s_cards[slot & 1];
  c.detached = true;
  if (c.file) {
    fclose(c.file);
    c.file = nullptr;
  }
}

void cardReattach(int slot) {
  std::lock_guard lock(s_mu);
  s_cards[slot & 1].detached = false;
}

void cardFlushNow() { flushAll(); }

// Quitting and resetting write the card back when the card is linked in.
[[maybe_unused]] const bool s_flushAtQuit = (g_cardFlushAtQuit = cardFlushNow, true);

u32 cardCommandCount() {
  std::lock_guard lock(s_mu);
  return s_cardCommands;
}

void cardSetWriteHook(CardWriteFn fn) { s_writeHook = fn; }

namespace {

// A copy of the protocol fields alone, so that saving and loading can do their stream work without
// holding s_mu.
struct CardCommand {
  u8 status, irqOnDone;
  u32 count;
  u8 cmd;
  u8 args[5];
  u32 addr;
};

}  // namespace

void cardSaveCommand(int slot, state::Writer& w) {
  CardCommand k{};
  {
    std::lock_guard lock(s_mu);
    const MemCard& c = s_cards[slot & 1];
    k = {c.status, c.irqOnDone, c.count, c.cmd, {}, c.addr};
    std::copy(std::begin(c.args), std::end(c.args), k.args);
  }
  // Written field by field, which keeps struct padding out of the state. cardLoadCommand must read
  // the same fields in the same order.
  w.put(k.status);
  w.put(k.irqOnDone);
  w.put(k.count);
  w.put(k.cmd);
  w.put(k.args);
  w.put(k.addr);
}

StateApply cardLoadCommand(int slot, state::Reader& r) {
  CardCommand k{};
  r.get(k.status);
  r.get(k.irqOnDone);
  r.get(k.count);
  r.get(k.cmd);
  r.get(k.args);
  r.get(k.addr);
  // Nothing on the card changes until this runs; it then replaces the whole command under one
  // lock, so a half-sent command resumes at its saved position.
  return [slot, k] {
    std::lock_guard lock(s_mu);
    MemCard& c = s_cards[slot & 1];
    c.status = k.status;
    c.irqOnDone = k.irqOnDone;
    c.count = k.count;
    c.cmd = k.cmd;
    std::copy(std::begin(k.args), std::end(k.args), c.args);
    c.addr = k.addr;
  };
}

}  // namespace rt
