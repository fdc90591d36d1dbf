// Disc interface: drive commands with delays that model the drive, reads
// from the disc image at completion, and the cover for a disc change.
#include "runtime/hw/di.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"
#include "runtime/settings/settings.h"

namespace rt {

namespace {

// Byte offsets of the registers, four apart. A command is set up in kCmd0, kCmd1, kDmaAddr and
// kDmaLen, and a write to kControl with bit 0 set starts it through startCommand; onDi finishes it
// once the delay has passed.
enum DiReg : u32 {
  kStatus = 0x00,
  kCover = 0x04,
  kCmd0 = 0x08,
  kCmd1 = 0x0C,
  kCmd2 = 0x10,
  kDmaAddr = 0x14,
  kDmaLen = 0x18,
  kControl = 0x1C,
  kImm = 0x20,
};

constexpr int kSlotDi = 2;
constexpr int kSlotCover = 10;
constexpr u64 kCommandTicks = 20250;          // 0.5 ms
constexpr u64 kCoverOpenTicks = 10'125'000;   // 0.25 s
constexpr u64 kCoverCloseTicks = 20'250'000;  // 0.5 s
constexpr f64 kFastMBs = 200, kDriveMBs = 3;

// A copy of the command registers taken when the command starts, so later register writes don't
// change the command in flight. busy is 1 from startCommand until onDi.
struct DiOp {
  u8 busy;
  u32 command, argument, length, address;
  u64 offset;  // where a read starts on the disc
};

// want is the zero-based disc asked for, or -1 for none. coverStep is 0 when idle, 1 while the
// open cover is awaited and 2 while its closing is. missingTold limits the log line to one for
// each request.
struct DiState {
  u32 regs[16];
  DiOp op;
  u32 pendingErr;
  i32 want;
  u32 coverStep;
  bool missingTold;
};

// want starts at -1 because 0 is a real disc number and would read as a pending request.
constexpr DiState kDiPowerOn{{}, {}, 0, -1, 0, false};
DiState s_di = kDiPowerOn;
std::atomic<bool> s_discChosen{false};
f64 s_dvdBoost = 1;
bool s_told = false;

bool dvdLog() {
  static const bool on = envFlag("J5_DVD_LOG");
  return on;
}

// J5_DVD_SPEED in MB/s, read by diInit; 0 when unset.
f64 s_speedOverride = 0;

// Word index, wrapped to the 16 entries, so no offset can leave the array: 0x1C gives 7 and 0x40
// gives 0 again.
u32& reg(u32 offset) { return s_di.regs[(offset >> 2) & 15]; }

void updateCause() {
  u32 s = reg(kStatus), c = reg(kCover);
  // Each mask pairs an enable bit with the flag just above it, and the line is raised while both
  // bits of some pair are set. Run this after each change to either register, or the interrupt
  // line goes stale.
  bool on = ((s & 0x6) == 0x6) || ((s & 0x18) == 0x18) || ((s & 0x60) == 0x60) || ((c & 0x6) == 0x6);
  piSetIrq(pi::kDi, on);
}

bool streamed(const std::string& file) {
  for (const char* part : {"demo.dat", "movie.dat", "vox.dat", "/stream/"})
    if (file.find(part) != std::string::npos) return true;
  return false;
}

// Completes op with the read's offset and, for a disc ID, its length, then returns the delay in
// ticks. No data moves here; completeRead copies it when the delay is over.
u64 startRead(DiOp& op) {
  // A disc ID read is 32 bytes from offset 0, whatever the argument and length registers hold.
  // Otherwise the argument counts 4-byte units: 0x100 means byte 0x400. The widening to 64 bits
  // comes before the multiplication, so large arguments don't wrap.
  const bool discId = (op.command & 0xC0) == 0x40;
  if (discId) op.length = 32;
  op.offset = discId ? 0 : u64(op.argument) * 4;
  const std::string file = discFileAt(op.offset);
  const bool fast = settings::get().fast_disc;
  f64 speed = s_speedOverride;
  // A positive J5_DVD_SPEED wins over both the fast setting and the streaming exception.
  if (speed <= 0) speed = fast && !streamed(file) ? kFastMBs : kDriveMBs;
  if (fast && !s_told) {
    s_told = true;
    logf("dvd",
         "fast loading: full speed, except cutscenes, movies, music and voices: they stream at the drive's 3 MB/s");
  }
  // At 3 MB/s, 32 KB takes 32768 * 40.5M / 3145728 = 421875 ticks, about 10.4 ms; at 200 MB/s it
  // takes 6328. The boost then divides the fixed command time as well as the transfer.
  u64 transfer = u64(f64(op.length) * f64(kTbHz) / (speed * 1024 * 1024));
  u64 delay = u64(f64(transfer + kCommandTicks) / s_dvdBoost);
  if (dvdLog())
    logf("dvd", "read %08llX len %X -> %08X at %g MB/s  %s%s", static_cast<unsigned long long>(op.offset), op.length,
         op.address, speed, discId ? "(disc ID) " : "", file.c_str());
  return delay;
}

// Takes the command from the registers, prepares its reply and schedules onDi. Replies other than
// read data are stored here at once, while the completion interrupt still waits for the delay.
void startCommand() {
  DiOp& op = s_di.op;
  op = {1, reg(kCmd0), reg(kCmd1), reg(kDmaLen), reg(kDmaAddr), 0};
  const u32 opcode = op.command >> 24;
  u64 delay = kCommandTicks;
  switch (opcode) {
    case 0xA8:
      delay = startRead(op);
      break;
    case 0x12:
      // With no memory behind the address the reply is skipped, and the command still completes.
      if (u8* p = physPtr(op.address, 32)) {
        const u8 inquiry[9] = {0x00, 0x00, 0x00, 0x02, 0x20, 0x01, 0x06, 0x08, 0x61};
        std::fill(p, p + 32, 0);
        std::copy(inquiry, inquiry + 9, p);
      }
      break;
    case 0xAB:
    case 0xE3:
      break;
    case 0xE0:
      reg(kImm) = s_di.pendingErr;
      break;
    case 0xE1:
    case 0xE2:
    case 0xE4:
      reg(kImm) = 0;
      break;
    // Unknown commands are logged and complete after the usual delay, so a game waiting for the
    // interrupt goes on.
    default:
      logf("dvd", "unknown command %08X %08X %08X", reg(kCmd0), reg(kCmd1), reg(kCmd2));
  }
  if (opcode != 0xA8 && dvdLog()) logf("dvd", "command %08X %08X %08X", reg(kCmd0), reg(kCmd1), reg(kCmd2));
  schedule(kSlotDi, tbNow() + delay);
}

// The file named in a fatal stop: a file mod can send a read outside the
// disc or memory that the disc's own files never would.
std::string inFile(u64 offset) {
  std::string file = discFileAt(offset);
  return file.empty() ? file : " (in " + file + ")";
}

// Works from the copy in op, not from the registers. The address register ends just past the data;
// onDi clears the length.
void completeRead(const DiOp& op) {
  u8* dst = physPtr(op.address, op.length);
  if (!dst) fatal("DVD read to bad address %08X len %X%s", op.address, op.length, inFile(op.offset).c_str());
  if (!discRead(op.offset, dst, op.length))
    fatal("DVD read past the disc: %llX + %X%s", static_cast<unsigned long long>(op.offset), op.length,
          inFile(op.offset).c_str());
  watchHost(op.address, op.length, "DVD read");
  reg(kDmaAddr) = op.address + op.length;
}

// Begins the cover sequence if a disc is wanted and none is under way, so it can be called again
// at will. If the image is missing, want stays set and a later choice of disc tries again through
// diRetrace.
void startDiscChange() {
  if (s_di.coverStep != 0 || s_di.want < 0) return;
  // A wanted disc that is already in the drive needs no path, but the cover still opens and closes
  // for it.
  if (s_di.want != discNumber() && discPath(s_di.want).empty()) {
    if (!s_di.missingTold) {
      logf("disc",
           "the game asks for disc %d, which was not found: choose it on the disc page (F1, DISPLAY, Game discs)",
           s_di.want + 1);
      s_di.missingTold = true;
    }
    gfx::toast("DISC " + std::to_string(s_di.want + 1) + " NOT FOUND: CHOOSE IT IN THE MENU (F1, GAME DISCS)", 2.5);
    return;
  }
  s_di.coverStep = 1;
  schedule(kSlotCover, tbNow() + kCoverOpenTicks);
}

}  // namespace

u32 diRead(u32 offset) { return reg(offset); }

void diWrite(u32 offset, u32 value) {
  switch (offset & 0x3C) {
    case kStatus: {
      u32& s = reg(kStatus);
      // Bits 1, 3 and 5 take the written value; flags 2, 4 and 6 clear where a 1 is written; bit 0
      // can't be changed. With 0x18 stored, writing 0x18 leaves 0x08: the flag is acknowledged and
      // its enable bit stays.
      s = ((s & ~0x2Au) | (value & 0x2A)) & ~(value & 0x54);
      updateCause();
      break;
    }
    case kCover: {
      u32& c = reg(kCover);
      if (dvdLog()) logf("dvd", "cover register written %X (was %X)", value, c);
      // Bit 0, the open cover, belongs to onDiCover and ignores writes. Bit 1 is the interrupt
      // enable and bit 2 its flag, cleared by writing 1.
      c = (c & ~0x2u) | (value & 0x2);
      if (value & 0x4) c &= ~0x4u;
      updateCause();
      break;
    }
    case kControl:
      reg(kControl) = value;
      if (value & 1) startCommand();
      break;
    default:
      reg(offset) = value;
  }
}

void diRegister() {
  s_di = kDiPowerOn;
  s_discChosen.store(false);
  ioRegister(IoBlock::DI, {"DI", diRead, nullptr, diWrite});
}

// Read data must be in memory before the flag and interrupt are set, since the game may use it as
// soon as it sees them. An event with no command in flight does nothing.
void onDi() {
  DiOp& op = s_di.op;
  if (!op.busy) return;
  if (op.command >> 24 == 0xA8) completeRead(op);
  op.busy = 0;
  reg(kDmaLen) = 0;
  reg(kControl) &= ~1u;
  reg(kStatus) |= 0x10;
  updateCause();
}

// Runs twice for a disc change: the first call opens the cover and swaps the image, the second
// closes it and ends the request.
void onDiCover() {
  u32& c = reg(kCover);
  if (s_di.coverStep == 1) {
    c |= 0x1;
    if (c & 0x2) c |= 0x4;
    updateCause();
    if (s_di.want != discNumber()) {
      const std::string path = discPath(s_di.want);
      // A failed insert is only logged; the cover still closes, so the sequence ends either way.
      if (discInsert(s_di.want))
        logf("disc", "disc %d in the drive: %s", s_di.want + 1, path.c_str());
      else
        logf("disc", "error: cannot open disc %d's image %s", s_di.want + 1, path.c_str());
    }
    s_di.coverStep = 2;
    schedule(kSlotCover, tbNow() + kCoverCloseTicks);
  } else if (s_di.coverStep == 2) {
    // Clears the open bit and copies enable bit 1 into flag bit 2: 0x3 becomes 0x6, which raises
    // the interrupt, while 0x1 becomes 0.
    c = (c & ~0x1u) | ((c << 1) & 0x4);
    updateCause();
    s_di.coverStep = 0;
    s_di.want = -1;
  }
}

void diInit() {
  reg(kCover) = 0;
  const char* speed = getenv("J5_DVD_SPEED");
  s_speedOverride = speed ? atof(speed) : 0.0;
}

void setDvdBoost(f64 x) { s_dvdBoost = x > 1 ? x : 1; }

// n counts from 0, while the messages count from 1. Numbers other than 0 and 1 are logged and
// ignored.
void diWantDisc(int n) {
  logf("disc", "the game asks for disc %d (disc %d in the drive)", n + 1, discNumber() + 1);
  if (n != 0 && n != 1) return;
  s_di.want = n;
  s_di.missingTold = false;
  startDiscChange();
}

void diDiscChosen() { s_discChosen.store(true); }

void diRetrace() {
  // The exchange reads and clears the flag in one step, so a choice made on another thread
  // meanwhile is kept for the next retrace.
  if (s_discChosen.exchange(false)) startDiscChange();
}

// The order and widths here are the format diLoadState reads back, padding included, so change
// both together. The read offset is left out because it follows from command and argument.
void diSaveState(state::Writer& w) {
  const u8 pad[3] = {};
  const DiOp& op = s_di.op;
  w.put(s_di.regs);
  w.put(s_di.pendingErr);
  w.put(op.busy);
  w.put(pad);
  w.put(op.command);
  w.put(op.argument);
  w.put(op.length);
  w.put(op.address);
  w.put<u32>(u32(discNumber()));
  w.put(s_di.want);
  w.put(s_di.coverStep);
}

StateApply diLoadState(state::Reader& r) {
  // Fills a copy and leaves s_di alone until the returned function runs. Starting from s_di keeps
  // missingTold, which isn't saved.
  DiState next = s_di;
  DiOp& op = next.op;
  u8 pad[3];
  r.get(next.regs);
  r.get(next.pendingErr);
  r.get(op.busy);
  r.get(pad);
  r.get(op.command);
  r.get(op.argument);
  r.get(op.length);
  r.get(op.address);
  const u32 disc = r.get<u32>();
  r.get(next.want);
  r.get(next.coverStep);
  // Where a read in flight starts is worked out again, as at its start.
  op.offset = (op.command & 0xC0) == 0x40 ? 0 : u64(op.argument) * 4;
  return [next, disc] {
    s_di = next;
    if (int(disc) == discNumber() || discInsert(int(disc))) return;
    logf("disc", "error: this state was saved with disc %d in the drive, and its image is not found", int(disc) + 1);
    gfx::toast("DISC " + std::to_string(disc + 1) + " NOT FOUND: THE GAME MAY STOP", 2.5);
  };
}

}  // namespace rt
