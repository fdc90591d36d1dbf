#pragma once
// What the save-state files, the load checks, the writer and the slot labels
// share with each other and with the tests.
#include <bit>
#include <string>
#include <vector>

#include "mods/states/states.h"
#include "runtime/base/state.h"
#include "runtime/cpu/memory.h"

namespace rt {
// The logo and intro skip hides the picture on its way to the title screen.
bool cinematicSkip();
}  // namespace rt

namespace rt::state::detail {

static_assert(std::endian::native == std::endian::little, "state files hold little-endian host values");

constexpr u32 kVersion = 4;
// The capture starts with this much room, so it is never copied on the way:
// guest memory is 32.5 MiB and ARAM 16 MiB of a payload of about 48.5 MiB.
constexpr size_t kCaptureReserve = 0x4000000;
// Payload sizes above this are taken for damage before anything is
// allocated; a payload is about 48.5 MiB.
constexpr u64 kMaxPayload = 256ull << 20;
constexpr u64 kMaxCompressed = 1ull << 31;

// The 88 bytes at the start of every file.
struct Header {
  char magic[4];
  u32 version;
  char gameId[8];  // six letters and two zeros
  u64 imageBase;
  u64 codeDigest;
  u64 memBase;
  u64 stackBase;
  u64 savedTb;
  u64 wallTime;  // seconds since 1970
  u64 payloadSize;
  u64 payloadDigest;   // XXH3-64 of the uncompressed payload
  u64 compressedSize;  // of the zstd frame that follows
};
static_assert(sizeof(Header) == 88);

// After the payload: "J5HD" and the XXH3-64 of the 88 header bytes, so a
// damaged time or size field is caught too. Readers that do not know it
// ignore it, as they ignore anything after the payload.
constexpr size_t kSealBytes = 12;

Header makeHeader(const HostLayout& layout, u64 savedTb, u64 wallTime);

// The background writer's job; the payload is moved in, never copied.
struct WriteJob {
  i32 slot = 0;
  std::string path;
  Header header{};
  std::vector<u8> payload;
};
// Hashes, compresses and writes the file under ".tmp", then renames it over
// the path; false (logged, the temporary file removed) when it could not.
bool writeState(WriteJob& job);

enum class Check { Ok, Missing, Unreadable, Damaged, OtherVersion, EarlierSession, NeedsRestart };

// The load checks on one file, in their order. On Ok, `payload` holds the
// uncompressed payload and `savedTb` the time base at capture; otherwise
// `payload` is empty.
Check readState(const std::string& path, const HostLayout& here, std::vector<u8>& payload, u64& savedTb);

// The player's text for a refused load of `slot`.
std::string checkMessage(Check check, i32 slot);

// The label of a slot whose header is `h` ("%m-%d %H:%M" in local time),
// " (OLD)" appended when this program would refuse it for its version or
// its layout.
std::string labelFor(const Header& h, const HostLayout& here);

// The folder of the slot files, settled and made at the first call.
const std::string& stateDir();

struct Step {
  f64 seconds;
  i32 op;
  i32 slot;
};
// "5:save:2,12:load:2": the steps up to the first malformed one.
std::vector<Step> parseScript(const char* text);

// Section writers and readers in file order, "END " excluded.
void writeSections(Writer& w);
void readSections(Reader& r);

// One retrace of the script: at most one step is requested.
void runScript();

// Forgets the folder, the labels, the script and any request (tests).
void resetForTest();
void forgetSlotsForTest();
void forgetScriptForTest();

}  // namespace rt::state::detail
