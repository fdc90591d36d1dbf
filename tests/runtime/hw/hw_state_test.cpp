// The hardware state section: every device brought into a state of its own
// through its registers, saved, changed and loaded back; cut, foreign and
// damaged sections refused whole; times rebased; the disc in the drive.
#include "runtime/hw/hw_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/card.h"
#include "runtime/hw/di.h"
#include "runtime/hw/dsp.h"
#include "runtime/hw/exi.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/io.h"
#include "runtime/hw/si.h"
#include "runtime/hw/vi.h"
#include "runtime/os/events.h"
#include "runtime/standins/record.h"

namespace rt {
namespace {

using namespace devtest;
using Bytes = std::vector<u8>;

constexpr u32 kPiCause = 0xCC003000, kPiMask = 0xCC003004;
constexpr u32 kVi = 0xCC002000, kPe = 0xCC001000, kMi = 0xCC004000, kDsp = 0xCC005000, kDi = 0xCC006000,
              kSi = 0xCC006400, kExi = 0xCC006800, kAi = 0xCC006C00;

// What a field holds, for the tests that walk the section.
enum Kind { kValue, kTag, kCount, kPad, kBool, kDisc, kTime, kSize };
struct Field {
  const char* name;
  size_t size;
  Kind kind = kValue;
  int block;  // 0 tag, then one number per device
};
enum Block { kBTag, kBPi, kBVi, kBDi, kBSi, kBExi, kBCardA, kBCardB, kBAi, kBDsp, kBPe, kBMi, kBAram };

// The section's fields with `fbs` framebuffers and `mails` queued mails.
std::vector<Field> layout(size_t fbs, size_t mails) {
  std::vector<Field> f = {
      {"tag", 4, kTag, kBTag},
      {"PI cause", 4, kValue, kBPi},
      {"PI mask", 4, kValue, kBPi},
      {"VI registers", 128, kValue, kBVi},
      {"VI frame start", 8, kTime, kBVi},
      {"VI retrace due", 8, kTime, kBVi},
      {"VI retraces", 4, kValue, kBVi},
      {"framebuffer count", 8, kCount, kBVi},
      {"framebuffers", 4 * fbs, kValue, kBVi},
      {"front and previous buffer", 8, kValue, kBVi},
      {"DI registers", 64, kValue, kBDi},
      {"DI pending error", 4, kValue, kBDi},
      {"DI busy", 1, kValue, kBDi},
      {"DI padding", 3, kPad, kBDi},
      {"DI command, argument, length, address", 16, kValue, kBDi},
      {"disc number", 4, kDisc, kBDi},
      {"disc wanted", 4, kValue, kBDi},
      {"cover step", 4, kValue, kBDi},
      {"SI registers", 256, kValue, kBSi},
      {"EXI registers", 60, kValue, kBExi},
      {"SRAM", 64, kValue, kBExi},
      {"clock/SRAM latched", 1, kBool, kBExi},
      {"clock/SRAM padding", 3, kPad, kBExi},
      {"clock/SRAM command and position", 8, kValue, kBExi},
      {"card A status, irq", 2, kValue, kBCardA},
      {"card A count", 4, kValue, kBCardA},
      {"card A command and arguments", 6, kValue, kBCardA},
      {"card A address", 4, kValue, kBCardA},
      {"card B status, irq", 2, kValue, kBCardB},
      {"card B count", 4, kValue, kBCardB},
      {"card B command and arguments", 6, kValue, kBCardB},
      {"card B address", 4, kValue, kBCardB},
      {"AI registers", 16, kValue, kBAi},
      {"DSP registers", 64, kValue, kBDsp},
      {"mail to DSP", 4, kValue, kBDsp},
      {"mail to DSP full", 1, kBool, kBDsp},
      {"mail queue count", 8, kCount, kBDsp},
      {"mail queue", 4 * mails, kValue, kBDsp},
      {"mail on display", 4, kValue, kBDsp},
      {"mail on display valid", 1, kBool, kBDsp},
      {"DSP state", 4, kValue, kBDsp},
      {"boot parameters", 64, kValue, kBDsp},
      {"boot parameter index", 4, kValue, kBDsp},
      {"audio DMA running", 1, kValue, kBDsp},
      {"audio DMA padding", 3, kPad, kBDsp},
      {"audio DMA block and count", 8, kValue, kBDsp},
      {"ARAM DMA done", 8, kTime, kBDsp},
      {"sample counter base time", 8, kTime, kBAi},
      {"sample counter base", 4, kValue, kBAi},
      {"next audio boundary", 8, kTime, kBDsp},
      {"PE registers", 32, kValue, kBPe},
      {"MI registers", 256, kValue, kBMi},
      {"ARAM size", 8, kSize, kBAram},
      {"ARAM", kAramSize, kValue, kBAram},
  };
  return f;
}

size_t offsetOf(const std::vector<Field>& fields, const std::string& name) {
  size_t at = 0;
  for (const Field& f : fields) {
    if (name == f.name) return at;
    at += f.size;
  }
  ADD_FAILURE() << "no field " << name;
  return 0;
}

Bytes save() {
  state::Writer w;
  hwSaveState(w);
  return std::move(w.data);
}

bool load(const Bytes& section, i64 delta = 0, size_t size = SIZE_MAX) {
  state::Reader r(section.data(), std::min(size, section.size()));
  r.tbDelta = delta;
  hwLoadState(r);
  return r.ok && r.remaining() == 0;
}

u64 get64(const Bytes& b, size_t at) {
  u64 v;
  memcpy(&v, b.data() + at, 8);
  return v;
}
void set64(Bytes& b, size_t at, u64 v) { memcpy(b.data() + at, &v, 8); }

void w16(u32 ea, u32 v) { ioWrite(ea, v, 2); }
void w32(u32 ea, u32 v) { ioWrite(ea, v, 4); }
void sendMail(u32 mail) {
  w16(kDsp + 0x00, mail >> 16);
  w16(kDsp + 0x02, mail & 0xFFFF);
}
u32 readMail() {
  u32 hi = ioRead(kDsp + 0x04, 2);
  return hi << 16 | ioRead(kDsp + 0x06, 2);
}

class HwState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    char tmpl[] = "/tmp/qv_hwstate_XXXXXX";
    dir_ = mkdtemp(tmpl);
    qvtest::setEnv("J5_NO_CARD", nullptr);
    qvtest::setEnv("J5_CARD_A", (dir_ + "/card.raw").c_str());
    reset();
    g_disc.bytes[0] = Bytes(0x100000, 0x5A);
    g_disc.paths[0] = "disc1.iso";
    hwInit();
    std::fill(std::begin(g_due), std::end(g_due), 0);
    powerOn_ = save();
  }
  void TearDown() override {
    cardDetach(0);
    std::filesystem::remove_all(dir_);
  }

  // Every device away from its power-on state, as a game leaves them in the
  // middle of a frame with sound playing and a disc read in flight.
  void busyConsole() {
    w32(kPiMask, 0x1F4);
    // VI: two framebuffers, a horizontal scale, one retrace run.
    w16(kVi + 0x4A, 0x10A0);
    w32(kVi + 0x1C, 0x10000000 | 0x00500000 >> 5);
    w32(kVi + 0x24, 0x00600000);
    w16(kVi + 0x30, 0x1001);
    g_tb += viPeriod();
    onVi();
    // DI: a read in flight and a disc change asked for.
    g_disc.bytes[1] = Bytes(0x100000, 0xA5);
    g_disc.paths[1] = "disc2.iso";
    w32(kDi + 0x04, 0x2);
    w32(kDi + 0x08, 0xA8000000);
    w32(kDi + 0x0C, 0x100);
    w32(kDi + 0x14, 0x00700000);
    w32(kDi + 0x18, 0x8000);
    w32(kDi + 0x1C, 1);
    diWantDisc(1);
    // SI: polling two channels with the pads' answers in.
    w32(kSi + 0x30, 0x00F0C000 | 0xC0);
    siPollAll();
    // EXI: the clock latched, a DMA address, a card command under way.
    w32(kExi + 0x00, 1u << 8);
    w32(kExi + 0x10, 0x20000100);
    w32(kExi + 0x0C, 0x35);
    w32(kExi + 0x14 + 0x04, 0x00123400);
    exiSram()[0x20] = 0x77;
    w32(kExi + 0x00, 1u << 7 | 0x3 << 4);
    w32(kExi + 0x10, 0x52010203);
    w32(kExi + 0x0C, 0x35);
    // AI: playing at 48 kHz with the counter interrupt planned.
    w32(kAi + 0x04, 0x00C000C0);
    w32(kAi + 0x0C, 48000);
    w32(kAi + 0x00, 0x17);
    g_tb += 40500 * 5;
    // DSP: the microcode booted, three mails behind the one on display, an
    // ARAM DMA in flight and the audio DMA playing.
    w16(kDsp + 0x0A, 0x5);
    w16(kDsp + 0x0A, 0x150);
    readMail();
    for (u32 mail : {0x80F3A001u, 0x00100000u, 0x80F3C002u, 0x00000000u, 0x80F3A002u, 0x00002000u, 0x80F3B002u,
                     0x00000000u, 0x80F3D001u, 0x00000010u})
      sendMail(mail);
    for (u32 mail : {0x11111111u, 0x22222222u, 0x33333333u}) dspPostMail(mail, false);
    w16(kDsp + 0x00, 0x8123);
    for (u32 i = 0; i < kAramSize; i += 4096) aramBase()[i] = u8(i >> 12 | 1);
    u8* main = physPtr(0x00200000, 0x8000);
    for (u32 i = 0; i < 0x8000; ++i) main[i] = u8(i * 7);
    w16(kDsp + 0x22, 0x0000);
    w16(kDsp + 0x20, 0x0020);
    w16(kDsp + 0x26, 0x4000);
    w16(kDsp + 0x28, 0x0000);
    w16(kDsp + 0x2A, 0x8000);
    w16(kDsp + 0x30, 0x0030);
    w16(kDsp + 0x32, 0x0400);
    w16(kDsp + 0x36, 0x8005);
    // PE and MI hold what the game wrote.
    w16(kPe + 0x00, 0x1234);
    w16(kPe + 0x0E, 0x0042);
    w16(kMi + 0x10, 0xBEEF);
  }

  std::string dir_;
  Bytes powerOn_;
};

TEST_F(HwState, EveryDeviceRoundTripsThroughTheSection) {
  busyConsole();
  const Bytes busy = save();
  const std::vector<Field> fields = layout(2, 3);
  size_t total = 0;
  for (const Field& f : fields) total += f.size;
  ASSERT_EQ(busy.size(), total);
  EXPECT_EQ(memcmp(busy.data(), "HW  ", 4), 0);

  // Values the devices were given, each where the section's order puts it.
  auto at32 = [&](const char* name, size_t plus = 0) {
    u32 v;
    memcpy(&v, busy.data() + offsetOf(fields, name) + plus, 4);
    return v;
  };
  auto at16 = [&](const char* name, size_t plus) {
    u16 v;
    memcpy(&v, busy.data() + offsetOf(fields, name) + plus, 2);
    return u32(v);
  };
  const struct {
    const char* field;
    size_t plus;
    u32 value;
    bool wide;
  } placed[] = {
      {"PI mask", 0, 0x1F4, true},
      {"VI registers", 0x4A, 0x10A0, false},
      {"VI retraces", 0, 1, true},
      {"framebuffers", 4, 0x00600000, true},
      {"front and previous buffer", 0, 0x00500000, true},
      {"DI command, argument, length, address", 0, 0xA8000000, true},
      {"DI command, argument, length, address", 12, 0x00700000, true},
      {"disc wanted", 0, 1, true},
      {"cover step", 0, 1, true},
      {"SI registers", 0x30, 0x00F0C0C0, true},
      {"EXI registers", 0x14 + 0x04, 0x00123400, true},
      {"SRAM", 0x20, 0x77, false},
      {"clock/SRAM command and position", 0, 0x20000100, true},
      {"card A count", 0, 4, true},
      {"card A command and arguments", 0, 0x0052, false},
      {"card A command and arguments", 2, 0x0201, false},
      {"AI registers", 0, 0x17, true},
      {"AI registers", 4, 0x00C000C0, true},
      {"AI registers", 12, 48000, true},
      {"DSP registers", 0x36, 0x8005, false},
      {"mail to DSP", 0, 0x81230010, true},
      {"mail queue", 8, 0x33333333, true},
      {"mail on display", 0, 0xDCD10000, true},
      {"DSP state", 0, 3, true},
      {"boot parameters", 0, 0x00100000, true},
      {"boot parameters", 8, 0x00002000, true},
      {"boot parameters", 60, 0x80F3D001, true},
      {"audio DMA block and count", 0, 0x00300400, true},
      {"audio DMA block and count", 4, 5, true},
      {"PE registers", 0, 0x1234, false},
      {"MI registers", 0x10, 0xBEEF, false},
  };
  for (const auto& p : placed)
    EXPECT_EQ(p.wide ? at32(p.field, p.plus) : at16(p.field, p.plus), p.value) << p.field << " + " << p.plus;
  EXPECT_EQ(get64(busy, offsetOf(fields, "ARAM size")), u64(kAramSize));
  EXPECT_EQ(get64(busy, offsetOf(fields, "ARAM DMA done")), g_due[kSlotAram]);
  EXPECT_EQ(get64(busy, offsetOf(fields, "next audio boundary")), g_due[kSlotAi]);

  // Each device's fields differ from the power-on section (slot B holds no
  // card, so nothing can change there).
  const std::vector<Field> idle = layout(0, 0);
  for (int block = kBPi; block <= kBAram; ++block) {
    if (block == kBCardB) continue;
    Bytes a, b;
    size_t at = 0;
    for (const Field& f : fields) {
      if (f.block == block) a.insert(a.end(), busy.begin() + long(at), busy.begin() + long(at + f.size));
      at += f.size;
    }
    at = 0;
    for (const Field& f : idle) {
      if (f.block == block) b.insert(b.end(), powerOn_.begin() + long(at), powerOn_.begin() + long(at + f.size));
      at += f.size;
    }
    EXPECT_NE(a, b) << "device " << block << " is in its power-on state";
  }

  // A section with every value field changed loads and saves back as it was
  // written, so no field is lost or moved on the way.
  Bytes other = busy;
  size_t at = 0;
  for (const Field& f : fields) {
    if (f.kind == kValue || f.kind == kTime)
      for (size_t i = 0; i < f.size; ++i) other[at + i] = u8(~other[at + i]);
    if (f.kind == kBool) other[at] = u8(!other[at]);
    at += f.size;
  }
  ASSERT_TRUE(load(other));
  EXPECT_TRUE(save() == other);
  ASSERT_TRUE(load(busy));
  EXPECT_TRUE(save() == busy);

  // The restored devices behave on: the mails come in their order, the
  // ARAM DMA completes at its time, and the DSP's interrupt line follows.
  EXPECT_EQ(readMail(), 0xDCD10000u);
  EXPECT_EQ(readMail(), 0x91111111u);
  EXPECT_EQ(readMail(), 0xA2222222u);
  EXPECT_EQ(readMail(), 0xB3333333u);
  EXPECT_FALSE(ioRead(kDsp + 0x04, 2) & 0x8000);
  EXPECT_EQ(ioRead(kDsp + 0x3A, 2), 5u);
  EXPECT_EQ(memcmp(aramBase() + 0x4000, physPtr(0x00200000, 0x8000), 0x8000), 0);
}

TEST_F(HwState, ACutSectionIsRefusedWholeAtEveryFieldBoundary) {
  busyConsole();
  const Bytes busy = save();
  const std::vector<Field> fields = layout(2, 3);
  // Another state is running when the cut section comes.
  ASSERT_TRUE(load(powerOn_));
  const Bytes running = save();
  size_t at = 0;
  std::vector<size_t> cuts;
  for (const Field& f : fields) {
    cuts.push_back(at);
    if (f.size > 1) cuts.push_back(at + f.size / 2);
    at += f.size;
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(load(busy, 0, cut));
    ASSERT_TRUE(save() == running);
  }
}

TEST_F(HwState, ForeignAndDamagedSectionsLeaveTheHardwareAsItWas) {
  busyConsole();
  const Bytes busy = save();
  const std::vector<Field> fields = layout(2, 3);
  struct Case {
    const char* what;
    void (*damage)(Bytes&, const std::vector<Field>&);
  } cases[] = {
      {"a foreign tag", [](Bytes& b, const std::vector<Field>&) { memcpy(b.data(), "HX  ", 4); }},
      {"an ARAM of another size",
       [](Bytes& b, const std::vector<Field>& f) { set64(b, offsetOf(f, "ARAM size"), 0x800000); }},
      {"more mails than the section holds",
       [](Bytes& b, const std::vector<Field>& f) { set64(b, offsetOf(f, "mail queue count"), 1ull << 40); }},
      {"more framebuffers than the list holds",
       [](Bytes& b, const std::vector<Field>& f) { set64(b, offsetOf(f, "framebuffer count"), 33); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = busy;
    c.damage(bad, fields);
    aramBase()[0x100] = 0xC3;  // the ARAM stays as it is, too
    const Bytes before = save();
    EXPECT_FALSE(load(bad));
    EXPECT_TRUE(save() == before);
    EXPECT_EQ(aramBase()[0x100], 0xC3);
  }
  // A reader already failed by an earlier section applies nothing either.
  state::Reader r(powerOn_);
  r.ok = false;
  hwLoadState(r);
  EXPECT_TRUE(save() != powerOn_);
}

TEST_F(HwState, TimesAreRebasedAndNoneStaysNone) {
  busyConsole();
  Bytes busy = save();
  const std::vector<Field> fields = layout(2, 3);
  // The ARAM DMA done: its time is "none".
  set64(busy, offsetOf(fields, "ARAM DMA done"), 0);
  const i64 delta = 1'000'000;
  ASSERT_TRUE(load(busy, delta));
  const Bytes moved = save();
  size_t at = 0;
  int rebased = 0;
  for (const Field& f : fields) {
    if (f.kind == kTime) {
      SCOPED_TRACE(f.name);
      const u64 was = get64(busy, at);
      EXPECT_EQ(get64(moved, at), was ? was + u64(delta) : 0);
      if (was) ++rebased;
    } else if (f.kind != kDisc) {
      EXPECT_EQ(memcmp(moved.data() + at, busy.data() + at, f.size), 0) << f.name;
    }
    at += f.size;
  }
  EXPECT_EQ(rebased, 4);
}

TEST_F(HwState, TheSavedDiscGoesBackIntoTheDrive) {
  busyConsole();
  g_disc.number = 1;
  const Bytes withDisc2 = save();
  g_disc.number = 0;
  g_disc.inserts = 0;
  const u32 cover = ioRead(kDi + 0x04, 4);
  const u32 cause = ioRead(kPiCause, 4);
  ASSERT_TRUE(load(withDisc2));
  EXPECT_EQ(g_disc.number, 1);
  EXPECT_EQ(g_disc.inserts, 1);
  EXPECT_TRUE(g_toasts.empty());
  // No cover interrupt: the cover is as the state saved it.
  EXPECT_EQ(ioRead(kDi + 0x04, 4), cover);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x4, cause & 0x4);
  // The same disc: nothing is inserted.
  ASSERT_TRUE(load(withDisc2));
  EXPECT_EQ(g_disc.inserts, 1);

  // Disc 2's image is gone: the player is told and disc 1 stays.
  auto r = qvtest::runChild([&] {
    g_disc.number = 0;
    g_disc.paths[1].clear();
    if (!load(withDisc2) || g_disc.number != 0) _exit(2);
    if (g_toasts.size() != 1 || g_toasts[0].first != "DISC 2 NOT FOUND: THE GAME MAY STOP" || g_toasts[0].second != 2.5)
      _exit(3);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(qvtest::stripStamps(r.err).find(
                "error: this state was saved with disc 2 in the drive, and its image is not found\n"),
            std::string::npos)
      << r.err;
}

TEST_F(HwState, TheHorizontalScaleIsDerivedOnlyWhenTheSectionIsApplied) {
  busyConsole();
  const Bytes busy = save();
  standin::startRecording();
  EXPECT_FALSE(load(busy, 0, busy.size() - 1));
  EXPECT_TRUE(load(busy));
  const std::vector<std::string> calls = standin::stopRecording();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "gfx::setXfbScaleX"), 1);
}

}  // namespace
}  // namespace rt
